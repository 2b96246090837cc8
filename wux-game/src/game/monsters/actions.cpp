// A monster's actions: the request turned into the action it plays, the
// hand-overs of attack and throw clips with the blows and missiles they set
// off, and the throw pause that spaces a thrower's throws.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/monsters/steps.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::monsters {

namespace {

// A strike that hurts more than the plain one, and a blow while shrunk.
constexpr float kStrongBlow = 1.5f;
constexpr float kShrunkBlow = 0.5f;
// A shot flies at the target's chest, or this far ahead without a target.
constexpr float kShotRaise = 2.5f;
constexpr float kShotReach = 20.0f;
constexpr std::uint32_t kRollRange = 1000;

// Where the next action came from: asked-for and hand-over actions may be
// swapped for a clip the model has; the fixed hand-overs may not.
enum class From : std::uint8_t { Asked, Fixed, Substitutable };

// A monster without a model counts as having no clips, so callers can ask about a code without
// testing the model first.
bool has(const Monster& m, std::uint8_t code) { return m.model && m.model->has(code); }

// The has() test comes first because the model is dereferenced on the next line; an empty result
// covers both a missing model and a missing clip.
std::optional<std::size_t> clip_of(const Monster& m, std::uint8_t code) {
    if (!has(m, code)) return std::nullopt;
    return m.model->clips[code];
}

// The frame count of the model's clip for a code; 0 without one.
std::uint16_t clip_frames(const Monster& m, std::uint8_t code) {
    const auto clip = clip_of(m, code);
    if (!clip || !m.model->character || !m.model->character->clips) return 0;
    const auto& actions = m.model->character->clips->actions;
    // The clip index is checked against the action list, so an index past its end counts as no
    // frames instead of reading outside it.
    return *clip < actions.size() ? actions[*clip].frames : 0;
}

// The range takes in kActionThrowf as well, so the pause gate and the throw bookkeeping in animate
// treat that code as a throw too.
bool is_throw(std::uint8_t code) { return code >= kActionThrow1 && code <= kActionThrowf; }

// The one substitute of an action whose clip the model lacks.
std::uint8_t substitute(std::uint8_t code) {
    // This is a single step that does not check whether the model has the substitute. If WALK and
    // RUN are both missing, a walk becomes RUN without a clip, and animate falls back to the READY
    // clip.
    switch (code) {
        case kActionWalk: return kActionRun;
        case kActionRun: return kActionWalk;
        case kActionAttack2:
        case kActionAttack3:
        case kActionAttack4:
        case kActionAttack5: return kActionAttack1;
        case kActionRunattack1: return kActionRunattack2;
        case kActionRunattack2: return kActionRunattack1;
        case kActionThrow1: return kActionThrow2;
        case kActionThrow2: return kActionThrow1;
        case kActionAtttoready: return kActionReady;
        default: return code;
    }
}

struct Next {
    std::uint8_t action;
    ActionEvent event = ActionEvent::None;
    From from = From::Asked;
};

// The hand-over table: none while the current action has not finished.
std::optional<Next> hand_over(const Monster& m, const character::Animator& a, std::uint8_t asked) {
    const std::uint8_t current = m.action;
    // Evaluated only in the cases that wait for their clip, so the remaining actions can be left
    // in the middle of a clip.
    auto finished = [&] { return action_finished(m, a, current); };
    switch (current) {
        case kActionStart:
            if (!finished()) return std::nullopt;
            return Next{asked};
        case kActionReadytowalk:
            // Requests from HIT1 upward cut this transition short; lower codes have to wait for
            // its end and then get a walk or run whatever they asked for.
            if (asked >= kActionHit1) return Next{asked};
            if (!finished()) return std::nullopt;
            return Next{has(m, kActionWalk) ? kActionWalk : kActionRun, ActionEvent::None, From::Substitutable};
        case kActionAttack1:
        case kActionAttack2:
        case kActionAttack4:
        case kActionAttack5:
            if (!finished()) return std::nullopt;
            // The sum relies on each of these attacks having its "r" code directly after it. Those
            // codes have no substitute, so a model without the clip still enters the action, shows
            // READY and counts as finished on the next call.
            return Next{std::uint8_t(current + 1), ActionEvent::Strike, From::Substitutable};
        case kActionAttack1r:
            if (!finished()) return std::nullopt;
            // The first attack chains into the second whatever was asked, provided the model has
            // that clip; the request is heard again only after kActionAttack2r.
            if (has(m, kActionAttack2)) return Next{kActionAttack2, ActionEvent::None, From::Fixed};
            return Next{asked};
        case kActionAttack2r:
        case kActionAttack3r:
        case kActionAttack4r:
        case kActionAttack5r:
        case kActionRunattack2:
            if (!finished()) return std::nullopt;
            return Next{asked};
        case kActionAttack3:
            if (!finished()) return std::nullopt;
            return Next{kActionAttack3r, ActionEvent::StrongStrike, From::Fixed};
        case kActionRunattack1:
            if (!finished()) return std::nullopt;
            // A missile leaves only if the run attack is still being asked for when its clip ends;
            // any other request ends it without a Throw event.
            if (asked != kActionRunattack1) return Next{asked};
            return Next{has(m, kActionRunattack2) ? kActionRunattack2 : kActionRunattack1, ActionEvent::Throw,
                        From::Fixed};
        case kActionThrow1:
        case kActionThrow2:
            if (!finished()) return std::nullopt;
            return Next{kActionThrowf, ActionEvent::Throw, From::Fixed};
        case kActionThrowf:
            if (!finished()) return std::nullopt;
            if (asked == kActionReady) return Next{kActionAtttoready, ActionEvent::None, From::Substitutable};
            // A repeated throw request goes on with THROW2 and not THROW1, or with THROW1 when the
            // model lacks the second clip.
            if (asked == kActionThrow1) return Next{kActionThrow2, ActionEvent::None, From::Substitutable};
            return Next{asked};
        case kActionAtttoready:
            if (!finished()) return std::nullopt;
            return Next{kActionReady, ActionEvent::None, From::Fixed};
        default:
            // READY, TAUNT, WALK, RUN, FLY, HOVER, LANDING, the other
            // WALKTOREADY and READYTOWALK, HIT1 to DEATH: at once.
            return Next{asked};
    }
}

void log_thrower(const Monster& m, std::uint8_t old) {
    engine::log::debug("monsters", "thrower {}: {} -> {} (asked {}, pause {:.2f}, distance {:.1f})", m.number,
                       action_name(old), action_name(m.action), action_name(m.request), m.throw_state.pause,
                       m.target_distance);
}

projectiles::MonsterShot shot(engine::Entity self, const Monster& m, std::optional<Vec3> target, MonsterLevel& level) {
    projectiles::MonsterShot s;
    s.monster = self;
    s.enemy = m.enemy;
    s.from = m.centre();
    if (target) {
        s.to = {(*target)[0], (*target)[1] + kShotRaise, (*target)[2]};
    } else {
        // The aim point lies level with the monster's centre along its facing. With facing 0 the
        // sine is 0 and the cosine 1, so it is 20 units along +z.
        s.to = {s.from[0] + Det::dsin(m.facing) * kShotReach, s.from[1], s.from[2] + Det::dcos(m.facing) * kShotReach};
    }
    s.facing = m.facing;
    s.roll = float(level.random(kRollRange)) / float(kRollRange);
    s.ai = std::uint16_t(m.ai);
    return s;
}

// The AI codes whose strikes are shots.
constexpr std::array<std::int16_t, 3> kShooters = {28, 29, 31};
bool shoots(std::int16_t ai) { return std::find(kShooters.begin(), kShooters.end(), ai) != kShooters.end(); }

}  // namespace

