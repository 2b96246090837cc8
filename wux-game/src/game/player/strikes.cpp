// What a switch of action releases: melee hits, breath, chop, magic and
// potions, and shots; and the outbox the hero tick writes its messages to.
#include <cmath>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/player/systems.hpp"

namespace wux::player {

namespace {

constexpr actions::Action THROWPOTIONS = 117;

combat::Vec3 unit(combat::Vec3 v, bool& ok) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero or non-finite length gives back the input unscaled with ok false, so callers must
    // check ok before using the result as a direction.
    ok = len > 0.0f && std::isfinite(len);
    return ok ? combat::Vec3{v[0] / len, v[1] / len, v[2] / len} : v;
}

}  // namespace

void Outbox::clear() {
    each([](auto& items) { items.clear(); });
}

void Outbox::flush(engine::World& world) {
    // A world without a message's queue has no reader for it (bare tick tests and benchmarks).
    each([&](auto& items) {
        engine::write_all_if_registered(world, items);
        items.clear();
    });
}

// Works out the single melee hit of a strike, or nothing when no target is close enough or a wall
// is in the way. It changes no state; release_strike queues the result.
std::optional<combat::Hit> strike_blow(actions::Strike s, const Player& hero, const StrikeContext& at) {
    using combat::TargetKind;
    const float r = hero.radius;
    const combat::Vec3 o{at.feet[0], at.feet[1] + 2.5f, at.feet[2]};
    const auto found = combat::search_within(o, at.facing, 30.0f, at.targets);
    // The search looks 30 out, but a blow only lands within the hero's radius plus 2: with a
    // radius of 1, a target at 3 or beyond is missed.
    if (!found || found->distance >= r + 2.0f) return std::nullopt;
    // Only monsters and objects are checked for a wall in between and pushed; other kinds get a
    // zero push.
    const bool body = found->kind == TargetKind::Monster || found->kind == TargetKind::Object;
    if (body && at.collision) {
        const formats::Vec3 from{at.feet[0], at.feet[1], at.feet[2]};
        const formats::Vec3 to{found->position[0], found->position[1], found->position[2]};
        if (at.collision->wall(from, to, 0.1f)) return std::nullopt;
    }
    auto [amount, kind] = combat::blow(s, hero.strength, *found);
    // Doubled before the push is worked out, so a grown hero also pushes with the doubled amount.
    if (hero.special_bits & player_state::power::kGrowth) amount *= 2.0f;
    kind |= hero.weapon_bits;
    const combat::Vec3 push = body ? combat::push(at.facing, amount) : combat::Vec3{};
    const float reach = r + 2.0f;
    // The point of impact lies at full reach in front of the hero's feet, not at the target:
    // facing 0 puts it straight along z.
    const combat::Vec3 point{at.feet[0] + Det::dsin(at.facing) * reach, at.feet[1],
                             at.feet[2] + Det::dcos(at.facing) * reach};
    engine::log::debug("player", "{} lands on {}: {:.1f} damage, kind {:#x}", actions::name(at.left),
                       combat::name(found->kind), amount, kind);
    return combat::Hit{found->entity, at.hero, amount, kind, push, point, found->kind, false};
}

// The first match decides when several powers are held: boss heads, then fire, acid and electric.
// VIMO shares the fire breath, but without kFireBreath its first field stays empty.
std::optional<Breath> breath_of(std::uint32_t special) {
    namespace power = player_state::power;
    if (special & power::kBossHeads)
        return Breath{(special & power::kBossHorns) ? "S_HORNS" : "S_MASK", "BOSS_BREATHE", 0x21, 50.0f};
    if (special & (power::VIMO | power::kFireBreath))
        return Breath{(special & power::kFireBreath) ? std::optional<std::string_view>("S_BREATHFIRE") : std::nullopt,
                      "FIREBREATHE", 0x21, 40.0f};
    if (special & power::kAcidBreath) return Breath{"S_BREATHGAS", "ACIDBREATHE", 0x24, 40.0f};
    if (special & power::kElecBreath) return Breath{"S_BREATHELEC", "ELECBREATHE", 0x22, 40.0f};
    return std::nullopt;
}

