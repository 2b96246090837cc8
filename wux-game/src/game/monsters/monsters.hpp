#pragma once
// The ordinary enemies of a level: the level's monster bookkeeping
// (MonsterLevel) with the monsters' random source, the Monster component,
// the Death enemy's mark, the messages of monster blows, the level tunings
// read from the world data and the level's monster set-up, spawning and
// death, the simulation's own screen test and the bump test, and the
// plug-in that schedules the monster chain (generators, pre-placed monsters,
// then the monsters) after the heroes' tick.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "formats/models/texmod.hpp"
#include "formats/tables/enemy.hpp"
#include "formats/world/world_data.hpp"
#include "game/character/character.hpp"
#include "game/deaths/deaths.hpp"
#include "game/items/items.hpp"
#include "game/tick/drawn_yaw.hpp"

namespace wux::install {
class GameInstall;
}
namespace wux::play_camera {
struct PlayCamera;
struct View;
}  // namespace wux::play_camera

namespace wux::monsters {

using Vec3 = std::array<float, 3>;
using formats::LevelTuning;

// ---------------------------------------------------------------- actions

// The monster action table: a code is the index of its clip name (codes 10
// and 11 repeat the names of 8 and 9).
inline constexpr std::size_t kActionCodes = 33;
extern const std::array<std::string_view, kActionCodes> ACTION_CLIPS;
inline constexpr std::uint8_t kActionReady = 0;
inline constexpr std::uint8_t kActionStart = 1;
inline constexpr std::uint8_t kActionDeath = 32;

// One (enemy, tier) model of the level, shared by all its monsters.
struct MonsterModel {
    std::shared_ptr<const character::CharacterModel> character;
    std::array<std::optional<std::size_t>, kActionCodes> clips{};  // action index per code
    std::array<bool, kActionCodes> loops{};

    // The first action of `tree` named like each code's clip, with its loop flag.
    static MonsterModel of(std::shared_ptr<const character::CharacterModel> character, const formats::Atree& tree);
    bool has(std::uint8_t code) const { return code < kActionCodes && clips[code].has_value(); }
};

// ---------------------------------------------------------------- the level

using SoundsMap = std::map<std::int32_t, std::shared_ptr<const formats::MonsterSounds>>;
using ModelsMap = std::map<std::pair<std::int32_t, std::int32_t>, std::shared_ptr<const MonsterModel>>;

// The current level's monster bookkeeping; replaced whole by every level
// set-up. Only tick, rng, created and death_sucking are synced; the rest is
// rebuilt from the level's data on every machine.
struct MonsterLevel {
    static constexpr std::uint32_t kRngSeed = 0x12345678;

    formats::LevelEnemies enemies;
    std::optional<std::string> suicide_folder;
    SoundsMap sounds;
    ModelsMap models;  // null: the pair's model failed to build
    LevelTuning tuning;
    std::uint64_t slots = 1;
    char letter = '?';
    std::optional<engine::Entity> runner;
    std::uint32_t tick = 0;
    std::uint32_t rng = kRngSeed;
    std::uint32_t created = 0;
    bool death_sucking = false;

    // One xorshift step of rng; the new state modulo n (0 for n = 0).
    std::uint32_t random(std::uint32_t n);
    bool boss_level() const { return tuning.boss_enemy >= 0; }
    // SipHash-1-3 (zero keys) over tick, rng, created (u32 little-endian) and
    // death_sucking (one byte).
    std::uint64_t sync_hash() const;
    // The model of a pair; null when the level has none for it.
    const std::shared_ptr<const MonsterModel>* model(std::int32_t enemy, std::int32_t tier) const;
    // Whether the level holds this enemy: a pair of it among the models.
    bool holds(std::int32_t enemy) const {
        const auto it = models.lower_bound({enemy, std::numeric_limits<std::int32_t>::min()});
        return it != models.end() && it->first.first == enemy;
    }
};

// The level letter: the upper-cased character after "level"; '?' when the
// name does not start with "level" or has nothing after it.
char level_letter(std::string_view level_name);

// ---------------------------------------------------------------- monsters

enum class Block : std::uint8_t { None, Wall, Actor, Player };

struct Avoid {
    std::int32_t side = 0;
    std::uint64_t count = 0;
    float timer = 0.0f;
};

struct Throw {
    float cooldown = 0.0f;
    float pause = 0.0f;
    float accumulator = 0.0f;
    float rate = 0.0f;
};

struct Suicide {
    std::uint8_t stage = 0;
    float wait = 0.0f;
    float running = 0.0f;
    std::uint64_t step = 0;
    float saved = 0.0f;

    bool operator==(const Suicide&) const = default;

