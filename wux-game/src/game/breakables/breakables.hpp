#pragma once
// Breakable level items: barrels, wooden obstacles, secret walls, chests and
// other containers, and the switches that are struck. Each gets an entity
// of its own that blows, missiles and blasts find like any other target;
// its hit points live here, the item record stays in `LevelItems`. Blasts
// and missiles strike most other level items through `BlastItem`: they can
// wear a safe rock down, wake a statue, wreck food, treasure and chests and
// arm an explosive chest.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"

namespace wux::population {
struct ContentModels;
}
namespace wux::monsters {
struct MonsterLevel;
}

namespace wux::breakables {

using Vec3 = items::Vec3;

// Damage-kind bits the breakables read.
// combat::MAGIC, with a strong blow: the death family's rule.
inline constexpr std::uint32_t kStrongKind = 0x400;  // a blow that can wreck a container
inline constexpr std::uint32_t kGasKind = 0x800;     // does no damage to breakables; spoils food

// Item flag bits the breakables read and set.
inline constexpr std::uint16_t kBroken = 0x0001;           // broken or opened
inline constexpr std::uint16_t kArmed = 0x0040;            // an explosive chest ticking
inline constexpr std::uint16_t kOpensWhenBroken = 0x0200;  // a container that opens at 0 hit points

// Subtypes told apart.
inline constexpr std::int32_t kSwitch = 31;           // Trigger
inline constexpr std::int32_t kSecretWall = 42;       // Obstacle
inline constexpr std::int32_t kExplosiveBarrel = 44;  // Obstacle
inline constexpr std::int32_t kGasBarrel = 45;        // Obstacle
inline constexpr std::int32_t kFullBarrel = 43;       // Container: a barrel holding something
inline constexpr std::int32_t kExplosiveChest = 44;   // Container
inline constexpr std::int32_t kSilverChest = 48;      // Container
inline constexpr std::int32_t kSafeRock = 41;         // Obstacle: worn down by blasts only

// The enemy family that only a barrel's breaking lets out to a magic blow.
inline constexpr std::uint32_t kDeathFamily = 30;

// Hints shown (the hints' ids); slot 4 stands for every hero.
inline constexpr std::uint8_t kHintSecretWalls = 15;
inline constexpr std::uint8_t kHintWoodBarrel = 17;
inline constexpr std::uint8_t kHintDestroyed = 21;
inline constexpr std::uint8_t kHintGasPoison = 22;
inline constexpr std::uint8_t kHintChestExplodes = 23;
inline constexpr std::size_t kEveryHero = 4;

// What breaking takes and deals.
inline constexpr float kStrongBlow = 5.0f;     // a strong blow of at least this wrecks
inline constexpr float kBarrelDamage = 30.0f;  // times the level's hazard damage
inline constexpr float kGasBarrelDamage = 10.0f;
inline constexpr float kChestDamage = 50.0f;
inline constexpr float kBreakingBlow = 1.0e6f;  // a sync point's breaking hit
inline constexpr std::uint8_t kLoud = 224;
inline constexpr float kSoundRaise = 2.0f;
inline constexpr std::int32_t kReleaseDelay = 30;

// One breakable item's entity.
struct Breakable {
    std::uint64_t item = 0;       // the item's placement number
    std::int32_t hit_points = 0;  // 0: broken
    std::int8_t armour = 0;       // taken off every blow; negative: none
    bool flash = false;           // a blow left an obstacle standing
    bool operator==(const Breakable&) const = default;
};

// A blast or missile strikes a level item: a safe rock, a statue, a
// pick-up or a container lying in the level.
struct BlastItem {
    std::uint64_t item = 0;  // the item's placement number
    std::uint32_t kind = 0;  // the damage-kind bits of the blast or missile
    float damage = 0.0f;
    bool operator==(const BlastItem&) const = default;
};

// What a hit or blast strong enough to wreck an item does to it.
struct ItemBlow {
    enum class Kind : std::uint8_t { Nothing, Junk, Destroyed, Spoiled, ChestBlown, ChestArmed };
    Kind kind = Kind::Nothing;
    bool flag = false;  // Spoiled: meat (not fruit); ChestBlown: silver (not gold)

