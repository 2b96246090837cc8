#pragma once
// The effects module: messages from the rest of the game become damaging
// blasts (magic, explosions, breaths, hammer chops, critter blasts, item
// sweeps, the mechanisms' bursts) and one-shot effect models with their
// particle bursts.
//
// Blasts are lockstep game state: built only from their message, fixed
// tables and the effect's life, stepped on the fixed clock. Effect models and
// bursts are visual only; their seeds come from per-system counters.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/models/anim.hpp"
#include "game/level_material/level_material.hpp"
#include "game/particles/particles.hpp"

namespace wux::install {
class GameInstall;
}
namespace wux::formats {
struct ModelFile;
}
namespace wux::texture_cache {
class TextureCache;
}
namespace wux::character {
struct CharacterModel;
}

namespace wux::items {
struct Item;
struct ItemView;
}  // namespace wux::items

namespace wux::effects {

// A hero's magic input state, kept by the hero tick inside its synced body.
struct MagicState {
    std::uint16_t flags = 0;
    float charge = 0.0f;

    bool operator==(const MagicState&) const = default;
    static constexpr std::string_view ron_name = "MagicState";
    static void fields(auto& s, auto& v) {
        v("flags", s.flags);
        v("charge", s.charge);
    }
};

using Vec3 = std::array<float, 3>;

// A hero uses magic or throws a potion.
struct UsePotion {
    engine::Entity hero;
    Vec3 at{};
    float facing = 0.0f;
    float charge = 0.0f;
    std::uint8_t mode = 0;  // 0 burst, 1 shield, 2 and 3 throw
    bool operator==(const UsePotion&) const = default;
};

// A hero's breath attack.
struct BreathAt {
    engine::Entity hero;
    std::string_view name;                // effect model in "WEAPONS"
    std::optional<engine::Entity> point;  // node breathed from; absent: the hero's position
    std::optional<std::string_view> sound;
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
    bool vimo = false;
    bool operator==(const BreathAt&) const = default;
};

// A hero's hammer chop.
struct ChopAt {
    engine::Entity hero;
    bool operator==(const ChopAt&) const = default;
};

// A one-shot effect at a point.
struct EffectAt {
    std::string_view name;
    std::optional<std::string_view> folder;  // absent: "WEAPONS"
    Vec3 at{};
    float yaw = 0.0f;
    float scale = 1.0f;
    bool operator==(const EffectAt&) const = default;
};

// A one-shot effect riding an entity.
struct EffectOn {
    std::string_view name;
    engine::Entity target;
    std::optional<std::string_view> folder;  // absent: "WEAPONS"
    float scale = 1.0f;
    bool operator==(const EffectOn&) const = default;
};

// A burst in the world: an effect model at a place and a blast of that
// strength out to that reach.
struct WorldBurst {
    std::string_view name;
    std::optional<std::string_view> bank;  // absent: the common effects
    Vec3 at{};
    float scale = 1.0f;
    std::uint32_t flags = 0;
    float strength = 0.0f;
    float reach = 0.0f;
    bool operator==(const WorldBurst&) const = default;
};

// ---------------------------------------------------------------- messages

// Start a magic blast on the floor at a point.
struct BlastAt {
    engine::Entity by = engine::Entity::PLACEHOLDER;
    Vec3 at{};
    std::uint32_t kind = 0;  // low four bits: the element
    float damage = 0.0f;
    float reach = 0.0f;
    bool operator==(const BlastAt&) const = default;
};

// Sweep the level items around a point (a beaten boss's loot).
struct SweepItems {
    Vec3 at{};
    float damage = 0.0f;
    float reach = 0.0f;
    float duration = 0.0f;
    bool operator==(const SweepItems&) const = default;
};

// Whom a blast hurts of the heroes: 0 spares them, anything else hurts them.
using Heroes = std::uint8_t;
inline constexpr Heroes kSpareHeroes = 0;
inline constexpr Heroes kHurtHeroes = 1;

// A boss critter's blast.
struct CritterBlast {
    std::optional<std::pair<float, std::array<float, 4>>>
        cone;  // cosine of the half angle, aiming rotation (w, x, y, z)
    engine::Entity by = engine::Entity::PLACEHOLDER;
    std::optional<engine::Entity> anchor;
    Vec3 offset{};
    Vec3 at{};
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
    float duration = 0.0f;
    Heroes heroes = kSpareHeroes;
    bool monsters = false;
    bool items = false;
    bool full = false;  // full reach from the first tick
    bool operator==(const CritterBlast&) const = default;
};

// A boss critter's effect from the effect bank.
struct BankEffect {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::string name;
    std::optional<engine::Entity> attach;
    Vec3 offset{};
    Vec3 at{};
    float scale = 1.0f;
    float life = 1.0f;
    bool operator==(const BankEffect&) const = default;
};

// A potion lying in the level is struck and goes off.
struct StrikePotion {
    std::uint64_t item = 0;            // the potion's placement number
    std::optional<engine::Entity> by;  // the hero who struck it, when a hero did
    bool operator==(const StrikePotion&) const = default;
};

// What explodes.
enum class Exploder : std::uint8_t { Bomber, Barrel, Chest };

// An explosion with a damaging blast.
struct ExplosionAt {
    std::optional<std::string> monster;  // the bomber's model folder under MONSTERS
    Exploder exploder = Exploder::Barrel;
    engine::Entity by = engine::Entity::PLACEHOLDER;  // the bomber itself; nobody for barrels and chests
    Vec3 at{};
    float damage = 0.0f;
    bool poison = false;
    float yaw = 0.0f;  // a chest's turn about the vertical axis
    bool operator==(const ExplosionAt&) const = default;
};

// One stage of a staged blast.
struct BlastStage {
    std::string_view name;          // effect model in "WEAPONS"
    bool strikes = true;            // false: the stage only shows
    std::optional<float> duration;  // absent: the model's life
    bool operator==(const BlastStage&) const = default;
};

// The next stage of a staged blast, written when a stage ends.
struct NextStage {
    std::span<const BlastStage> stages;
    engine::Entity by = engine::Entity::PLACEHOLDER;
    Vec3 at{};
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    float sink = 0.0f;
    Heroes heroes = kHurtHeroes;
    bool items = true;
};

// ---------------------------------------------------------------- blasts

struct BlastCone {
    std::array<float, 2> heading{0.0f, 1.0f};  // (x, z)
    float cosine = 1.0f;
    bool operator==(const BlastCone&) const = default;
};

// What a blast's centre follows each tick.
struct BlastAnchor {
    enum class Kind : std::uint8_t { Fixed, OnHero, FromHero, Attached, AttachedFull };
    Kind kind = Kind::Fixed;
    std::optional<engine::Entity> entity;  // the hero (OnHero, FromHero) or the carrier (Attached, AttachedFull)
    std::optional<engine::Entity> point;   // FromHero: the node breathed from
    Vec3 offset{};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool aim = false;  // FromHero: the cone turns with the hero's facing

