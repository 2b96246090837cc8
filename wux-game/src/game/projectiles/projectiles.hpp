#pragma once
// Missiles: heroes' shots and thrown weapons, familiars' spit, thrown
// potions, monsters' arrows, bombs and fireballs and the critters' missile
// blows. Every missile is a level entity with a `Projectile`; the launchers
// turn the heroes' and monsters' shot messages into missiles, `fly` moves
// them one fixed tick at a time against heroes, monsters, critters,
// generators, breakables, potions, rocks, statues and the level, and ends
// them in hits, hurts, bursts and blasts.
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

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"

namespace wux::install {
class GameInstall;
}
namespace wux::items {
struct LevelItems;
struct Shape;
}  // namespace wux::items
namespace wux::formats {
class LevelCollision;
}

namespace wux::projectiles {

using Vec3 = std::array<float, 3>;
using SharedModel = std::shared_ptr<const character::CharacterModel>;

// ---------------------------------------------------------------- messages

// A hero releases a shot.
struct HeroShot {
    engine::Entity hero;
    Vec3 from{};              // the hero's feet
    float facing = 0.0f;      // or the view's yaw in first person
    Vec3 aim{};               // unit direction
    std::uint32_t flags = 0;  // the projectile bits of the attack (0x800, 0x1000, 0x2000, 0x4000 read here)
    float hold_time = 0.0f;   // seconds since the attack started
    bool locked = false;      // aimed at a target
    bool first_person = false;
    bool operator==(const HeroShot&) const = default;
};

// The monster tick asks for a monster's missile; the launcher reads it in
// the same tick.
struct MonsterShot {
    engine::Entity monster;  // the thrower, the missile's shooter
    std::int32_t enemy = 0;  // enemy number 0..33
    Vec3 from{};             // the monster's centre
    Vec3 to{};               // the target hero raised by 2.5, or 20 units ahead
    float facing = 0.0f;     // radians; direction (sin, 0, cos)
    float roll = 0.0f;       // [0, 1), drawn once by the monster tick
    std::uint16_t ai = 0;
    bool operator==(const MonsterShot&) const = default;
};

// ---------------------------------------------------------------- records

// Hit bits that steer a missile's flight.
// The shots of a busy tick (a crowd of monsters throwing at once): the
// room their queues and the lists that take them have, so that one
// allocates nothing.
inline constexpr std::size_t kShotsRoom = 64;
inline constexpr std::uint32_t kPierce = 0x100000;   // "Super Shot": strikes and flies on
inline constexpr std::uint32_t kBounce = 0x200000;   // "Weapon Reflect": bounces off the level
inline constexpr std::uint32_t kSpread3 = 0x80000;   // "3Way Shot"
inline constexpr std::uint32_t kSpread5 = 0x400000;  // "5Way Shot"
// The level's surfaces a missile meets (every triangle of these).
inline constexpr std::uint32_t kMissileSurfaces = 0x23E;
// A hero's active power bits that raise the reflect shield.
inline constexpr std::uint16_t kReflectShield = 0x102;

// Who launched a missile: a hero (shots, familiars, potions) or an enemy
// (monsters, critters); the entity strikes every Hit the missile writes.
struct Shooter {
    enum class Side : std::uint8_t { Hero, Enemy };
    Side side = Side::Hero;
    engine::Entity entity;
    bool operator==(const Shooter&) const = default;