    static ItemBlow nothing() { return {}; }
    static ItemBlow junk() { return {Kind::Junk}; }
    static ItemBlow destroyed() { return {Kind::Destroyed}; }
    static ItemBlow spoiled(bool meat) { return {Kind::Spoiled, meat}; }
    static ItemBlow chest_blown(bool silver) { return {Kind::ChestBlown, silver}; }
    static ItemBlow chest_armed() { return {Kind::ChestArmed}; }
    // "Junk", "Spoiled { meat: true }" ...
    std::string debug() const;
    bool operator==(const ItemBlow&) const = default;
};

// Whether a blast or missile of damage kind `kind` can strike the item at
// all: a free safe rock that still has armour (not for magic), a free
// statue, or a free pick-up or container whose type has negative armour
// (armour -1 only for strong or magic kinds).
bool blast_reaches(const items::ItemView& item, std::uint32_t kind);

// Whether an item can be struck as a breakable: free, its type's armour not
// -1, and an obstacle (not a safe rock; barrels only while shut), a struck
// switch or a shut container of subtype 43 to 45.
bool hittable(const items::Item& item);

// The blow a blast or missile deals a pick-up.
ItemBlow powerup_blow(const items::ItemView& item, std::uint32_t kind, float damage);
// The blow that wrecks a container: an explosive chest is armed, any
// other is blown open (silver for subtype 48).
ItemBlow container_blow(std::int32_t subtype);
// The blow a blast or missile deals a container.
ItemBlow blasted_container_blow(const items::ItemView& item, std::uint32_t kind, float damage);
// Whether a container's contents name the death family.
bool holds_death(const items::ItemView& item);

// ---------------------------------------------------------------- blows on items

// What the blow helpers write, and what they may change.
struct Out {
    std::vector<effects::EffectAt> effects;
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<hints::ShowHint> hints;
    std::vector<effects::ExplosionAt> explosions;
};

// Where an item's model stands: its model entity's transform when it has
// one, else its touch shape's centre.
engine::Transform item_pose(const items::ItemView& item, const engine::World& world);
// The splinters and smoke of a wrecked item.
void pieces(const Vec3& at, Out& out);
// The item goes (and what it holds); the named wreck model takes its place.
void wreck(items::LevelItems& items, std::uint64_t placement, std::string_view model, const engine::Transform& pose,
           const population::ContentModels* models, engine::Commands& commands);
// The named model becomes the item's model; nothing when it is missing.
void swap_model(items::LevelItems& items, std::uint64_t placement, std::string_view model,
                const engine::Transform& pose, const population::ContentModels* models, engine::Commands& commands);
// A container's monster comes out 1.0 below `place`; none for contents that
// name no enemy or without the monsters' level.
std::optional<engine::Entity> let_out_monster(const formats::ItemType& contents, const Vec3& place,
                                              monsters::MonsterLevel* level, engine::Commands& commands);
// Carries out a blow on the item of that placement; the monsters it lets
// out are spawned at once.
void apply_blow(ItemBlow blow, std::uint64_t placement, const engine::Transform& pose, items::LevelItems& items,
                const population::ContentModels* models, monsters::MonsterLevel* level, engine::Commands& commands,
                Out& out);
// Writes the output's messages.
void flush(engine::World& world, Out& out);

// Wears a safe rock down by a blow; the new stage when it changed.
std::optional<std::int16_t> hit_rock(items::LevelItems& items, std::uint64_t placement, float damage);

// A blast or missile strikes a statue: its placement joins the struck
// statues when it is a statue still in the level.
void strike_statue(items::LevelItems& items, std::uint64_t placement);

// "S_BARREL_" + kind + the realm's letter, at a place, faded; none in the
// realms without barrel sounds (5, 6 and past 11).
std::optional<audio::PlaySoundAt> barrel_sound(std::uint64_t realm, std::string_view kind, const Vec3& at);

// ---------------------------------------------------------------- co-op sync

// The breakables still standing at a sync point: (placement, hit points),
// ascending.
struct BreakablesSave {
    std::vector<std::pair<std::uint64_t, std::int32_t>> standing;

    bool operator==(const BreakablesSave&) const = default;
    static constexpr std::string_view ron_name = "BreakablesSave";
    static void fields(auto& s, auto& v) { v("standing", s.standing); }

    // Keeps only what `other` also lists, at the smaller hit points. False
    // (nothing changed, a warning logged) when `other` lists more than
    // kMostStanding entries.
    bool keep_progress(const BreakablesSave& other);
};

// The most entries a record may list: no level holds more items.
inline constexpr std::size_t kMostStanding = 0x100000;

BreakablesSave save_synced(engine::World& world);
// Applies a record: hit points as listed, and a breaking hit for every
// breakable the record no longer lists or lists at 0 hit points or below.
// Placements the record lists that stand nowhere here are passed over.
// False (nothing changed, a warning logged) for a record no machine could
// have written: too long, placements out of order or one twice.
bool load_synced(engine::World& world, const BreakablesSave& save);
// Breaks the standing breakable of the smallest placement here only.
void test_diverge(engine::World& world);
// The breakables' part of the online checksum: the wrapping sum of one
// word per standing breakable; 0 with none.
std::uint64_t sync_hash(engine::World& world);

// ---------------------------------------------------------------- systems

// Update, once per built level: a breakable entity for every hittable item.
void setup(engine::World& world);
// Fixed update: each breakable stays on its item's shape centre.
void follow(engine::World& world);
// Fixed update: hits on breakables.
struct Hits {
    engine::MessageReader<combat::Hit> hits;
    void operator()(engine::World& world);
};
// Fixed update: struck obstacles flash for a tick.
struct FlashObstacles {
    std::vector<engine::Entity> lit;  // model roots lit last tick
    void operator()(engine::World& world);
};
// Fixed update: armed explosive chests explode.
void chest_explosions(engine::World& world);
// Fixed update: blasts and missiles on level items.
struct BlastedItems {
    engine::MessageReader<BlastItem> reader;
    void operator()(engine::World& world);
};
// Fixed update: monsters that chests opened elsewhere let out.
void let_out_of_chests(engine::World& world);

struct BreakablesPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::breakables
