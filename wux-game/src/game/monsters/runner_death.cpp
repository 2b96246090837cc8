// The two monsters that do not fight by blows: the suicide runner, which
// works itself up, runs at a hero weaving round what is in its way and blows
// itself up; and the Death, which drains the heroes it touches until it has
// drunk its fill, flees the halo, and rises and fades when it dies.
#include <array>
#include <cmath>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/combat/combat.hpp"
#include "game/fade/fade.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/monsters/tick.hpp"

namespace wux::monsters {

namespace {

using detmath::kPi;
constexpr float kDegree = kPi / 180.0f;

// The runner's stages and their timing (fields of 1/60 s, 2 per tick).
constexpr std::uint8_t kWaiting = 0;
constexpr std::uint8_t kWorkingUp = 1;
constexpr std::uint8_t kRunning = 2;
// With 2 fields taken off per tick, the wait falls from 60 to 0 on the 30th tick that has a
// target, which is one second. Ticks without a target do not count.
constexpr float kWorkUp = 60.0f;
constexpr float kRunLength = 240.0f;
// A blocked runner that has tried every offset stands while it points this
// near where its block began (six degrees).
constexpr float kGiveUp = 0.1047198f;
// Each offset is taken from the bearing to the target, not from the last offset, because
// suicide_ai turns the heading back to the target before it adds one. The weave so widens from 5
// to 40 degrees, left and right in turn.
constexpr std::array<float, 16> kWeave = {
    5 * kDegree,  -5 * kDegree,  10 * kDegree, -10 * kDegree, 15 * kDegree, -15 * kDegree, 20 * kDegree, -20 * kDegree,
    25 * kDegree, -25 * kDegree, 30 * kDegree, -30 * kDegree, 35 * kDegree, -35 * kDegree, 40 * kDegree, -40 * kDegree};
// The runner's blow-up is a kind-1 blow; its blast strength per monster damage.
constexpr std::uint32_t kBlowUpFlags = 1;
constexpr float kBlastStrength = 50.0f;

// The Death's wiggle while it flees the halo, its drain period and its leaving.
constexpr std::array<float, 8> kWiggle = {5 * kDegree,  -5 * kDegree,  10 * kDegree, -10 * kDegree,
                                          15 * kDegree, -15 * kDegree, 20 * kDegree, -20 * kDegree};
constexpr float kDrainStep = 2.0f;
constexpr float kDrainPeriod = 3.0f;
constexpr float kLeaveStep = 8.0f;
constexpr float kLeft = 255.0f;
constexpr float kRise = 10.0f;
constexpr std::uint8_t kLoudVolume = 224;

std::array<float, 3> raised(const Monster& m) { return m.centre(); }

}  // namespace

// ---------------------------------------------------------------- the suicide runner

void suicide_ai(Step& step, TickContext& tick) {
    Monster& m = step.monster;
    Suicide& s = m.suicide;
    if (step.has_target()) m.heading = step.yaw_to_target;
    // Standing is the default for the tick: the early returns below rely on it, and only the paths
    // that reach go() move the runner.
    step.stand();
    if (s.stage == kWaiting) {
        if (step.has_target() && m.awareness >= m.target_distance) {
            s = Suicide{kWorkingUp, kWorkUp, 0.0f, 0, 0.0f};
            engine::log::debug("monsters", "suicide runner {} sees a player {:.1f} away", m.number, m.target_distance);
        }
        return;
    }
    if (s.stage == kWorkingUp) {
        // The stage advances only once the action has become the run, not when the wait ends.
        // Until then the request is made again on each tick that has a target, since wait stays
        // below 1.
        if (m.action != kActionRun) {
            if (step.has_target()) {
                s.wait -= 2.0f;
                if (s.wait < 1.0f) m.request = kActionReadytowalk;
            }
            return;
        }
        s.stage = kRunning;
        engine::log::debug("monsters", "suicide runner {} runs", m.number);
        step.yell = true;
    }
    // The tick that turns the stage to running falls through to here and already counts. At 2 per
    // tick the limit of 240 is reached after 120 ticks.
    s.running += 2.0f;
    if (step.yell) tick.out.sounds.push_back({"S_SUICIDE_YELL", raised(m), true, kLoudVolume});
    // Losing the target does not end the run: the stage stays kRunning and the count above goes
    // on, so a strolling runner still blows up on time. The low bit of its number picks one of two
    // unaware behaviours.
    if (!step.has_target() || !m.aware) {
        m.frame_ai = std::int16_t(kAiUnawareRight + (m.number & 1u));
        m.heading = unaware(m, tick, step.entity);
        m.request = kActionWalk;
        step.go(m.heading, m.speed);
        return;
    }
    float& t = m.avoid.timer;
    if (m.blocked == Block::Actor && t > 0.0f) t -= 2.0f;
    // A running block timer means the way is blocked. Each such tick tries one new offset and
    // clears the timer, so the next tick weaves on only if the move sets it again.
    if (t > 0.0f && s.step < kWeave.size()) {
        m.heading = locomotion::wrap(m.heading + kWeave[s.step]);
        s.step += 1;
        t = 0.0f;
    } else if (t < 1.0f) {
        t = 0.0f;
    } else if (std::fabs(locomotion::wrap(m.heading - s.saved)) < kGiveUp) {
        return;  // every offset tried, and still facing the block
    } else {
        // The target's bearing has turned by six degrees or more since the block began, so the
        // straight way is tried again.
        t = 0.0f;
    }
    m.request = kActionRun;
    step.go(m.heading, 1.5f * m.speed);
}

bool suicide_after_move(Step& step, TickContext& tick) {
    Monster& m = step.monster;
    // The test runs after the move, so a hero bumped in this tick sets it off at once. True tells
    // the caller that the runner has blown up.
    if (m.suicide.running >= kRunLength || step.bumped_hero) {
        blow_up(step, tick);
        return true;
    }
    // Only a block that starts in this tick resets the weave. One that goes on from the tick
    // before keeps its step, or the runner would try the first offset for ever.
    if (step.timer_at_start < 1.0f && m.avoid.timer > 0.0f) {
        m.suicide.saved = m.heading;
        m.suicide.step = 0;
    }
    return false;
}

void blow_up(Step& step, TickContext& tick) {
    Monster& m = step.monster;
    m.hit_points = 0.0f;
    lose_live(*tick.world, m.generator);
    m.die(kBlowUpFlags, m.centre());
    // This must follow die(), which fills the dying state that is dereferenced here.
    m.dying->quiet = true;
    tick.world->commands().remove<combat::Targetable>(step.entity);
    engine::log::debug("monsters", "suicide runner {} blows up after {} fields", m.number, m.suicide.running);
}

effects::ExplosionAt suicide_explosion(const Monster& m, const MonsterLevel& level, engine::Entity self) {
    // The strength grows with the level's tuning: a monster damage of 2 gives 100. The folder may
    // be empty when set-up found none with the explosion's tree.
    return {level.suicide_folder,
            effects::Exploder::Bomber,
            self,
            m.centre(),
            kBlastStrength * level.tuning.monster_damage,
            level.letter == 'G' || level.letter == 'K'};
}

// ---------------------------------------------------------------- the Death

void death_flight(Step& step, const Target& haloed) {
    Monster& m = step.monster;
    float wiggle = 0.0f;
    // An unblocked tick starts the wiggle over. Each blocked one takes the next offset, and after
    // all eight the Death flees straight away from the halo.
    if (m.blocked == Block::None) {
        m.death.wiggle = 0;
    } else if (m.death.wiggle < kWiggle.size()) {
        wiggle = kWiggle[m.death.wiggle];
        m.death.wiggle += 1;
    }
    m.heading = locomotion::wrap(heading_to(m.position, haloed.position) + kPi + wiggle);
    m.request = kActionWalk;
    step.go(m.heading, 0.9f * m.speed);
}

void death_touch(Step& step, TickContext& tick, const Target& hero) {
    Monster& m = step.monster;
    DeathState& d = m.death;
    if (m.freeze >= 1.0f) return;
    // The delay counts only ticks of touch in which the Death is not frozen, as the freeze test
    // above returns first.
    if (d.delay > 0) {
        d.delay -= 1;
        return;
    }
    m.request = kActionAttack1;
    d.drain_timer -= kDrainStep;
    if (d.drain_timer > 0.0f) return;
    // Adding the period instead of setting it keeps the remainder. From 0 the timer goes to -2 and
    // 1, -1 and 2, 0 and 3, then to 1 without a drain: two drains in three ticks.
    d.drain_timer += kDrainPeriod;
    d.drained = hero.hero;
    d.drained_slot = hero.slot;
    const bool levels = m.grade == 2;
    tick.out.drains.push_back({step.entity, hero.hero, m.damage, levels});
    if (!d.touching) {
        d.touching = true;
        tick.out.effects_on.push_back({levels ? kDeathExperience : kDeathArc, step.entity, kDeathFolder, 1.0f});
    }
    // The hit points are also the room left to drink. With 100 of them and a damage of 10, ten
    // drains leave exactly 0 and it drinks on; the eleventh fills it.
    m.hit_points -= m.damage;
    if (m.hit_points >= 0.0f) {
        tick.out.sucking = m.position;
        return;
    }
    m.hit_points = 0.0f;
    d.full = true;
    tick.out.sounds.push_back({std::string(kDeathLaugh), m.position, false, kLoudVolume});
    lose_live(*tick.world, m.generator);
    m.die(0, m.position);
    tick.world->commands().remove<combat::Targetable>(step.entity);
    engine::log::info("monsters", "Death has drunk its fill and leaves");
}

bool leave_tick(Monster& m, engine::Entity self, TickContext& tick) {
    engine::World& world = *tick.world;
    m.position[1] += kRise * tick.dt;
    // Steps of 8 reach 255 on the 32nd tick, where the last step is cut short so that the fade
    // ends at exactly 1.
    m.death.leave = std::min(m.death.leave + kLeaveStep, kLeft);
    const float shown = m.death.leave / kLeft;
    if (auto* f = world.get_mut<fade::Fade>(self)) {
        f->amount = shown;
    } else {
        world.commands().insert(self, fade::Fade(shown));
    }
    if (m.death.leave < kLeft) return false;
    // Only a Death that drank its fill raises the hint, for the slot it drained last. One that
    // died otherwise fades without it.
    if (m.death.full && m.death.drained)
        tick.out.hints.push_back(
            {m.death.drained_slot, m.grade == 2 ? hints::kDeathLeavesExperience : hints::kDeathLeavesHealth});
    world.commands().despawn(self);
    return true;
}

}  // namespace wux::monsters