std::string_view action_name(std::uint8_t code) { return code < kActionCodes ? ACTION_CLIPS[code] : "?"; }

// Decides when hand_over may leave an action. A missing clip, or an animator that is on another
// clip, counts as finished, because waiting for a clip that is not playing would hold the monster
// in that action. A looping clip does not finish by itself.
bool action_finished(const Monster& monster, const character::Animator& animator, std::uint8_t action) {
    const auto clip = clip_of(monster, action);
    if (!clip) return true;
    const formats::Action* playing = animator.action();
    if (!playing || animator.clip != *clip) return true;
    if (monster.model->loops[action] || playing->loops()) return false;
    // The end is taken half a frame early: a 20-frame clip is finished from time 19.5. The lower
    // bound of 0 keeps an empty clip from giving a negative limit.
    return animator.time >= std::max(float(playing->frames) - 0.5f, 0.0f);
}

void throw_pause_gate(Monster& monster, float dt) {
    if (!(monster.throw_state.pause > 0.0f)) return;
    monster.throw_state.pause -= dt;
    const std::uint8_t r = monster.request;
    // The request itself is overwritten, so animate sees READY where an attack or throw was asked.
    // This also holds on the tick in which the countdown passes zero; the first request let
    // through is the one after it.
    if ((r >= kActionAttack1 && r <= kActionAttack5r) || is_throw(r)) monster.request = kActionReady;
}

