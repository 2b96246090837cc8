// Reactions to damage, the heroes a critter keeps in sight, the moves of a
// many-part body's parts, and the hit spheres on the animated body.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/critters/machine.hpp"

namespace wux::critters {

namespace {

constexpr std::uint32_t kReactionBits = kHitKnockOver | kHitKnockDown | kHitKnockBack;
constexpr float kGuardedFactor = 1000.0f;

// Drops only what was picked for the next switch. The current move and a running pattern stay.
void clear_choice(Critter& c) {
    c.moves.queued.reset();
    c.aims.chosen.reset();
    c.chosen_pattern.reset();
}

}  // namespace

// A move already queued outranks every reaction. Otherwise the order is topple, stagger, roar,
// flinch, each tried only if the ones before found nothing.
void reactions(Critter& c, float now, float roar) {
    if (!c.moves.queued) {
        if (c.kinds & (kHitKnockOver | kHitKnockDown)) {
            std::optional<std::uint64_t> m;
            // A critter with no topple to play staggers instead.
            if (c.kinds & kHitKnockOver) m = find(c, kMoveTopple, false, now);
            if (!m) m = find(c, kMoveStagger, false, now);
            c.moves.queued = m;
        }
        if (!c.moves.queued && c.damage_taken >= roar) c.moves.queued = find(c, kMoveRoar, false, now);
        if (!c.moves.queued && (c.kinds & kHitKnockBack)) c.moves.queued = find(c, kMoveFlinch, false, now);
    }
    // The knock bits are used up even when no reaction was queued, so an old blow can't set one
    // off on a later call. Other bits in the field survive.
    c.kinds &= ~kReactionBits;
}

void intro_reactions(Critter& c, CritterLevel& level) {
    // A reference, so assigning to it below moves the level's intro itself.
    std::int32_t& step = level.intro.first;
    if (c.missile_hit) {
        // The hit is spent whether or not the boss responds at this step.
        c.missile_hit = false;
        bool applied = true;
        const bool waiting = step == 2 || step == 3;
        switch (level.boss_enemy) {
            case 34:
                if (waiting) {
                    step = 4;
                    c.times.frozen = 20.0f;
                } else {
                    applied = false;
                }
                break;
            case 35:
                if (step == 5) {
                    step = 6;
                } else {
                    applied = false;
                }
                break;
            case 36:
                if (waiting) {
                    step = 4;
                    c.times.stunned = 30.0f;
                } else {
                    applied = false;
                }
                break;
            case 38:
                if (waiting) {
                    // Unlike the other bosses, this one leaves the step where it is and only gets
                    // a long stun, which the check at the end of the function cuts short.
                    c.times.stunned = 300.0f;
                } else {
                    applied = false;
                }
                break;
            default: applied = false; break;
        }
        if (applied)
            engine::log::info("critters", "a missile hits the boss in its intro: now {} (frozen {} s, stunned {} s)",
                              c.now, c.times.frozen, c.times.stunned);
    }
    // Outside the missile branch, so it is checked on every call and the stun ends once the intro
    // passes step 5, however much of the 300 seconds is left.
    if (level.boss_enemy == 38 && step > 5) c.times.stunned = 0.0f;
}

void track(Critter& c, const Condition& condition, std::int32_t class_, Vec3 centre, std::span<const Hero> heroes,
           const CritterLevel& level) {
    c.tracked.clear();
    const bool boss = class_ == kClassBoss;
    const bool no_anger = out_of_anger(c.anger, condition);
    // The sine and cosine serve as the x and z of the facing direction, already corrected by the
    // condition's bearing.
    const auto [s, co] = Det::dsin_cos(c.yaw - condition.bearing);
    for (const Hero& h : heroes) {
        // A boss, or a critter out of anger, still considers hidden heroes.
        if (!no_anger && !boss && h.hidden) continue;
        Tracked t;
        t.hero = h.entity;
        const float dx = h.position[0] - centre[0], dz = h.position[2] - centre[2];
        const float d = std::sqrt(dx * dx + dz * dz);
        // A hero exactly on the centre would divide by zero, so it gets a fixed direction along z.
        t.direction = d == 0.0f ? std::array<float, 2>{0.0f, 1.0f} : std::array<float, 2>{dx / d, dz / d};
        t.distance = d;
        t.position = h.position;
        t.top = {h.position[0], h.position[1] + h.height, h.position[2]};
        t.weight = 1.0f;
        if (no_anger) {
            t.score = kScoreNoAnger;
        } else if (condition.near > d) {
            // Lower scores are better, and the first test that fails sets the score. A far or rise
            // limit of zero or less switches that test off.
            t.score = kScoreTooNear;
        } else if (condition.far > 0.0f && condition.far < d) {
            t.score = kScoreTooFar;
        } else if (condition.rise > 0.0f && condition.rise < std::fabs(h.position[1] - centre[1])) {
            t.score = kScoreTooHigh;
        } else {
            // The cosine of the angle between facing and hero on the ground plane: 1 is dead
            // ahead, 0 is to the side.
            const float k = s * t.direction[0] + co * t.direction[1];
            if (k < condition.cone) {
                t.score = kScoreOutOfCone;
            } else {
                // Heroes off to the side count as farther away. At distance 10, a cosine of 1
                // scores 10 and 0.8 scores 12.5; from 0.5 down the score stays at 20, which avoids
                // dividing by nearly zero.
                t.score = k <= 0.5f ? 2.0f * d : d / std::fabs(k);
            }
        }
        // Until the hero's time runs out on the level clock it is pushed down the order, not
        // removed, so it can still be tracked when nobody better is there.
        if (auto it = level.hero_times.find(h.entity); it != level.hero_times.end() && it->second > level.clock)
            t.score *= kGuardedFactor;
        // Only bosses drop such heroes. Other critters may end up tracking one with a failing
        // score, so readers of the list must look at the score too.
        if (boss && t.score >= kScoreBroken) continue;
        c.tracked.push_back(t);
    }
    // Equal scores keep the order of the heroes list, and the strong ordering stays consistent
    // even for a NaN, so the result is repeatable.
    std::stable_sort(c.tracked.begin(), c.tracked.end(),
                     [](const Tracked& a, const Tracked& b) { return std::strong_order(a.score, b.score) < 0; });
    const std::size_t keep = boss ? 4 : 1;
    if (c.tracked.size() > keep) c.tracked.resize(keep);
}

// ---------------------------------------------------------------- parts

bool choose_parts(Critter& body, std::int32_t intro_step, std::int32_t level_number, float roar, float now) {
    // The body leads: its pattern, or failing that its queued move, settles the matter and the
    // result is false. Only when it has neither do the parts choose for themselves, and true then
    // means at least one is attacking.
    if (body.pattern) {
        const auto [p, step] = *body.pattern;
        for (Critter& part : body.parts) {
            clear_choice(part);
            const auto patterns = part.class_().patterns;
            if (p >= patterns.size()) continue;
            part.pattern = body.pattern;
            // A pattern has at most 8 steps, and a negative entry gives this part no move for the
            // step.
            if (step < 8 && patterns[p].steps[step] >= 0) part.moves.queued = std::uint64_t(patterns[p].steps[step]);
        }
        return false;
    }
    if (body.moves.queued) {
        for (Critter& part : body.parts) clear_choice(part);
        return false;
    }
    bool attacking = false;
    for (Critter& part : body.parts) {
        clear_choice(part);
        const bool dead = part.state == CritterState::Dead;
        // During these intro steps a part's follow-on move is not taken up. Unless it is dead or
        // on level 35, it reaches the choices below with nothing queued.
        if (intro_step >= 3 && intro_step <= 5) {
            if (dead) {
                part.moves.queued = find(part, kMoveDeath, true, now);
            } else if (level_number == 35) {
                part.moves.queued = find(part, kMoveIdle, false, now);
            }
        } else if (dead) {
            part.moves.queued = find(part, kMoveDeath, true, now);
        } else if (const CritterMove* m = move_at(part, part.moves.current);
                   m && m->next >= 0 && std::size_t(m->next) < part.type_moves().size()) {
            part.moves.queued = std::uint64_t(m->next);
        }
        // Called even when a move is queued, because it also clears the part's knock bits. What
        // follows only fills a gap: an attack, then calm at low anger, then idle.
        reactions(part, now, roar);
        if (!part.moves.queued) choose_attack(part, now);
        if (!part.moves.queued) {
            if (part.anger < 0.8f) part.moves.queued = find(part, kMoveCalm, false, now);
            if (!part.moves.queued) part.moves.queued = find(part, kMoveIdle, true, now);
        }
        const std::optional<std::int32_t> k = move_kind(part, part.moves.queued);
        // A pattern counts as attacking whatever move is queued; otherwise the queued move's kind
        // must be at or above the first attack kind.
        if (part.pattern || part.chosen_pattern || (k && *k >= kMoveFirstAttack)) attacking = true;
    }
    return attacking;
}

void switch_parts(Critter& body, std::int32_t& intro_step, float now) {
    const std::optional<std::int32_t> body_kind = move_kind(body, body.moves.current);
    const bool parts_attack = body_kind && *body_kind == kMovePartsAttack;
    const bool may_step = !body.pattern;
    auto part_switch = [&](Critter& part) {
        // A frozen part keeps its current move, and this holds for a dead one as well.
        if (part.times.frozen <= 0.0f) switch_move(part, nullptr, intro_step, may_step, now);
    };
    auto die = [&](Critter& part) {
        // Queued again here so that death replaces any other move picked for the part.
        part.moves.queued = find(part, kMoveDeath, true, now);
        part.mirrored = false;
        part_switch(part);
    };
    // Copies the body's switch state and drops the part's own pattern, so the part goes along with
    // the body.
    auto mirror = [&](Critter& part) {
        part.mirrored = true;
        part.switched = body.switched;
        if (parts_attack) part.moves.queued = 0;
        part.pattern.reset();
    };
    // Parts act for themselves only while the body plays its parts attack or a pattern, and not in
    // intro steps 2 and 3. Otherwise every living part mirrors the body.
    if ((parts_attack || body.pattern) && intro_step != 2 && intro_step != 3) {
        for (Critter& part : body.parts) {
            if (part.state == CritterState::Dead) {
                die(part);
            } else if (!part.moves.current && !part.moves.queued) {
                mirror(part);
            } else {
                part.mirrored = false;
                part_switch(part);
            }
        }
        return;
    }
    for (Critter& part : body.parts) {
        if (part.state == CritterState::Dead) {
            die(part);
        } else {
            // With no current move left, a part that also has nothing queued goes on mirroring
            // when the branch above next runs.
            part.moves.current.reset();
            mirror(part);
        }
    }
}

// ---------------------------------------------------------------- hit spheres

glm::mat4 own_transform(const Critter& c) {
    // Each assignment fills a column, since glm stores matrices by column; the last one holds the
    // position.
    const auto [s, co] = Det::dsin_cos(c.yaw);
    glm::mat4 m{1.0f};
    m[0] = {co, 0.0f, -s, 0.0f};
    m[1] = {0.0f, 1.0f, 0.0f, 0.0f};
    m[2] = {s, 0.0f, co, 0.0f};
    m[3] = {c.position[0], c.position[1], c.position[2], 1.0f};
    return m;
}

// The sphere, node, damage and spent lists share one index, so spheres are never erased from the
// list when they break off.
void follow_spheres(Critter& c, std::span<const std::optional<glm::mat4>> node_poses, engine::World& world,
                    engine::Commands& commands) {
    if (auto* t = world.get_mut<engine::Transform>(c.hit_sphere)) {
        const Vec3 centre = centre_of(c);
        t->translation = {centre[0], centre[1], centre[2]};
    }
    const auto nodes = c.class_().nodes;
    const glm::mat4 own = own_transform(c);
    for (std::size_t i = 0; i < c.spheres.size() && i < nodes.size(); ++i) {
        const float share = nodes[i].damage_share;
        // A node breaks once its damage reaches its share of full hit points: with a share of 0.25
        // and 200 points, at 50. The spent mark keeps the despawn from being asked for again on
        // later calls.
        if (i < c.spent.size() && !c.spent[i] && i < c.sphere_damage.size() &&
            c.sphere_damage[i] >= share * c.full_hit_points) {
            c.spent[i] = true;
            commands.despawn(c.spheres[i]);
            engine::log::debug("critters", "node {} of a critter breaks off", i);
        }
        const auto o = nodes[i].offset;
        // A node without an animated pose is placed by the critter's own position and yaw.
        const glm::mat4& pose = i < node_poses.size() && node_poses[i] ? *node_poses[i] : own;
        const glm::vec4 at = pose * glm::vec4(o[0], o[1], o[2], 1.0f);
        // The null check covers a sphere whose transform is gone, as after it has broken off.
        if (auto* t = world.get_mut<engine::Transform>(c.spheres[i])) t->translation = glm::vec3(at);
    }
}

}  // namespace wux::critters
