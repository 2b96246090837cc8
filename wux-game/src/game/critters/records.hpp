#pragma once
// The boss critters' live records: the critter file's records with their
// meanings, the shared kind built from one file, the Critter component and
// the level-wide CritterLevel resource.
//
// The file reader names TYPE, MOVE, PTRN, NODE and SFXX fields by their byte
// offset; the decoded records below give them the meanings the boss code
// uses. The byte layout of each is written next to its decoder
// (records.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/models/anim.hpp"
#include "formats/tables/critter.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/flash/flash.hpp"
#include "game/loot/loot.hpp"
#include "game/player/hits.hpp"

namespace wux::character {
struct CharacterModel;
}

namespace wux::critters {

using Vec3f = std::array<float, 3>;

// ---------------------------------------------------------------- codes

// TYPE flag word.
inline constexpr std::uint32_t kTypeNodeSpheres = 0x2;   // one hit sphere per body node
inline constexpr std::uint32_t kTypeMeter = 0x4;         // a 2D boss meter, named by the kind's folder
inline constexpr std::uint32_t kTypeOwnSlot = 0x8;       // the 2D meter has its own background and slot
inline constexpr std::uint32_t kTypeWakeAtOnce = 0x80;   // the wake timer starts at once
inline constexpr std::uint32_t kTypeFreeTurn = 0x400;    // turning is not limited to an arc
inline constexpr std::uint32_t kTypeSolidMeter = 0x800;  // a 3D meter model follows the critter

// MOVE flag word.
inline constexpr std::int32_t kMoveNotFree = 0x4;      // never chosen by a free choice
inline constexpr std::int32_t kMoveNeedsNodes = 0x10;  // needs its body nodes
inline constexpr std::int32_t kMoveHomeFacing = 0x20;  // keeps the home yaw; square leash

// The move kind of a death.
inline constexpr std::int32_t kMoveDeath = 17;

// A type's class: 4 is a boss (leashed walking, wake timer, no knock-back).
inline constexpr std::int16_t kClassBoss = 4;

// The description's statue code.
inline constexpr std::uint16_t kStatueGolem = 3;     // "GOL_STATUE"
inline constexpr std::uint16_t kStatueNone = 4;      // placements are no statues; spheres carry the flag
inline constexpr std::uint16_t kStatueGargoyle = 7;  // "GAR_STATUE"

// Damage record kinds.
inline constexpr std::uint16_t kDamageSafeRocks = 6;  // the boss throws down the level's safe rocks
inline constexpr std::uint16_t kDamageNoMissile = 9;  // never carries a missile model

// Only the first this many safe rocks of a level (in item order) are thrown down.
inline constexpr std::size_t kMostRocks = 16;
// A safe rock's stage while it is out of play (hidden until thrown down), and
// the stage of one made whole again; a made rock has this many times its
// type's hit points.
inline constexpr std::int16_t kRockHidden = -1;
inline constexpr std::int16_t kRockWhole = 3;

// A home point at or above this height means "no fixed home".
inline constexpr float kNoHomeHeight = 999.0f;

// The first enemy number of a boss; golems, gargoyles and generals are the
// other critter enemies.
inline constexpr std::int32_t kFirstBoss = 34;
inline constexpr std::int32_t kEnemyGolem = 29;
inline constexpr std::int32_t kEnemyGargoyle = 32;
inline constexpr std::int32_t kEnemyGeneral = 33;

// A time long past: no move or pattern counts as recently used at creation.
inline constexpr float kLongAgo = -1.0e6f;

// The random state at every set-up.
inline constexpr std::uint32_t kRngSeed = 0x2545F491;

// At most this many body parts hang on one critter.
inline constexpr std::size_t kMaxParts = 8;

// ---------------------------------------------------------------- file records

// A move's or pattern's condition on its target.
struct Condition {
    float near = 0.0f;
    float far = 0.0f;      // 0 or less: no limit
    float bearing = 0.0f;  // radians subtracted from the yaw
    float cone = 0.0f;     // least cosine
    float anger_min = 0.0f;
    float anger_max = 0.0f;  // a ceiling only when above anger_min
    float at24 = 0.0f;
    float rise = 0.0f;  // 0 or less: none

