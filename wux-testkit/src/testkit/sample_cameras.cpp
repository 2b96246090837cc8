#include "testkit/sample_cameras.hpp"

#include <cmath>
#include <string>

#include "testkit/sample_music.hpp"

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

glm::vec3 opening_spot(float half) { return {-half * 0.8f, 14.0f, -half * 0.9f}; }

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
    locators.push_back(looking(kOpeningSpot, opening_spot(half), {0.0f, 0.0f, -half * 0.5f}));
    // A cut of 5 x 6 fields.
    locators.push_back(looking(kCutPoint, {half * 0.7f, 9.0f, half * 0.7f}, {0.0f, 0.0f, 0.0f}, 5));
}

CameraRecord room_camera(std::uint16_t id, float group_pitch, float standard, float far, float half) {
    const float in = half - kTargetInset;
    return {.id = id,
            .value = group_pitch,
            .has_view = true,
            .view = {-in, 0.0f, -in, in, kTargetTop, in},
            .tail = {standard, far}};
}

void add_sample_world_data(GameCopy& copy) {
    WorldDataFile f;
    // Each realm its own two-part music.
    const std::string realms = "LABI";
    for (char realm : realms) f.audio.push_back(sample_music_record(realm));
    struct Room {
        const char* name;
        float half;
        bool wide;                   // the larger rooms' camera stands further back
        std::array<float, 8> light;  // ambient, direction, colour, intensity
    };
    const Room rooms[] = {
        {"L1", 16.0f, false, {0.75f, -1.0f, -6.0f, -2.0f, 1.0f, 0.92f, 0.8f, 1.0f}},  // warm
        {"A1", 24.0f, true, {0.8f, 1.0f, -6.0f, 2.0f, 0.85f, 0.9f, 1.0f, 1.0f}},      // cool
        {"A2", 20.0f, false, {0.8f, -1.0f, -6.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"B1", 32.0f, true, {0.7f, 2.0f, -6.0f, -1.0f, 1.0f, 1.0f, 0.9f, 1.1f}},
        {"I1", 24.0f, false, {0.75f, 1.0f, -6.0f, -1.5f, 1.0f, 0.95f, 0.85f, 1.0f}},  // the mechanism room, warm
    };
    std::int32_t number = 0;
    for (const Room& r : rooms) {
        // (group pitch, standard distance, far distance) and the room's box.
        const auto id = std::uint16_t(f.cameras.size());
        f.cameras.push_back(r.wide ? room_camera(id, 0.45f, 18.0f, 28.0f, r.half)
                                   : room_camera(id, 0.35f, 14.0f, 22.0f, r.half));
        LevelRecord l;
        // Numbered without the timed level's bit (0x04).
        l.number = number++;
        if (l.number & 0x04) l.number += 0x04;
        l.name = r.name;
        l.label = r.name;
        l.camera = std::int16_t(id);
        l.audio = std::int16_t(realms.find(r.name[0]));
        l.light = r.light;
        f.levels.push_back(l);
    }
    copy.add("WDATA/LEVELS.WAD", world_data_file(f));
}

}  // namespace wux::testkit
