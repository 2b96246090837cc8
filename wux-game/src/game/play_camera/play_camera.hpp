#pragma once
// The game camera: lockstep state that every machine steps alike on the fixed
// tick, and the views game logic reads from it (what is on screen, which way
// is forward). The one rendered camera is posed from it every frame, blended
// between the last two ticks; the rendered camera never feeds back.
//
// Times of cuts, the opening flight and shakes count video fields: 60 a
// second, 2 a tick.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/transform.hpp"
#include "formats/world/population.hpp"
#include "formats/world/world_data.hpp"
#include "game/boss_camera/boss_camera.hpp"
#include "game/camera_rig/camera_rig.hpp"
#include "install/install.hpp"

namespace wux::play_camera {

using Vec3 = glm::vec3;
using camera_rig::CameraPoint;
using camera_rig::CameraRig;

// An eye and the point it looks at.
struct View {
    Vec3 eye{0.0f};
    Vec3 target{0.0f};
    bool operator==(const View&) const = default;
};

// A scripted cut to a located point of the level.
struct Cut {
    std::optional<std::uint64_t> node;  // while this level node's group moves the cut holds
    float delay = 0.0f;                 // fields before it shows; shows once <= 0
    Vec3 eye{0.0f};
    Vec3 target{0.0f};
    float fields_left = 0.0f;
    float extra = 0.0f;  // fields it holds after its main part
    bool operator==(const Cut&) const = default;
};

// The level-opening flight, and the glide back into play after a cut.
struct Intro {
    Vec3 eye{0.0f};
    Vec3 target{0.0f};
    float fields_left = 0.0f;  // holds its shot while >= 2, then glides
    bool operator==(const Intro&) const = default;
};

// One player's own camera (online play).
struct OwnCamera {
    CameraRig rig;
    View previous;  // last tick's view, shake included
    bool operator==(const OwnCamera&) const = default;
};

// A request for a camera shake; the same record runs in PlayCamera::shake.
struct Shake {
    float amplitude = 0.0f;   // radius of the circle the offset runs on
    std::uint8_t what = 0;    // 0 the target only, 1 the eye only, else both
    float delay = 0.0f;       // fields before the offset starts
    float fields = 0.0f;      // fields it lasts
    std::int32_t priority = 0;  // replaces a running shake when not lower
    bool operator==(const Shake&) const = default;
};

// A request for a scripted cut to a population locator.
struct StartCut {
    std::uint64_t locator = 0;
    std::optional<float> fields;  // none: the locator's slot byte x 6, or 40
    float delay = 0.0f;
    float extra = 0.0f;
    std::optional<std::uint64_t> node;
    bool operator==(const StartCut&) const = default;
};

inline constexpr std::size_t SLOTS = 4;
inline constexpr float OPENING_FIELDS = 91.0f;
inline constexpr float DEFAULT_HEAD = 4.4f;
inline constexpr float DEFAULT_HALF_HEIGHT = 2.5f;

struct PlayCamera {
    CameraRig rig;
    std::optional<std::size_t> screen;  // the slot this machine's screen shows; never synced
    std::optional<Cut> cut;
    std::optional<boss_camera::BossCam> boss;
    std::array<std::optional<OwnCamera>, SLOTS> own{};
    std::optional<Intro> intro;
    std::optional<Shake> shake;
    View previous;
    std::pair<Vec3, Vec3> shake_offset{Vec3(0.0f), Vec3(0.0f)};  // (eye, target)
    std::optional<CameraPoint> start_point;
    std::array<bool, SLOTS> standing{true, true, true, true};
    bool boss_active = false;
    bool opening = false;  // the opening flight has not handed over to play yet

    // Every player sees the shared view: a cut shows, an intro runs, or the boss framing drives.
    bool shared() const;
    const OwnCamera* own_of(std::size_t slot) const;
    bool per_hero() const;
    View shaken(View v) const;
    View play_view() const;
    // The shared view: a showing cut (unshaken), else the intro or the play view, shaken.
    View view() const;
    // What this machine draws, and its previous tick's view.
    View screen_view() const;
    View screen_previous() const;
    View view_for(std::size_t slot, float t) const;
    float yaw() const;
    float yaw_of(std::size_t slot) const;
    float screen_yaw() const;
    // What game logic treats as the screen: the shared rig's view, or one per own camera.
    std::vector<View> game_views() const;
    bool showing_shot() const;
    bool in_cut() const { return cut.has_value(); }

    void end_cut();
    std::optional<std::pair<float, float>> cut_counts() const;
    bool settled() const { return !cut && !intro; }

