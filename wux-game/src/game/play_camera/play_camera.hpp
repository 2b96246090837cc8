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
#include "game/critters/critters.hpp"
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
    float amplitude = 0.0f;     // radius of the circle the offset runs on
    std::uint8_t what = 0;      // 0 the target only, 1 the eye only, else both
    float delay = 0.0f;         // fields before the offset starts
    float fields = 0.0f;        // fields it lasts
    std::int32_t priority = 0;  // replaces a running shake when not lower
    bool operator==(const Shake&) const = default;
};

// A request for a scripted cut to a population locator.
struct StartCut {
    std::uint64_t locator = 0;
    std::optional<float> fields{};  // none: the locator's slot byte x 6, or 40
    float delay = 0.0f;
    float extra = 0.0f;
    std::optional<std::uint64_t> node{};
    bool operator==(const StartCut&) const = default;
};

inline constexpr std::size_t kSlots = 4;
inline constexpr float kOpeningFields = 91.0f;
inline constexpr float kDefaultHead = 4.4f;
inline constexpr float kDefaultHalfHeight = 2.5f;

struct PlayCamera {
    CameraRig rig;
    std::optional<std::size_t> screen;  // the slot this machine's screen shows; never synced
    bool follow = false;                // online play: the front end picks `screen` every frame; never synced
    std::optional<Cut> cut;
    std::optional<boss_camera::BossCam> boss;
    std::array<std::optional<OwnCamera>, kSlots> own{};
    std::optional<Intro> intro;
    std::optional<Shake> shake;
    View previous;
    std::pair<Vec3, Vec3> shake_offset{Vec3(0.0f), Vec3(0.0f)};  // (eye, target)
    std::optional<CameraPoint> start_point;
    std::array<bool, kSlots> standing{true, true, true, true};
    bool boss_active = false;
    bool opening = false;  // the opening flight has not handed over to play yet
    // Lists the tick fills and clears, kept so that a tick allocates nothing
    // once they have grown; no part of the camera's state.
    struct Scratch {
        std::vector<boss_camera::Hero> heroes;
        std::vector<Vec3> heads, feet;
        std::vector<camera_rig::HeroPoints> pairs;
        bool operator==(const Scratch&) const { return true; }
    };
    Scratch scratch;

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
    // The same into a list kept by the caller (cleared first).
    void game_views(std::vector<View>& out) const;
    bool showing_shot() const;
    bool in_cut() const { return cut.has_value(); }
    // The boss framing while it drives the view and no cut runs: it holds
    // the heroes inside its picture.
    const boss_camera::BossCam* holding() const;
    // A hero's wanted motion of the tick, limited by the boss framing's hold.
    Vec3 keep_in_view(Vec3 position, Vec3 motion) const;
    // The camera's part of the game checksum.
    std::uint64_t sync_hash() const;

    void end_cut();
    std::optional<std::pair<float, float>> cut_counts() const;
    bool settled() const { return !cut && !intro; }

    bool operator==(const PlayCamera&) const = default;

private:
    // The slot's own camera when the view is not shared.
    const OwnCamera* own_shown(std::optional<std::size_t> slot) const;
};

// ---- sync points

using F3 = std::array<float, 3>;

// One camera's rig with the view it showed on the previous tick.
struct RigAt {
    camera_rig::RigSave rig;
    std::pair<F3, F3> previous{};  // eye, target

    bool operator==(const RigAt&) const = default;
    static constexpr std::string_view ron_name = "RigAt";
    static void fields(auto& s, auto& v) {
        v("rig", s.rig);
        v("previous", s.previous);
    }
};

// A running cut in its synced form.
struct CutSave {
    float delay = 0.0f;
    F3 eye{};
    F3 target{};
    float fields_left = 0.0f;
    float extra = 0.0f;
    std::optional<std::uint64_t> node;

    bool operator==(const CutSave&) const = default;
    static constexpr std::string_view ron_name = "Cut";
    static void fields(auto& s, auto& v) {
        v("delay", s.delay);
        v("eye", s.eye);
        v("target", s.target);
        v("fields_left", s.fields_left);
        v("extra", s.extra);
        v("node", s.node);
    }
};

// A running shake in its synced form (Shake's own `fields` would hide the
// record's field list).
struct ShakeSave {
    Shake shake;

