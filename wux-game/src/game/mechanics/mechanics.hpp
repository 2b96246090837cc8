#pragma once
// The level's mechanisms: triggers, movers, rotators and node animations, the
// groups of level nodes they move, and what stands on those groups.
//
// `setup` builds `Mechanics` once per level from the population and the node
// tree; `tick` runs it on the fixed tick; `pose_groups` draws the groups where
// the tick put them. Everything the tick changes is synced state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "formats/models/anim.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/population.hpp"
#include "formats/world/world.hpp"

namespace wux::quest {
struct Quest;
}

namespace wux::mechanics {

using formats::NodePose;

// The current level's world nodes with their parents and points; made by the
// level build.
struct LevelNodes {
    std::vector<formats::WorldNode> nodes;
    std::vector<std::optional<std::size_t>> parent;
    std::vector<formats::Vec3> points;  // each node's offset plus its ancestors'

    static LevelNodes make(std::vector<formats::WorldNode> nodes);

    // The first of the node, its parent, its grandparent ... that is in
    // `roots`; the walk takes at most as many parent steps as there are nodes.
    std::optional<std::size_t> group_of(std::size_t node, const std::set<std::size_t>& roots) const;
    // Parent steps from the node to its root (0 for a root or an unknown node).
    std::size_t depth(std::size_t node) const;
    formats::Vec3 point(std::size_t node) const { return node < points.size() ? points[node] : formats::Vec3(0.0f); }
};

// The nodes that root moving groups: the node of every trigger placement
// that has one, of every rotator placement active for `players`, and of every
// object animation with a track.
std::set<std::size_t> moving_roots(const formats::Population& population, std::uint8_t players);

// A group of level geometry that the mechanisms move by its Transform.
struct MovingGroup {
    std::size_t root = 0;
    float fade = 0.0f;  // the fade last written into the group's materials
};

// Trigger flag bits.
namespace trigger_flags {
inline constexpr std::uint16_t kOffSwitch = 0x0001;
inline constexpr std::uint16_t kOnSwitch = 0x0002;
inline constexpr std::uint16_t kTimed = 0x0004;
inline constexpr std::uint16_t kDefaulted = 0x0008;
inline constexpr std::uint16_t kGated = 0x0040;
inline constexpr std::uint16_t kKeepTouch = 0x0080;
inline constexpr std::uint16_t kStand = 0x0100;
inline constexpr std::uint16_t kChained = 0x0200;
inline constexpr std::uint16_t kFired = 0x0400;
inline constexpr std::uint16_t kHoldTimer = 0x0800;
inline constexpr std::uint16_t kShake = 0x1000;
inline constexpr std::uint16_t WAKE = 0x2000;
inline constexpr std::uint16_t kNotById = 0x8000;
}  // namespace trigger_flags

// Mover flag bits (the low byte of the default flags).
namespace mover_flags {
inline constexpr std::uint8_t kLatching = 0x01 | 0x02 | 0x04 | 0x40;
inline constexpr std::uint8_t kRidesOn = 0x08;
inline constexpr std::uint8_t kFade = 0x10;
inline constexpr std::uint8_t kReturn = 0x20;
}  // namespace mover_flags

// A fading mover's fade when it has faded out all the way.
inline constexpr std::int32_t kFadeFull = 255;

// A mover's wanted state.
namespace want_bits {
inline constexpr std::uint8_t kHeroes = 0x0f;
inline constexpr std::uint8_t kMoving = 0x10;
inline constexpr std::uint8_t kOn = 0x20;
inline constexpr std::uint8_t kTurnedOn = 0x2f;
}  // namespace want_bits

// A node's animation state bits in Mechanics::play.
namespace play_bits {
inline constexpr std::uint32_t kBackward = 0x100000;
inline constexpr std::uint32_t kForward = 0x200000;
inline constexpr std::uint32_t kFrozen = kBackward | kForward;
inline constexpr std::uint32_t kAtStart = 0x400000;
inline constexpr std::uint32_t kAtEnd = 0x800000;
inline constexpr std::uint32_t kMoving = 0x0800'0000;
}  // namespace play_bits

// Node flag bits of node_flags.
inline constexpr std::uint32_t kNodeAnimated = 0x0200'0000;
inline constexpr std::uint32_t kNodeMoving = 0x0800'0000;

// Item subtypes the mechanisms treat apart.
inline constexpr std::uint32_t kKindAttackSwitch = 31;
inline constexpr std::uint32_t kKindLiftpad = 27;

struct Trigger {
    std::optional<std::size_t> node;
    std::optional<std::size_t> next;
    std::optional<std::size_t> camera;  // locator index
    std::size_t placement = 0;
    std::uint32_t kind = 0;
    float radius = 0.0f;
    float timer = 0.0f;
    std::uint16_t flags = 0;
    std::uint8_t id = 0;
    std::uint8_t next_id = 0;
    std::uint8_t touched = 0;
    std::uint8_t state = 0;
    std::uint8_t last_state = 0;
    bool operator==(const Trigger&) const = default;
};

struct Mover {
    std::size_t node = 0;
    std::uint32_t kind = 0;
    float from = 0.0f;
    float to = 0.0f;
    float at = 0.0f;
    std::int32_t fade = 0;
    std::uint8_t flags = 0;
    std::uint8_t want = 0;
    std::uint8_t shown = 0;
    std::uint8_t extra = 0;
    bool operator==(const Mover&) const = default;
};

struct Rotator {
    std::size_t placement = 0;
    std::size_t node = 0;
    std::uint32_t kind = 0;
    float speed = 0.0f;
    float limit = 0.0f;
    float angle = 0.0f;
    bool on = false;
    bool done = false;
    bool operator==(const Rotator&) const = default;
};

struct Animation {
    formats::Track track;
    std::size_t node = 0;
    std::optional<formats::Vec3> scale;
    NodePose pose;
    float time = 0.0f;
    std::uint16_t frames = 0;
    bool burst = false;
    bool burst_done = false;
};

// A trigger as the test autopilot sees it.
struct Switch {
    std::optional<float> radius;
    std::size_t placement = 0;
    std::uint32_t kind = 0;
    bool chained = false;
    bool by_attack = false;
    bool done = false;
    bool operator==(const Switch&) const = default;
};

// The synced state of the mechanisms at a sync point (RON, fields in this order).
struct MechanicsSave {
    std::vector<std::tuple<std::uint16_t, std::uint8_t, float, std::uint8_t, std::uint8_t>> triggers;
    std::vector<std::tuple<float, std::uint8_t, std::uint8_t, std::int32_t>> movers;
    std::vector<std::tuple<float, bool, bool>> rotators;
    std::vector<std::tuple<float, bool>> animations;
    std::vector<std::tuple<std::uint64_t, std::uint32_t>> play;
    float clock = 0.0f;
    std::vector<std::tuple<std::uint8_t, float>> need_again;
    bool stand_rule = false;

