#pragma once
// The monster tick: once per fixed tick every ordinary enemy picks a target,
// decides where it wants to go, turns and moves against the level, the other
// monsters, the heroes and the items, and the suicide runner and the Death
// enemy do their own work. Every list is a snapshot of the tick's start, so a
// monster's step depends on those stepped before it only through the level's
// random source, its runner and the generators' live counts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "engine/world.hpp"
#include "formats/world/collision.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/monsters/monsters.hpp"
#include "game/monsters/steps.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::items {
struct LevelItems;
}
namespace wux::character {
struct Animator;
}

namespace wux::monsters {

// ---------------------------------------------------------------- codes

// AI codes with a meaning of their own.
inline constexpr std::int16_t kAiChaser = 0;
inline constexpr std::int16_t kAiWanderLeft = 2;    // turns +pi/4
inline constexpr std::int16_t kAiWanderRight = 4;   // turns -pi/4
inline constexpr std::int16_t kAiUnawareRight = 5;  // turns -pi/2
inline constexpr std::int16_t kAiUnawareLeft = 6;   // turns +pi/2
inline constexpr std::int16_t kAiSidestepper = 7;
inline constexpr std::int16_t kAiSuicide = 18;
inline constexpr std::int16_t kAiFleeing = 24;  // a frame AI: fleeing the runner

// The hero's state bit that keeps monsters from choosing the hero, and the
// armour power bit of the halo that repels the Death.
inline constexpr std::uint32_t kHaloPower = 0x80000;

// The Death's drain loop and its laugh once full, and its touch's effects
// (from its own folder: health drained, experience drained).
inline constexpr std::string_view kDeathSuck = "S_DEATHSUCK", kDeathLaugh = "S_DEATHLAUGH";
inline constexpr std::string_view kDeathFolder = "MONSTERS/DEATH", kDeathArc = "DEATH_ARC",
                                  kDeathExperience = "DEATH_EXP";

// ---------------------------------------------------------------- the tick's lists

// One hero as the monsters see it this tick.
struct Target {
    std::uint64_t slot = 0;
    engine::Entity hero;
    Vec3 position{};
    bool ignored = false;  // never chosen as a target
    bool haloed = false;   // wears the halo power
};

// A generator with hit points left: its placement and enemy number.
struct LiveGenerator {
    std::uint64_t placement = 0;
    std::int32_t enemy = 0;
};

// The suicide runner the others flee.
struct Runner {
    engine::Entity entity;
    Vec3 position{};
    float target_distance = 0.0f;
};

// What the tick writes besides the monsters, in the order raised.
struct TickOut {
    std::vector<combat::Hit> hits;  // from items, written after the loop
    std::vector<DeathDrain> drains;
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<effects::EffectOn> effects_on;
    std::vector<effects::ExplosionAt> explosions;
    std::vector<hints::ShowHint> hints;
    std::optional<Vec3> sucking;  // a Death drained a hero this tick, there

    void clear();
    // Room in every list for this many entries.
    void reserve(std::size_t n);
};

// The bump test of monsters::bumps for one path a-b and many points: what
// depends on the path alone is worked out once, in the same operations.
struct PathBumps {
    Vec3 a, b;
    float min_x, max_x, min_z, max_z, dx, dz, len2;

    PathBumps(Vec3 a, Vec3 b)
        : a(a),
          b(b),
          min_x(std::min(a[0], b[0])),
          max_x(std::max(a[0], b[0])),
          min_z(std::min(a[2], b[2])),
          max_z(std::max(a[2], b[2])),
          dx(b[0] - a[0]),
          dz(b[2] - a[2]),
          len2(dx * dx + dz * dz) {}