    static Shooter hero(engine::Entity e) { return {Side::Hero, e}; }
    static Shooter enemy(engine::Entity e) { return {Side::Enemy, e}; }
    bool is_enemy() const { return side == Side::Enemy; }
};

// What a critter's missile leaves where it stops.
struct CritterStop {
    std::optional<std::string> sound;
    SharedModel model;   // null: none
    float life = 0.0f;   // of the stop model, seconds; also the blast's duration
    float reach = 0.0f;  // of the critter blast; 0 for none
};

// The values every missile maker hands over.
struct MissileValues {
    std::uint32_t flags = 0;
    float damage = 0.0f;
    float speed = 0.0f;
    float radius = 0.5f;
    float burst = 0.0f;
    Vec3 spin{};
    float gravity = 0.0f;
    bool operator==(const MissileValues&) const = default;
};

// A potion's blast values: kind bits, damage, reach.
struct PotionBlast {
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
};

struct Projectile {
    Shooter shooter;
    std::vector<engine::Entity> struck;  // pierced targets, never struck again
    std::optional<CritterStop> stop;
    std::optional<PotionBlast> blast;
    std::optional<engine::Entity> reflected_by;
    std::optional<std::pair<engine::Entity, Vec3>> held;  // holder and local offset
    Vec3 position{};
    Vec3 previous{};
    Vec3 velocity{};
    float gravity = 0.0f;
    float radius = 0.5f;
    float damage = 0.0f;
    std::uint32_t flags = 0;
    float burst = 0.0f;
    Vec3 spin{};
    float yaw = 0.0f;
    float age = 0.0f;
    float life = 3.0f;
    float scale = 1.0f;
    bool enemy_made = false;
    bool hits_heroes = true;
    bool hits_world = true;
    // The model's rotation as last worked out and what it was worked out
    // from: a frame places the missile twice, and one flying straight keeps
    // its rotation, so most placings find it here.
    struct Drawn {
        std::array<float, 8> from{};
        std::array<float, 4> rotation{};
        bool known = false;
    };
    mutable Drawn drawn;

    // Whether the missile sets something off at its end: a burst, a blast or
    // a critter blast.
    bool goes_off() const { return burst > 0.0f || blast || (stop && stop->reach > 0.0f); }
};

// A target as missiles and bomb bursts see it: an upright cylinder.
struct Body {
    std::optional<combat::CritterAim> aim;
    engine::Entity entity;
    Vec3 centre{};
    float radius = 0.0f;
    float half_height = 0.0f;
    combat::TargetKind kind = combat::TargetKind::Monster;
};

// The three monster missile kinds, in this order.
enum class MissileKind : std::uint8_t { Arrow, Bomb, Fireball };
// The kind an AI code throws: 16 and 23 arrows, 17 and 26 bombs, else fireballs.
MissileKind missile_kind_of_ai(std::uint16_t ai);
// The model name: "ARROW", "BOMB", "FBALL".
std::string_view missile_kind_name(MissileKind kind);
// The variant's name: "Arrow", "Bomb", "Fireball".
std::string_view debug_name(MissileKind kind);

// A critter's missile blow as the critters hand it over.
struct CritterMissile {
    CritterStop stop;
    std::optional<float> life;
    engine::Entity critter;
    SharedModel body;
    std::optional<std::pair<engine::Entity, Vec3>> held;
    Vec3 start{};
    Vec3 velocity{};
    float gravity = 0.0f;
    float radius = 0.0f;
    float damage = 0.0f;
    std::uint32_t flags = 0;
    float scale = 1.0f;
    bool hits_heroes = true;
    bool hits_world = true;
};

// ---------------------------------------------------------------- hero missiles

// A missile class's throw figures (class index modulo 8).
struct ThrowFigures {
    std::uint32_t kind_bits = 0;
    float scale = 1.0f;
    float burst = 0.0f;
    Vec3 spin{};
    float gravity = 0.0f;
    bool operator==(const ThrowFigures&) const = default;
};
extern const std::array<ThrowFigures, 8> THROW_FIGURES;
// The base class code of each missile class.
extern const std::array<std::string_view, 8> kBaseClasses;

// One hero's throw for the level.
struct HeroMissile {
    std::uint64_t class_ = 0;  // class index 0..16
    SharedModel weapon;
    SharedModel phoenix_fball;
    SharedModel superarrow;
    SharedModel bossg_elec;
    SharedModel bossg_acid;
    ThrowFigures figures;
    Vec3 weapon_offset{0.0f, 1.0f, 0.0f};
    Vec3 bomb_offset{0.0f, 1.0f, 0.0f};
    float damage = 0.0f;
    float speed = 0.0f;
};

// Per party slot, the level's throw; none for an empty slot or an unknown class.
struct HeroMissiles {
    std::array<std::optional<HeroMissile>, 4> slots;
};

// The monsters' missile models by (enemy, kind); a null entry was looked
// for and not found this level.
struct MissileModels {
    std::map<std::pair<std::int32_t, MissileKind>, SharedModel> models;
};

// Hero entity -> fixed-clock time (seconds) before which missiles and
// bursts spare the hero.
struct PlayerGuard {
    std::map<engine::Entity, double> until;

