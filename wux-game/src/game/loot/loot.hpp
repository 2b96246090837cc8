#pragma once
// A beaten boss's loot: coins (or the final boss's four armour pieces) let
// out as level items at the boss and thrown outwards along arcs. Each piece
// flies under gravity, bounces on the floor and comes to rest, where it can
// be taken like any other item. Lockstep state: the pieces in flight and the
// random state of the next spray.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/items/items.hpp"
#include "game/online/online.hpp"

namespace wux::population {
struct ContentModels;
struct LevelPopulation;
}  // namespace wux::population

namespace wux::loot {

using items::Vec3;

// A boss asks for its loot (written by the boss critters when a boss dies).
struct BossLoot {
    Vec3 at{};                    // where the loot starts
    Vec3 velocity{};              // the throw of the middle of the spray, units a second; y is up
    float spread = 0.0f;          // half the spray's angle about the vertical, radians
    std::int32_t boss_enemy = 0;  // the level's boss enemy family
    std::uint32_t realm = 0;      // the level's realm: the row of the coin table
    bool operator==(const BossLoot&) const = default;
};

// One piece to throw.
struct Toss {
    std::optional<std::int32_t> amount;
    std::string name;  // item type name
    Vec3 velocity{};
    bool operator==(const Toss&) const = default;
};

// One piece in flight (or at rest, until it is taken).
struct FlungItem {
    std::uint64_t placement = 0;
    Vec3 position{};
    Vec3 velocity{};
    bool landed = false;
    bool operator==(const FlungItem&) const = default;
};

struct Flung {
    std::vector<FlungItem> flung;
    std::uint32_t seed = 0;  // advanced once a spray
};

// The most pieces in flight at once.
inline constexpr std::size_t kMostFlung = 32;
// The final boss's enemy family: it throws its armour, not coins.
inline constexpr std::int32_t kFinalBoss = 42;
// How long a thrown piece waits before it can be taken, in ticks x 2.
inline constexpr std::int32_t kLootDelay = 120;
// The sweep a spray starts at the boss.
inline constexpr float kSweepDamage = 1000.0f;
inline constexpr float kSweepReach = 1000.0f;
inline constexpr float kSweepSeconds = 5.0f;
// Flight.
inline constexpr float kGravity = 32.0f;
inline constexpr float kRestAbove = 1.0f;    // a piece rests this far above the floor
inline constexpr float kLandBelow = 0.1f;    // it lands once within this of its rest height
inline constexpr float kBounce = -0.4f;      // vertical speed kept on a bounce
inline constexpr float kStillBounce = 0.1f;  // slower bounces stop
inline constexpr float kAirDrag = 0.5f;      // horizontal damping a second, flying
inline constexpr float kFloorDrag = 4.0f;    // and on the floor

// The armour pieces, in throwing order, and the coins with their amounts.
inline constexpr std::array<std::string_view, 4> kArmour{"BQLMR_IC", "BMASK_IC", "BHORN_IC", "BQLML_IC"};
struct Coin {
    std::string_view name;
    std::int32_t amount;
};
inline constexpr std::array<Coin, 3> kCoins{{{"COIN_BRONZE", 500}, {"COIN_SILVER", 1000}, {"COIN_GOLD", 5000}}};
// Coins per hero by realm: bronze, silver, gold. Realms past the table throw none.
inline constexpr std::array<std::array<std::uint32_t, 3>, 12> kCoinsPerHero{{{0, 0, 0},
                                                                             {2, 1, 1},
                                                                             {0, 5, 0},
                                                                             {2, 1, 2},
                                                                             {2, 0, 2},
                                                                             {0, 0, 0},
                                                                             {0, 0, 4},
                                                                             {4, 1, 0},
                                                                             {0, 0, 0},
                                                                             {0, 3, 2},
                                                                             {0, 0, 3},
                                                                             {0, 4, 1}}};

// The seed after one more spray: times 1103515245 plus 12345, bit 0 set.
std::uint32_t next_seed(std::uint32_t seed);
// One xorshift step (13, 17, 5) of a spray's random state; gives the new state.
std::uint32_t xorshift(std::uint32_t& state);
// What a spray throws, in order; `state` is the spray's random state.
std::vector<Toss> tosses(const BossLoot& loot, std::uint32_t heroes, std::uint32_t& state);
// The placement of the spray's k-th toss.
std::uint64_t loot_placement(std::uint64_t k);

// Lets one spray's pieces out into the level and sets them flying: the seed
// advances, at most kMostFlung pieces fly. `models` may be null.
void spray(const BossLoot& loot, items::LevelItems& items, const population::LevelPopulation& level,
           std::uint32_t heroes, Flung& flung, const population::ContentModels* models, engine::Commands& commands);

// One step of a flying piece. `floor` gives the floor height under a point.
void fly(Vec3& position, Vec3& velocity, items::Call<std::optional<float>(const Vec3&)> floor, float dt);

// The fixed tick's systems.
struct SprayLoot {
    engine::MessageReader<BossLoot> requests;
    engine::MessageReader<online::NewGame> new_games;  // a new game starts the seed again
    void operator()(engine::World& world);
};
void fly_loot(engine::World& world);
// Update, once per built level: nothing flies into a new level.
void forget_flung(engine::World& world);

// ---------------------------------------------------------------- co-op sync

// The loot in flight and the spray seed at a sync point.
struct LootSave {
    std::vector<std::tuple<std::uint64_t, std::array<float, 3>, std::array<float, 3>, bool>> flung;
    std::uint32_t seed = 0;

    bool operator==(const LootSave&) const = default;
    static constexpr std::string_view ron_name = "LootSave";
    static void fields(auto& s, auto& v) {
        v("flung", s.flung);
        v("seed", s.seed);
    }

    // Why no machine could have written this record (too many pieces, a
    // placement that is not boss loot or is listed twice, a number that is
    // not finite); none when one could.
    std::optional<std::string> refusal() const;
    // Adds what `other` has in flight that this record lacks (up to
    // kMostFlung in all), and takes its seed when anything was added. False
    // (nothing changed, a warning logged) when `other` lists more than
    // kMostFlung pieces or is refused.
    bool keep_progress(const LootSave& other);
};

std::optional<LootSave> save_synced(engine::World& world);
// Applies a record. False (nothing changed, a warning logged) for a record
// no machine could have written: too many pieces, a placement that is not
// boss loot or is listed twice, a number that is not finite.
bool load_synced(engine::World& world, const LootSave& save);
// The loot's part of the online checksum.
std::uint64_t sync_hash(engine::World& world);

struct LootPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::loot