    bool operator==(const ShakeSave&) const = default;
    static constexpr std::string_view ron_name = "Shake";
    static void fields(auto& s, auto& v) {
        v("amplitude", s.shake.amplitude);
        v("what", s.shake.what);
        v("delay", s.shake.delay);
        v("fields", s.shake.fields);
        v("priority", s.shake.priority);
    }
};

// The opening flight in its synced form.
struct IntroSave {
    F3 eye{};
    F3 target{};
    float fields_left = 0.0f;

    bool operator==(const IntroSave&) const = default;
    static constexpr std::string_view ron_name = "Intro";
    static void fields(auto& s, auto& v) {
        v("eye", s.eye);
        v("target", s.target);
        v("fields_left", s.fields_left);
    }
};

// The whole game camera at a sync point.
struct CameraSave {
    std::optional<RigAt> shared;
    std::vector<std::pair<std::uint64_t, RigAt>> own;  // ascending slots
    std::array<bool, kSlots> standing{};
    std::optional<IntroSave> intro;
    std::optional<CutSave> cut;
    std::optional<ShakeSave> shake;
    std::pair<F3, F3> shake_offset{};  // eye, target
    std::optional<boss_camera::BossCamSave> boss;
    bool boss_active = false;
    bool opening = false;

    bool operator==(const CameraSave&) const = default;
    static constexpr std::string_view ron_name = "CameraSave";
    static void fields(auto& s, auto& v) {
        v("shared", s.shared);
        v("own", s.own);
        v("standing", s.standing);
        v("intro", s.intro);
        v("cut", s.cut);
        v("shake", s.shake);
        v("shake_offset", s.shake_offset);
        v("boss", s.boss);
        v("boss_active", s.boss_active);
        v("opening", s.opening);
    }

    static CameraSave of(const PlayCamera& camera);
    // What in this record does not fit the camera it would be loaded into
    // and cannot be repaired (a boss framing's path point past this
    // machine's path); none when it fits.
    std::optional<std::string> misfit(const PlayCamera& camera) const;
    // Loads the record into the camera, repairing rigs as they load and
    // skipping own cameras this machine lacks; a record that does not fit is
    // refused whole and nothing changes. False when refused.
    bool apply_to(PlayCamera& camera) const;
    // The host takes the own cameras of the slots a peer controls from that
    // peer's record; the slots come from the host's roster.
    void keep_own(const CameraSave& other, std::span<const std::uint8_t> slots);
};

// The world's game camera as a record; none without one.
std::optional<CameraSave> save_synced(const engine::World& world);
// Loads a record into the world's game camera (when there is one); a record
// that does not fit is refused with a log line.
void load_synced(engine::World& world, const CameraSave& saved);
// The world's game camera's part of the game checksum; 0 without one.
std::uint64_t sync_hash(const engine::World& world);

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

inline constexpr float kDefaultGroupPitch = 0.35f;
inline constexpr float kDefaultDistance = 24.0f;
inline constexpr float kDefaultFar = 32.0f;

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
    float head_height = kDefaultHead;
    std::optional<Vec3> resume;  // the first remembered spot when the party resumes here
    std::optional<std::size_t> screen;
    bool follow = false;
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
    float head_height = kDefaultHead;
    float half_height = kDefaultHalfHeight;
};

struct TickInput {
    std::span<const HeroSeen> heroes;
    std::array<bool, kSlots> members{};  // party slots holding a member
    bool lockstep = false;
    bool own_request = false;  // slot 0's own-camera bit this tick (read only with the lockstep on)
    bool skip = false;         // a button pressed this tick that may cut the opening flight short
    std::span<const Shake> shakes;
    std::span<const StartCut> cuts;
    const formats::Population* population = nullptr;
    // Whether a level node's group moves; none without mechanisms.
    std::function<bool(std::uint64_t)> node_moving;
    const critters::BossWatch* watch = nullptr;  // the boss framing runs while it has an arena
    float dt = 1.0f / 30.0f;
};

// The list of heroes framed: the live members' heroes, else every hero.
std::vector<boss_camera::Hero> hero_list(std::span<const HeroSeen> heroes);
// The same into a list kept by the caller (cleared first).
void hero_list(std::span<const HeroSeen> heroes, std::vector<boss_camera::Hero>& list);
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
    std::array<std::uint32_t, kSlots> held_{};
    // The tick's lists, kept between ticks.
    std::vector<HeroSeen> heroes_;
    std::vector<Shake> shake_list_;
    std::vector<StartCut> cut_list_;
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
