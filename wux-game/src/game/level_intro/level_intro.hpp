#pragma once
// The level intro: the loading screen shown while the next level is built
// (the plain transition screen, or a map that draws the route dot by dot and
// makes the destination glow), its announcer lines, then the level's intro
// movie with its sound. It decides when the front end goes from Intro to
// Playing.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/audio.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/movie.hpp"
#include "formats/world/world_data.hpp"
#include "game/font/font.hpp"
#include "game/world/world.hpp"

namespace wux::level_intro {

// What the intro of one level shows, from its world-data record.
struct IntroInfo {
    std::string map;                         // the map code (the level's world-data name)
    std::vector<std::string> lines;          // the loading screen's announcer lines, in order
    std::optional<formats::LevelMap> route;  // dots and the glow spot
    std::optional<std::string> movie;
    std::optional<std::string> dot_sound;

    // Built from a level record: its name as the map code, the announcer's
    // first line and the level's name line when it announces (not for the
    // secret realm), its map record, movie, and the realm's dot sound.
    static IntroInfo of(const formats::WorldLevel& level);
    bool operator==(const IntroInfo&) const = default;
};

// Lower-case level folder ("levela1") to its intro.
struct LevelIntros {
    std::map<std::string, IntroInfo, std::less<>> intros;
};

// The movie's sound track, decoded once to floats.
struct MovieSound {
    std::shared_ptr<const std::vector<float>> samples = std::make_shared<const std::vector<float>>();
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;

    // 16-bit samples scaled by 2^-15; 0 channels play as one.
    static MovieSound of(const formats::MovieAudio& audio);
    std::unique_ptr<engine::Source<float>> decoder() const;
};

// Hands the shared samples out in order.
class MovieSoundDecoder final : public engine::Source<float> {
public:
    explicit MovieSoundDecoder(const MovieSound& sound)
        : samples_(sound.samples), rate_(sound.sample_rate), channels_(sound.channels) {}
    std::size_t fill(std::span<float> out) override;
    std::uint16_t channels() const override { return channels_; }
    std::uint32_t sample_rate() const override { return rate_; }
    std::optional<std::size_t> span_len() const override { return samples_->size() - position_; }
    // None for a sample rate of 0: such a track has no duration to give.
    std::optional<engine::Duration> total_duration() const override;

private:
    std::shared_ptr<const std::vector<float>> samples_;
    std::size_t position_ = 0;
    std::uint32_t rate_;
    std::uint16_t channels_;
};

// The loading screen. Clocks count 60ths of a second.
struct Loading {
    std::optional<world::ChangeLevel> change;
    std::string level;
    std::string map;
    std::deque<std::string> lines;
    std::optional<formats::LevelMap> route;
    std::optional<std::string> movie;
    std::optional<std::string> dot_sound;
    std::optional<font::UiTextures> map_textures;
    std::size_t dots_shown = 0;
    std::uint32_t send_delay = 2;
    float line_wait = 0.0f;  // seconds
    float clock = 0.0f;
    float glow_clock = 0.0f;
    float hold = 120.0f;
    float glow_fade = 255.0f;
    float overlay_fade = 255.0f;
    float total = 0.0f;
    bool may_finish = true;
    bool overlay_full = false;
    bool level_ready = false;
};

// The intro movie.
struct Playing {
    std::string level;
    formats::Movie movie;
    formats::MvdvDecoder decoder;
    std::vector<std::uint8_t> pixels;
    engine::Handle<engine::Image> image;
    std::size_t next_frame = 0;
    std::optional<engine::Entity> sound;
    float elapsed = 0.0f;  // seconds
};

// The running intro, if any (a resource).
struct LevelIntro {
    std::variant<std::monostate, std::unique_ptr<Loading>, std::unique_ptr<Playing>> state;

    // An intro runs: the level music waits for it.
    bool active() const { return state.index() != 0; }
    const Loading* loading() const;
    const Playing* playing() const;
    // A new loading screen for `level`, replacing whatever ran. Coming back
    // from a secret level, or without intro information, it is the plain
    // transition screen with no lines and no movie.
    void begin(std::string level, world::ChangeLevel change, const std::optional<IntroInfo>& info, bool coming_back);
};

// WUX_SKIP_INTRO holds exactly "1": level changes happen at once.
bool skipped();

// The glow's triangle wave: 60 units up, 60 down, 9 at the bottom.
float glow_pulse(float t);

// Longest a frame may move the loading clocks, in 60ths of a second.
inline constexpr float kLongestStep = 4.0f;
// Volume of the loading screen's lines and dot sounds, in 256ths.
inline constexpr std::uint8_t kLineVolume = 224;
// The largest movie picture side opened.
inline constexpr std::uint32_t kLargestMovie = formats::MvdvDecoder::kMaxSide;

void step(engine::World& world);  // update, after the level change and the front end
void draw(engine::World& world);  // post-update, before the 2D flush

struct LevelIntroPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::level_intro
