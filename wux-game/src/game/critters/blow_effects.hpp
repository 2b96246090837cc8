#pragma once
// What a critter's blows leave behind them and what hits do to critters:
// effect anchors, effect lives and stop records, touch slots, missiles and
// set-down effects with their blasts, sound chains and effect models, and
// the damage a critter and its body parts take.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/world.hpp"
#include "game/audio/audio.hpp"
#include "game/critters/records.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::critters {

// ---------------------------------------------------------------- codes

// SFXX flag word.
inline constexpr std::uint32_t kSfxFollow = 0x1;       // follows the critter
inline constexpr std::uint32_t kSfxShake = 0x2;        // asks for a camera shake
inline constexpr std::uint32_t kSfxOnNode = 0x40;      // on the blow node
inline constexpr std::uint32_t kSfxAtHome = 0x80;      // at the critter's home point
inline constexpr std::uint32_t kSfxFollowToo = 0x800;  // follows the critter
inline constexpr std::uint32_t kSfxAnchorBits = kSfxFollow | kSfxOnNode | kSfxAtHome | kSfxFollowToo;

// DAMG flag word.
inline constexpr std::uint16_t kBlowAimed = 0x1;      // aims at the target
inline constexpr std::uint16_t kBlowLevel = 0x4;      // keeps the launch level
inline constexpr std::uint16_t kBlowStraight = 0x8;   // a straight shot
inline constexpr std::uint16_t kBlowGrounded = 0x40;  // the missile does not stop at walls
inline constexpr std::uint16_t kBlowSparesHeroes = 0x1000;

// DAMG kinds handled here.
inline constexpr std::uint16_t kDamageSweep = 0;
inline constexpr std::uint16_t kDamageMissile = 1;
inline constexpr std::uint16_t kDamageBurst = 2;  // a set-down at full reach at once
inline constexpr std::uint16_t kDamageGrowing = 3;
inline constexpr std::uint16_t kDamageAtPoint = 8;

// The move kind of a guarding move.
inline constexpr std::int32_t kMoveGuard = 35;

// Damage-kind bits: those that spare a node's allowance and start the hit
// flash, the bits a guard ignores, and the bit that keeps the flash off.
inline constexpr std::uint32_t kKindsFlashing = 0x100320;
inline constexpr std::uint32_t kKindsGuarded = 0x130;
inline constexpr std::uint32_t kKindsNoFlash = 0x1000000;

// The longest sound chain followed.
inline constexpr std::size_t kChainLength = 9;
// The volume of a critter's sounds.
inline constexpr std::uint8_t kCritterVolume = 224;

// ---------------------------------------------------------------- anchors

// Where a blow's effect comes from: a bone's world transform and the bone's
// entity (none: the critter's own root).
struct BlowNode {
    glm::mat4 world{1.0f};
    std::optional<engine::Entity> bone;
};

// Where an effect sits: an offset following an entity (the critter or a
// bone), or a fixed world point.
struct Anchor {
    std::optional<engine::Entity> follow;  // none: `at` is a world point
    Vec3f at{};                            // the offset from the followed entity, or the point

    static Anchor fixed(Vec3f at) { return {std::nullopt, at}; }
    static Anchor following(engine::Entity e, Vec3f offset) { return {e, offset}; }
    // The world point: a point as it is; the critter's position plus the
    // offset turned by its yaw; a bone's offset through the node's transform.
    Vec3f point(const Critter& critter, engine::Entity entity, const BlowNode& node) const;
    bool operator==(const Anchor&) const = default;
};

// An offset turned by a yaw about the vertical axis.
Vec3f turned(const Vec3f& offset, float yaw);
// A point through a transform.
Vec3f through(const glm::mat4& m, const Vec3f& p);
// SFXX record `e` of a kind; null outside the list.
const CritterSound* sound_of(const CritterKind& kind, std::int64_t e);
// A point as the logs show it.
std::string shown(const Vec3f& v);

