#pragma once
// The boss meters: the 2D bars at the top of the screen, cut from the
// critter folder's UI pictures "{label}METER_BG{n}" and "{label}METER_FG{n}",
// whose shown hit points chase the critter's in the fixed tick, and the 3D
// meter model hung over a critter, whose fill node is scaled to its health.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "game/critters/records.hpp"
#include "game/font/font.hpp"

namespace wux::critters::meter {

// A shown bar moves at most this many hit points a tick toward the critter's.
inline constexpr float kChaseStep = 6.0f;
// A meter picture is this wide on the 512-unit screen; the bars stand at this y.
inline constexpr float kPictureWidth = 256.0f;
inline constexpr float kBarY = 8.0f;
// Backgrounds and fills are see-through; backgrounds turn red while the boss
// reacts to its intro.
inline constexpr float kAlpha = 0.5625f;
inline constexpr float kTint = 130.0f / 256.0f;
// The 3D meter's fill node.
inline constexpr const char* kSolidFillNode = "RED_FILLE";
// Picture sets kept loaded, one per critter folder.
inline constexpr std::size_t kCachedFolders = 3;

// `shown` moved one tick toward max(hit points, 0) (0 for NaN).
float chase(float shown, float hit_points);

// One picture's fill: the whole picture, or the first `width` units of it.
struct Fill {
    bool whole = false;
    float width = 0.0f;
    bool operator==(const Fill&) const = default;
};
// One fill per picture of the meter, from its shown against its full hit points.
std::vector<Fill> fills(const Meter& meter);

// The meter pictures of each critter folder, loaded once; a picture a folder
// lacks stays missing without being looked for again.
struct PictureCache {
    std::vector<std::pair<std::string, font::UiTextures>> folders;  // oldest first
    // The pictures of the folder, loading them when `install` is given; null
    // when the folder was never loaded and there is no install.
    font::UiTextures* of(const std::string& folder, const install::GameInstall* install);
};

// Fixed update, after the critter tick: every meter's shown hit points chase
// its critter's (the body's and each part's).
void fill(engine::World& world);
// Update, after the animation: each 3D meter's fill node scaled to its
// critter's health; the meter goes with its critter's last hit point.
void fill_solid(engine::World& world);
// Update, after the front end's drawing: the 2D meters on the 2D layer while
// play shows without a menu.
struct Draw {
    PictureCache cache;
    void operator()(engine::World& world);
};

struct MeterPlugin {
    void build(engine::App& app);
};

}  // namespace wux::critters::meter