    bool operator()(Vec3 q, float reach, float tolerance) const {
        // A point beyond the reach of the path's box on either axis is beyond
        // the reach of every point of the path.
        if (q[0] < min_x - reach || q[0] > max_x + reach || q[2] < min_z - reach || q[2] > max_z + reach) return false;
        const float qx = q[0] - a[0], qz = q[2] - a[2];
        float k = 0.0f;
        if (len2 > 0.0f) k = std::min(std::max((dx * qx + dz * qz) / len2, 0.0f), 1.0f);
        const float cx = a[0] + dx * k - q[0], cz = a[2] + dz * k - q[2];
        const float r2 = reach * reach;
        if (cx * cx + cz * cz > r2) return false;
        if (std::fabs(a[1] + k * (b[1] - a[1]) - q[1]) > tolerance) return false;
        if (qx * qx + qz * qz > r2) return true;
        return len2 > 0.0f && qx * dx + qz * dz > 0.0f;
    }
};

// The tick's bodies bucketed on a grid of the ground plane, so that a path
// tests only the bodies near it. A body the path's box, grown by the reach,
// does not touch never bumps (the box test is the first thing `bumps` does),
// so the nearby body of the lowest list number that bumps is the first bump
// of the whole list. Bodies of no finite radius, or one too wide for the
// grid, are tested by every path; a path of no finite box tests the whole list.
class BodyIndex {
public:
    void build(std::span<const Body> bodies);
    std::span<const Body> all() const { return bodies_; }

    // The first body in the list's order other than `self` for which
    // `bumped(body)` holds, where no body beyond `reach + body.radius` of the
    // path a-b on either axis can bump. `bumped` has no side effects: the
    // nearby bodies are tested cell by cell, skipping every body numbered
    // past the first bump found so far.
    template <class F>
    const Body* first(Vec3 a, Vec3 b, float reach, engine::Entity self, F&& bumped) const {
        Cells c;
        if (!near(a, b, reach, c)) {
            for (const Body& body : bodies_)
                if (body.entity != self && bumped(body)) return &body;
            return nullptr;
        }
        constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t best = kNone;
        auto test = [&](std::uint32_t i) {
            if (i >= best) return;
            const Body& body = bodies_[i];
            if (body.entity != self && bumped(body)) best = i;
        };
        for (const std::uint32_t i : wide_) test(i);
        for (std::int32_t z = c.z0; z <= c.z1 && columns_ > 0; ++z) {
            const std::size_t row = std::size_t(z) * std::size_t(columns_);
            const std::uint32_t end = starts_[row + std::size_t(c.x1) + 1];
            for (std::uint32_t k = starts_[row + std::size_t(c.x0)]; k < end; ++k) test(cells_[k]);
        }
        return best == kNone ? nullptr : &bodies_[best];
    }

private:
    struct Cells {
        std::int32_t x0 = 0, x1 = -1, z0 = 0, z1 = -1;
    };
    // The cells near the path; false when the path's box is not finite.
    bool near(Vec3 a, Vec3 b, float reach, Cells& cells) const;

    std::span<const Body> bodies_;
    std::vector<std::uint32_t> wide_;    // tested by every path
    std::vector<std::uint32_t> cells_;   // body numbers by cell, in list order
    std::vector<std::uint32_t> starts_;  // each cell's first entry in cells_
    std::vector<std::uint32_t> fill_;    // the counting sort's next entry per cell
    float origin_x_ = 0.0f, origin_z_ = 0.0f, cell_ = 1.0f, widest_ = 0.0f;
    std::int32_t columns_ = 0, rows_ = 0;
};

// The tick's shared, read-mostly state.
struct TickContext {
    MonsterLevel& level;
    const formats::LevelCollision& collision;
    std::span<const Target> targets;
    const BodyIndex& bodies;
    std::span<const View> views;
    std::span<const LiveGenerator> generators;
    const items::LevelItems* items = nullptr;
    std::optional<Runner> runner;
    float dt = 1.0f / 30.0f;
    TickOut& out;
    engine::World* world = nullptr;  // generator live counts, despawns, commands

    float fall_step() const { return 16.0f * dt; }
    const Target* target_of(const std::optional<engine::Entity>& hero) const;
};

// One monster's step: its per-tick values beside the monster itself.
struct Step {
    Step(engine::Entity entity, Monster& monster) : entity(entity), monster(monster) {}

    engine::Entity entity;
    Monster& monster;
    std::optional<Vec3> target;  // the target's position when it is among this tick's targets
    float yaw_to_target = 0.0f;
    std::array<float, 2> velocity{};  // x, z
    float timer_at_start = 0.0f;
    Vec3 knock_step{};
    bool fleeing = false;
    bool bumped_hero = false;
    bool yell = false;