    static Condition of(const formats::Condition& c);
    bool operator==(const Condition&) const = default;
};

struct CritterMove {
    std::int32_t kind = 0;  // 48 to 57 a movement, 127 to 239 an attack
    std::int32_t flags = 0;
    std::int32_t rank = 0;
    std::string name;       // logged
    std::string clip_name;  // the animation clip it plays
    std::string node_name;  // the body node it names; empty for none
    std::array<std::int32_t, 2> blow_from{};
    std::array<std::int16_t, 2> blows{};
    std::array<std::int16_t, 2> blow_to{};
    std::int16_t next = -1;  // follow-up move; negative: none
    std::uint16_t transition = 0;
    std::array<std::pair<std::int16_t, std::int16_t>, 2> cues{};  // (sound, frame)
    Condition condition;
    float recharge = 0.0f;
    float speed = 0.0f;       // units per second
    float turn_speed = 0.0f;  // radians per second
    float hold = 0.0f;        // seconds held after the clip ends

    bool is_movement() const { return kind >= 48 && kind <= 57; }
    bool is_attack() const { return kind >= 127 && kind <= 239; }
    // From one 144-byte MOVE record.
    static CritterMove decode(Bytes record);
};

struct CritterPattern {
    std::string name;
    std::uint16_t flags = 0;
    float recharge = 0.0f;
    std::array<std::int16_t, 8> steps{};  // move indexes; the first negative slot ends the pattern
    Condition condition;

    static CritterPattern decode(Bytes record);
};

struct CritterNode {
    std::string name;  // the skeleton bone it follows
    Vec3f offset{};    // from its bone
    float radius = 0.0f;
    std::uint64_t hit_data = 0;
    float damage_factor = 0.0f;
    float damage_share = 0.0f;  // allowance as a fraction of the full hit points

    static CritterNode decode(Bytes record);
};

struct CritterDamage {
    std::uint16_t kind = 0;
    std::uint16_t flags = 0;
    std::uint32_t kinds = 0;
    float radius = 0.0f, reach = 0.0f, reach_min = 0.0f, turn = 0.0f, cone = 0.0f, tilt = 0.0f;
    Vec3f offset{};
    float damage = 0.0f, speed = 0.0f, speed_angry = 0.0f, gravity = 0.0f, at60 = 0.0f;
    std::int16_t effect = -1, hit_effect = -1;
    std::array<std::int16_t, 2> sounds{-1, -1};  // SFXX indexes; negative: none
    float spread = 0.0f;

    static CritterDamage of(const formats::CritterDamage& d);
};

struct CritterSound {
    std::uint32_t flags = 0;
    std::int32_t next = -1;
    std::string name;
    std::string sound;
    Vec3f offset{};
    float life = 0.0f;
    std::uint32_t at64 = 0;
    float scale = 0.0f;

    static CritterSound of(const formats::CritterSound& s);
};

// One critter type with its own runs of moves, patterns and nodes (indexes
// in critter records are indexes into these).
struct CritterType {
    std::string name;
    std::string part_node;                   // for a part: the body node it hangs under
    std::optional<std::uint64_t> part_link;  // the next part type
    std::int16_t pain_sound = -1;            // SFXX index; negative: none
    std::uint64_t hit_shape = 0;             // passed to the centre sphere's target
    std::uint32_t flags = 0;
    Vec3f home{};        // used when its height is below kNoHomeHeight
    float hover = 0.0f;  // model root above the floor
    float hit_points = 0.0f;
    float armour = 0.0f;
    float size = 0.0f;  // the boss camera's framing size
    float body_radius = 0.0f;
    Condition tracking;
    Vec3f centre{};  // centre hit sphere relative to the root
    float experience = 0.0f;
    float probe_height = 0.0f;
    float leash = 0.0f;
    float foot_offset = 0.0f;
    float turn_arc = 0.0f;  // radians around the home yaw
    float wake_distance = 0.0f;
    Vec3f key_offset{};              // the boss key beside the spawn point
    std::uint32_t target_flags = 0;  // for damage::resist
    std::int16_t class_ = 0;
    std::int16_t wake = 0;  // negative: the wake timer starts at once
    std::int16_t meter_pictures = 0, meter_slot_width = 0, meter_margin_left = 0, meter_margin_right = 0;
    Vec3f meter_offset{};  // the 3D meter relative to the critter
    std::vector<CritterMove> moves;
    std::vector<CritterPattern> patterns;
    std::vector<CritterNode> nodes;

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    // Type `index` of the file, with its runs decoded.
    static CritterType decode(const formats::CritterFile& file, std::size_t index);
};

// ---------------------------------------------------------------- kinds

// A clip's timing as the move clock takes it.
struct ClipTiming {
    std::uint16_t frames = 1;
    std::uint16_t rate = 30;
    bool looping = false;
};

// One type's built model and what its moves and nodes find in it.
struct Body {
    std::shared_ptr<const character::CharacterModel> model;  // none for a part type (it uses its body's)
    std::shared_ptr<const formats::Atree> tree;
    std::vector<std::uint64_t> move_clips;                 // per move
    std::vector<std::optional<std::uint64_t>> move_nodes;  // per move: the node its blows come from
    std::vector<std::optional<std::uint64_t>> node_bones;  // per body node
    std::vector<ClipTiming> actions;                       // per clip of the tree
    std::vector<std::uint64_t> owned_bones;                // a part's bones (its node and below)
    std::vector<Vec3f> rest;                               // per owned bone
    // A part's own keyframes: per clip of the tree, per owned bone (none: it rests).
    std::vector<std::vector<std::optional<formats::Track>>> tracks;

