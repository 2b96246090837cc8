/*
 * Turns the WUX_TOUR timer and the developer keys into ChangeLevel messages, and registers the
 * systems that send and consume them. The tour settings are read from the environment once, on the
 * first run of LevelKeys, which then counts down in real time. ChangeLevelSystem sums the steps of
 * the messages it finds, so several in one update lead to a single load.
 */
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "engine/input/input.hpp"
#include "engine/render/material.hpp"
#include "engine/time.hpp"
#include "formats/siphash.hpp"
#include "game/files/files.hpp"
#include "game/online/online.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"

namespace wux::world {
namespace {

std::optional<float> whole_float(const char* value) {
    if (!value) return std::nullopt;
    return files::parse_f32(value);
}

// Parses an optional sign and then decimal digits; an empty string, a lone sign, any other
// character or an overflow gives none.
std::optional<std::ptrdiff_t> whole_step(const char* value) {
    if (!value) return std::nullopt;
    std::string_view s(value);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Digits only, accumulated toward the sign so that the most negative value fits.
    std::ptrdiff_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        if (negative) {
            // The bound is tested before multiplying, since signed overflow is undefined. With 64
            // bits, -922337203685477580 may still take an 8, which gives the minimum, but not a 9.
            if (v < (std::numeric_limits<std::ptrdiff_t>::min() + d) / 10) return std::nullopt;
            v = v * 10 - d;
        } else {
            if (v > (std::numeric_limits<std::ptrdiff_t>::max() - d) / 10) return std::nullopt;
            v = v * 10 + d;
        }
    }
    return v;
}

}  // namespace

Tour Tour::parse(const char* interval, const char* step) {
    // An unreadable interval becomes 0, which keeps the tour off, and an unreadable step becomes
    // 1.
    return Tour{whole_float(interval).value_or(0.0f), whole_step(step).value_or(1)};
}

void LevelKeys::operator()(engine::World& world) {
    if (!tour) {
        tour = Tour::parse(std::getenv("WUX_TOUR"), std::getenv("WUX_TOUR_STEP"));
        left = tour->interval;
    }
    engine::MessageWriter<ChangeLevel> out(world);
    if (tour->interval > 0.0f) {
        if (const auto* real = world.get_resource<engine::RealTime>()) left -= real->delta_secs();
        if (left <= 0.0f) {
            // Restarts from the full interval and drops any overshoot, so a long frame sends one
            // change and not several.
            left = tour->interval;
            out.write(ChangeLevel{tour->step});
        }
    }
    // The tour has already run by here, so it works with the developer keys off.
    if (!options::DEV_KEYS.load()) return;
    const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
    if (!keys) return;
    if (keys->just_pressed(engine::KeyCode(SDLK_RIGHTBRACKET)) || keys->just_pressed(engine::KeyCode(SDLK_PAGEDOWN))) {
        out.write(ChangeLevel{1});
    }
    if (keys->just_pressed(engine::KeyCode(SDLK_LEFTBRACKET)) || keys->just_pressed(engine::KeyCode(SDLK_PAGEUP))) {
        out.write(ChangeLevel{-1});
    }
}

void WorldPlugin::build(engine::App& app) {
    // The online checksum's level part: the current level's name.
    online::add_checksum(app, online::SyncPart::Level, [](engine::World& world) {
        SyncHasher h;
        if (const auto* game = world.get_resource<level::LoadedGame>()) h.write_str(game->current_name());
        return h.finish();
    });
    app.add_message<ChangeLevel>();
    app.add_message<online::NewGame>();
    app.init_asset<engine::StandardMaterial>();  // the population's markers
    app.add_systems(engine::Startup, engine::system("world::first_level", [](engine::World& w) {
                                         // A step of 0 keeps the current index, but the message
                                         // itself still triggers the load.
                                         engine::MessageWriter<ChangeLevel>(w).write(ChangeLevel{0});
                                     }).writes<ChangeLevel>());
    app.add_systems(
        engine::Update,
        engine::chain(
            engine::system("world::level_keys", LevelKeys{}).writes<ChangeLevel>(),
            engine::system("world::change_level", ChangeLevelSystem{}).reads<ChangeLevel, online::NewGame>()));
    app.add_systems(engine::Update, engine::system<prewarm>());
}

}  // namespace wux::world
