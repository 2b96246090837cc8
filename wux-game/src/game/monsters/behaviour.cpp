// What a monster wants this tick: its frame AI, the yaw it steers toward,
// the action it asks for and the velocity it moves with.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/monsters/tick.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::monsters {

namespace {

using detmath::kPi;
// A runner this near (squared) is fled.
constexpr float kFleeReach2 = 100.0f;
// Wanderers act as chasers within this of their target.
constexpr float kCloseRange = 8.0f;
// The chasers' side test looks this far to either side of the facing.
constexpr float kSideAngle = 0.5235988f;
// A turn smaller than this counts as none (two degrees).
constexpr float kSameHeading = 0.0349f;
// Avoid timers count down by this per tick.
constexpr float kTimerStep = 2.0f;
// Counted down by 2 per tick, this runs out on the tenth tick.
constexpr float kUnawareBlockTimer = 20.0f;
constexpr std::uint8_t kStuckLimit = 10;
// A thrower stands when its target is this far above or below it.
constexpr float kThrowHeight = 10.0f;

// Side-step offsets of the chasers: k pi/8 for k = 0..7.
constexpr std::array<float, 8> kSideSteps = {
    0.0f,
    float(1.0 * std::numbers::pi / 8.0),
    float(2.0 * std::numbers::pi / 8.0),
    float(3.0 * std::numbers::pi / 8.0),
    float(4.0 * std::numbers::pi / 8.0),
    float(5.0 * std::numbers::pi / 8.0),
    float(6.0 * std::numbers::pi / 8.0),
    float(7.0 * std::numbers::pi / 8.0),
};

template <std::size_t N>
bool one_of(const std::array<std::int16_t, N>& set, std::int16_t v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// AI codes that flee a runner; behave still applies its distance and awareness tests to them.
constexpr std::array<std::int16_t, 15> kFlee = {0, 1, 2, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 22};
constexpr std::array<std::int16_t, 12> kUnaware = {0, 1, 3, 7, 8, 10, 13, 14, 19, 20, 21, 22};

// The lowest bit of the monster's number picks the variant, so a given monster keeps turning the
// same way while neighbouring numbers differ.
std::int16_t unaware_ai(const Monster& m) { return std::int16_t(kAiUnawareRight + (m.number & 1u)); }

}  // namespace

void Step::go(float h, float s) {
    // The test reads the action being played, not the request. A monster that has just asked to
    // walk stays put until its action has changed to a moving one.
    if (!moving_action(monster)) {
        stand();
        return;
    }
    const auto [sn, cs] = Det::dsin_cos(h);
    // The pair is x and z: heading 0 moves along +z, a quarter turn along +x.
    velocity = {sn * s, cs * s};
}

bool flees_runner(std::int16_t ai) { return one_of(kFlee, ai); }
bool goes_unaware(std::int16_t ai) { return one_of(kUnaware, ai); }

bool moving_action(const Monster& m) {
    if (m.enemy == formats::enemy::kDeath) return true;
    const std::uint8_t a = m.action;
    const bool walking = a == kActionWalk || a == kActionRun || a == kActionRunattack1 || a == kActionRunattack2;
    // A walking action counts only if the model has a clip for that very code, so a monster
    // showing READY in place of a missing walk does not slide along.
    return walking && m.model && m.model->has(a);
}

std::int32_t nearer_side(const Monster& m, Vec3 target) {
    auto d2 = [&](float yaw) {
        const auto [s, c] = Det::dsin_cos(yaw);
        const float dx = m.position[0] + s - target[0];
        const float dz = m.position[2] + c - target[2];
        return dx * dx + dz * dz;
    };
    // Compares the points one unit away at 30 degrees to either side. Facing 0 with the target at
    // x = 5, the squared distances are about 21 and 31, so the result is 1; a tie gives -1.
    return d2(m.facing + kSideAngle) < d2(m.facing - kSideAngle) ? 1 : -1;
}

// Walks straight on and makes quarter turns at obstacles. The direction comes from frame_ai and
// not ai, so behave must have set frame_ai before this is called.
float unaware(Monster& m, const TickContext& tick, engine::Entity self) {
    const float turn = m.frame_ai == kAiUnawareRight ? -kPi / 2.0f : kPi / 2.0f;
    if (m.avoid.timer > 0.0f) {
        m.avoid.timer -= kTimerStep;
        if (m.avoid.timer < 1.0f) {
            m.heading = locomotion::wrap(m.heading + turn);
            m.wander_turns = std::uint8_t((m.wander_turns + 1) & 3);
        }
    }
    const auto [s, c] = Det::dsin_cos(m.heading);
    const Vec3& p = m.position;
    const glm::vec3 from{p[0], p[1] + 0.1f + m.radius, p[2]};
    const glm::vec3 to = from + glm::vec3{s, 0.0f, c} * (m.radius + 0.5f);
    // The look-ahead covers one full speed length, while the wall probe above reaches only half a
    // unit past the body.
    const Vec3 ahead{p[0] + s * m.speed, p[1], p[2] + c * m.speed};
    if (tick.collision.wall(from, to, 0.1f) || look_ahead_blocked(m, ahead, tick.collision, tick.bodies, self)) {
        m.heading = locomotion::wrap(m.heading + turn);
        // The timer is armed only when it is not already running. A blocked monster therefore
        // turns at once and again when the timer runs out, and fresh obstacles in between do not
        // postpone that second turn.
        if (m.avoid.timer < 1.0f) m.avoid.timer = kUnawareBlockTimer;
    }
    return m.heading;
}

void wander(Step& step) {
    Monster& m = step.monster;
    if (m.avoid.timer > 0.0f) {
        m.avoid.timer -= kTimerStep;
        if (m.avoid.timer < 1.0f) {
            // Each time the timer runs out the heading shifts by 45 degrees, so the four turns
            // before the side changes add up to a half circle.
            m.heading = locomotion::wrap(m.heading + (m.ai == kAiWanderLeft ? kPi / 4.0f : -kPi / 4.0f));
            m.wander_turns += 1;
            if (m.wander_turns >= 4) {
                m.wander_turns = 0;
                // This changes the monster's lasting ai, not just this tick's frame_ai, so the
                // next turns go the other way.
                m.ai = m.ai == kAiWanderLeft ? kAiWanderRight : kAiWanderLeft;
            }
        }
    }
    if (m.blocked == Block::Player && step.has_target()) m.heading = step.yaw_to_target;
}

// Picks a chaser's heading: straight at the target, or turned aside by a growing offset when
// blocked. The caller must make sure there is a target, since the wall case dereferences it. While
// the avoid timer runs, the current heading is kept.
void steer(Step& step, const TickContext& tick) {
    Monster& m = step.monster;
    if (m.avoid.timer > 0.0f) {
        m.avoid.timer -= kTimerStep;
        return;
    }
    // The offset grows with the avoid count and stops at the last entry: a count of 2 gives 45
    // degrees, and 7 or more gives 157.5.
    const float off = kSideSteps[std::min<std::uint64_t>(m.avoid.count, 7)];
    float desired = step.yaw_to_target;
    switch (m.blocked) {
        case Block::None:
        case Block::Player: break;
        case Block::Wall:
            // The side is chosen only while it is 0, so the monster keeps to one way round a wall
            // instead of swinging between both.
            if (m.avoid.side == 0) m.avoid.side = nearer_side(m, *step.target);
            desired = m.avoid.side > 0 ? desired + off : desired - off;
            break;
        case Block::Actor: desired = m.avoid.side > 0 ? desired + off : desired - off; break;
    }
    desired = locomotion::wrap(desired);
    const auto [s, c] = Det::dsin_cos(desired);
    const Vec3 ahead{m.position[0] + s * 0.5f * m.speed, m.position[1], m.position[2] + c * 0.5f * m.speed};
    // The way is probed if the heading has not changed since the last one, or if the desired yaw
    // is more than two degrees away from that last one.
    const bool look = std::fabs(locomotion::wrap(m.heading - m.last_heading)) <= kSameHeading ||
                      std::fabs(locomotion::wrap(desired - m.last_heading)) > kSameHeading;
    // Already turned away from the last heading and asked to turn back: a block.
    const bool in_way = look ? look_ahead_blocked(m, ahead, tick.collision, tick.bodies, step.entity) : true;
    if (!in_way) {
        m.stuck = 0;
        // The last heading is recorded only when a turn is accepted, so it remains the one held
        // before the latest free turn.
        m.last_heading = m.heading;
        m.heading = desired;
        return;
    }
    if (m.stuck < 255) m.stuck += 1;
    // From the eleventh blocked tick in a row the monster heads straight for its target. The count
    // is not cleared here, so this goes on until the way is free.
    if (m.stuck > kStuckLimit) m.heading = step.yaw_to_target;
}

void throw_ai(Step& step) {
    Monster& m = step.monster;
    // Standing is the default: each early return below leaves the thrower still, and only the
    // retreat branch sets a velocity again.
    step.stand();
    if (!step.has_target()) return;
    m.heading = step.yaw_to_target;
    if (std::fabs(m.position[1] - (*step.target)[1]) > kThrowHeight) return;
    const bool keeps_distance = m.ai == 16 || m.ai == 26;
    if (!m.near_screen) return;
    // Keeping distance skips this range gate, so AIs 16 and 26 also ask for throws at targets
    // beyond their awareness.
    if (!keeps_distance && !(m.awareness >= m.target_distance)) return;
    if (keeps_distance) {
        if (!m.retreat) {
            // Two limits keep the retreat from flickering. With awareness 50 it starts at a
            // distance of 30 or less and ends only beyond 40.
            m.retreat = 0.6f * m.awareness >= m.target_distance;
        } else if (m.target_distance > 0.8f * m.awareness) {
            m.retreat = false;
        }
    }
    if (m.throw_state.cooldown < 1.0f) {
        if (m.retreat) {
            m.request = kActionRunattack1;
            // The thrower backs away at 80 percent speed while its heading still points at the
            // target.
            step.go(locomotion::wrap(step.yaw_to_target + kPi), 0.8f * m.speed);
        } else {
            m.request = kActionThrow1;
        }
        return;
    }
    // Reached only while the cooldown is 1 or more: from 4 it goes to 2, then 0, and the third
    // tick makes the request.
    m.throw_state.cooldown -= kTimerStep;
}

void behave(Step& step, TickContext& tick) {
    Monster& m = step.monster;
    // frame_ai starts from ai on each tick, so the overrides below last for this tick only.
    m.frame_ai = m.ai;
    // Taken before the steering steps count the timer down, so the flee test sees the value the
    // tick began with.
    step.timer_at_start = m.avoid.timer;
    step.stand();
    if (tick.runner && tick.runner->entity != step.entity && flees_runner(m.ai)) {
        const Vec3& r = tick.runner->position;
        const float dx = m.position[0] - r[0], dy = m.position[1] - r[1], dz = m.position[2] - r[2];
        // Fleeing needs a monster that is not placed, has no avoid timer running, is less than 10
        // units from the runner, and whose awareness covers the runner's own target distance.
        step.fleeing = !m.placed && step.timer_at_start < 1.0f && dx * dx + dy * dy + dz * dz < kFleeReach2 &&
                       m.awareness >= tick.runner->target_distance;
        if (step.fleeing) m.frame_ai = kAiFleeing;
    }
    if (!step.fleeing && goes_unaware(m.ai) && (!m.aware || !step.has_target())) m.frame_ai = unaware_ai(m);
    if (m.ai == kAiUnawareRight || m.ai == kAiUnawareLeft || m.frame_ai != m.ai)
        engine::log::trace("monsters", "monster {} AI {} ticks as {} at {}, heading {:.2f}", m.number, m.ai, m.frame_ai,
                           m.position, m.heading);

    if (step.fleeing) {
        m.heading = locomotion::wrap(heading_to(m.position, tick.runner->position) + kPi);
        m.request = kActionRun;
        step.go(m.heading, 2.0f * m.speed);
        return;
    }
    // Without a haloed target this falls through to the ordinary behaviours below.
    if (m.enemy == formats::enemy::kDeath && (!m.aware || !step.has_target())) {
        if (const Target* haloed = tick.target_of(m.death.haloed)) {
            death_flight(step, *haloed);
            return;
        }
    }
    // Throwers return here, so an unaware frame_ai set above does not make them walk.
    if (projectiles::throws(m.ai)) {
        throw_ai(step);
        return;
    }
    if (m.ai == kAiSuicide) {
        suicide_ai(step, tick);
        return;
    }
    // A wanderer within 8 units of its target gives up wandering for this tick: it chases if aware
    // and otherwise walks as an unaware monster.
    if ((m.frame_ai == kAiWanderLeft || m.frame_ai == kAiWanderRight) && step.has_target() &&
        m.target_distance <= kCloseRange)
        m.frame_ai = m.aware ? kAiChaser : unaware_ai(m);
    if (m.frame_ai == kAiUnawareRight || m.frame_ai == kAiUnawareLeft) {
        m.heading = unaware(m, tick, step.entity);
        m.request = kActionWalk;
        step.go(m.heading, m.speed);
    } else if (m.frame_ai == kAiWanderLeft || m.frame_ai == kAiWanderRight) {
        wander(step);
        m.request = kActionWalk;
        step.go(m.heading, m.speed);
    } else if (step.has_target() && m.aware) {
        // If no branch applies, the monster keeps the standing velocity set at the top and its
        // request is left unchanged.
        steer(step, tick);
        m.request = kActionWalk;
        step.go(m.heading, m.speed);
    }
}

}  // namespace wux::monsters