    bool operator==(const MechanicsSave&) const = default;

    static constexpr std::string_view ron_name = "";
    static void fields(auto& s, auto& v) {
        v("triggers", s.triggers);
        v("movers", s.movers);
        v("rotators", s.rotators);
        v("animations", s.animations);
        v("play", s.play);
        v("clock", s.clock);
        v("need_again", s.need_again);
        v("stand_rule", s.stand_rule);
    }
};

// The current level's mechanisms; removed at every level change and made
// again for the new level.
struct Mechanics {
    std::vector<Trigger> triggers;
    std::vector<Mover> movers;
    std::vector<Rotator> rotators;
    std::vector<Animation> animations;
    std::vector<std::size_t> roots;  // by (depth, node): parents before their children
    std::set<std::size_t> root_set;
    std::map<std::size_t, std::vector<std::size_t>> members;
    std::map<std::size_t, std::pair<NodePose, NodePose>> poses;  // (previous, current)
    std::map<std::size_t, std::size_t> mover_at;
    std::set<std::size_t> animated;
    std::map<std::size_t, std::size_t> animation_at;
    std::map<std::size_t, std::uint32_t> play;
    std::map<std::uint8_t, float> need_again;
    std::set<std::size_t> hidden;
    std::map<std::size_t, float> fades;
    std::map<std::size_t, std::pair<formats::Vec3, formats::Vec3>> scales;  // (scale, pivot)
    std::optional<std::string> loop_sound;
    std::vector<std::size_t> wake_calls;
    float clock = 0.0f;
    bool stand_rule = false;
    std::size_t node_count = 0;  // of the level's node tree

