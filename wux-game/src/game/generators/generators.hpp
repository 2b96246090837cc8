#pragma once
// Monster generators and pre-placed monsters: reading both out of a level's
// population, letting each generator make at most one monster a tick when it
// is seen (or works off screen), a hero is near, its wait has run out, it is
// under its cap and a free spot beside it passes the collision tests, and
// waking each pre-placed monster once it is seen with a hero near. Both may
// take the slot of a monster far from view when the level is full.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/population.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/population/population.hpp"

namespace wux::generators {

using monsters::Vec3;

// The highest tier a blow can leave a generator at.
inline constexpr std::int32_t kHighestStruckTier = 3;

// A generator of the level (one per generator entity).
struct Generator {
    std::uint64_t placement = 0;
    std::int32_t enemy = 0;  // a special generator: minus its tier
    std::int32_t tier = 1;
    std::int16_t ai = 0;
    std::optional<std::array<std::pair<std::int32_t, std::int16_t>, 4>> special;
    float hit_points = 0.0f;
    float tier_hit_points = 0.0f;
    std::int8_t armour = 0;
    Vec3 position{};
    float heading = 0.0f;
    float radius = 0.0f;
    float margin = 0.0f;
    float wait = 0.0f;
    float ramp = 0.0f;
    bool off_screen = false;
    std::uint8_t max = 0;
    std::uint8_t rate = 0;
    std::uint8_t live = 0;

    // The (enemy, tier) pairs whose models the level must load: its tier's
    // and those of every tier a blow can leave it at.
    std::vector<std::pair<std::int32_t, std::int32_t>> makes() const;
};

// A monster placement waiting to come out.
struct PlacedMonster {
    std::uint64_t placement = 0;
    std::int32_t enemy = 0;
    std::int32_t tier = 0;
    float awareness = 0.0f;
    Vec3 position{};
    float heading = 0.0f;
    float margin = 0.0f;
    float throw_rate = 0.0f;
    std::int16_t ai = 0;
    bool out = false;
};

struct PlacedMonsters {
    std::vector<PlacedMonster> list;
};

// The four (enemy, AI) pairs and tier of the special generators of a realm.
struct Special {
    std::int32_t tier = 0;
    std::array<std::pair<std::int32_t, std::int16_t>, 4> pairs{};
};
std::optional<Special> special_generators(std::uint32_t realm);

// The eight spawn directions as angle offsets added to the heading.
inline constexpr std::size_t kSpawnDirections = 8;
float spawn_offset(std::size_t index);
// The unit direction (x, z) of index i around heading h.
std::pair<float, float> spawn_direction(float heading, std::size_t index);
// Families that only come out ahead and 45 degrees to either side.
bool front_only(std::int32_t enemy);

// Half of the larger of the item type's radius and half height.
float item_radius(const formats::ItemType& type);
// The placement's forward yaw.
float forward_heading(const formats::Placement& placement);
std::int16_t choose_ai(std::int32_t enemy, std::int32_t tier, std::int16_t ai, std::uint32_t coin);

struct FromPopulation {
    std::vector<Generator> generators;
    std::vector<PlacedMonster> placed;
};
FromPopulation from_population(const formats::Population& population, std::uint8_t players, std::uint32_t realm,
                               const formats::LevelCollision& collision, const formats::LevelEnemies& enemies,
                               const monsters::LevelTuning& tuning);

// What a slot claim decides.
struct Claim {
    enum class Kind : std::uint8_t { Room, NoSlot, Take };
    Kind kind = Kind::Room;
    engine::Entity monster{};
};
// The monsters as the claim sees them, in query order.
struct Slotted {
    engine::Entity entity;
    const monsters::Monster* monster = nullptr;
};
Claim claim_slot(std::uint64_t slots, std::span<const Slotted> monsters, std::int32_t allow);

// A spot beside a generator where a monster may come out.
struct Spot {
    Vec3 position{};  // on the floor
    float offset = 0.0f;
};
// The first allowed direction from a random start whose spot passes the
// wall, floor and bump tests (one random draw always).
std::optional<Spot> find_spot(const Generator& generator, const formats::EnemyStats& stats,
                              monsters::MonsterLevel& level, const formats::LevelCollision& collision,
                              std::span<const Vec3> heroes, std::span<const monsters::Body> bodies);

// The special generators' pick counter, shared by all of them. It is kept by
// each machine outside the synced state, so every level set-up starts it
// again at 0 (the same on every machine), as does a new game.
struct SpecialPick {
    std::uint32_t next = 0;
};

// What the generators' ticks gather at their start, kept between ticks so
// that a tick allocates nothing once the lists have grown.
struct TickLists {
    std::vector<monsters::View> views;
    std::vector<play_camera::View> camera_views;
    std::vector<Vec3> heroes;
    std::vector<Slotted> monsters;  // in query order
    std::vector<engine::Entity> removed;

    // The views, the heroes' positions and the monsters of this tick; no one removed yet.
    void gather(engine::World& world);
};

// Fixed update, first of the monster chain.
struct TickGenerators {
    engine::MessageReader<online::NewGame> new_games;
    TickLists lists;
    std::vector<monsters::Body> bodies;
    std::vector<engine::Entity> lost;
    std::vector<engine::Entity> generators;
    void operator()(engine::World& world);
};
// Fixed update, second of the monster chain.
struct TickPlaced {
    TickLists lists;
    void operator()(engine::World& world);
};

// ---------------------------------------------------------------- looks and wrecking

// What a player sees of a generator is the population entity of its
// placement: its children are the parts of the look of the generator's
// strength (look 0 is the rubble). An empty look counts as none.
struct LookEntry {
    std::optional<population::LookMeshes> look;
    engine::Entity entity;
    std::vector<engine::Entity> children;
};
// One entry per entity of the placement, in query order, with its look at
// `index` when it has one.
std::vector<LookEntry> look_of(engine::World& world, std::uint64_t placement, std::uint64_t index);
// Replaces the entity's children by the parts of the look, at once.
void swap_look(engine::World& world, const population::LookMeshes& look, engine::Entity entity,
               std::span<const engine::Entity> children);
// Leaves the generator's rubble where its look entities have one and removes
// the rest and the generator, through `commands`; frees the placement's item
// when no rubble was left. True when rubble was left.
bool wreck_queued(engine::World& world, engine::Commands& commands, engine::Entity generator, std::uint64_t placement);
// The same at once.
void wreck(engine::World& world, engine::Entity generator, std::uint64_t placement);

}  // namespace wux::generators
