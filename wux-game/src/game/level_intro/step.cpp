// The level intro's frame: the loading screen's clocks, lines, dots and glow,
// the level change it sends, then the movie.
#include <cmath>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/options/options.hpp"
#include "game/population/population.hpp"

namespace wux::level_intro {

namespace {

// Loading-screen clock units between two route dots.
constexpr float kDotGap = 30.0f;
// What `hold` is kept at while the screen must stay.
constexpr float kHoldOn = 60.0f;
// The glow pulses this long after the last dot, then fades out as the
// loading overlay fades in, four units a tick.
constexpr float kGlowPulses = 210.0f;
constexpr float kFadeRate = 4.0f;
constexpr float kOpaque = 255.0f;
// The screen may end this long after the fading began.
constexpr float kFadeBeforeEnd = 180.0f;
// Fields of 1/60 s in one second.
constexpr float kFields = 60.0f;
// Frames a slow machine decodes at most in one update.
constexpr int kFramesPerUpdate = 4;

// Whether the host's last SkipMovie named this level; the record is used up.
bool host_skipped(engine::World& world, std::string_view level) {
    auto* online = world.get_resource_mut<online::Online>();
    if (!online || !online->skip_movie || !ascii_iequal(*online->skip_movie, level)) return false;
    online->skip_movie.reset();
    engine::log::info("level_intro", "the host skipped {}'s movie", level);
    return true;
}

bool voices_busy(const engine::World& world) {
    const auto* voices = world.get_resource<audio::VoiceQueues>();
    return voices && voices->busy();
}

void finish(engine::World& world, LevelIntro& intro) {
    frontend::end_intro(world);
    intro.state = std::monostate{};
}

// The route's dots and glow; returns whether a dot appeared.
bool step_route(Loading& l, float s) {
    const std::vector<formats::Vec2f>& dots = l.route->points;
    bool appeared = false;
    while (l.dots_shown < dots.size() && l.clock > float(l.dots_shown) * kDotGap) {
        ++l.dots_shown;
        appeared = true;
    }
    if (l.dots_shown < dots.size()) {
        l.hold = kHoldOn;
    } else if (!l.route->first) {
        // Without a glow spot there is nothing more to wait for once the last
        // dot shows: the hold is let go instead of kept for ever.
    } else {
        l.glow_clock += s;
        if (l.glow_clock <= kGlowPulses) {
            l.may_finish = true;
            l.glow_fade = kOpaque - glow_pulse(l.glow_clock);
            l.hold = kHoldOn;
        } else {
            const float v = l.glow_clock - kGlowPulses;
            const float a = std::min(std::max(kFadeRate * v, 0.0f), kOpaque);
            l.may_finish = v >= kFadeBeforeEnd;
            l.glow_fade = a;
            l.overlay_fade = kOpaque - a;
            l.overlay_full = a >= kOpaque;
            if (a < kOpaque) l.hold = kHoldOn;
        }
    }
    return appeared;
}

// Reads and opens the movie, starts its sound; none on failure (logged).
std::unique_ptr<Playing> open_movie(engine::World& world, const Loading& l) {
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return nullptr;
    const std::string path = "VQMOVIES/" + *l.movie + ".avi";
    auto bytes = game->install.read(path);
    if (!bytes) {
        engine::log::warn("level_intro", "movie {}: {}", path, bytes.error().text());
        return nullptr;
    }
    auto movie = formats::Movie::parse(std::move(*bytes));
    if (!movie) {
        engine::log::warn("level_intro", "movie {}: {}", path, movie.error().text());
        return nullptr;
    }
    // A frame rate that is not a positive number would never bring the end.
    if (!(movie->fps > 0.0f) || !std::isfinite(movie->fps)) {
        engine::log::warn("level_intro", "movie {}: its frame rate {} is not a number of frames a second", path,
                          movie->fps);
        return nullptr;
    }
    auto decoder = formats::MvdvDecoder::make(movie->width, movie->height);
    if (!decoder) {
        engine::log::warn("level_intro", "movie {}: {}", path, decoder.error().text());
        return nullptr;
    }
    engine::log::info("level_intro", "movie {}: {} frames at {} a second", path, movie->frame_count(), movie->fps);
    engine::Image picture = engine::Image::solid(movie->width, movie->height, {0, 0, 0, 255});
    picture.sampler.linear = true;
    picture.sampler.repeat = false;
    auto p =
        std::make_unique<Playing>(Playing{l.level,
                                          std::move(*movie),
                                          std::move(*decoder),
                                          {},
                                          world.resource_mut<engine::Assets<engine::Image>>().add(std::move(picture)),
                                          0,
                                          std::nullopt,
                                          0.0f});
    // The sound.
    if (auto audio = p->movie.audio(); audio && !audio->samples.empty()) {
        auto handle = world.resource_mut<engine::Assets<MovieSound>>().add(MovieSound::of(*audio));
        const auto* options = world.get_resource<options::GameOptions>();
        const auto* status = world.get_resource<audio::AudioStatus>();
        const float volume = options ? options->volume(options::SoundKind::Music) : 1.0f;
        const bool muted = status && status->music_muted;
        p->sound = world.commands().spawn(options::SoundKind::Music, engine::AudioPlayer<MovieSound>{handle},
                                          engine::PlaybackSettings{.mode = engine::PlaybackMode::Despawn,
                                                                   .volume = muted ? 0.0f : volume,
                                                                   .paused = false,
                                                                   .spatial = false});
    }
    return p;
}

// Whether the loading screen is over; may finish the intro or start the movie.
void step_loading(engine::World& world, LevelIntro& intro, Loading& l, float dt) {
    if (frontend::show_intro(world))
        // A skip left from an earlier level must not end this intro.
        if (auto* online = world.get_resource_mut<online::Online>()) online->skip_movie.reset();
    l.line_wait -= dt;
    if (l.line_wait <= 0.0f && !l.lines.empty()) {
        std::string line = std::move(l.lines.front());
        l.lines.pop_front();
        if (const auto seconds = audio::SoundLengths(world).seconds(line)) l.line_wait = *seconds;
        engine::MessageWriter<audio::PlaySoundAt>(world).write(
            audio::PlaySoundAt::centred(std::move(line), kLineVolume));
    }
    if (l.send_delay > 0) {
        --l.send_delay;
    } else if (l.change) {
        engine::MessageWriter<world::ChangeLevel>(world).write(*l.change);
        l.change.reset();
    }
    const float s = std::min(dt * kFields, kLongestStep);
    if (const auto* pop = world.get_resource<population::LevelPopulation>();
        pop && !l.change && ascii_iequal(pop->name, l.level)) {
        l.level_ready = true;
    }
    l.clock += s;
    l.total += s;
    if (l.route && step_route(l, s) && l.dot_sound)
        engine::MessageWriter<audio::PlaySoundAt>(world).write(audio::PlaySoundAt::centred(*l.dot_sound, kLineVolume));
    l.hold -= s;
    if (l.line_wait > 0.0f || !l.lines.empty() || voices_busy(world) || !l.level_ready || !l.may_finish ||
        l.hold >= 1.0f) {
        return;
    }
    if (host_skipped(world, l.level) || !l.movie) return finish(world, intro);
    auto playing = open_movie(world, l);
    if (!playing) return finish(world, intro);
    intro.state = std::move(playing);
}

void step_playing(engine::World& world, LevelIntro& intro, Playing& p, float dt) {
    p.elapsed += dt;
    const std::size_t frames = p.movie.frame_count();
    const std::size_t due =
        std::min<std::size_t>(saturating_cast<std::uint64_t>(double(p.elapsed) * double(p.movie.fps)), frames);
    int tried = 0;
    while (tried < kFramesPerUpdate && p.next_frame < due) {
        ++tried;
        if (const auto data = p.movie.frame(p.next_frame)) {
            if (auto r = p.decoder.decode(*data); !r)
                engine::log::warn("level_intro", "movie frame {}: {}", p.next_frame, r.error().text());
        }
        ++p.next_frame;
    }
    if (tried > 0) {
        p.decoder.rgba(p.pixels);
        if (auto* image = world.resource_mut<engine::Assets<engine::Image>>().get_mut(p.image)) image->data = p.pixels;
    }
    // Online the host alone skips, for every machine; the others follow it.
    auto* online = world.get_resource_mut<online::Online>();
    bool skip = false;
    if (!online || online->host) {
        skip = frontend::any_pressed(world);
        if (skip && online) online->send(online::msg::SkipMovie{p.level});
    }
    skip = skip || host_skipped(world, p.level);
    if (!skip && p.next_frame < frames) return;
    if (p.sound) world.commands().despawn(*p.sound);
    engine::log::info("level_intro", "movie over ({} of {} frames{})", p.next_frame, frames, skip ? ", skipped" : "");
    finish(world, intro);
}

}  // namespace

void step(engine::World& world) {
    auto* intro = world.get_resource_mut<LevelIntro>();
    if (!intro || !intro->active()) return;
    if (auto* lockstep = world.get_resource_mut<online::Lockstep>()) lockstep->unsettle = true;
    const float dt = world.resource<engine::RealTime>().delta_secs();
    if (auto* l = std::get_if<std::unique_ptr<Loading>>(&intro->state)) {
        step_loading(world, *intro, **l, dt);
    } else if (auto* p = std::get_if<std::unique_ptr<Playing>>(&intro->state)) {
        step_playing(world, *intro, **p, dt);
    }
}

}  // namespace wux::level_intro