    // A clip missing from the table has 1 frame at rate 30, not looping.
    ClipTiming timing(std::uint64_t clip) const { return clip < actions.size() ? actions[clip] : ClipTiming{}; }
};

// One critter file and everything built from it, shared by its critters.
struct CritterKind {
    formats::CritterFile file;
    std::vector<CritterType> types;      // decoded, one per TYPE record
    std::vector<CritterDamage> damages;  // DAMG records
    std::vector<CritterSound> sounds;    // SFXX records
    std::vector<std::optional<Body>> bodies;
    std::string folder;  // "MONSTERS/{}"
    std::optional<std::shared_ptr<const character::CharacterModel>> statue_model;
    std::optional<std::shared_ptr<const character::CharacterModel>> meter_model;
    std::map<std::uint64_t, std::shared_ptr<const character::CharacterModel>> missile_models;
    std::map<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>> effect_clips;

    std::uint16_t statue_code() const { return file.desc.kind; }
    // The decoded records of a parsed file; no bodies or models yet.
    static CritterKind of(formats::CritterFile file);
};

// Whether a move still has its body nodes (and its follow-up's).
bool has_nodes(const CritterKind& kind, std::uint64_t type, std::uint64_t move);
// The types of the body parts a critter of the kind is made with, in order:
// the chain of part links from its first type, at most kMaxParts links (a
// link outside the types ends it; a type without a body is passed over but
// counts). Spawning and the sync point's check of a critter not yet made
// must agree on it.
std::vector<std::uint64_t> part_chain(const CritterKind& kind);

// ---------------------------------------------------------------- critters

enum class CritterState : std::uint8_t { Asleep = 0, Dead = 1, Awake = 2 };

// The animation clock of the running move.
struct Clock {
    std::uint64_t clip = 0;
    float frame = 0.0f;
    std::uint16_t frames = 1;
    std::uint16_t fps = 30;
    bool looping = false;
    bool ended = true;
    bool operator==(const Clock&) const = default;
};

// One hero a critter keeps in sight.
struct Tracked {
    engine::Entity hero;
    std::array<float, 2> direction{0.0f, 1.0f};  // horizontal unit (x, z) from the critter's centre
    float distance = 0.0f;
    Vec3f position{};
    float score = 0.0f;
    float weight = 1.0f;
    Vec3f top{};
};

// The running move and the move queued after it (indexes into the type's moves).
struct Moves {
    std::optional<std::uint64_t> current;
    std::optional<std::uint64_t> queued;
    bool operator==(const Moves&) const = default;
};

// The chosen target hero and the target of the running move.
struct Aims {
    std::optional<engine::Entity> chosen;
    std::optional<engine::Entity> running;
    bool operator==(const Aims&) const = default;
};

struct Times {
    float hold_until = 0.0f;  // the running move holds until then
    float wake_at = 0.0f;     // a sleeping boss wakes then
    float hurt_at = 0.0f;     // the last damage
    float frozen = 0.0f;      // seconds left
    float stunned = 0.0f;     // seconds left
    bool operator==(const Times&) const = default;
};

// Bit sets of the running move.
struct Done {
    std::uint8_t blows = 0;  // blow windows already dealt
    std::uint8_t cues = 0;   // sound cues already played
    bool operator==(const Done&) const = default;
};

struct SphereOwner {
    std::optional<std::uint64_t> owner;  // none: the body; else part number
    std::uint64_t node = 0;              // within that owner's type
    bool operator==(const SphereOwner&) const = default;
};

struct CritterLevel;

// On the root entity of each critter's model. A body part is a nested value
// in its body's `parts`, not an entity.
struct Critter {
    std::shared_ptr<const CritterKind> kind;
    std::uint64_t type_index = 0;
    engine::Entity hit_sphere = engine::Entity::PLACEHOLDER;
    std::vector<engine::Entity> spheres;
    std::vector<SphereOwner> sphere_owners;  // on a body only
    std::optional<std::uint64_t> meter;
    std::array<std::uint32_t, 3> made_at{};  // the creation place's bit patterns: the cross-machine key
    CritterState state = CritterState::Asleep;
    float hit_points = 0.0f;
    float full_hit_points = 0.0f;
    Vec3f position{};
    float yaw = 0.0f;
    float home_yaw = 0.0f;
    Vec3f home{};  // the centre of its leashed walking
    std::pair<Vec3f, float> previous{};
    float floor = 0.0f;
    std::optional<std::uint64_t> ground_node;
    Moves moves;
    Aims aims;
    std::optional<engine::Entity> held;
    std::vector<Tracked> tracked;
    bool switched = false;
    std::vector<float> ends;                                         // per move
    std::vector<float> pattern_starts;                               // per pattern
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pattern;  // (pattern, step)
    std::optional<std::uint64_t> chosen_pattern;
    Times times;
    Done done;
    float anger = 0.5f;
    float damage_taken = 0.0f;
    std::uint32_t kinds = 0;
    Vec3f push{};
    Vec3f knock{};
    Clock clip;
    std::optional<Vec3f> node_at;
    std::optional<Vec3f> node_was;
    std::vector<float> sphere_damage;  // per body node
    std::vector<bool> spent;           // per node sphere
    std::uint32_t blows_dealt = 0;
    float hp_before = 0.0f;
    float now = 0.0f;
    bool missile_hit = false;
    bool mirrored = true;
    std::optional<std::uint64_t> statue;
    flash::Flash flash;
    std::vector<Critter> parts;

