#include "testkit/sample_cameras.hpp"

#include <cmath>
#include <string>

#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

namespace {

constexpr float kPi = 3.14159265f;

// A locator at `from` whose view direction (sin yaw cos pitch, -sin pitch,
// cos yaw cos pitch) points at `to`: rotation x is the pitch, y the yaw.
LocatorSpec looking(std::uint8_t code, glm::vec3 from, glm::vec3 to, std::uint8_t tag = 0) {
    const glm::vec3 d = to - from;
    LocatorSpec l;
    l.code = code;
    l.tag = tag;
    l.position = from;
    l.rotation = {std::atan2(-d.y, std::hypot(d.x, d.z)), std::atan2(d.x, d.z), 0.0f};
    return l;
}

}  // namespace

void add_camera_locators(std::vector<LocatorSpec>& locators, float half) {
    // A path point's camera looks along its yaw plus a half turn, down by its pitch.
    LocatorSpec near_side;
    near_side.code = kPathPoint;
    near_side.position = {0.0f, 0.0f, -half * 0.5f};
    near_side.rotation = {0.5f, kPi, 0.0f};
    LocatorSpec far_corner;
    far_corner.code = kPathPoint;
    far_corner.position = {half * 0.6f, 0.0f, half * 0.6f};
    far_corner.rotation = {0.6f, kPi * 0.5f, 0.0f};
    locators.push_back(near_side);
    locators.push_back(far_corner);
    locators.push_back(looking(kOpeningSpot, {-half * 0.8f, 14.0f, -half * 0.9f}, {0.0f, 0.0f, -half * 0.5f}));
    // A cut of 5 x 6 fields.
    locators.push_back(looking(kCutPoint, {half * 0.7f, 9.0f, half * 0.7f}, {0.0f, 0.0f, 0.0f}, 5));
}

void add_sample_world_data(GameCopy& copy) {
    WorldDataFile f;
    f.audio.push_back({.name = "rooms", .stream = "rooms"});
    // (group pitch, standard distance, far distance) of each room.
    f.cameras.push_back({.id = 0, .value = 0.35f, .tail = {14.0f, 22.0f}});
    f.cameras.push_back({.id = 1, .value = 0.45f, .tail = {18.0f, 28.0f}});
    struct Room {
        const char* name;
        std::int16_t camera;
        std::array<float, 8> light;  // ambient, direction, colour, intensity
    };
    const Room rooms[] = {
        {"L1", 0, {0.75f, -1.0f, -6.0f, -2.0f, 1.0f, 0.92f, 0.8f, 1.0f}},  // warm
        {"A1", 1, {0.8f, 1.0f, -6.0f, 2.0f, 0.85f, 0.9f, 1.0f, 1.0f}},   // cool
        {"A2", 0, {0.8f, -1.0f, -6.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"B1", 1, {0.7f, 2.0f, -6.0f, -1.0f, 1.0f, 1.0f, 0.9f, 1.1f}},
        {"I1", 0, {0.75f, 1.0f, -6.0f, -1.5f, 1.0f, 0.95f, 0.85f, 1.0f}},  // the mechanism room, warm
    };
    std::int32_t number = 0;
    for (const Room& r : rooms) {
        LevelRecord l;
        l.number = number++;
        l.name = r.name;
        l.label = r.name;
        l.camera = r.camera;
        l.audio = 0;
        l.light = r.light;
        f.levels.push_back(l);
    }
    copy.add("WDATA/LEVELS.WAD", world_data_file(f));
}

}  // namespace wux::testkit
