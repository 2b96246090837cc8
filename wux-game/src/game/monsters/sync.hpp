#pragma once
// The monsters' share of an online sync point: the level's monsters,
// generators and let-out placements as records (MonstersSave, and the short
// MonstersSeen a machine reports of itself), taking them from the world and
// rebuilding the world from them, the host's merge of another machine's
// summary, and the test hook that makes one machine diverge.
//
// Hero references travel as party slots and generator references as
// placements: engine entities differ from machine to machine and every
// monster is spawned anew when a record is applied.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/world.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"

namespace wux::monsters {

constexpr std::array<std::string_view, 4> ron_variants(Block) { return {"None", "Wall", "Actor", "Player"}; }

// The most monsters one record may spawn, and the most generators and
// let-out placements it may list; a longer list is refused whole.
inline constexpr std::size_t kMostSyncedMonsters = 1024;
inline constexpr std::size_t kMostSyncedPlacements = 65536;

// The words of the divergence test.
using online::kDivergeGenerator;
using online::kDivergeKill;
using online::kDivergeMonster;

struct GeneratorSave {
    std::uint64_t placement = 0;
    std::int32_t tier = 0;
    float hit_points = 0.0f;
    float wait = 0.0f;
    float ramp = 0.0f;

    bool operator==(const GeneratorSave&) const = default;

    static constexpr std::string_view ron_name = "GeneratorSave";
    static void fields(auto& s, auto& v) {
        v("placement", s.placement);
        v("tier", s.tier);
        v("hit_points", s.hit_points);
        v("wait", s.wait);
        v("ramp", s.ramp);
    }
};

// Side, count, timer.
using AvoidSave = std::tuple<std::int32_t, std::uint64_t, float>;
// Cooldown, pause, accumulator, rate.
using ThrowSave = std::tuple<float, float, float, float>;
// Drain timer, delay, drained hero's slot, drained slot, full, haloed hero's
// slot, wiggle step, leave, touching.
using DeathSave = std::tuple<float, std::uint8_t, std::optional<std::uint64_t>, std::uint64_t, bool,
                             std::optional<std::uint64_t>, std::uint64_t, float, bool>;

// One living monster; every field carries the Monster field of its name.
struct MonsterSave {
    std::uint32_t number = 0;
    std::int32_t enemy = 0;
    std::int32_t tier = 0;
    std::int16_t ai = 0;
    float hit_points = 0.0f;
    float damage = 0.0f;
    float awareness = 0.0f;
    std::int16_t hits = 0;
    Vec3 position{};
    float facing = 0.0f;
    float heading = 0.0f;
    std::optional<std::uint64_t> generator;  // placement
    bool placed = false;
    std::optional<std::uint64_t> target;  // party slot
    float target_distance = 0.0f;
    bool aware = false;
    bool near_screen = false;
    float floor = 0.0f;
    std::optional<std::uint64_t> ground_node;
    float freeze = 0.0f;
    std::uint8_t action = 0;
    std::uint8_t request = 0;
    std::uint16_t attacks = 0;
    std::optional<std::uint64_t> strike;  // party slot
    Block blocked = Block::None;
    AvoidSave avoid{};
    std::uint8_t stuck = 0;
    float last_heading = 0.0f;
    std::uint8_t wander_turns = 0;
    std::int16_t frame_ai = 0;
    Vec3 knock{};
    ThrowSave throw_state{};
    bool retreat = false;
    Suicide suicide;
    DeathSave death{};
    std::tuple<std::uint64_t, float> clip{};  // animator clip and time in it

    bool operator==(const MonsterSave&) const = default;

    static constexpr std::string_view ron_name = "MonsterSave";
    static void fields(auto& s, auto& v) {
        v("number", s.number);
        v("enemy", s.enemy);
        v("tier", s.tier);
        v("ai", s.ai);
        v("hit_points", s.hit_points);
        v("damage", s.damage);
        v("awareness", s.awareness);
        v("hits", s.hits);
        v("position", s.position);
        v("facing", s.facing);
        v("heading", s.heading);
        v("generator", s.generator);
        v("placed", s.placed);
        v("target", s.target);
        v("target_distance", s.target_distance);
        v("aware", s.aware);
        v("near_screen", s.near_screen);
        v("floor", s.floor);
        v("ground_node", s.ground_node);
        v("freeze", s.freeze);
        v("action", s.action);
        v("request", s.request);
        v("attacks", s.attacks);
        v("strike", s.strike);
        v("blocked", s.blocked);
        v("avoid", s.avoid);
        v("stuck", s.stuck);
        v("last_heading", s.last_heading);
        v("wander_turns", s.wander_turns);
        v("frame_ai", s.frame_ai);
        v("knock", s.knock);
        v("throw", s.throw_state);
        v("retreat", s.retreat);
        v("suicide", s.suicide);
        v("death", s.death);
        v("clip", s.clip);
    }
};

// What one machine reports of its own monsters.
struct MonstersSeen {
    std::uint32_t created = 0;
    std::vector<std::uint32_t> alive;
    std::vector<std::uint64_t> generators;
    std::vector<std::uint64_t> placed_out;

    bool operator==(const MonstersSeen&) const = default;

    static constexpr std::string_view ron_name = "MonstersSeen";
    static void fields(auto& s, auto& v) {
        v("created", s.created);
        v("alive", s.alive);
        v("generators", s.generators);
        v("placed_out", s.placed_out);
    }
};

// The level's monsters, generators and let-out placements.
struct MonstersSave {
    std::uint32_t tick = 0;
    std::uint32_t rng = 0;
    std::uint32_t created = 0;
    bool death_sucking = false;
    std::vector<MonsterSave> monsters;      // by number, ascending
    std::vector<GeneratorSave> generators;  // by placement, ascending
    std::vector<std::uint64_t> placed_out;

    bool operator==(const MonstersSave&) const = default;

    // The summary of this save.
    MonstersSeen seen() const;
    // The host's merge with another machine's summary: what died or was
    // wrecked there goes, what was let out there is out (up to
    // kMostSyncedPlacements in all). False (nothing changed, a warning
    // logged) for a summary longer than any level holds.
    bool keep_progress(const MonstersSeen& other);

    static constexpr std::string_view ron_name = "MonstersSave";
    static void fields(auto& s, auto& v) {
        v("tick", s.tick);
        v("rng", s.rng);
        v("created", s.created);
        v("death_sucking", s.death_sucking);
        v("monsters", s.monsters);
        v("generators", s.generators);
        v("placed_out", s.placed_out);
    }
};

// Why a record cannot be applied to this world (a machine running this
// program never makes it); none when it can.
std::optional<std::string> refusal(engine::World& world, const MonstersSave& save);

// The world's monsters as a record; none without a MonsterLevel. Changes nothing.
std::optional<MonstersSave> save_synced(engine::World& world);
// Rebuilds the level's monsters, generators and let-out placements from the
// record. False (nothing changed, a warning logged) when the record is
// refused; true also without a MonsterLevel, where nothing changes.
bool load_synced(engine::World& world, const MonstersSave& save);
// The divergence test of `word` (DIVERGE_...); an unknown word changes nothing.
void test_diverge(engine::World& world, std::string_view word);

// A reader's error text fit for the log: control characters dropped.
std::string printable(std::string_view text);

}  // namespace wux::monsters
