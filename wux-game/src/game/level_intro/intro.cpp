// The level intro's states: what a loading screen starts with, the movie's
// sound track, and the intro information of a level record.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/level_intro/level_intro.hpp"

namespace wux::level_intro {

namespace {

// Scale of a 16-bit sample to the float range -1 ..< 1.
constexpr float kSampleScale = 1.0f / 32768.0f;
// Realm letters that have a map screen's dot sound.
constexpr char kFirstDotRealm = 'A', kLastDotRealm = 'K';
// The secret realm's letter: its levels are not announced.
constexpr char kSecretRealm = 'S';

}  // namespace

IntroInfo IntroInfo::of(const formats::WorldLevel& level) {
    IntroInfo info;
    // The name keeps its case here; ascii_upper is applied where texture and sound names are
    // built.
    info.map = level.name;
    // The realm's letter, 0 for a level without a name.
    const char first = level.name.empty() ? '\0' : char(std::toupper((unsigned char)level.name[0]));
    // The announcer's line comes first because step_loading takes lines from the front.
    if (level.flagged && first != kSecretRealm && level.announcer)
        info.lines = {*level.announcer, "S_" + ascii_upper(level.name) + "NAME"};
    info.route = level.map;
    info.movie = level.movie;
    // A level "b2" gets "S_MAPDOTB"; a nameless level's 0 lies outside the range and leaves the
    // sound unset.
    if (first >= kFirstDotRealm && first <= kLastDotRealm) info.dot_sound = std::string("S_MAPDOT") + first;
    return info;
}

// -32768 becomes -1.0 and 32767 just under 1.0. At least one channel is kept because
// total_duration divides by the count.
MovieSound MovieSound::of(const formats::MovieAudio& audio) {
    std::vector<float> samples;
    samples.reserve(audio.samples.size());
    for (std::int16_t s : audio.samples) samples.push_back(float(s) * kSampleScale);
    return {std::make_shared<const std::vector<float>>(std::move(samples)), audio.sample_rate,
            std::max<std::uint16_t>(audio.channels, 1)};
}

// Each decoder starts at the first sample with its own position and shares the sample data instead
// of copying it.
std::unique_ptr<engine::Source<float>> MovieSound::decoder() const {
    return std::make_unique<MovieSoundDecoder>(*this);
}

// Copies what fits and returns the count: fewer than asked at the end of the track, then 0. The
// rest of `out` is left as it was.
std::size_t MovieSoundDecoder::fill(std::span<float> out) {
    const std::size_t n = std::min(out.size(), samples_->size() - position_);
    std::copy_n(samples_->begin() + std::ptrdiff_t(position_), n, out.begin());
    position_ += n;
    return n;
}

// `samples` holds all channels together, so 88200 samples in 2 channels at 44100 last one second.
std::optional<engine::Duration> MovieSoundDecoder::total_duration() const {
    if (rate_ == 0) return std::nullopt;
    const double seconds = double(samples_->size()) / double(channels_) / double(rate_);
    return engine::from_secs(seconds);
}

const Loading* LevelIntro::loading() const {
    const auto* l = std::get_if<std::unique_ptr<Loading>>(&state);
    return l ? l->get() : nullptr;
}

const Playing* LevelIntro::playing() const {
    const auto* p = std::get_if<std::unique_ptr<Playing>>(&state);
    return p ? p->get() : nullptr;
}

// Coming back still takes over the map code and dot sound, but without a route neither is used:
// step_loading and draw() both test `route` first.
void LevelIntro::begin(std::string level, world::ChangeLevel change, const std::optional<IntroInfo>& info,
                       bool coming_back) {
    auto l = std::make_unique<Loading>();
    l->change = change;
    l->level = std::move(level);
    if (info) {
        l->map = info->map;
        l->dot_sound = info->dot_sound;
        if (!coming_back) {
            l->lines.assign(info->lines.begin(), info->lines.end());
            l->route = info->route;
            l->movie = info->movie;
        }
    }
    const std::string screen = l->route ? "map " + l->map : std::string("the transition screen");
    // Logged before the move below, which leaves `l` null.
    engine::log::info("level_intro", "loading screen for {}: {}, movie {}", l->level, screen,
                      l->movie.value_or("none"));
    state = std::move(l);
}

bool skipped() {
    const char* v = std::getenv("WUX_SKIP_INTRO");
    return v && std::string_view(v) == "1";
}

// `t` is cut to a whole unit and repeats every 130. The rise is 255 * u / 60 rounded up, then held
// within 4 to 250: 0 gives 4, 30 gives 128, 60 gives 255 and so 250, and 90 gives 128 again.
// step_route subtracts the result from 255 to get `glow_fade`, so a high value means a bright
// glow.
float glow_pulse(float t) {
    const std::uint32_t r = saturating_cast<std::uint32_t>(t) % 130;
    if (r >= 121) return 4.0f;
    const std::uint32_t u = r <= 60 ? r : 120 - r;
    const std::uint32_t v = (255 * u + 59) / 60;
    return float(std::clamp<std::uint32_t>(v, 4, 250));
}

}  // namespace wux::level_intro