    // The critter's type, its body and its type's moves. Set-up makes no
    // critter without a kind or whose type has no body.
    const CritterType& class_() const { return kind->types[type_index]; }
    const Body& body() const { return *kind->bodies[type_index]; }
    std::span<const CritterMove> type_moves() const { return class_().moves; }
    // The kind of move i; none outside the list.
    std::optional<std::int32_t> move_kind(std::uint64_t i) const;
    // Hit points of the critter and all its parts together.
    float total_hit_points() const;
};

// A hit sphere entity (with Transform, Targetable and LevelEntity).
struct CritterSphere {
    std::optional<std::uint64_t> node;   // none: the critter's own centre sphere
    std::optional<std::uint64_t> owner;  // none: the body; else part number
    engine::Entity model = engine::Entity::PLACEHOLDER;
    std::uint64_t shape = 0;  // the type's hit-shape word, or the node's hit data
};

// On the root of a statue's model.
struct StatueModel {};

struct Statue {
    std::optional<std::uint64_t> held;  // the treasure item it holds
    std::uint64_t placement = 0;        // the statue's key
    engine::Entity model = engine::Entity::PLACEHOLDER;
    std::int32_t enemy = 0;
    Vec3f position{};
    float yaw = 0.0f;
    float radius = 0.0f;
    bool woken = false;
    bool done = false;
};

struct EndModels {
    std::array<std::optional<std::string>, 5> messages{};
    std::map<std::string, std::vector<std::string>> texts;
    std::optional<std::shared_ptr<const character::CharacterModel>> key;
    float key_seconds = 0.0f;
    std::optional<std::shared_ptr<const character::CharacterModel>> second_key;
    std::optional<std::shared_ptr<const character::CharacterModel>> wizard;
};

// ---------------------------------------------------------------- meters

// One 2D boss meter.
struct Meter {
    std::string label;  // the type's name and "_"; empty for an unnamed type
    std::uint64_t pictures = 0;
    float margin_left = 0.0f, margin_right = 0.0f;
    float slot_x = 0.0f;
    float full_hp = 0.0f;
    float shown_hp = 0.0f;
    bool own_background = false;
};

struct Meters {
    static constexpr std::size_t kMax = 3;
    std::vector<Meter> list;
    std::string folder;  // whose UI pictures hold the meter pictures
    float next_slot_x = 0.0f;
    float slot_x = 0.0f;
    bool hidden = false;

