#pragma once
// The behaviour of boss critters inside the fixed tick: the move machine,
// reactions and tracking, the parts of a many-part body, the hit spheres on
// the animated body, the attack choice and the blows on heroes. Everything
// here is deterministic: Det for trigonometry, the critter clock for time,
// and no random draw but the ones the blows name.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/world.hpp"
#include "game/audio/audio.hpp"
#include "game/critters/calls.hpp"
#include "game/critters/critters.hpp"

namespace wux::character {
struct Animator;
}
namespace wux::formats {
class LevelCollision;
}

namespace wux::critters {

using Vec3 = Vec3f;

// ---------------------------------------------------------------- codes

// Move kinds the machine looks up by kind.
inline constexpr std::int32_t kMoveDormant = 0;
inline constexpr std::int32_t kMovePartsAttack = 1;  // the body's move while its parts attack
inline constexpr std::int32_t kMoveWake = 16;
inline constexpr std::int32_t kMoveIdle = 32;
inline constexpr std::int32_t kMoveCalm = 33;
inline constexpr std::int32_t kMoveRoar = 34;
inline constexpr std::int32_t kMoveBlock = 35;
inline constexpr std::int32_t kMoveFlinch = 64;    // knocked back
inline constexpr std::int32_t kMoveStagger = 65;   // knocked down
inline constexpr std::int32_t kMoveTopple = 66;    // knocked over
inline constexpr std::int32_t kMoveUnchosen = 56;  // a movement never chosen freely
inline constexpr std::int32_t kMoveFirstAttack = 127;

// Move flags.
inline constexpr std::int32_t kMoveWholeOnly = 0x2;  // only while no part is dead
// Pattern flags.
inline constexpr std::uint16_t kPatternWholeOnly = 0x2;
inline constexpr std::uint16_t kPatternNotFree = 0x1000;
// A queued move of this rank or more cuts into any move that lets itself be left.
inline constexpr std::int32_t kRankInterrupts = 0xF00;

// A class that is knocked back 5 less.
inline constexpr std::int32_t kClassLightKnock = 3;

// Damage-kind bits a critter reacts to.
inline constexpr std::uint32_t kHitKnockBack = 0x10;
inline constexpr std::uint32_t kHitKnockDown = 0x20;
inline constexpr std::uint32_t kHitKnockOver = 0x100;
inline constexpr std::uint32_t kHitHeavyKnocks = 0x10140;
// Bit 24 of a blow's kinds: the hit has already played its sound.
inline constexpr std::uint32_t kBlowSounded = 0x1000000;
// Hero blows with bit 30 do nothing on a guarding hero.
inline constexpr std::uint32_t kBlowGuardable = 0x40000000;

// Scores of a broken condition.
inline constexpr float kScoreBroken = 1.0e21f;
inline constexpr float kScoreTooNear = 1.01e21f;
inline constexpr float kScoreTooFar = 1.02e21f;
inline constexpr float kScoreTooHigh = 1.03e21f;
inline constexpr float kScoreOutOfCone = 1.1e21f;
inline constexpr float kScoreNoAnger = 1.2e21f;

inline constexpr float TICK = 0.033333335f;  // one tick of the critter clock

// ---------------------------------------------------------------- the tick's views

// A hero in play as the critters see it this tick.
struct Hero {
    engine::Entity entity;
    Vec3 position{};
    float radius = 0.0f;
    float height = 0.0f;     // half the cylinder's height; its middle is this far above the feet
    bool attacking = false;  // the hero's action is a blow
    bool hidden = false;     // ordinary critters don't see it
};

// The heroes' action codes that count as attacking.
bool attacking_action(std::uint32_t action);

// A blow a critter landed on a hero, applied after every critter has stepped.
struct HeroBlow {
    engine::Entity hero;
    float amount = 0.0f;
    std::uint32_t kinds = 0;
    Vec3 push{};  // x and z push, y lifts
};

// ---------------------------------------------------------------- small rules

// The move of a type by index; null out of range.
const CritterMove* move_at(const Critter& c, std::optional<std::uint64_t> index);
std::optional<std::int32_t> move_kind(const Critter& c, std::optional<std::uint64_t> index);
// Anger from the hit points left: 0.5 when fresh, about 5 near death.
float anger_of(const Critter& c);
// The anger lies outside a condition's window.
bool out_of_anger(float anger, const Condition& condition);
// The critter's centre: its position and the type's centre offset turned by the yaw.
Vec3 centre_of(const Critter& c);
// The roar's damage threshold for a party of `players`.
float roar_at(std::uint64_t players);
// Wraps an angle into (-pi, pi].
float wrap_angle(float a);

// ---------------------------------------------------------------- moves

// The ready move of a kind (see the fallback rule); none when there is none.
std::optional<std::uint64_t> find(const Critter& c, std::int32_t kind, bool fallback, float now);
// Forgets old damage after 3 s, or while a reaction plays.
void forget_damage(Critter& c);
// Turns this tick's push into knock-back speed (not for bosses).
void knockback(Critter& c);
// The move the critter must play next, before any choice.
std::optional<std::uint64_t> forced(const Critter& c, std::int32_t intro_step, std::int32_t level_number);
// A damage reaction replaces the queued move; clears the reaction bits.
void reactions(Critter& c, float now, float roar);
// A missile striking a boss in its intro.
void intro_reactions(Critter& c, CritterLevel& level);
// The heroes the critter keeps in sight, best first.
void track(Critter& c, const Condition& condition, std::int32_t class_, Vec3 centre, std::span<const Hero> heroes,
           const CritterLevel& level);
// Blocks an attacking hero with a ready block move.
void choose_block(Critter& c, std::span<const Hero> heroes, float now);
// The best free movement toward the first tracked hero.
void choose_movement(Critter& c, float now);
// The idle fallback.
void idle(Critter& c, float now);
// Starts the queued move when the current move lets it.
void switch_move(Critter& c, character::Animator* animator, std::int32_t& intro_step, bool may_step_pattern, float now);
// The clip clock of a new move, from the body's clip table.
void start_clock(Clock& clock, const Critter& c, std::uint64_t move);
// One tick of a clip clock.
void advance_clock(Clock& clock);
// How long the current move holds after its clip.
void hold(Critter& c);
// One tick of walking.
void walk(Critter& c, const formats::LevelCollision& collision, std::span<const Hero> heroes, float speed_scale);
void walk_leashed(Critter& c, float speed_scale);
// The step one tick of the current move takes, before collision.
std::array<float, 2> step_of(const Critter& c, float speed_scale);
// Turns toward the target (or the home yaw).
void turn(Critter& c, std::span<const Hero> heroes);

// ---------------------------------------------------------------- parts

// The body's running pattern mirrored onto the parts, or the parts' own choices;
// true when some part attacks on its own.
bool choose_parts(Critter& body, std::int32_t intro_step, std::int32_t level_number, float roar, float now);
// The parts switch (or mirror the body) after the body's switch.
void switch_parts(Critter& body, std::int32_t& intro_step, float now);

// ---------------------------------------------------------------- hit spheres

// The critter's own transform: the yaw about the vertical axis, then the position.
glm::mat4 own_transform(const Critter& c);
// Moves the critter's hit spheres onto its centre and its nodes; breaks off
// nodes that took their share.
// `node_poses`: per body node of the type, the world transform of the bone it
// hangs on (none: the critter's own transform).
void follow_spheres(Critter& c, std::span<const std::optional<glm::mat4>> node_poses, engine::World& world,
                    engine::Commands& commands);

// ---------------------------------------------------------------- attacks

std::optional<engine::Entity> best_target(const Critter& c, const Condition& condition, bool force);
void choose_attack(Critter& c, float now);

// ---------------------------------------------------------------- blows

// The blow windows open on frame f (bit 1 window 0, bit 2 window 1).
std::uint8_t blow_bits(const CritterMove& move, std::int32_t frame, std::uint8_t dealt);

// What a critter's blows add to during one tick.
struct BlowOut {
    std::vector<HeroBlow>& blows;
    std::vector<audio::PlaySoundAt>& sounds;
    engine::Commands& commands;
};
void act(Critter& c, engine::Entity self, std::uint64_t move, const BlowNode& node, std::span<const Hero> heroes,
         CritterLevel& level, BlowOut out);
void deal(Critter& c, engine::Entity self, const CritterDamage& record, std::size_t window, bool first,
          const BlowNode& node, std::span<const Hero> heroes, CritterLevel& level, BlowOut out);

}  // namespace wux::critters