    static constexpr std::string_view ron_name = "Suicide";
    static void fields(auto& s, auto& v) {
        v("stage", s.stage);
        v("wait", s.wait);
        v("running", s.running);
        v("step", s.step);
        v("saved", s.saved);
    }
};

// The Death enemy's own state.
struct DeathState {
    float drain_timer = 0.0f;
    std::uint8_t delay = 0;
    std::optional<engine::Entity> drained;
    std::uint64_t drained_slot = 0;
    bool full = false;
    std::optional<engine::Entity> haloed;
    std::uint64_t wiggle = 0;
    float leave = 0.0f;
    bool touching = false;
};

// The blows of one tick, summed by the damage code and taken by the monster tick.
struct PendingBlow {
    float damage = 0.0f;
    std::uint32_t flags = 0;
    Vec3 push{};
};

// The item a monster last ran into, kept by the level's items.
using ItemContact = items::MonsterItemMemory;

// A dying monster's death as Monster::die starts it.
struct Dying {
    std::optional<deaths::DeathSet> look;
    std::uint32_t flags = 0;
    Vec3 point{};
    float progress = -0.5f;
    bool started = false;
    bool quiet = false;  // no death effect
};

// Every living or dying ordinary enemy.
struct Monster {
    // Identity and statistics.
    std::uint32_t number = 0;
    std::int32_t enemy = 0;
    std::int32_t tier = 0;
    std::int16_t ai = 0;
    std::int16_t grade = 1;
    std::shared_ptr<const MonsterModel> model;
    float hit_points = 0.0f;
    float max_hit_points = 0.0f;
    float damage = 0.0f;
    float awareness = 0.0f;
    float speed = 0.0f;
    float turn_rate = 0.0f;
    float radius = 0.0f;
    float body_size = 0.0f;
    std::uint8_t strength = 0;
    // Placement and motion.
    Vec3 position{};
    float facing = 0.0f;
    float heading = 0.0f;
    float last_heading = 0.0f;
    Vec3 previous_position{};
    float previous_facing = 0.0f;
    float floor = 0.0f;
    std::optional<std::uint64_t> ground_node;
    Vec3 knock{};
    float freeze = 0.0f;
    std::optional<engine::Entity> generator;
    bool placed = false;
    // Targeting and behaviour.
    std::optional<engine::Entity> target;
    float target_distance = std::numeric_limits<float>::max();
    bool aware = false;
    bool near_screen = true;
    std::uint8_t action = kActionStart;
    std::uint8_t request = kActionReady;
    std::uint16_t attacks = 0;
    std::int16_t hits = 0;
    std::optional<engine::Entity> strike;
    Block blocked = Block::None;
    Avoid avoid;
    std::uint8_t stuck = 0;
    std::uint8_t wander_turns = 0;
    std::int16_t frame_ai = 0;
    Throw throw_state;
    bool retreat = false;
    Suicide suicide;
    DeathState death;
    PendingBlow pending_blow;
    bool flash_on = false;
    std::uint8_t flash_ticks = 0;
    ItemContact item_contact;
    std::optional<Dying> dying;
    // Drawing's own: the yaw the body was last drawn at.
    mutable rotations::DrawnYaw drawn;

    // Its position raised by the centre height of its enemy row (no raise
    // for an enemy without one).
    Vec3 centre() const;
    // Starts the death in place with the killing blow's flags and point.
    void die(std::uint32_t flags, Vec3 point);
    // Takes a blow's damage off and sums it into this tick's pending blow.
    void take_hit(float amount, std::uint32_t flags, Vec3 push);
};

// The grade of a tier: 1 below 2, the tier for 2 and 3, 2 from 4 on.
std::int16_t grade_of(std::int32_t tier);

// On every Death enemy besides its Monster: true for a tier 2 Death.
struct DeathMonster {
    bool tier_two = false;
};

// A monster's blow landed on a hero.
struct MonsterHit {
    engine::Entity monster;
    engine::Entity hero;
    float amount = 0.0f;
    bool strong = false;
};

// The Death enemy touches a hero.
struct DeathDrain {
    engine::Entity monster;
    engine::Entity hero;
    float amount = 0.0f;
    bool drains_level = false;
};

// The fixed-update set of the monster chain.
enum class MonsterSets : std::uint8_t { MonsterTick };
inline constexpr MonsterSets MonsterTick = MonsterSets::MonsterTick;

// ---------------------------------------------------------------- spawning

struct SpawnRequest {
    std::optional<float> awareness;
    std::optional<engine::Entity> generator;
    std::int32_t enemy = 0;
    std::int32_t tier = 1;
    Vec3 position{};
    float yaw = 0.0f;
    float freeze = 0.0f;
    float throw_value = 0.0f;
    std::int16_t ai = 0;
    bool placed = false;
};

// The one way a monster comes into the level. None (nothing counted, nothing
// drawn) for an enemy without statistics or a pair without a model.
std::optional<engine::Entity> spawn_monster(MonsterLevel& level, const SpawnRequest& request,
                                            engine::Commands& commands);
// A monster that leaves the level or gives up its slot: its generator (when
// it still is one) loses a live monster, and the entity goes.
void despawn_monster(engine::World& world, engine::Entity monster);

// ---------------------------------------------------------------- views and bumps

// A simulated camera: what counts as the screen for the simulation.
struct View {
    Vec3 eye{};
    Vec3 forward{};
    Vec3 right{};
    Vec3 up{};
};

// One view per game view of the play camera; none without a camera.
std::vector<View> game_view(const play_camera::PlayCamera* camera);
// The same into lists kept by the caller: `camera_views` holds the camera's
// own views on the way.
void game_view(const play_camera::PlayCamera* camera, std::vector<play_camera::View>& camera_views,
               std::vector<View>& out);
// Whether a sphere of radius `margin` around `p` reaches into any view.
bool on_screen(std::span<const View> views, Vec3 p, float margin);

// A monster body that moving things bump into.
struct Body {
    engine::Entity entity;
    Vec3 position{};
    float radius = 0.0f;
    float size = 0.0f;
};

// Whether the horizontal path from a to b bumps into a body at q of reach R
// within the height tolerance.
bool bumps(Vec3 a, Vec3 b, Vec3 q, float reach, float tolerance);
// Straight-line distance in three dimensions.
float distance(Vec3 a, Vec3 b);

// ---------------------------------------------------------------- tunings and set-up

// One level's entry of the world data.
struct TuningEntry {
    LevelTuning tuning;
    formats::LevelEnemies enemies;
    SoundsMap sounds;
};

// Every level's tuning, enemy families and their sounds, by lower-cased
// level folder name; read once at start-up.
struct LevelTunings {
    std::map<std::string, TuningEntry> levels;

