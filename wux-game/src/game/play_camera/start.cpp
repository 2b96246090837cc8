// The level cameras of the world data, and a fresh game camera for each level.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/level/level.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::play_camera {

namespace {

// Reads the per-level camera records and builds the PlayCamera a level begins with. Records are
// stored under the lower-cased level folder, and find lowers its argument the same way.
// make_camera combines such a record, or defaults, with the population's locators, whose codes
// mark opening spots, path points and the boss place. From these come the rig's path and bounds,
// the optional boss framing and the opening flight.
constexpr std::uint8_t kOpeningSpot = 1;
constexpr std::uint8_t kPathPoint = 2;
constexpr std::uint8_t kBossPlace = 6;

Vec3 vec(const formats::Vec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

// The pointer refers into the map, so it must not be kept across a replacement of the LevelCameras
// resource.
const LevelCameraEntry* LevelCameras::find(std::string_view level) const {
    const auto it = levels.find(ascii_lower(level));
    return it == levels.end() ? nullptr : &it->second;
}

float group_pitch(const formats::LevelCamera& c) { return c.value; }
float standard_distance(const formats::LevelCamera& c) { return c.tail[0]; }
float far_distance(const formats::LevelCamera& c) { return c.tail[1]; }

// A view box in the record wins outright. Otherwise the collision box is drawn in by 8 on each
// side and raised by 4 at the top: (0, 0, 0) to (100, 20, 100) becomes (8, 0, 8) to (92, 24, 92).
std::pair<Vec3, Vec3> target_bounds(const formats::LevelCamera* c, Vec3 collision_min, Vec3 collision_max) {
    if (c && c->view) {
        const auto& v = *c->view;
        return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
    }
    return {collision_min + Vec3(8.0f, 0.0f, 8.0f), collision_max + Vec3(-8.0f, 4.0f, -8.0f)};
}

LevelCameras read_level_cameras(const install::GameInstall& install) {
    LevelCameras out;
    level::each_world_data(install, "camera", [&](const formats::WorldData& data) {
        for (const formats::WorldLevel& level : data.levels) {
            // The parser refuses a camera index past the table; keep the check for safety.
            if (level.camera >= data.cameras.size()) continue;
            // Folders that differ only in case share a key, and the last one read stays.
            out.levels[ascii_lower(level.folder())] =
                LevelCameraEntry{data.cameras[level.camera], level.light, level.boss_camera};
        }
    });
    return out;
}

CameraPoint as_point(const formats::Locator& l) { return {vec(l.position), l.rotation.y, l.rotation.x, l.tag}; }

// Points keep their order among the locators; that order matters because sync records name a path
// point by index.
std::vector<CameraPoint> camera_path(const formats::Population& population) {
    std::vector<CameraPoint> path;
    for (const formats::Locator& l : population.locators)
        if (l.code == kPathPoint) path.push_back(as_point(l));
    return path;
}

// An exact slot match wins over the first spot with slot 0, wherever it stands in the list. With
// slots 0, 2 and 3, entry 3 gets its own spot and entry 5 falls back to slot 0; the result is null
// if neither exists.
const formats::Locator* starting_locator(const formats::Population& population, std::int16_t entry) {
    const formats::Locator* zero = nullptr;
    for (const formats::Locator& l : population.locators) {
        if (l.code != kOpeningSpot) continue;
        if (std::int16_t(l.slot) == entry) return &l;
        if (!zero && l.slot == 0) zero = &l;
    }
    return zero;
}

// Only the locator's rotation sets the direction; toward merely sets how far along it the target
// lies, at least 1. With zero rotation and toward 12 away, the target is the eye plus (0, 0, 12).
View locator_view(const formats::Locator& l, Vec3 toward) {
    const Vec3 eye = vec(l.position);
    const auto [sa, ca] = Det::dsin_cos(l.rotation.x);
    const auto [sb, cb] = Det::dsin_cos(l.rotation.y);
    const Vec3 dir{sb * ca, -sa, cb * ca};
    const Vec3 d = eye - toward;
    const float length = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
    return {eye, eye + dir * std::max(length, 1.0f)};
}

Vec3 top_point(Vec3 feet, float height) { return {feet.x, feet.y + height, feet.z}; }

PlayCamera make_camera(const LevelStart& s) {
    const formats::Population& population = *s.population;
    Vec3 start{0.0f};
    // A resumed position beats the entry's player start; with neither, the camera starts from the
    // origin.
    if (s.resume) {
        start = *s.resume;
    } else if (auto p = population.player_start(std::uint16_t(s.entry))) {
        start = vec(p->position);
    }
    const formats::LevelCamera* record = s.cameras ? &s.cameras->camera : nullptr;

    PlayCamera c;
    c.rig =
        CameraRig(camera_path(population), target_bounds(record, s.collision_bounds.first, s.collision_bounds.second),
                  top_point(start, s.head_height), start, record ? standard_distance(*record) : kDefaultDistance);
    c.rig.with_far(record ? far_distance(*record) : kDefaultFar, record ? group_pitch(*record) : kDefaultGroupPitch);
    // Boss framing needs both a boss record and a boss place among this population's locators.
    if (s.cameras && s.cameras->boss &&
        std::any_of(population.locators.begin(), population.locators.end(),
                    [](const formats::Locator& l) { return l.code == kBossPlace; }))
        c.boss = boss_camera::BossCam::make(boss_camera::BossCamera::of(*s.cameras->boss));
    const formats::Locator* spot = starting_locator(population, s.entry);
    if (spot) c.start_point = as_point(*spot);
    // The opening flight is left out on a resume and on levels with boss framing.
    if (!s.resume && !c.boss && spot) {
        const View v = locator_view(*spot, start);
        c.intro = Intro{v.eye, v.target, kOpeningFields};
    }
    // Starting from the view shown first keeps the blend before the first tick from sweeping in
    // from elsewhere.
    c.previous = c.intro ? View{c.intro->eye, c.intro->target} : View{c.rig.eye(), c.rig.target};
    c.screen = s.screen;
    c.follow = s.follow;
    c.opening = c.intro.has_value();
    return c;
}

}  // namespace wux::play_camera