    bool operator==(const PlayCamera&) const = default;

private:
    // The slot's own camera when the view is not shared.
    const OwnCamera* own_shown(std::optional<std::size_t> slot) const;
};

// ---- level cameras

// What the world data gives one level's cameras.
struct LevelCameraEntry {
    formats::LevelCamera camera;
    formats::LevelLight light{};
    std::optional<formats::BossCamera> boss;
};

// Every level's camera data by level folder name in ASCII lower case.
struct LevelCameras {
    std::map<std::string, LevelCameraEntry> levels;
    const LevelCameraEntry* find(std::string_view level) const;
};

inline constexpr float DEFAULT_GROUP_PITCH = 0.35f;
inline constexpr float DEFAULT_DISTANCE = 24.0f;
inline constexpr float DEFAULT_FAR = 32.0f;

// The camera record's values: its first float is the group pitch, its two
// trailing floats the standard and the far distance, its optional view the
// target box (min corner, max corner).
float group_pitch(const formats::LevelCamera& c);
float standard_distance(const formats::LevelCamera& c);
float far_distance(const formats::LevelCamera& c);
// The record's target box, else the collision box shrunk by 8 on X and Z and raised by 4 at the top.
std::pair<Vec3, Vec3> target_bounds(const formats::LevelCamera* c, Vec3 collision_min, Vec3 collision_max);

// Every WDATA/*.WAD of the install, in install order; a later level of the
// same folder name wins. Unreadable files are skipped with a warning.
LevelCameras read_level_cameras(const install::GameInstall& install);

// ---- making a level's game camera

// The level's camera path: every locator of kind 2, in locator order.
std::vector<CameraPoint> camera_path(const formats::Population& population);
// A locator as a path point.
CameraPoint as_point(const formats::Locator& locator);
// The opening spot: the first kind-1 locator numbered `entry`, else numbered 0.
const formats::Locator* starting_locator(const formats::Population& population, std::int16_t entry);
// A locator's view toward a point: the target lies along the locator's
// direction, as far as the point but at least 1.
View locator_view(const formats::Locator& locator, Vec3 toward);
Vec3 top_point(Vec3 feet, float height);

struct LevelStart {
    const formats::Population* population = nullptr;
    std::int16_t entry = 0;
    std::pair<Vec3, Vec3> collision_bounds{Vec3(0.0f), Vec3(0.0f)};
    const LevelCameraEntry* cameras = nullptr;
    float head_height = DEFAULT_HEAD;
    std::optional<Vec3> resume;  // the first remembered spot when the party resumes here
    std::optional<std::size_t> screen;
};
// A fresh game camera for a level.
PlayCamera make_camera(const LevelStart& start);

// ---- the tick

// A hero entity as the camera sees it, in query order.
struct HeroSeen {
    std::size_t slot = 0;
    Vec3 feet{0.0f};
    bool member = false;  // its party slot holds a member
    bool alive = false;
    float head_height = DEFAULT_HEAD;
    float half_height = DEFAULT_HALF_HEIGHT;
};

struct TickInput {
    std::span<const HeroSeen> heroes;
    std::array<bool, SLOTS> members{};  // party slots holding a member
    bool lockstep = false;
    bool own_request = false;  // slot 0's own-camera bit this tick (read only with the lockstep on)
    bool skip = false;         // a button pressed this tick that may cut the opening flight short
    std::span<const Shake> shakes;
    std::span<const StartCut> cuts;
    const formats::Population* population = nullptr;
    // Whether a level node's group moves; none without mechanisms.
    std::function<bool(std::uint64_t)> node_moving;
};

// The list of heroes framed: the live members' heroes, else every hero.
std::vector<boss_camera::Hero> hero_list(std::span<const HeroSeen> heroes);
// Per axis (min + max) / 2 over the points, NaN ignored.
Vec3 box_centre(std::span<const Vec3> points);

// One fixed tick of the game camera. False when it ended for want of heroes
// (then no request was taken).
bool step(PlayCamera& camera, const TickInput& input);

// The fixed-update system; it keeps the lockstep button words of the last
// tick for the skip test.
class Tick {
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<Shake> shakes_;
    engine::MessageReader<StartCut> cuts_;
    std::array<std::uint32_t, SLOTS> held_{};
};

// ---- the rendered camera

// WUX_LOOK_AT: a fixed point to look at, from a distance, turned about +Y.
struct LookAt {
    Vec3 point{0.0f};
    float distance = 12.0f;
    float degrees = 0.0f;
};
std::optional<LookAt> parse_look_at(std::string_view text);
Vec3 look_at_eye(const LookAt& l);
// The view between the last two ticks: previous at t = 0, current at t = 1.
View blend(View previous, View current, float t);

// 2 atan(0.75 tan(pi / 6)): a 60-degree horizontal view on a 4:3 picture.
float vertical_fov();

// Marks the two letterbox bars.
struct CutBar {};

void set_fov(engine::World& world);
void spawn_bars(engine::World& world);
void show_bars(engine::World& world);
// Poses the rendered camera from the game camera (or WUX_LOOK_AT).
class Place {
public:
    void operator()(engine::World& world);

private:
    std::optional<std::optional<LookAt>> look_at_;  // read once per run
};
void toggle(engine::World& world);
// Makes the level's game camera when its population is ready.
void start(engine::World& world);
void load_level_cameras(engine::World& world);

// FreeLook from WUX_FREE_CAMERA, the camera messages, and every camera system.
struct PlayCameraPlugin {
    void build(engine::App& app);
};

}  // namespace wux::play_camera