// Turns one strike's bits into outbox messages. The blocks are tested one after another and not as
// alternatives, so a single strike can queue several kinds, and their order matters where they
// share hero state.
void release_strike(Player& hero, actions::Strike s, const StrikeContext& at, Outbox& out) {
    using namespace actions::strike;
    if (melee(s)) {
        if (auto hit = strike_blow(s, hero, at)) out.hits.push_back(*hit);
    }
    // Set ahead of the shot block, so a strike that both starts a step and shoots reports a held
    // time of 0.
    if (s & kStepStarts) hero.attack_started = at.now;
    // Cleared before the potion message is built, so one released on entering this action carries
    // no charge.
    if (at.entered == THROWPOTIONS) hero.magic.charge = 0.0f;
    if (s & kBreath) {
        // With the breath bit but no breath power, nothing is queued and nothing is spent.
        if (auto b = breath_of(hero.special_bits)) {
            const bool vimo = hero.special_bits & player_state::power::VIMO;
            if (vimo) {
                // The cost is taken once and then zeroed, so it can't be charged again by the next
                // breath. With 30 left and a cost of 40, turbo stops at 0.
                hero.turbo = std::max(hero.turbo - hero.turbo_cost, 0.0f);
                hero.turbo_cost = 0.0f;
            }
            out.breaths.push_back({at.hero, b->effect, at.head, b->sound, b->kind, b->amount, 20.0f, vimo});
            out.spends.push_back({hero.slot, 9, 0x70});
        }
    }
    // This compares the whole value and does not test one bit: any strike numerically at or above
    // kChop counts.
    if (s >= kChop) {
        out.chops.push_back({at.hero});
        out.spends.push_back({hero.slot, 5, 0x10000000});
    }
    const combat::Vec3 o{at.feet[0], at.feet[1] + 2.5f, at.feet[2]};
    if ((s & (MAGIC | POTION)) && !at.in_cut) {
        std::uint8_t mode;
        // The potion bit is tested first and gives mode 2, or 3 with the throw button held. Magic
        // alone gives 0, or 1 when flag 0x2 is set.
        if (s & POTION) {
            mode = (at.raw & party::buttons::kThrowMagic) ? 3 : 2;
        } else if (hero.magic.flags & 0x2) {
            out.sounds.push_back(audio::PlaySoundAt::panned("S_TURBODEFENSE", o, 127));
            mode = 1;
        } else {
            mode = 0;
        }
        out.potions.push_back({at.hero, at.feet, at.facing, hero.magic.charge, mode});
        // Replaces all the flags, so 0x2 has to be set again before another release can use mode
        // 1.
        hero.magic.flags = 0x80;
    }
    if (projectile(s)) {
        std::optional<combat::Found> target = at.near;
        // The near target is preferred; the search out to 200 runs only when there is none and far
        // search is on.
        if (!target && at.far_search) target = combat::search_within(o, at.facing_target, 200.0f, at.targets);
        combat::Vec3 dir;
        bool aimed;
        if (at.first_person) {
            dir = at.view_direction;
            aimed = false;
            if (target && (at.raw & party::buttons::kAutoAim)) {
                const float eye = at.feet[1] + at.head_height * hero.size;
                const combat::Vec3 to{target->position[0] - at.feet[0],
                                      target->position[1] + target->height * 0.5f - eye,
                                      target->position[2] - at.feet[2]};
                bool ok;
                const combat::Vec3 u = unit(to, ok);
                const float dot =
                    u[0] * at.view_direction[0] + u[1] * at.view_direction[1] + u[2] * at.view_direction[2];
                // In first person the shot bends to the target only if it lies within 0.1396
                // radians, about 8 degrees, of the view. Otherwise it follows the view and counts
                // as not aimed.
                if (ok && dot >= Det::dcos(0.13962634f)) {
                    dir = u;
                    aimed = true;
                }
            }
        } else if ((at.raw & (party::buttons::kTurboHigh | party::buttons::kStrafe)) || !target) {
            // Fired level along the target facing. Here aimed only records that a target existed;
            // the direction does not lead to it.
            dir = {Det::dsin(at.facing_target), 0.0f, Det::dcos(at.facing_target)};
            aimed = bool(target);
        } else {
            const combat::Vec3 to{target->position[0] - o[0], target->position[1] + target->height * 0.5f - o[1],
                                  target->position[2] - o[2]};
            bool ok;
            dir = unit(to, ok);
            // When the target's middle coincides with the firing point there is no direction to
            // normalise, so the one from the search is used.
            if (!ok) dir = target->direction;
            aimed = true;
        }
        const float held = float(at.now - hero.attack_started);
        engine::log::debug("player", "{} releases a projectile after {:.2f} s", actions::name(at.entered), held);
        out.shots.push_back(
            {at.hero, at.feet, at.first_person ? at.view_yaw : at.facing, dir, s, held, aimed, at.first_person});
    }
}

}  // namespace wux::player
