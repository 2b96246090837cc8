#pragma once
// Scripted screenshots: with WUX_SCREENSHOT set, pictures of the window are
// taken at chosen runs (frames, or fixed ticks with WUX_SHOT_CLOCK=ticks) and
// the program ends 30 runs after the last one.
//
//   WUX_SCREENSHOT=out/a.png WUX_SHOTS=3 WUX_SHOT_EVERY=5 wux-game ...
//   -> out/a.png on run 30, out/a_1.png on run 35, out/a_2.png on run 40, exit on run 70
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/app.hpp"

namespace wux::autoshot {

struct AutoShot {
    std::filesystem::path path;
    std::uint32_t count = 0;   // runs of tick so far
    std::uint32_t at = 30;     // run of the first picture
    std::uint32_t shots = 1;   // at least 1
    std::uint32_t every = 10;  // at least 1
};

// A decimal u32 with an optional leading "+"; none for anything else.
std::optional<std::uint32_t> parse_count(const char* value);
// The settings from the environment; none without WUX_SCREENSHOT.
std::optional<AutoShot> from_env();
// Where picture n goes: the path itself for n = 0, else "{stem}_{n}.{extension}".
std::filesystem::path shot_path(const std::filesystem::path& path, std::uint32_t n);

// One run: may request a picture, and asks the app to exit 30 runs after the last.
void tick(engine::World& world);

struct AutoShotPlugin {
    void build(engine::App& app);
};

}  // namespace wux::autoshot