    // A meter for a critter of that type; none when the type shows none or
    // the list is full.
    std::optional<std::uint64_t> add(const CritterType& type, float full_hit_points);
};

// On a 3D meter model: the critter it shows.
struct SolidMeter {
    engine::Entity critter;
};

// ---------------------------------------------------------------- pending work

// The victory sequence once the boss is beaten.
struct Victory {
    struct Key {
        engine::Entity entity;
        float until = 0.0f;
        bool second = false;
    };
    std::uint8_t step = 0;
    float timer = 0.0f;
    Vec3f key_at{};
    std::optional<Key> key;
    std::optional<engine::Entity> wizard;
    Vec3f wizard_at{};
    std::int32_t fade = 0;
    float countdown = 0.0f;
    bool over = false;
};

// A rock blow for the rock system.
struct RockBlow {
    std::vector<audio::PlaySoundAt> sounds;
    std::optional<Vec3f> target;
    engine::Entity critter;
    std::optional<std::shared_ptr<const character::CharacterModel>> effect;
    float damage = 0.0f;
    float radius = 0.0f;
    std::uint32_t kinds = 0;
    float life = 0.0f;
    std::uint16_t frames = 0;
    bool all_rocks = false;
};

// An item a critter drops: the held item of a placement, or (no item) a new
// item of the level's leave item numbered from `count`.
struct CritterDrop {
    std::optional<std::uint64_t> item;
    std::uint32_t count = 0;
    Vec3f at{};
    std::uint16_t kind = 0;
    bool operator==(const CritterDrop&) const = default;
};

// A critter that fell, for the drop system.
struct Fallen {
    std::optional<std::uint64_t> statue_link;
    std::optional<std::uint64_t> statue;
    Vec3f position{};
    std::int16_t class_ = 0;
};

// A loot spray request, written out by the drop system.
using BossLoot = loot::BossLoot;

// The level light during the boss intro.
struct Darkening {
    float light = 0.0f;
    float target = 0.0f;
    float until = 0.0f;
};

// ---------------------------------------------------------------- the level

// The level-wide critter state; every built level has one (empty without critters).
struct CritterLevel {
    // While `state` is kFocusState and `focus` has a world transform, every
    // hero stands still and faces it (read by the hero tick; nothing sets
    // them yet).
    static constexpr std::uint32_t kFocusState = 2;
    std::uint32_t state = 0;
    std::optional<engine::Entity> focus;

    float light = 0.0f;  // 0 full light, -1 or less darkness
    // The boss intro's step and timer: 0 none, 1 it will run, 2 to 5 it runs,
    // 6 it is over, 99 the boss is dead.
    std::pair<std::int32_t, float> intro{0, 0.0f};

    std::vector<Statue> statues;
    EndModels end_models;
    std::vector<std::string> events;
    std::vector<CritterDrop> drops;
    std::string gargoyle_name;  // "GARG{}"
    std::vector<std::uint64_t> woken;
    // Placements of level items the tick takes out of the level (a statue
    // whose critter has come out of it); emptied by touch_statues.
    std::vector<std::uint64_t> free_items;
    std::vector<BossLoot> boss_loot;
    std::vector<RockBlow> rock_blows;
    std::vector<std::pair<std::uint64_t, float>> rocks;
    std::vector<effects::CritterBlast> blasts;
    std::vector<effects::BankEffect> bank_effects;
    std::vector<player::GrabHero> grabs;
    std::vector<player::ThrowHero> throws;
    std::vector<engine::Entity> releases;
    Meters meters;
    std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>> sphere_look;
    std::optional<Victory> victory;
    std::map<std::int32_t, std::shared_ptr<const CritterKind>> kinds;
    std::map<engine::Entity, double> hero_times;
    std::map<engine::Entity, std::uint64_t> held_items;
    std::map<engine::Entity, std::uint64_t> statue_links;  // a critter that came out of a statue
    std::vector<Fallen> fallen;
    double clock = 0.0;
    std::uint64_t players = 1;
    std::optional<engine::Entity> boss;
    char letter = '?';
    float now = 0.0f;
    float hp_scale = 1.0f;
    float speed_scale = 1.0f;
    float damage_scale = 1.0f;
    float enemy_scale = 1.0f;
    std::int32_t boss_enemy = -1;
    std::int32_t level_number = -1;  // the boss levels' number: the boss enemy
    std::int32_t realm = 1;
    Darkening darkening;
    Vec3f boss_at{};
    Vec3f anchor{};
    std::uint32_t rng = kRngSeed;
    std::int32_t rock = -1;
    bool time_stopped = false;
    bool boss_dead = false;
    bool legendary_used = false;
    bool shake = false;

    float light_offset() const { return light; }
    // The intro is still to come or running.
    bool intro_running() const { return intro.first >= 1 && intro.first <= 5; }
    // One xorshift32 step (13, 17, 5); the top 24 bits as a value in [0, 1).
    float random();
};

// The realm number of a level letter: A to K 1 to 11, L 13, S 12, T 0, any
// other 1.
std::int32_t realm_of(char letter);

}  // namespace wux::critters