// Settles the request, asks hand_over for the next action, swaps in a substitute where allowed,
// books the throw pause and starts the clip. The returned event belongs to the action just left,
// so act sets off the blow or missile as its clip ends.
ActionEvent animate(Monster& monster, character::Animator& animator, float throw_timing) {
    std::uint8_t asked = monster.request;
    // With neither clip of the pair, substitution could not help either, so the request falls back
    // to READY before the hand-over table sees it.
    if (asked == kActionRunattack1 && !has(monster, kActionRunattack1) && !has(monster, kActionRunattack2))
        asked = kActionReady;
    if (asked == kActionThrow1 && !has(monster, kActionThrow1) && !has(monster, kActionThrow2)) asked = kActionReady;

    const std::uint8_t current = monster.action;
    std::optional<Next> next = hand_over(monster, animator, asked);
    if (!next) return ActionEvent::None;
    if (next->from != From::Fixed && !has(monster, next->action)) next->action = substitute(next->action);

    // Only entering a throw action books a pause; staying in the same one does not. This runs
    // after substitution, so the frame count is that of the action really entered.
    if (is_throw(next->action) && next->action != current) {
        const auto paused =
            projectiles::throw_pause(clip_frames(monster, next->action), throw_timing * monster.throw_state.rate,
                                     monster.throw_state.accumulator);
        monster.throw_state.accumulator = paused.accumulator;
        // The accumulator is stored on each entry, but a pause still running is replaced only when
        // a new one comes back.
        if (paused.pause) monster.throw_state.pause = *paused.pause;
    }

    monster.action = next->action;
    std::optional<std::size_t> clip = clip_of(monster, monster.action);
    // Only the clip falls back to READY; monster.action keeps its code. action_finished then finds
    // no clip for that code and lets the hand-over move on.
    if (!clip) clip = clip_of(monster, kActionReady);
    if (clip) {
        const bool playing = animator.action() && animator.clip == *clip;
        // A clip that is already playing for an unchanged action is left alone; playing it on each
        // tick would keep it from advancing.
        if (monster.action != current || !playing) animator.play(*clip);
    }
    return next->event;
}

ActionEvent act(engine::Entity self, Monster& monster, character::Animator& animator, std::optional<Vec3> target,
                ActContext& context) {
    // The gate has to run before animate, which reads the request that the gate may rewrite.
    throw_pause_gate(monster, context.dt);
    const std::uint8_t old = monster.action;
    const ActionEvent event = animate(monster, animator, context.level.tuning.throw_timing);
    if (projectiles::throws(monster.ai) && monster.action != old) log_thrower(monster, old);

    switch (event) {
        case ActionEvent::None: break;
        case ActionEvent::Throw: context.shots.write(shot(self, monster, target, context.level)); break;
        case ActionEvent::Strike:
        case ActionEvent::StrongStrike: {
            const bool strong = event == ActionEvent::StrongStrike;
            // For the shooter AIs a finished strike becomes a missile, so neither monster.strike
            // nor the strong factor matters to them.
            if (shoots(monster.ai)) {
                context.shots.write(shot(self, monster, target, context.level));
            } else if (monster.strike) {
                float amount = monster.damage;
                // Being shrunk takes precedence over a strong strike, and the factors do not
                // multiply. Damage 10 gives 10 plain, 15 strong and 5 shrunk, even when the shrunk
                // blow is a strong one.
                if (player_state::shrunk(context.scale)) {
                    amount *= kShrunkBlow;
                } else if (strong) {
                    amount *= kStrongBlow;
                }
                context.hits.write(MonsterHit{self, *monster.strike, amount, strong});
            }
            // Strikes count even when monster.strike is empty and nothing was hit; Throw events do
            // not. The cast wraps the counter from 65535 to 0.
            monster.attacks = std::uint16_t(monster.attacks + 1);
            break;
        }
    }
    return event;
}

}  // namespace wux::monsters
