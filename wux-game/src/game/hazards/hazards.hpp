#pragma once
// Level hazards that hurt heroes with no monster behind them: damage tiles
// (level items that loop through their animation and hurt while an active
// action plays) and damaging walls (collision nodes whose flags carry a
// damage level). `setup` builds `Hazards` anew for every level; `tiles` and
// `walls` run on the fixed tick. All of it is lockstep state: the tiles go in
// population order, the heroes in query order, and the only random draws come
// from the module's own generator.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/world/population.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::population {
struct LevelPopulation;
}

namespace wux::hazards {

using Vec3 = std::array<float, 3>;

inline constexpr std::size_t kGuards = 4;
inline constexpr std::uint32_t kRngSeed = 0x2545F491;

// A tile's flags word (its item type's flags).
inline constexpr std::uint16_t kTileHurts = 0x1;
inline constexpr std::uint16_t kTileAnimated = 0x4;
// The actions in which a tile hurts.
inline constexpr std::uint64_t kTileActiveA = 2;
inline constexpr std::uint64_t kTileActiveB = 4;
// Added to a tile's hit flags: a blow that stuns even when it does no harm.
inline constexpr std::uint32_t kTileBlow = 0x80;
// The hit bits whose tile blow pushes the hero back along the tile.
inline constexpr std::uint32_t kTilePushBits = 0x30;
inline constexpr std::uint8_t kHintDamageTile = 16;
// The pause time stopped tiles resume with, in fields.
inline constexpr float kTimeStopPause = 30.0f;
// Fields per tick.
inline constexpr float kFieldsPerTick = 2.0f;

// Offsets into an item type's 80-byte record that only the tiles read.
inline constexpr std::size_t kRecordKind = 0x3C;
inline constexpr std::size_t kRecordDamage = 0x40;
inline constexpr std::size_t kRecordFlags = 0x46;
inline constexpr std::size_t kRecordOff = 0x48;

// A wall's damage level sits in these bits of its collected node flags.
inline constexpr std::uint32_t kWallDamageBits = 0xF0000;
inline constexpr unsigned kWallDamageShift = 16;
// A node of a moving group hurts only while the group shows its moving bit.
inline constexpr std::uint32_t kNodeGroup = 0x0200'0000;
inline constexpr std::uint32_t kNodeGroupMoving = 0x0800'0000;
// The f32 nearest 1/30: a hero's wall guard of one second runs out in 30 ticks.
inline constexpr float kWallGuardStep = 0.033333335f;
inline constexpr float kWallGuard = 1.0f;

inline constexpr std::uint8_t kSoundVolume = 127;
inline constexpr std::uint8_t kTentacleVolume = 180;
// The boss enemy whose levels play the second fire-hole sound.
inline constexpr std::int32_t kFireHoleBossEnemy = 34;

struct Tile {
    std::uint64_t placement = 0;
    std::uint64_t action = 0;
    std::uint32_t subtype = 0;  // 0 spikes, 1 fire hole, 2 force field, 3 blade, 4/5 tentacles, 6 spike gate
    float damage = 0.0f;        // before the level's hazard factor
    std::uint32_t kind = 0;     // hit flags of its blow
    float timer = 0.0f;         // fields before the next run
    std::uint32_t cycles = 0;   // moves to the next action so far
    std::int16_t off = 0;       // pause between runs in ticks; negative: random
    std::uint16_t flags = 0;
    bool started = false;
    bool operator==(const Tile&) const = default;
};

// Per party slot: the tile that last hurt the hero and its cycle count then.
using TileGuard = std::optional<std::tuple<std::uint64_t, std::uint32_t>>;

// The synced state at a sync point (RON, fields in this order, all required).
struct HazardsSave {
    std::vector<std::tuple<float, std::uint64_t, std::uint32_t, bool>> tiles;  // timer, action, cycles, started
    std::array<TileGuard, kGuards> tile_guard{};
    std::array<float, kGuards> wall_guard{};
    std::uint32_t rng = 0;

    bool operator==(const HazardsSave&) const = default;

    static constexpr std::string_view ron_name = "HazardsSave";
    static void fields(auto& s, auto& v) {
        v("tiles", s.tiles);
        v("tile_guard", s.tile_guard);
        v("wall_guard", s.wall_guard);
        v("rng", s.rng);
    }
};

struct Hazards {
    std::vector<Tile> tiles;
    std::array<TileGuard, kGuards> tile_guard{};
    std::array<float, kGuards> wall_guard{};
    std::uint32_t rng = kRngSeed;

    // One xorshift (13, 17, 5) step of rng; the new state modulo n (0 for n = 0).
    std::uint32_t random(std::uint32_t n);

    HazardsSave save_synced() const;
    // False (nothing changed, a warning logged) when the record does not line
    // up with this level's tiles or holds what no machine could have.
    bool load_synced(const HazardsSave& save);
    std::uint64_t sync_hash() const;
};

// A pause in fields: 2 x off, or for a negative off m = -off a random m to
// 3m - 1; times the level's tile time.
float off_fields(Hazards& hazards, std::int16_t off, float tile_time);
// The tile sound of a realm and subtype; none for an empty cell. `fire_boss`:
// the level's boss enemy plays the second fire-hole sound.
std::optional<std::string_view> tile_sound(std::uint64_t realm, std::uint32_t subtype, bool fire_boss);
std::uint8_t tile_volume(std::string_view sound);
player_state::Cry tile_cry(std::uint32_t subtype);

// What a wall of a damage level does.
struct WallBlow {
    float damage = 0.0f;
    std::uint32_t flags = 0;
    bool push = false;  // away from the wall
    bool operator==(const WallBlow&) const = default;
};
WallBlow wall_blow(std::uint32_t level);
// Whether collected node flags make a damaging wall.
bool wall_hurts(std::uint32_t flags);

// The level's hazards from its population.
Hazards build(const population::LevelPopulation& level);

// ---- systems

// Update, when LevelPopulation changed: inserts a new Hazards.
void setup(engine::World& world);
// Fixed update: the tiles' animation and their hurts.
void tiles(engine::World& world);
// Fixed update: damaging walls.
void walls(engine::World& world);

// The hazards' part of the online checksum: 0 without Hazards.
std::uint64_t sync_hash(const engine::World& world);

struct HazardsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::hazards
