// A monster hurt and dying: the blows it took turned into a push, a flash and
// a hit clip; a dying monster's death effect, dissolve, slide and removal.
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "formats/tables/enemy.hpp"
#include "game/combat/combat.hpp"
#include "game/deaths/deaths.hpp"
#include "game/flash/flash.hpp"
#include "game/monsters/steps.hpp"

namespace wux::monsters {

namespace {

// Blow bits that make a blow strong (combat::MAGIC does for a blow above 10
// damage); the knock-back bit.
constexpr std::uint32_t kStrongBits = 0x10160;
constexpr float kMagicStrong = 10.0f;
constexpr std::uint32_t kKnockBackBit = 0x10;
// How hard a blow throws the monster: a knock-back blow, a strong blow on a
// big body (half size above 2) and on a small one, on the heavy enemy.
constexpr float kKnockBackPush = 8.0f;
constexpr float kStrongPushBig = 20.0f;
constexpr float kStrongPushSmall = 40.0f;
constexpr float kStrongPushHeavy = 2.0f;
constexpr float kSmallBody = 2.0f;
// A blow below this damage neither pushes nor hurts.
constexpr float kLeastBlow = 1.0f;
// Limits the length of the summed knock, so several blows in a row cannot throw a monster ever
// faster.
constexpr float kMostKnock = 40.0f;
// The knock-back settling.
constexpr float kKnockKeep = 0.8f;
constexpr float kKnockRest = 0.01f;
constexpr float kKnockGravity = 100.0f;
constexpr float kFallStep = 16.0f;
// A dying body's progress per tick and the progress at which it goes.
constexpr float kDyingStep = 0.5f;
constexpr float kDyingEnd = 10.0f;
constexpr std::int16_t kRunnerAi = 18;
constexpr std::int32_t kPusherless = 21;  // takes strong blows without moving
constexpr std::int32_t kHeavy = 29;       // hardly moved by strong blows

bool has(const Monster& m, std::uint8_t code) { return m.model && m.model->has(code); }

// The death look's debug form: None, Some(Element(k)) or Some(Alt).
std::string look_name(const std::optional<deaths::DeathSet>& look) {
    if (!look) return "None";
    if (const auto* e = std::get_if<deaths::DeathSet::Element>(&look->set))
        return fmt::format("Some(Element({}))", e->element);
    return "Some(Alt)";
}

}  // namespace

// Strong blows are settled first, so one that also carries the knock-back bit gets the strong
// push, not 8. The knock-back bit is not among the strong bits and alone gives HIT1. Magic damage
// must exceed 10 to count as strong; exactly 10 does not.
Reaction reaction(const Monster& monster, float damage, std::uint32_t flags) {
    const bool strong = (flags & kStrongBits) != 0 || (damage > kMagicStrong && (flags & combat::MAGIC) != 0);
    if (!strong) return {kActionHit1, (flags & kKnockBackBit) != 0 ? kKnockBackPush : 0.0f};
    // Size sets the push first and the two enemy numbers then override it. A body size of exactly
    // 2 still counts as small and gets 40.
    float scale = monster.body_size > kSmallBody ? kStrongPushBig : kStrongPushSmall;
    if (monster.enemy == kPusherless) scale = 0.0f;
    if (monster.enemy == kHeavy) scale = kStrongPushHeavy;
    return {kActionHit2, scale};
}

TakenBlows take_blows(Monster& monster) {
    const PendingBlow blow = monster.pending_blow;
    // The pending blow is cleared before the damage test, so one too weak to matter is dropped and
    // does not add up with later ones.
    monster.pending_blow = PendingBlow{};
    if (blow.damage < kLeastBlow) return {};
    const Reaction r = reaction(monster, blow.damage, blow.flags);
    Vec3& k = monster.knock;
    for (int i = 0; i < 3; ++i) k[i] += blow.push[i] * r.push_scale;
    const float length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
    // Scaling all three components by one factor keeps the direction: a knock of 70 along x is cut
    // to 40 along x.
    if (length > kMostKnock) {
        const float s = kMostKnock / length;
        for (float& v : k) v *= s;
    }
    return {true, r.action};
}

void react(Monster& monster, character::Animator& animator) {
    const TakenBlows taken = take_blows(monster);
    if (!taken.hit) return;
    // A monster without hit points left still takes the push and the hit clip, but does not flash.
    if (monster.hit_points > 0.0f) flash::start(monster.flash_ticks);
    std::uint8_t action = taken.action;
    // HIT2 falls back to HIT1. With neither clip the action stays as it was, though push and flash
    // have already been applied.
    if (!has(monster, action)) action = kActionHit1;
    if (!has(monster, action)) return;
    // The action is set directly, bypassing the hand-over table, so a hit interrupts attacks and
    // throws before their event is raised.
    monster.action = action;
    animator.play(*monster.model->clips[action]);
    engine::log::debug("monsters", "monster {} reacts: {} with push {} ({:.1f} hp left)", monster.number,
                       action_name(action), monster.knock, monster.hit_points);
}

Vec3 settle_knock(Monster& monster, float dt) {
    Vec3& k = monster.knock;
    // The step is taken from the knock before it decays. A knock of 40 moves 40 times dt, then
    // drops to 32 and 25.6; this decay is per call and does not depend on dt.
    const Vec3 step{dt * k[0], dt * k[1], dt * k[2]};
    for (float& v : k) {
        v *= kKnockKeep;
        if (std::fabs(v) < kKnockRest) v = 0.0f;
    }
    // Extra gravity acts only on an upward knock and stops at 0, so it cannot turn the knock into
    // a downward one.
    if (k[1] > 0.0f) k[1] = std::max(k[1] - kKnockGravity * dt, 0.0f);
    return step;
}

void tag_body(engine::World& world, const character::Animator& animator, std::uint32_t tag) {
    for (const auto& [node, entity] : animator.parts) flash::set_tag(world, entity, tag);
}

void start_death(engine::Entity self, Monster& monster, DyingContext& context) {
    if (!monster.dying) return;
    const Dying& dying = *monster.dying;
    // A quiet death skips only the effect; the dissolve below still starts if there are textures
    // and a look.
    if (!dying.quiet) {
        if (const auto name = deaths::die_effect(dying.flags, monster.enemy)) {
            context.effects.write(effects::EffectAt{*name, std::nullopt, deaths::effect_origin(monster, dying.point),
                                                    0.0f, deaths::die_effect_scale(monster.enemy, monster.body_size)});
        }
    }
    if (const auto* textures = context.world.get_resource<deaths::DeathTextures>(); textures && dying.look) {
        if (auto frames = textures->frames(*dying.look)) {
            auto& commands = context.world.commands();
            commands.insert(self, deaths::Dissolve::make(std::move(*frames), commands.reused<deaths::Dissolve>()));
        }
    }
    // The level is checked first so that look_name does not build its string when debug logging is
    // off.
    if (engine::log::enabled(engine::log::Level::Debug))
        engine::log::debug("monsters", "monster {} dies: {}", monster.number, look_name(dying.look));
}

void die_tick(engine::Entity self, Monster& monster, character::Animator& animator, DyingContext& context) {
    if (!monster.dying) return;
    Dying& dying = *monster.dying;
    auto& commands = context.world.commands();
    // Without a death look there is nothing to dissolve, so the body goes on its first tick.
    if (!dying.look) {
        commands.despawn(self);
        return;
    }
    // Starting from 0, the progress reaches 10 on the twentieth tick, which removes the body
    // before any further slide.
    dying.progress += kDyingStep;
    if (dying.progress >= kDyingEnd) {
        commands.despawn(self);
        return;
    }
    // The result is ignored on purpose: blows still push a dying body, but they start no flash or
    // hit clip.
    take_blows(monster);
    const Vec3 step = settle_knock(monster, context.dt);
    DyingMove moved;
    if (context.move) moved = context.move(monster, step, kFallStep * context.dt);
    for (int i = 0; i < 3; ++i) monster.position[i] += moved.motion[i];
    if (monster.action != kActionDeath) {
        // Setting the code first makes the clip search run once. The action stays DEATH even when
        // the clip found is that of HIT2 or READY.
        monster.action = kActionDeath;
        std::optional<std::uint8_t> code;
        for (std::uint8_t c : {kActionDeath, kActionHit2, kActionReady}) {
            if (has(monster, c)) {
                code = c;
                break;
            }
        }
        if (code) {
            const std::size_t clip = *monster.model->clips[*code];
            if (!(animator.action() && animator.clip == clip)) animator.play(clip);
        }
    }
    // A body that fell is removed at once, without waiting for its progress to end.
    if (moved.fell) commands.despawn(self);
}

void dying_step(engine::Entity self, Monster& monster, character::Animator& animator, DyingContext& context) {
    if (!monster.dying) return;
    animator.held = false;
    if (!monster.dying->started) {
        // The flag makes the block below run once per death, so the effect, dissolve and explosion
        // are not repeated on later ticks.
        monster.dying->started = true;
        // The old state is saved before it is cleared, because the body parts need their tag reset
        // only if the flash was on.
        const bool was_on = monster.flash_on;
        monster.flash_on = false;
        monster.flash_ticks = 0;
        if (was_on) tag_body(context.world, animator, 0);
        start_death(self, monster, context);
        if (monster.ai == kRunnerAi && context.explode) context.explode(self, monster);
    }
    // This enemy goes through the leave callback instead of die_tick, so neither the progress
    // count nor the fall test here removes it.
    if (monster.enemy == formats::enemy::kDeath) {
        if (context.leave) context.leave(self, monster, animator);
    } else {
        die_tick(self, monster, animator, context);
    }
}

}  // namespace wux::monsters
