#pragma once
// The level-walking autopilot (WUX_WALK): a test driver that plays the
// current level through the first hero's inputs, going for exits, keys,
// switches, turners, doors, blockers and moving floors, and ends the program
// with a one-line report of what it reached.
//
// It learns the level by simulating the hero's own steps from where the
// hero stands (`Map`), plans over that map (`Walker::plan`), steers the
// hero's stick each fixed tick (`steer`) and acts at each goal it reaches.
// It only ever writes the inputs a pad would give, and runs only offline.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/schedule.hpp"
#include "engine/world.hpp"
#include "formats/world/collision.hpp"
#include "game/items/items.hpp"

namespace wux::mechanics {
struct Mechanics;
}

namespace wux::walker {

using Vec3 = std::array<float, 3>;

// The button the autopilot attacks with, and the part of the button word it
// leaves as the devices set it (view and option bits).
inline constexpr std::uint32_t kAttack = 0x200;
inline constexpr std::uint32_t kKeptButtons = 0x0f0000fe;
// What the report's did list says when the driven hero has fallen, which
// ends the walk.
inline constexpr std::string_view kHeroFell = "the hero fell";
// A floor goal's placement: this plus the collision node index.
inline constexpr std::uint64_t kFloorGoal = std::uint64_t(1) << 28;
// A map stops growing past this many places.
inline constexpr std::size_t kMaxPlaces = 400'000;
// The hero body the map simulates, as the hero control moves it.
inline constexpr formats::PlayerCollision kHeroBody{1.5f, 2.5f, 2.5f, 0.53333336f};

// ---------------------------------------------------------------- the map

struct Way {
    std::uint32_t to = 0;
    float cost = 0.0f;
    bool hop = false;  // a teleporter carries the hero
};

struct Node {
    formats::FloorMemory ground;  // the hero's ground contact here, as the collision keeps it
    Vec3 at{};                    // feet
    std::uint32_t next_in_cell = UINT32_MAX;
};

using Cell = std::pair<std::int32_t, std::int32_t>;

// An open-addressed table from a packed cell to a value, for the hot loop.
template <class V>
class CellTable {
public:
    V* find(std::uint64_t key);
    const V* find(std::uint64_t key) const;
    // The value of the key, made with `fresh` when absent; second: whether it was made.
    std::pair<V*, bool> insert(std::uint64_t key, const V& fresh);
    std::size_t size() const { return count_; }
    void reserve(std::size_t n);

private:
    void grow();
    std::vector<std::uint64_t> keys_;
    std::vector<V> values_;
    std::vector<std::uint8_t> used_;
    std::size_t count_ = 0;
};

// The reachability map: one place per unit cell and height that a simulated
// hero reached from the start, with the ways between them.
class Map {
public:
    // Ways are stored per node, in the order they were found; a node's ways
    // are appended while that node is expanded, so each node's ways lie
    // together.
    std::vector<Node> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> way_range;  // per node: (first, count) into `ways`
    std::vector<Way> ways;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> doors;  // (placement, node) a step was stopped at
    std::uint64_t key = 0;
    std::uint64_t moves = 0;  // collision moves the build made

    static Cell cell(const Vec3& p);
    static std::uint64_t pack(Cell c) {
        return (std::uint64_t(std::uint32_t(c.first)) << 32) | std::uint32_t(c.second);
    }

    std::uint32_t add(const Vec3& at, const formats::FloorMemory& ground);
    // The nodes of a cell, in insertion order.
    template <class F>
    void each_in(Cell c, F&& f) const {
        const auto* head = cells_.find(pack(c));
        for (std::uint32_t n = head ? head->first : UINT32_MAX; n != UINT32_MAX; n = nodes[n].next_in_cell) f(n);
    }
    std::optional<std::uint32_t> at_cell(Cell c, float y) const;
    std::optional<std::uint32_t> nearest(const Vec3& p) const;
    std::vector<std::uint32_t> around(const Vec3& p, float reach) const;
    std::optional<std::uint32_t> inside(const items::Shape& shape, bool flag, std::span<const float> dist, float radius,
                                        float height) const;
    std::optional<std::uint32_t> in_sight(const Vec3& p, float reach, std::span<const float> dist,
                                          const formats::LevelCollision& collision) const;
    std::span<const Way> links(std::uint32_t n) const {
        return {ways.data() + way_range[n].first, way_range[n].second};
    }
    bool hop(std::uint32_t from, std::uint32_t to) const;
    void cut(std::uint32_t from, std::uint32_t to);

    // Dijkstra from `start` over the ways: (distance, predecessor) per node.
    std::pair<std::vector<float>, std::vector<std::uint32_t>> routes(std::uint32_t start) const;

    struct Reached {
        Vec3 at{};
        formats::FloorMemory ground;
    };
    struct Blocked {
        std::uint64_t placement = 0;
    };
    struct Failed {};
    using Step = std::variant<Reached, Blocked, Failed>;