    static BlastAnchor fixed() { return {}; }
    static BlastAnchor on_hero(engine::Entity hero) {
        BlastAnchor a;
        a.kind = Kind::OnHero;
        a.entity = hero;
        return a;
    }
    static BlastAnchor from_hero(std::optional<engine::Entity> point, engine::Entity hero, bool aim) {
        return {Kind::FromHero, hero, point, {}, {1.0f, 0.0f, 0.0f, 0.0f}, aim};
    }
    static BlastAnchor attached(Vec3 offset, engine::Entity e, glm::quat rotation) {
        return {Kind::Attached, e, std::nullopt, offset, rotation, false};
    }
    static BlastAnchor attached_full(std::optional<engine::Entity> e, Vec3 offset, glm::quat rotation) {
        return {Kind::AttachedFull, e, std::nullopt, offset, rotation, false};
    }
    // Grows with its life (Fixed, FromHero, Attached) or acts at once.
    bool grows() const { return kind == Kind::Fixed || kind == Kind::FromHero || kind == Kind::Attached; }
    bool operator==(const BlastAnchor&) const = default;
};

// The breath's cone: 30 degrees to each side.
inline constexpr float kBreathCone = 0.866f;
// A blow above this keeps the target from the same blast for its guard time.
inline constexpr float kGuardedBlow = 2.0f;

struct Blast {
    std::optional<BlastCone> cone;
    BlastAnchor anchor;
    std::map<engine::Entity, double> hits;      // struck entity → no strike again before
    std::map<std::uint64_t, double> item_hits;  // item placement → the same
    std::span<const BlastStage> stages;
    engine::Entity by = engine::Entity::PLACEHOLDER;
    Vec3 at{};
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
    float duration = 0.0f;
    float age = 0.0f;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    float sink = 0.0f;
    Heroes heroes = kSpareHeroes;
    bool items = true;
    bool monsters = true;
};

// How a blast is drawn: its element's colour and whether a model shows it.
struct BlastColour {
    std::uint8_t index = 0;  // 0 fire, 1 electricity, 2 light, 3 acid
    bool modelled = false;   // no reach sphere
    bool operator==(const BlastColour&) const = default;
};

// The element of a kind word as a colour index 0..3: the low four bits, 0
// counting as 1 and anything above 4 as 4, minus one.
std::uint8_t colour_index(std::uint32_t kind);

// Radius, blow and guard seconds of a blast this tick.
struct BlastFront {
    float radius = 0.0f;
    float blow = 0.0f;
    float guard = 0.0f;
};
// None while the blast strikes nothing (not begun, or faded to a third).
std::optional<BlastFront> blast_front(const Blast& blast, float remaining);
// The (x, z) of +Z turned by `q`.
std::array<float, 2> flat_heading(const glm::quat& q);
bool in_cone(const Blast& blast, Vec3 point, float radius, float reach_now);
// The kind word a hero's damage formula sees for a blow of `blow`.
std::uint32_t blast_on_hero(std::uint32_t kind, float blow);

// Spawns a blast entity (with the model as its scene when there is one).
engine::Entity spawn_blast(engine::Commands& commands, const std::shared_ptr<const character::CharacterModel>* model,
                           Blast blast, std::uint8_t colour);

// ---------------------------------------------------------------- effect models

struct ParticleSystem {
    particles::Params params;
    engine::Handle<level_material::LevelMaterial> material;
    glm::vec3 direction{0.0f, 1.0f, 0.0f};
};

struct EffectModel {
    std::shared_ptr<const character::CharacterModel> model;
    std::shared_ptr<const std::vector<ParticleSystem>> systems;
    float life = 1.0f;
};

// The asset stores an effect is built into.
struct ModelStores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

std::int16_t effect_bias(std::string_view name);
bool effect_additive(std::string_view name);
bool effect_translucent(std::string_view name);
// Seconds an effect of this tree lives.
float effect_life(const formats::Atree& tree);
std::optional<EffectModel> load_effect(const install::GameInstall& install, std::string_view folder,
                                       std::string_view name, ModelStores stores);

// Every effect asked for, present or absent, loaded once per key per run.
struct EffectModels {
    std::map<std::string, std::optional<EffectModel>, std::less<>> weapons;
    std::map<std::pair<std::string, std::string>, std::optional<EffectModel>> folders;
    std::map<std::string, std::optional<EffectModel>, std::less<>> named;
    std::size_t loads = 0;  // disc loads tried