    bool has_target() const { return target.has_value(); }
    // The velocity along a yaw at a speed, when the monster moves at all.
    void go(float yaw, float speed);
    void stand() { velocity = {0.0f, 0.0f}; }
};

// ---------------------------------------------------------------- the frame

// Yaw from one point to another; yaw 0 looks along +z.
float heading_to(Vec3 from, Vec3 to);
// The monster chooses a target afresh on one tick in eight (and whenever its
// target left the hero list); otherwise it measures the distance to it.
void select_target(Monster& monster, std::span<const Target> targets, std::uint32_t tick);
// One tick of the hit flash; true when it changed (the body's tags follow).
bool flash_step(Monster& monster);
// A monster without ground looks for its floor.
void find_ground(Monster& monster, const formats::LevelCollision& collision);
// The suicide runner of the tick: the running one with the smallest number,
// else the one before while it lives.
void choose_runner(MonsterLevel& level, engine::World& world);

// ---------------------------------------------------------------- behaviours

bool flees_runner(std::int16_t ai);
bool goes_unaware(std::int16_t ai);
// Whether the monster moves this tick: the Death always, others only in a
// walking action their model plays.
bool moving_action(const Monster& monster);
// What the monster wants this tick: frame AI, heading, request, velocity.
void behave(Step& step, TickContext& tick);
float unaware(Monster& monster, const TickContext& tick, engine::Entity self);
void wander(Step& step);
void steer(Step& step, const TickContext& tick);
void throw_ai(Step& step);
// +1 or -1: the side whose point 30 degrees off the facing lies nearer the target.
std::int32_t nearer_side(const Monster& monster, Vec3 target);

// ---------------------------------------------------------------- movement

struct MoveResult {
    Vec3 motion{};
    bool wall = false;
    bool fell = false;
};
// The monster's motion against the level's walls and floors; keeps its floor.
MoveResult monster_move(const formats::LevelCollision& collision, Monster& monster, Vec3 motion, float fall_step);
// What stopped the monster (none: a wall) and how it side-steps next.
void blocked(Monster& monster, std::optional<Vec3> actor, std::optional<Vec3> target);
std::int32_t side_of(Vec3 own, Vec3 blocker);
struct AvoidRule {
    enum class Kind : std::uint8_t { Timer, Count };
    Kind kind = Kind::Timer;
    float value = 0.0f;  // the timer rule's value
    std::uint64_t n = 0;
    float a = 0.0f;
    float b = 0.0f;
};
AvoidRule avoid_rule(std::int16_t frame_ai, bool wall);
bool look_ahead_blocked(const Monster& monster, Vec3 ahead, const formats::LevelCollision& collision,
                        const BodyIndex& bodies, engine::Entity self);
void turn_toward(Monster& monster);
// Turning, the move, the bumps and the items; false when the monster fell
// out of the level (despawned).
bool move(Step& step, TickContext& tick);

// ---------------------------------------------------------------- the runner and the Death

void suicide_ai(Step& step, TickContext& tick);
// After the move: blows up the runner or remembers where its block began;
// true when it blew up.
bool suicide_after_move(Step& step, TickContext& tick);
void blow_up(Step& step, TickContext& tick);
// On the runner's first dying tick.
effects::ExplosionAt suicide_explosion(const Monster& monster, const MonsterLevel& level, engine::Entity self);
void death_flight(Step& step, const Target& haloed);
void death_touch(Step& step, TickContext& tick, const Target& hero);
// One dying tick of the Death: it rises, fades and at last leaves; true once gone.
bool leave_tick(Monster& monster, engine::Entity self, TickContext& tick);

// A generator that lost its monster counts one fewer live.
void lose_live(engine::World& world, const std::optional<engine::Entity>& generator);

// ---------------------------------------------------------------- the system

// Fixed update, third of the monster chain. Keeps its lists between ticks so
// that a tick allocates nothing once they have grown.
struct TickMonsters {
    std::vector<LiveGenerator> generators;
    std::vector<View> views;
    std::vector<play_camera::View> camera_views;
    std::vector<Target> targets;
    std::vector<Body> bodies;
    BodyIndex body_index;
    TickOut out;
    std::size_t out_room = 0;  // the room out's lists were given

    void operator()(engine::World& world);
};

}  // namespace wux::monsters
