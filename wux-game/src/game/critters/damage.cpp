// Hits on critters: routed to the struck body part or the body, through
// armour and immunities, a node's damage allowance, shared between a body
// and its living parts, with experience credit, hit flashes and pain sounds.
#include <algorithm>
#include <limits>

#include "formats/detmath.hpp"
#include "game/critters/blow_effects.hpp"
#include "game/damage/damage.hpp"

namespace wux::critters {

namespace {

// Turns a hit into lost hit points and experience credit. take_hit picks the struck part or the
// body and gives the hit to hit_self, which scales the damage, records the reaction and returns
// both the credit and the damage that landed. take_hit then subtracts from the other side using
// that landed damage, so armour and guarding are applied only once. On either path, hit points
// falling to zero lead to die, and add_credit joins the credits.
constexpr float kDeathCredit = 0.2f;
constexpr float kGuardShare = 0.25f;
constexpr float kBodyShare = 0.5f;
constexpr std::uint64_t kMostPlayers = 4;
constexpr char kNoLetter = 'A';

// Summing in 64 bits keeps the total from wrapping: 4294967290 plus 10 gives 4294967295, not 4.
std::uint32_t add_credit(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t(a) + b;
    return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : std::uint32_t(sum);
}

bool awake(const Critter& c) { return c.state == CritterState::Awake; }

}  // namespace

// Credit is a fifth of this critter's own experience, so 500 gives 100; parts that die along with
// it add nothing. Their hit points are capped at zero so none is left dead with health.
std::uint32_t die(Critter& critter) {
    critter.state = CritterState::Dead;
    for (Critter& part : critter.parts) {
        if (part.state == CritterState::Dead) continue;
        part.hit_points = std::min(part.hit_points, 0.0f);
        part.state = CritterState::Dead;
    }
    return saturating_cast<std::uint32_t>(critter.class_().experience * kDeathCredit);
}

Taken hit_self(Critter& critter, const CritterHit& hit, std::optional<std::uint64_t> node, const CritterLevel* level,
               std::vector<std::string>& sounds) {
    if (!awake(critter) || !(critter.hit_points > 0.0f)) return {};
    const CritterType& type = critter.class_();
    const char letter = level ? level->letter : kNoLetter;
    const bool intro = level && level->intro.first >= 1 && level->intro.first <= 4;
    if (hit.missile) critter.missile_hit = true;

    std::uint32_t k = hit.kinds;
    float x = hit.damage;
    // Guarding strips the guarded kinds and quarters the damage before armour sees it: 40 goes
    // into resist as 10.
    if (critter.moves.current && critter.move_kind(*critter.moves.current) == kMoveGuard) {
        k &= ~kKindsGuarded;
        x *= kGuardShare;
    }
    float d = damage::resist(k, type.target_flags, level && level->boss_enemy >= 0, x, type.armour);
    if (level && type.class_ != kClassBoss && level->enemy_scale < 1.0f) d *= 2.0f;
    critter.damage_taken += d;

    const std::uint64_t n = level ? std::min(level->players, kMostPlayers) : 1;
    const bool boss = type.class_ == kClassBoss;
    if (boss && !intro) d *= kPlayerShares[n];
    // Capping at the remaining hit points means overkill earns nothing extra. With 1000
    // experience, 99 full hit points and 50 damage, credit is 1000 * 50 / 100 = 500. It is worked
    // out before the node allowance trims d.
    std::uint32_t credit = saturating_cast<std::uint32_t>(
        type.experience * std::min(std::max(critter.hit_points, 0.0f), std::max(d, 0.0f)) /
        (1.0f + critter.full_hit_points));
    if (boss) credit = saturating_cast<std::uint32_t>(double(credit) * double(n));

    // A node takes scaled damage until its allowance is used up. With 1000 full hit points, a
    // share of 0.1, 80 already taken and a factor of 1, a hit of 30 is cut to 20. Later hits there
    // skip this step and keep their full d.
    if (node && !(k & kKindsFlashing) && *node < type.nodes.size() && *node < critter.sphere_damage.size()) {
        float& taken = critter.sphere_damage[*node];
        const float allowance = critter.full_hit_points * type.nodes[*node].damage_share;
        if (allowance > taken) {
            d = std::min(d * type.nodes[*node].damage_factor, allowance - taken);
            taken += d;
        }
    }
    if (d <= 0.0f) return {credit, 0.0f};

    critter.kinds |= k;
    for (std::size_t i = 0; i < 3; ++i) critter.push[i] += hit.push[i];
    critter.times.hurt_at = critter.now;
    critter.hit_points -= d;
    // Death returns before the flash and the pain sound, so a killing blow starts neither.
    if (critter.hit_points <= 0.0f) return {add_credit(credit, die(critter)), d};
    if ((k & kKindsFlashing) && !(k & kKindsNoFlash)) critter.flash.start();
    if (type.pain_sound >= 0) sound_chain(critter.kind->sounds, type.pain_sound, letter, sounds);
    return {credit, d};
}

std::uint32_t take_hit(Critter& body, const CritterHit& hit, const CritterLevel* level,
                       std::vector<std::string>& sounds) {
    std::optional<std::uint64_t> part;
    std::optional<std::uint64_t> node;
    if (hit.sphere && *hit.sphere < body.sphere_owners.size()) {
        const SphereOwner& owner = body.sphere_owners[*hit.sphere];
        part = owner.owner;
        node = owner.node;
    } else {
        part = hit.part;
    }
    if (part) {
        if (*part >= body.parts.size()) return 0;
        Critter& p = body.parts[*part];
        const Taken t = hit_self(p, hit, node, level, sounds);
        std::uint32_t credit = t.credit;
        // The body shares the damage only if the part outlives the hit.
        if (t.damage > 0.0f && p.hit_points > 0.0f && awake(body)) {
            body.hit_points -= t.damage;
            if (body.hit_points <= 0.0f) credit = add_credit(credit, die(body));
        }
        return credit;
    }
    const Taken t = hit_self(body, hit, node, level, sounds);
    std::uint32_t credit = t.credit;
    // Counted after the hit, because a body that just died has already marked its parts dead. Half
    // the damage is split evenly: 60 over three living parts costs each 10.
    const auto living = std::uint64_t(std::count_if(body.parts.begin(), body.parts.end(), awake));
    if (t.damage > 0.0f && living > 0 && body.hit_points > 0.0f) {
        const float share = t.damage * kBodyShare / float(living);
        for (Critter& p : body.parts) {
            if (!awake(p)) continue;
            p.hit_points -= share;
            if (p.hit_points <= 0.0f) credit = add_credit(credit, die(p));
        }
    }
    return credit;
}

}  // namespace wux::critters