    std::optional<EffectModel> effect(std::string_view name, const install::GameInstall& install, ModelStores stores);
    std::optional<EffectModel> effect_from(std::string_view folder, std::string_view name,
                                           const install::GameInstall& install, ModelStores stores);
    std::optional<EffectModel> effect_in(const std::string& folder, std::string_view name,
                                         const install::GameInstall& install, ModelStores stores) {
        return effect_from(folder, name, install, stores);
    }
    std::optional<EffectModel> effect_named(const std::string& name, const install::GameInstall& install,
                                            ModelStores stores);
};

// Effects a level can ask for, named while it loads: the effects module
// loads their models at its next frame (and wants their programs drawn,
// character::want_draws), behind the loading screen, so that their first
// showing in a fight reads and builds nothing.
struct EffectsToLoad {
    std::vector<std::string> names;                               // emptied once loaded
    std::vector<std::pair<std::string, std::string>> in_folders;  // (folder, name) outside "WEAPONS", the same
};
// Update: loads every effect of EffectsToLoad.
void load_effects(engine::World& world);

// One-shot effect model: removed when `left` runs out.
struct OneShot {
    float left = 0.0f;
};

// Advances the counter by 0x9E3779B9 per system and fires one burst each.
void spray(engine::Commands& commands, std::span<const ParticleSystem> systems, glm::vec3 at, float scale,
           std::uint32_t& seed, engine::Assets<engine::Mesh>& meshes, float life);
engine::Entity play_effect(engine::Commands& commands, const EffectModel& effect, glm::vec3 at, glm::vec3 scale,
                           std::uint32_t& seed, engine::Assets<engine::Mesh>& meshes, float yaw);

// Element magic models, index = colour index.
inline constexpr std::array<std::string_view, 4> kMagicModels = {"MP_FIRE", "MP_ELEC", "MP_LIGHT", "MP_ACID"};

// The stages that follow a poison explosion's first blast.
extern const std::array<BlastStage, 2> POISON_STAGES;
extern const std::array<BlastStage, 2> BARREL_POISON_STAGES;

// One row of the explosion table.
struct ExplosionRow {
    std::string_view name;
    std::uint32_t kind = 0;
    float reach = 0.0f;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    float sink = 0.0f;
    std::span<const BlastStage> stages;
};
ExplosionRow explosion_row(bool poison, Exploder exploder);

// The hammer chop's fixed values.
inline constexpr float kChopDamage = 100.0f;
inline constexpr float kChopReach = 35.0f;
inline constexpr std::uint32_t kChopKind = 0x20;

// ---------------------------------------------------------------- systems

// The fixed chain, in order (after the monsters' tick).
struct SpawnBlasts {
    engine::MessageReader<BlastAt> reader;
    void operator()(engine::World& world);
};
struct SweepItemsSystem {
    engine::MessageReader<SweepItems> reader;
    void operator()(engine::World& world);
};
struct CritterBlasts {
    engine::MessageReader<CritterBlast> reader;
    void operator()(engine::World& world);
};
struct SpawnExplosions {
    engine::MessageReader<ExplosionAt> explosions;
    engine::MessageReader<NextStage> stages;
    std::uint32_t counter = 0;
    void operator()(engine::World& world);
};
struct SpawnBreaths {
    engine::MessageReader<BreathAt> reader;
    std::uint32_t counter = 0;
    void operator()(engine::World& world);
};
struct SpawnChops {
    engine::MessageReader<ChopAt> reader;
    void operator()(engine::World& world);
};
void tick_blasts(engine::World& world);
struct SpawnOneShots {
    engine::MessageReader<EffectAt> at;
    engine::MessageReader<WorldBurst> bursts;
    engine::MessageReader<EffectOn> on;
    engine::MessageReader<BankEffect> bank;
    std::uint32_t counter = 0;
    void operator()(engine::World& world);
};
void tick_one_shots(engine::World& world);

// The weapons bank's effects the blasts use, loaded when a level is built
// rather than inside the first tick that plays them.
inline constexpr std::array<std::string_view, 10> kPreloaded = {"MP_FIRE",    "MP_ELEC",   "MP_LIGHT", "MP_ACID",
                                                                "EXPLOSION",  "EXPRING",   "EXPCHEST", "POISONEXP1",
                                                                "POISONEXP2", "POISONEXP3"};
void setup_level(engine::World& world);

struct EffectsPlugin {
    void build(engine::App& app);
};

// The potion item type's subtype.
inline constexpr std::int32_t kPotionSubtype = 4;
// A potion lying free in the level: the ones missiles and blasts set off.
bool is_floor_potion(const items::ItemView& view);

// The floor potion test of an item itself, for the per-tick scans of every
// item (missiles, blasts) that would otherwise make each item's view.
// Whether `is_floor_potion` holds for the item's view, without making it.
bool is_floor_potion(const items::Item& item);

// The particle systems a model's tree names, ready to spray: for model
// banks read outside the effects' own (the tower's pieces).
std::vector<ParticleSystem> particle_systems(const formats::Atree& tree, const formats::ModelFile& model,
                                             texture_cache::TextureCache& cache, ModelStores stores);

}  // namespace wux::effects