Anchor anchor(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const CritterSound& sound,
              const BlowNode& node, const std::optional<Vec3f>& target);
// Seconds effect `e` of a kind lives.
float record_life(const CritterKind& kind, std::int64_t e);
// What a missile or touch of effect `e` leaves when it stops.
projectiles::CritterStop hit_record(const CritterKind& kind, std::int64_t e, char letter, float burst);
// A sound name with every "%c" replaced by the letter.
std::string with_letter(std::string_view name, char letter);

// A melee sweep's effect as a still projectile that hurts the first hero
// within its radius during its life.
void touch_slot(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const BlowNode& node,
                CritterLevel& level, engine::Commands& commands, float damage);

// ---------------------------------------------------------------- missiles and set-downs

// The unit direction that lobs a missile of speed v under gravity g from
// `from` onto `to` at the low angle; straight at it when out of reach.
Vec3f lob_toward(const Vec3f& from, const Vec3f& to, float v, float g);
// A direction turned by `turn` about the vertical axis, then tilted by `tilt`
// (a positive tilt lowers it).
Vec3f turn_dir(const Vec3f& d, float turn, float tilt);

// Damage kind 1.
void launch(const Critter& critter, engine::Entity entity, const CritterDamage& blow, float damage, CritterLevel& level,
            engine::Commands& commands);
// Damage kinds 2, 3 and 8; `target` is the aimed-at hero's position when
// that hero is in play.
void set_down(const Critter& critter, engine::Entity entity, const CritterDamage& blow, float damage,
              const BlowNode& node, const std::optional<Vec3f>& target, CritterLevel& level,
              engine::Commands& commands);

// ---------------------------------------------------------------- sounds and effects

// The sound names of a chain of SFXX records from `i`, at most nine records.
void sound_chain(std::span<const CritterSound> records, std::int64_t i, char letter, std::vector<std::string>& names);
// Queues a chain's sounds at the critter; true when the chain asks for a
// camera shake.
bool effect_sounds(const Critter& critter, std::int64_t i, char letter, std::vector<audio::PlaySoundAt>& sounds);
// A blow's still effect.
void show_effect(const Critter& critter, engine::Entity entity, const CritterDamage& blow, const BlowNode& node,
                 CritterLevel& level, engine::Commands& commands);
// Spawns effect `i`'s model at the anchor, or queues it from the effect bank.
void spawn_effect(const CritterKind& kind, std::int64_t i, const Anchor& anchor, const BlowNode& node,
                  CritterLevel& level, engine::Commands& commands, float life);

// ---------------------------------------------------------------- damage to critters

// Class-4 critters take less with more heroes: by min(players, 4).
inline constexpr std::array<float, 5> kPlayerShares{1.0f, 1.0f, 0.5f, 0.3f, 0.2f};

// One hit as the damage system hands it over.
struct CritterHit {
    std::uint32_t kinds = 0;
    Vec3f push{};
    std::optional<std::uint64_t> sphere;  // the struck sphere, an index into sphere_owners
    std::optional<std::uint64_t> part;    // used when no sphere decides
    bool missile = false;
    float damage = 0.0f;  // already through the hit's formula
};

// The credit and damage of one hit on one critter record.
struct Taken {
    std::uint32_t credit = 0;
    float damage = 0.0f;
};

// A hit on a body: routed to the struck part or the body, shared between
// them. Returns the experience credit; pain sounds are appended to `sounds`.
std::uint32_t take_hit(Critter& body, const CritterHit& hit, const CritterLevel* level,
                       std::vector<std::string>& sounds);
// A hit on one critter record, through node `node` when given.
Taken hit_self(Critter& critter, const CritterHit& hit, std::optional<std::uint64_t> node, const CritterLevel* level,
               std::vector<std::string>& sounds);
// The critter dies, and its living parts with it; returns its credit.
std::uint32_t die(Critter& critter);

}  // namespace wux::critters