    std::optional<formats::LevelEnemies> enemies(std::string_view level_name) const;
    const TuningEntry* find(std::string_view level_name) const;
    // Every WDATA/*.WAD of the install, in its order; unreadable files are
    // logged and skipped.
    static LevelTunings read(const install::GameInstall& install);
    // The entries of one parsed world data, added (a later level of the same
    // folder replaces an earlier one).
    void add(const formats::WorldData& data);
};

// The tuning as the monsters play it: fields not above 0 become 1.0 (the
// experience level stays); without an entry the defaults.
LevelTuning fixed_tuning(const LevelTuning* found);

// One loaded disc folder MONSTERS/{name}.
struct MonsterFolder {
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
    std::vector<formats::Atree> trees;
    std::vector<formats::TexMod> texmods;

    const formats::Atree* tree(std::string_view name) const;
};

// The folders of one set-up, each loaded at most once (a failure included).
struct FolderCache {
    std::map<std::string, std::shared_ptr<const MonsterFolder>, std::less<>> folders;
    std::shared_ptr<const MonsterFolder> get(const install::GameInstall& install, const std::string& name);
};

// The stores a model build writes.
struct ModelStores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<level_material::LevelMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// The model of (enemy, tier): the tier's tree, else the nearest tier's, from
// the level's folders of the family; with its texture animations.
Result<std::pair<MonsterModel, std::vector<texanim::TexAnim>>, std::string> load_enemy(
    std::int32_t enemy, std::int32_t tier, const formats::LevelEnemies& enemies, FolderCache& cache,
    const install::GameInstall& install, ModelStores stores);

// Start-up: LevelTunings from the install.
void load_level_tunings(engine::World& world);
// Update, when a new population arrived: the level's monster set-up.
void setup_level(engine::World& world);
// Room in the storages of what bodies are made of (their nodes, meshes,
// animators, effects, laid-out trees) for every monster the level can have
// alive beyond those alive now, as large as the largest of its models, and
// for the missiles' and effects' bodies of a fight: a body count reaching a
// new high in play then allocates nothing. Called at the end of the set-up
// (and again by whoever raises the level's slots).
void make_room_for_bodies(engine::World& world);

// The monsters' part of the game-state checksum: the level's sync hash (0
// without a MonsterLevel) plus, added with wrap-around so that the order of
// the entities does not matter, a digest of every monster (enemy, the
// position's length 3 and x, y, z, facing, hit points) and of every generator
// (placement, tier, hit points, live, wait, ramp).
std::uint64_t sync_hash(engine::World& world);
// The generators' digests of that sum alone, the checksum's generators part.
std::uint64_t generators_hash(engine::World& world);
// The online checksum's monsters part: the sum of a digest of every monster
// (its number, the position's length 3 and x, y, z, facing, hit points).
std::uint64_t monsters_hash(engine::World& world);

// The pose of every monster between its last two ticks, drawn at EnemyScale.
void interpolate(engine::World& world);
// The debug log of monster blows.
struct LogHits {
    engine::MessageReader<MonsterHit> hits;
    void operator()(engine::World& world);
};

struct MonstersPlugin {
    void build(engine::App& app);
};

}  // namespace wux::monsters
