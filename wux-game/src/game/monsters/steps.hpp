#pragma once
// The monster tick's steps that play a monster's actions, land its blows and
// throws, turn the blows it took into a reaction and carry a dying monster
// to its removal. The tick calls:
//   - `react` once per living monster (also during time stop), before the
//     behaviour;
//   - `act` last in a moving monster's step, after its movement;
//   - `dying_step` instead of everything else while the monster is dying.
// The tick's own knock-back settling (`settle_knock`), the finished test of
// its hit-reaction hold (`action_finished`) and the body's flash tags
// (`tag_body`) are here too, shared with these steps.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/character/character.hpp"
#include "game/effects/effects.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::monsters {

// Action codes the steps name (the clip table is ACTION_CLIPS).
inline constexpr std::uint8_t kActionWalk = 3;
inline constexpr std::uint8_t kActionRun = 4;
inline constexpr std::uint8_t kActionReadytowalk = 9;
inline constexpr std::uint8_t kActionAttack1 = 12;
inline constexpr std::uint8_t kActionAttack1r = 13;
inline constexpr std::uint8_t kActionAttack2 = 14;
inline constexpr std::uint8_t kActionAttack2r = 15;
inline constexpr std::uint8_t kActionAttack3 = 16;
inline constexpr std::uint8_t kActionAttack3r = 17;
inline constexpr std::uint8_t kActionAttack4 = 18;
inline constexpr std::uint8_t kActionAttack4r = 19;
inline constexpr std::uint8_t kActionAttack5 = 20;
inline constexpr std::uint8_t kActionAttack5r = 21;
inline constexpr std::uint8_t kActionRunattack1 = 22;
inline constexpr std::uint8_t kActionRunattack2 = 23;
inline constexpr std::uint8_t kActionThrow1 = 24;
inline constexpr std::uint8_t kActionThrow2 = 25;
inline constexpr std::uint8_t kActionThrowf = 26;
inline constexpr std::uint8_t kActionAtttoready = 27;
inline constexpr std::uint8_t kActionHit1 = 28;
inline constexpr std::uint8_t kActionHit2 = 29;

// The clip name of an action code ("?" past the table).
std::string_view action_name(std::uint8_t code);

// ---------------------------------------------------------------- actions

// What an action hand-over sets off.
enum class ActionEvent : std::uint8_t { None, Strike, StrongStrike, Throw };

// Whether a monster's action has run its course: the model has no clip for
// it, the animator plays another clip, or it plays the action's clip, which
// loops neither in the model nor on its own, to its end. (Not the animator's
// own Animator::finished, which knows nothing of the action.)
bool action_finished(const Monster& monster, const character::Animator& animator, std::uint8_t action);

// While a throw pause runs: it counts down by dt, and attack and throw
// requests are refused (asked to stand ready instead).
void throw_pause_gate(Monster& monster, float dt);

// Turns the monster's request into the action it plays, hands attack and
// throw clips over to their follow-ups when they finish (the moment a blow
// lands or a missile leaves), starts the throw pause and plays the clip.
ActionEvent animate(Monster& monster, character::Animator& animator, float throw_timing);

// What the tick hands `act`.
struct ActContext {
    float dt = 0.0f;      // the tick's length in seconds
    MonsterLevel& level;  // throw timing and the random source of the rolls
    const player_state::EnemyScale& scale;
    engine::MessageWriter<MonsterHit>& hits;
    engine::MessageWriter<projectiles::MonsterShot>& shots;
};

// The last part of a moving monster's step: the throw pause, the actions,
// then the blow (a MonsterHit on the monster's `strike` hero) or the missile
// (a MonsterShot, one roll drawn from the level's random source) that the
// hand-over sets off. `target` is the position of the monster's target this
// tick, when it has one still among the heroes.
ActionEvent act(engine::Entity self, Monster& monster, character::Animator& animator, std::optional<Vec3> target,
                ActContext& context);

// ---------------------------------------------------------------- hurt

// How a monster answers a blow: its hit clip and how hard the push throws it.
struct Reaction {
    std::uint8_t action = kActionHit1;
    float push_scale = 0.0f;
};
Reaction reaction(const Monster& monster, float damage, std::uint32_t flags);

// Takes (and clears) the blows summed since the last tick; a blow of 1 damage
// or more pushes the monster (its knock-back held at length 40).
struct TakenBlows {
    bool hit = false;
    std::uint8_t action = kActionHit1;
};
TakenBlows take_blows(Monster& monster);

// The tick's reaction to the blows taken: a flash while the monster lives,
// and its hit clip when the model has one.
void react(Monster& monster, character::Animator& animator);

// The knock-back's step for this tick (dt x knock); then the knock-back
// settles (x 0.8, tiny axes to 0, the upward part falls by 100 x dt).
Vec3 settle_knock(Monster& monster, float dt);

// Sets the mesh tag of every part of the body (the hit flash).
void tag_body(engine::World& world, const character::Animator& animator, std::uint32_t tag);

// ---------------------------------------------------------------- dying

// The motion a dying body's slide took and whether it fell more than 5.
struct DyingMove {
    Vec3 motion{};
    bool fell = false;
};

// What the tick hands the dying step; built once per tick. (A hook that
// captures no more than two references is stored without an allocation.)
struct DyingContext {
    engine::World& world;  // the body's mesh tags, DeathTextures and the command queue
    float dt = 0.0f;
    engine::MessageWriter<effects::EffectAt>& effects;
    // The monster's move against the level (motion, fall step) -> the motion
    // taken and whether it fell.
    std::function<DyingMove(Monster&, Vec3, float)> move;
    // The suicide runner's explosion (AI 18) on its first dying tick, right
    // after its death effect; may be empty.
    std::function<void(engine::Entity, Monster&)> explode;
    // The Death enemy's dying step (enemy 30), in place of the body's slide;
    // may be empty.
    std::function<void(engine::Entity, Monster&, character::Animator&)> leave;
};

// The whole step of a dying monster; the tick calls it in place of every
// other step while `dying` is set.
void dying_step(engine::Entity self, Monster& monster, character::Animator& animator, DyingContext& context);

// The first dying tick's death effect and body dissolve.
void start_death(engine::Entity self, Monster& monster, DyingContext& context);
// One dying tick of an ordinary monster: the slide on its knock-back and the
// death clip, and its removal after 21 ticks (at once without a death look,
// or when it falls more than 5).
void die_tick(engine::Entity self, Monster& monster, character::Animator& animator, DyingContext& context);

}  // namespace wux::monsters