    // Fires every trigger with this id and walks its chain; `loading` only
    // during set-up.
    void fire(std::uint8_t id, bool loading);
    // Turns on the node's mover and, when the node is animated, its animation.
    void turn_on(std::size_t node, bool loading);
    std::vector<Switch> switches() const;
    // Every rotator of kind 2 (turns once touched), in order: its placement
    // and whether it is turning, that is set off by a touch; one that has
    // reached its limit still counts as turning, as it never turns again.
    struct Turner {
        std::size_t placement = 0;
        bool turning = false;
        bool operator==(const Turner&) const = default;
    };
    std::vector<Turner> turners() const;

    std::uint32_t node_flags(std::size_t node) const;
    bool node_moving(std::size_t node) const;
    bool on_the_move() const;
    std::uint64_t shape_key() const;

    MechanicsSave save_synced() const;
    // False (and nothing changed, with a warning) when the record's lists do
    // not line up with this machine's mechanisms.
    bool load_synced(const MechanicsSave& save);
    std::uint64_t sync_hash() const;
    // The desync test: the first mover turns towards its other end on this
    // machine only, and stands there at once when its triggers would set
    // its wish anew on the next tick.
    void test_diverge();
};

// ---- set-up pieces

std::uint16_t default_flags(std::uint32_t kind, std::uint16_t params);
std::pair<std::vector<Mover>, std::map<std::size_t, std::size_t>> register_movers(const formats::Population& population,
                                                                                  std::size_t node_count);
std::set<std::size_t> animated_nodes(const std::vector<formats::ObjectAnimation>& animations, const LevelNodes& nodes);
NodePose animated_pose(formats::Vec3 point, const formats::Pose& key, std::uint16_t channels);
// For the items' set-up: every node of a group that a mover or an object
// animation moves out of its rest pose at level start, with that pose.
std::map<std::size_t, NodePose> start_poses(const formats::Population& population, const LevelNodes& nodes);
void clear_shared_ids(std::vector<Trigger>& triggers);
std::optional<std::size_t> camera_point(const formats::Population& population, std::uint8_t id);
// Visits the trigger at `start` and every trigger along its `next` links,
// ending at one without a link, back at the start, at an index outside the
// list or after one more visit than the list holds.
template <class F>
void walk_chain(std::vector<Trigger>& triggers, std::size_t start, F&& visit) {
    std::optional<std::size_t> at = start;
    for (std::size_t steps = 0; at && *at < triggers.size() && steps <= triggers.size(); ++steps) {
        visit(triggers[*at]);
        at = triggers[*at].next;
        if (at == start) break;
    }
}

// An attack hit the object of that placement.
void hit_switch(Mechanics& mechanics, std::size_t placement);

// What set-up needs of the party: each occupied slot's quest and runestones.
struct PartyGates {
    std::vector<std::pair<const quest::Quest*, std::uint32_t>> heroes;
};
// Builds the mechanisms of a level (none without a node tree).
Mechanics build(const formats::Population& population, std::string_view level_name, std::uint8_t players,
                const LevelNodes& nodes, const PartyGates& party);

// ---- poses

std::map<std::size_t, NodePose> world_poses(const Mechanics& mechanics, const LevelNodes& nodes);
// The tick's shift of the pose history: every root's entry becomes (its
// current pose, this tick's world pose), in place.
void shift_world_poses(Mechanics& mechanics, const LevelNodes& nodes);
engine::Transform to_transform(const NodePose& pose);

// The node of the floor under a point, for riders without one.
std::optional<std::size_t> ground_under(const formats::LevelCollision& collision, formats::Vec3 point);

// ---- systems

void setup(engine::World& world);
void tick(engine::World& world);
// Each mover's switch in the collision world (what its last tick set it to,
// whether it stops bodies while it moves), in the movers' order; none without
// mechanisms or a collision world.
std::optional<std::vector<std::uint8_t>> collision_switches(const engine::World& world);
// After a sync point wrote the mechanisms' state: each group stands where
// that state puts it, as if it had stood there since the last tick, and the
// collision world's poses and the movers' switches (when given, one per
// mover) are set to match, so the next tick carries riders and meets walls as
// the snapshot's own machine does.
void settle(engine::World& world, const std::optional<std::vector<std::uint8_t>>& switches);
void pose_groups(engine::World& world);

struct MechanicsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::mechanics