    bool guarded(engine::Entity hero, double now) const;
    // Keeps the later of each entity's times (NaN yields the other one).
    void merge(const std::map<engine::Entity, double>& other);
};

// The test thrower (WUX_THROWER): one throwing monster in front of the single hero.
struct ThrowerSpec {
    std::optional<engine::Entity> made_for;
    float distance = 0.0f;
    std::int32_t tier = 4;
    std::uint16_t ai = 23;

    // "distance[,ai[,tier]]"; none when the distance is not a finite number.
    static std::optional<ThrowerSpec> parse(std::string_view text);
    static std::optional<ThrowerSpec> from_env();
};

// ---------------------------------------------------------------- helpers

// The direction a hero's shot takes from its facing and the shot's aim; none
// when it cannot be normalised or points more than 60 degrees up.
std::optional<Vec3> hero_aim(float yaw, Vec3 direction, bool aimed, float lift);
// A first-person shot's direction along the view (`aim`), lifted by `lift`.
Vec3 gaze_aim(Vec3 aim, float lift);
// The launch velocity that carries a missile of `gravity` at `speed` through
// `target` (relative to the start).
Vec3 lob(Vec3 target, float gravity, float speed);
// The range of a lobbed hero throw for its reach input: 15 to 35 units.
float reach(float v);
// Whether the level blocks the way from `from` to `to` for a missile of `radius`.
bool wall(const formats::LevelCollision* collision, Vec3 from, Vec3 to, float radius);
// The missile class of a class index.
std::uint64_t missile_class(std::uint64_t class_index);
// A throw power's (damage, speed).
std::pair<float, float> hero_missile_power(float power);
// The (cos, sin) of each missile of a spread for the weapon bits.
std::span<const std::pair<float, float>> spread_count(std::uint32_t weapon_bits);
// The monster missile of (enemy, kind), or none.
std::optional<MissileValues> monster_missile(std::int32_t enemy, MissileKind kind);
// The release offset (forward, up) of a monster's missile.
std::pair<float, float> monster_release(std::int32_t enemy, MissileKind kind);

// Where a monster's missile starts, with its velocity; none when the monster
// does not face the throw.
struct MonsterLaunch {
    Vec3 release{};
    Vec3 start{};
    Vec3 velocity{};
};
std::optional<MonsterLaunch> monster_launch(const MonsterShot& shot, MissileKind kind, const MissileValues& values,
                                            float speed, float spread);

// The entry fraction of the step S..E into an upright cylinder, or none.
std::optional<float> cylinder_hit(Vec3 s, Vec3 e, Vec3 centre, float radius, float half_height);
// A blast's share at surface distance d: min(1.33 - d / reach, 1.0).
float blast_share(float d, float reach);

// One target as the missile tests see it.
struct Target {
    engine::Entity entity;
    Vec3 position{};
    combat::Targetable target;
    std::optional<Vec3> monster_centre;  // a monster's centre, with its radius and body size
    float monster_radius = 0.0f;
    float monster_size = 0.0f;
};
// Every Targetable with its world translation (and a monster's body), in query order.
std::vector<Target> targets_of(engine::World& world);
// The same into `out`, which keeps its room.
void targets_into(engine::World& world, std::vector<Target>& out);
// The bodies of every target that is neither a generator nor a breakable.
std::vector<Body> bodies(std::span<const Target> targets);
// The nearest (t, entity, kind) of the generators and breakables not in
// `skip` along the step, widened by `radius`.
std::optional<std::tuple<float, engine::Entity, combat::TargetKind>> item_hit(
    std::span<const Target> targets, Vec3 s, Vec3 e, float radius, std::span<const engine::Entity> skip = {});
// A step against one item's touch shape, widened by `radius`.
std::optional<float> potion_hit(const items::Shape& shape, Vec3 s, Vec3 e, float radius);
// The nearest floor potion along the step: (t, placement).
std::optional<std::pair<float, std::uint64_t>> nearest_potion(const items::LevelItems& items, Vec3 s, Vec3 e,
                                                              float radius);

// The rotation (w, x, y, z) of a missile's model.
std::array<float, 4> orientation(const Projectile& p);

// ---------------------------------------------------------------- making missiles

// Spawns one missile (with its model, or a bare transform) and returns it.
engine::Entity spawn_projectile(engine::Commands& commands, const SharedModel& model, Shooter shooter, Vec3 start,
                                Vec3 velocity, const MissileValues& values, std::uint32_t extra_flags, float radius,
                                float damage, float scale);
// A hero's thrown potion: it tumbles, lives 0.667 s and sets off its blast.
void spawn_potion(engine::Commands& commands, const SharedModel& model, engine::Entity thrower, Vec3 start,
                  Vec3 velocity, PotionBlast blast);
engine::Entity spawn_critter_missile(engine::Commands& commands, const CritterMissile& blow);
// The animation tree `name` (ASCII case ignored) of folder `folder` with the
// folder's models and textures; none when any of it is missing.
std::optional<character::CharacterData> load_atree(const install::GameInstall& install, std::string_view folder,
                                                   std::string_view name);

// ---------------------------------------------------------------- systems

// Update, once per level: each hero's throw, and the models of the monsters' missiles.
void setup_level(engine::World& world);
// Fixed update: the heroes' new shots become missiles.
struct LaunchHero {
    engine::MessageReader<HeroShot> shots;
    std::vector<HeroShot> pending;  // kept from tick to tick
    std::vector<Target> targets;    // kept likewise
    void operator()(engine::World& world);
};
// Fixed update: the monsters' new throws become missiles.
struct LaunchMonster {
    engine::MessageReader<MonsterShot> shots;
    std::vector<MonsterShot> pending;  // kept from tick to tick
    void operator()(engine::World& world);
};
// Fixed update: every missile flies one tick and meets what is in its way.
struct Fly {
    double last_ricochet = 0.0;
    void operator()(engine::World& world);
};
// Fixed update while WUX_THROWER is set: the test thrower before the single hero.
void spawn_thrower(engine::World& world);
// Every missile's transform between its last two ticks.
void interpolate(engine::World& world);
// Removes every missile (at a sync point).
void clear(engine::World& world);
// The missiles' part of the game-state checksum: every missile's position in query order.
std::uint64_t sync_hash(engine::World& world);

// What the missiles did, for the determinism gate's counters.
struct MissileCounts {
    std::uint64_t spawned = 0;
    std::uint64_t hits = 0;         // Hits and hurts landed by missiles and bursts
    std::uint64_t edge_shares = 0;  // of them, bursts' blows at less than the full share
};

// The pause a throw action's start adds: the product of the level's throw
// timing and the monster's rate joins the accumulator; every whole unit
// above 1 built up there becomes a second of pause on top of the clip's
// length (`frames` at 30 a second). Pause none: unchanged (an accumulator of
// 0 or below); 0: no pause.
struct ThrowPause {
    std::optional<float> pause;
    float accumulator = 0.0f;
};
ThrowPause throw_pause(std::uint16_t frames, float product, float accumulator);
// The thrower AI codes.
bool throws(std::int16_t ai);

struct ProjectilesPlugin {
    void build(engine::App& app);
};

}  // namespace wux::projectiles
