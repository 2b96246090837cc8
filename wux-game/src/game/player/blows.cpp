// Blows taken, contact powers, grabs and throws.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/damage/damage.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/player/systems.hpp"

namespace wux::player {

namespace {

using detmath::kPi;
constexpr actions::Action SHOVE = 8;
constexpr actions::Action SHIELD_READY = 21;
constexpr actions::Action SHIELD_RUN = 22;
constexpr actions::Action kHitreactMedium = 130;
constexpr actions::Action kHitreactLight = 129;
constexpr actions::Action STUN1 = 127;
constexpr actions::Action FALLDOWN = 131;
constexpr actions::Action FALLFRNT = 133;
constexpr actions::Action GRABBED = 148;

constexpr std::uint32_t kContactShield = 0x200000;
constexpr std::uint32_t kContactSpikes = 0x400000;
constexpr std::uint32_t HALO = 0x80000;
// Covers both contact bits above and 0x20000, so any of the three brings in the shield forms.
constexpr std::uint32_t kShields = 0x620000;

bool pushed(combat::TargetKind k) { return k == combat::TargetKind::Monster || k == combat::TargetKind::Object; }

// Still within its cool-down from an earlier contact.
bool recently_struck(Player& hero, engine::Entity target, double now) {
    // Expired entries are dropped before the search, which keeps the list short. A target struck
    // at 5.0 is stored with 6.0 and can be struck again at exactly 6.0.
    std::erase_if(hero.struck, [&](const auto& s) { return !(s.second > now); });
    return std::any_of(hero.struck.begin(), hero.struck.end(), [&](const auto& s) { return s.first == target; });
}

}  // namespace

// Adds a blow to pending_blows, which take_pending_blows() consumes later, and returns the damage
// left after armour so the caller can report it. Blows between two ticks are summed, so the
// reaction is judged on the total damage, the joined flags and the summed push.
float Player::take_blow(std::uint32_t flags, Vec3 push, float amount) {
    if (going_out) return 0.0f;
    float d = damage::resist(flags, armour_bits, milder_factors, amount, armour);
    // Levitation cancels the damage of blows with this bit, but their remaining flags and push are
    // still recorded.
    if ((flags & 0x40000000) && (special_bits & player_state::power::kLevitate)) {
        d = 0.0f;
        flags &= ~damage::kKnockBits;
    } else {
        // A negative result goes straight back to the caller and leaves nothing pending.
        if (d < 0.0f) return d;
        // A blow of 2 or less after armour cannot knock, whatever its flags asked for.
        if (d <= 2.0f) flags &= ~damage::kKnockBits;
    }
    pending_blows.damage += d;
    pending_blows.flags |= flags;
    for (int i = 0; i < 3; ++i) pending_blows.push[i] += push[i];
    if (d > 0.0f) {
        // When both bits are set the short stun wins. A later blow with a stun bit replaces the
        // stun already pending.
        if (flags & 0x1000) {
            pending_stun = 0.06666667f;
        } else if (flags & 0x800) {
            pending_stun = 1.0f;
        }
    }
    return d;
}

// Picks the reaction from the summed blows, testing the flags from the strongest knock down, so
// the first match decides. Strength later multiplies the push in take_pending_blows(); light and
// stun reactions leave it at 0 and so move nobody.
Reaction hit_reaction(float damage, std::uint32_t flags, std::uint32_t special, Vec3 push, float facing) {
    Reaction r;
    if (damage <= 1.0f) {
        r.code = (flags & 0x80) ? reaction::kStun : reaction::kNone;
        return r;
    }
    if (flags & 0x10000) {
        r = {reaction::kBlast, 100.0f};
    } else if (flags & 0x40) {
        r = {reaction::kStrong, 100.0f};
    } else if (flags & 0x120) {
        r = {reaction::kStrong, (special & player_state::power::VIMO) ? 80.0f : 32.0f};
    } else if (flags & 0x10) {
        r = {reaction::kMedium, 16.0f};
    } else {
        r.code = (flags & 0x2000) ? reaction::kStunHit : (flags & 0x80) ? reaction::kStun : reaction::kLight;
        return r;
    }
    const float a = Det::datan2(push[0], push[2]);
    // The angle between the push and the hero's facing. For facing 0 and a push of (0, 0, -1), a
    // is pi, so the blow came from the front: the code goes up by one and the direction wraps back
    // to 0. kMedium then reads 11 and kBlast 31; a blow from behind keeps the plain code.
    const float w = locomotion::wrap(a - facing);
    r.has_direction = true;
    // A blow from the front (or from exactly behind-left, -pi) turns the hero
    // to face where it came from.
    if (std::fabs(w) > kPi / 2.0f || w == -kPi) {
        r.code += 1;
        r.direction = locomotion::wrap(a + kPi);
    } else {
        r.direction = a;
    }
    return r;
}

std::uint8_t stun_class(std::uint8_t code, double stun_until, double now, std::uint8_t intent,
                        actions::Action current) {
    // With no intent, a running stun overrides the reaction unless the hero is falling. In the
    // medium hit reaction, codes up to 9 pass and knocks such as 10 become kStunned. Any intent
    // skips this branch.
    if (stun_until > now && intent == 0) {
        if (current == kHitreactMedium) return code > 9 ? reaction::kStunned : code;
        if (current != FALLDOWN && current != FALLFRNT) return reaction::kStunned;
        return code;
    }
    // With no new blow, a hero still playing a stun or light hit action goes on reporting the
    // matching code.
    if (current == STUN1 && code == 0) return reaction::kStun;
    if (current == kHitreactLight && code == 0) return reaction::kStunHit;
    return code;
}

actions::Switch shield_choice(actions::Switch next, actions::Action current, std::uint32_t armour_bits) {
    if (!(armour_bits & kShields)) return next;
    if (next.action == 0) {
        next.action = SHIELD_READY;
    } else if (next.action >= 17 && next.action <= 20) {
        next.action = SHIELD_RUN;
        next.restart = true;
        if (current == SHIELD_RUN) next.kind = 1;
    }
    return next;
}

TakenBlows take_pending_blows(Player& hero, double now, bool in_cut, std::uint8_t intent, std::uint32_t flash_white) {
    // Swapping in an empty value makes each blow count once. During a cut the blows and the
    // pending stun are discarded, not saved for afterwards.
    Player::Blows b = std::exchange(hero.pending_blows, {});
    if (in_cut || (hero.armour_bits & 0x10000)) b = {};
    if (auto stun = std::exchange(hero.pending_stun, std::nullopt); stun && !in_cut) {
        hero.stun_until = now + double(*stun);
    }
    TakenBlows out;
    out.reaction = hit_reaction(b.damage, b.flags, hero.special_bits, b.push, hero.mover.facing);
    // This may replace the code but leaves the strength alone, so a stunned hero is still knocked
    // back below.
    out.reaction.code = stun_class(out.reaction.code, hero.stun_until, now, intent, hero.actions.action);
    // TakeGrabs sets 0 on a throw. The state goes to 1 in flight, to 2 in check_throw_landing()
    // and to kNotThrown in land_from_throw(). The thrown code overrides any other reaction and
    // leaves stunned false.
    if (hero.throw_state == 0) {
        hero.throw_state = 1;
        out.reaction.code = reaction::kThrown;
    } else {
        const std::uint8_t c = out.reaction.code;
        out.stunned = c == reaction::kStun || c == reaction::kStunHit || c == reaction::kStunned;
    }
    if (b.damage > 1.0f) hero.flash.start();
    if (hero.flash.step()) out.flash_tag = hero.flash.on ? flash_white : 0u;
    if (out.reaction.strength != 0.0f) {
        for (int i = 0; i < 3; ++i) hero.mover.knockback[i] += b.push[i] * out.reaction.strength;
    }
    return out;
}

ContactHits contact_powers(Player& hero, engine::Entity self, const std::optional<combat::Found>& found,
                           const TargetInfo& info, std::uint8_t reaction_code, actions::Action current, double now,
                           Outbox& out) {
    using combat::TargetKind;
    ContactHits c;
    const float f = hero.mover.facing;
    // Shield, spikes and shove all need a target closer than the hero's radius plus 1 and a tick
    // without a reaction; the halo does not use this test.
    const bool holds = found && reaction_code == 0 && found->distance < hero.radius + 1.0f;
    const bool doubled = hero.special_bits & player_state::power::kGrowth;
    auto hit = [&](float amount, std::uint32_t kind) {
        const combat::Vec3 p = pushed(found->kind) ? combat::push(f, amount) : combat::Vec3{};
        out.hits.push_back({found->entity, self, amount, kind, p, found->position, found->kind, false});
    };

    bool shield = false;
    // The shield has no cool-down and hits on each tick of contact. It goes first, and a hit here
    // keeps the spikes from striking in the same tick.
    if ((hero.armour_bits & kContactShield) && holds && found->kind != TargetKind::Object) {
        hit(doubled ? 6.0f : 3.0f, 1);
        c.walk = found->kind == TargetKind::Monster || found->kind == TargetKind::Generator;
        shield = c.struck = true;
    }
    // Spikes and shove share the struck list, so a hit by either blocks both on that target for
    // 1.0.
    if ((hero.armour_bits & kContactSpikes) && !shield && holds && !recently_struck(hero, found->entity, now)) {
        hit(doubled ? 40.0f : 20.0f, 0x22);
        hero.struck.push_back({found->entity, now + 1.0});
        out.effects_at.push_back({"L_SHLD_ACTIVE", std::nullopt, found->position, Det::datan2(0.0f, 0.0f), 1.0f});
        c.struck = true;
    }

    bool drained = false;
    if (!(hero.armour_bits & HALO)) {
        hero.halo.first = false;
    } else if (found && info.death) {
        const auto& p = hero.mover.position;
        const float heading = Det::datan2(found->position[0] - p[0], found->position[2] - p[2]);
        // The halo drains Death just within a quarter turn to either side of the hero's facing.
        if (std::fabs(locomotion::wrap(heading - f)) < kPi / 2.0f) {
            out.hits.push_back({found->entity, self, 1.0f, 0, {}, found->position, found->kind, false});
            // halo.first lasts until the power ends, so S_HALO plays once per power. halo.second
            // lasts as long as one drain, so the effect below starts again with the next drain.
            if (!hero.halo.first) {
                hero.halo.first = true;
                out.sounds.push_back(audio::PlaySoundAt::panned("S_HALO", {p[0], p[1] + 4.4f, p[2]}, 224));
            }
            const auto& at = found->position;
            out.loops.push_back(
                audio::LoopSoundAt::at_place("S_DEATHDIE", {at[0], at[1] + 3.0f, at[2]}, "halo_drain", 127));
            out.loops.push_back(audio::LoopSoundAt::at_place("S_DEATHSUCK", p, "halo_suck", 127));
            if (!hero.halo.second) {
                out.effects_on.push_back(
                    {info.death_byte == 0 ? "DEATH_ARC" : "DEATH_EXP", self, "MONSTERS/DEATH", 1.0f});
            }
            hero.halo.second = true;
            drained = c.draining = true;
        }
    }
    // Also reached when the power has just ended, so the two loops are stopped in that case too.
    if (!drained && hero.halo.second) {
        out.loops.push_back(audio::LoopSoundAt::stop("halo_drain"));
        out.loops.push_back(audio::LoopSoundAt::stop("halo_suck"));
        hero.halo.second = false;
    }

    if (current == SHOVE && holds && !drained && pushed(found->kind) && !info.immune &&
        !recently_struck(hero, found->entity, now)) {
        hit(doubled ? 6.0f : 3.0f, 0x20);
        hero.struck.push_back({found->entity, now + 1.0});
        c.struck = true;
    }
    return c;
}

// Clearing the knockback and pending blows on each call keeps a held hero from being moved or hurt
// by them.
void hold_grabbed_clip(Player& hero, character::Animator& animator, std::size_t clip) {
    hero.mover.knockback = {};
    hero.pending_blows = {};
    bool restart = animator.clip != clip;
    if (!restart) {
        const formats::Action* a = animator.action();
        // A clip that does not loop starts over half a frame before its end: one of 30 frames
        // restarts at 29.5.
        restart = a && !a->loops() && animator.time >= std::max(float(a->frames) - 0.5f, 0.0f);
    }
    if (restart) {
        animator.play(clip);
        hero.actions.switched(GRABBED, hero.base_class());
    }
}

void land_from_throw(Player& hero, Outbox& out) {
    if (hero.throw_state != 2) return;
    hero.throw_state = kNotThrown;
    // With flags 0 the throw damage still passes through armour, and it also stays pending, so the
    // next take_pending_blows() reacts to it.
    const float d = hero.take_blow(0, {}, hero.throw_damage);
    if (d != 0.0f) {
        out.hurts.push_back({hero.slot, d, 0, player_state::Cry::Hurt});
        engine::log::debug("player", "the thrown hero lands: {:.1f}", d);
    }
}

void check_throw_landing(Player& hero) {
    if (hero.throw_state == 1 && hero.mover.position[1] - hero.ground.first <= 0.2f) hero.throw_state = 2;
}

}  // namespace wux::player