    // What the items and the level put in the way during a build.
    struct Blockers {
        CellTable<std::uint32_t> grid;  // 8-unit cell -> index into `lists`
        std::vector<std::vector<std::pair<std::uint64_t, items::Shape>>> lists;
        const std::vector<std::pair<std::uint64_t, items::Shape>>* at(const Vec3& p) const;
    };
    struct Build {
        const formats::LevelCollision& collision;
        const items::LevelItems& items;
        float radius = 1.5f;
        float height = 2.5f;
        Blockers blockers;
        std::vector<std::pair<items::Shape, Vec3>> teleporters;
    };
    Step step(std::uint32_t node, float tx, float tz, Build& b);

    static Map build(const Vec3& at, const formats::FloorMemory& ground, float radius, float height,
                     const formats::LevelCollision& collision, const items::LevelItems& items,
                     const mechanics::Mechanics& mechanics, std::uint64_t key);

private:
    CellTable<std::pair<std::uint32_t, std::uint32_t>> cells_;  // cell -> (first node, last node)
};

// The horizontal distance of two points.
float level_distance(const Vec3& a, const Vec3& b);

// ---------------------------------------------------------------- goals and state

enum class Kind : std::uint8_t {
    Exit = 0,
    Pad = 1,
    HitSwitch = 2,
    Turner = 3,
    Key = 4,
    Door = 5,
    Blocker = 6,
    Floor = 7
};

struct Goal {
    std::uint64_t placement = 0;
    Vec3 at{};
    std::uint32_t node = 0;
    float dist = 0.0f;
    Kind kind = Kind::Exit;
};

struct Tried {
    std::uint64_t situation = 0;
    std::uint8_t count = 0;
};

struct Plan {};
struct Route {
    std::vector<std::uint32_t> path;
    Goal goal;
    std::uint64_t next = 0;
    float best = 0.0f;
    std::uint32_t stall = 0;
};
struct Arrived {
    Goal goal;
    std::uint32_t ticks = 0;
};
struct Wait {
    std::uint32_t ticks = 0;
};
struct Idle {
    std::uint32_t ticks = 0;
};
using State = std::variant<Plan, Route, Arrived, Wait, Idle>;

// What the autopilot sees of the driven hero and the level on one tick.
struct Sight {
    formats::FloorMemory ground;
    const formats::LevelCollision* collision = nullptr;
    const items::LevelItems* items = nullptr;
    const mechanics::Mechanics* mechanics = nullptr;
    Vec3 at{};
    std::uint32_t keys = 0;
    float radius = 1.5f;
    float height = 2.5f;
};

// The map key: the mechanisms' shape and what stands in the way.
std::uint64_t key(const items::LevelItems& items, const mechanics::Mechanics& mechanics);
// A switch's pad shape: the item's shape, a circle of the switch's radius
// when it has one, else with its radius doubled for a lift pad.
items::Shape pad_shape(const items::Shape& shape, std::optional<float> radius, std::uint32_t kind);
// The stick that walks the hero from `from` to `to` (x, z) under a camera of that yaw.
std::array<float, 2> stick_toward(std::array<float, 2> from, std::array<float, 2> to, float scale, float yaw);

struct Walker {
    std::string level;
    std::vector<std::string> did;
    std::optional<Map> map;
    std::optional<std::string> report;
    State state = Plan{};
    std::optional<Vec3> last;
    std::optional<std::uint32_t> closing;
    std::unordered_map<std::uint64_t, Tried> tried;
    std::unordered_set<std::uint64_t> seen;
    std::uint64_t situations = 0;
    std::uint64_t situation = 0;
    std::uint64_t ticks = 0;
    std::uint32_t idle = 0;
    std::uint32_t fight = 0;
    std::uint32_t rest = 0;
    std::uint32_t maps = 0;
    bool all = false;

    // Makes sure a map of the current level state exists, lists the goals
    // reachable over it and returns the route to the one chosen, or Idle.
    State plan(const Sight& sight);
    std::vector<Goal> goals(const Sight& sight, std::span<const float> dist) const;
    const Tried* tried_of(std::uint64_t placement) const;
    bool fresh(const Tried* t) const;
    // Records an outcome at a goal and returns the next state.
    State mark(const Goal& goal, std::string text, State next);
    // Ends the run with the report.
    void end(const Sight& sight, std::string_view outcome);
};

// WUX_WALK: none when off, else whether it asks for "all".
std::optional<bool> walk_setting(const char* value);

// Run condition of `steer`: the autopilot is on and no lockstep runs.
engine::Condition walking();
// The per-tick system (fixed update, before the hero tick).
void steer(engine::World& world);
// The exit sequence once the report is made (update).
void close(engine::World& world);

struct WalkerPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::walker
