// The critter blows that leave the critter: missiles, which fly as
// projectiles, and set-down effects, an effect model with a damaging blast.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/critters/blow_effects.hpp"

namespace wux::critters {

namespace {

constexpr float kAngerLow = 0.5f;
constexpr float kAngerHigh = 1.5f;
constexpr float kAngerShare = 0.75f;
constexpr float kDropping = -0.5f;  // the fall of an unaimed missile's path
// Below this horizontal distance a lob has no usable heading, and dividing by it would blow up.
constexpr float kShortest = 0.001f;
constexpr float kMarkerReach = 1.0f;
constexpr float kMarkerShare = 0.5f;
constexpr float kSmallestScale = 0.01f;

// A zero or NaN length gives the zero vector instead of a division by it.
Vec3f unit(const Vec3f& d) {
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(n > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {d[0] / n, d[1] / n, d[2] / n};
}

Vec3f scaled(const Vec3f& d, float k) { return {d[0] * k, d[1] * k, d[2] * k}; }
Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Which SFXX anchor bits are set, of those that place an effect.
bool only_on_node(std::uint32_t flags) { return (flags & kSfxAnchorBits) == kSfxOnNode; }

}  // namespace

// Solves the throw for the angle that passes through the target at speed v under gravity g, and
// returns a unit direction. With v = 10, g = 10 and a target 10 away on the level, q is 0 and the
// angle is atan(100 / 100), 45 degrees: the farthest level throw at that speed.
Vec3f lob_toward(const Vec3f& from, const Vec3f& to, float v, float g) {
    const Vec3f d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    if (v <= 0.0f || g <= 0.0f || h < kShortest) return unit(d);
    const float v2 = v * v;
    const float q = v2 * v2 - g * (g * h * h + 2.0f * d[1] * v2);
    // A negative q means the target is out of reach at this speed, so the direction is the
    // straight line to it.
    if (q < 0.0f) return unit(d);
    // Subtracting the root picks the flatter of the two arcs that hit; adding it would give the
    // high one.
    const float a = Det::datan((v2 - std::sqrt(q)) / (g * h));
    const float c = Det::dcos(a);
    return {c * d[0] / h, Det::dsin(a), c * d[2] / h};
}

// Turns the heading about the vertical first, then tilts it. Both are rotations, so the length is
// kept and launch can still multiply the result by the speed.
Vec3f turn_dir(const Vec3f& d, float turn, float tilt) {
    const float s = Det::dsin(turn);
    const float c = Det::dcos(turn);
    // (sin a, 0, cos a) becomes (sin(a + turn), 0, cos(a + turn)).
    const Vec3f r{d[0] * c + d[2] * s, d[1], d[2] * c - d[0] * s};
    // A vertical direction has no heading to tilt along, so it is returned without the tilt.
    const float h = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    if (!(h > 0.0f)) return r;
    // Tilt in the vertical plane of the heading: a positive tilt lowers it.
    const float ts = Det::dsin(tilt);
    const float tc = Det::dcos(tilt);
    // A level unit direction tilted by 30 degrees keeps 0.866 along its heading and gets -0.5
    // upward.
    const float along = h * tc + r[1] * ts;
    const float up = r[1] * tc - h * ts;
    return {r[0] / h * along, up, r[2] / h * along};
}

// Needs a critter whose kind is set, as it is dereferenced unchecked. The "missile" event is
// raised on the early returns too, so whoever reads the events learns of the blow even when
// nothing flies.
void launch(const Critter& critter, engine::Entity entity, const CritterDamage& blow, float damage, CritterLevel& level,
            engine::Commands& commands) {
    const CritterKind& kind = *critter.kind;
    const std::int64_t e = blow.effect;
    const CritterSound* sound = sound_of(kind, e);
    if (!sound || !kind.effect_clips.contains(std::uint64_t(e))) {
        engine::log::debug("critters", "critter {}: a missile blow with no effect the table holds: nothing flies",
                           entity.index);
        level.events.emplace_back("missile");
        return;
    }
    const float s = Det::dsin(critter.yaw);
    const float c = Det::dcos(critter.yaw);
    const Vec3f& o = blow.offset;
    // The offset is given in the critter's own frame and turned by its yaw: at yaw 0 forward is
    // +z, at a quarter turn an offset of (0, 0, 1) becomes (1, 0, 0). It starts from the blow's
    // node if there is one, else from the critter's position.
    const Vec3f from =
        add(critter.node_at.value_or(critter.position), {o[0] * c + o[2] * s, o[1], o[2] * c - o[0] * s});
    // Anger is clamped to 0.5..1.5 and mapped to 0..0.75, so even the angriest critter gets three
    // quarters of the way to speed_angry. With speeds 10 and 20, anger 1.0 gives k = 0.375 and a
    // speed of 13.75.
    const float k =
        std::min(1.0f, (std::min(kAngerHigh, std::max(kAngerLow, critter.anger)) - kAngerLow) * kAngerShare);
    const float speed = blow.speed + k * (blow.speed_angry - blow.speed);
    if (speed <= 0.0f) {
        engine::log::debug("critters", "critter {}: a still effect (not done)", entity.index);
        level.events.emplace_back("missile");
        return;
    }

    Vec3f dir{s, 0.0f, c};
    const Tracked* aimed = nullptr;
    // The running aim counts only while that hero is still tracked; otherwise aimed stays null and
    // the blow flies as an unaimed one.
    if (critter.aims.running) {
        for (const Tracked& t : critter.tracked)
            if (t.hero == *critter.aims.running) {
                aimed = &t;
                break;
            }
    }
    if (aimed && (blow.flags & kBlowAimed)) {
        if (blow.flags & kBlowStraight) {
            dir = unit({aimed->top[0] - from[0], aimed->top[1] - from[1], aimed->top[2] - from[2]});
        } else {
            dir = lob_toward(from, aimed->top, speed, blow.gravity);
        }
    } else if (!(blow.flags & kBlowLevel)) {
        // An unaimed path slopes down unless the blow is flagged level. The vector (s, -0.5, c) is
        // brought back to length 1, so the fall is about 0.45 of the speed.
        dir = unit({s, kDropping, c});
    }
    float extra = 0.0f;
    // Taking half off the random number centres the spread on the blow's own turn. Without a
    // spread no number is drawn from the level.
    if (blow.spread > 0.0f) extra = (level.random() - 0.5f) * blow.spread;
    // The tilt applies to straight blows only; on a lob it would spoil the angle just solved for.
    dir = turn_dir(dir, blow.turn + extra, (blow.flags & kBlowStraight) ? blow.tilt : 0.0f);

    projectiles::CritterMissile m;
    m.stop = hit_record(kind, blow.hit_effect, level.letter, blow.reach);
    m.critter = entity;
    // An effect without a missile model leaves the body at its default, and the missile is spawned
    // all the same.
    if (auto it = kind.missile_models.find(std::uint64_t(e)); it != kind.missile_models.end()) m.body = it->second;
    m.start = from;
    m.velocity = scaled(dir, speed);
    m.gravity = blow.gravity;
    m.radius = blow.radius;
    m.damage = damage;
    m.flags = blow.kinds;
    m.scale = sound->scale;
    m.hits_heroes = (blow.flags & kBlowSparesHeroes) == 0;
    m.hits_world = (blow.flags & kBlowGrounded) == 0;
    engine::log::info("critters",
                      "critter {} launches a missile: {} damage at {}/s from {}, radius {:.2f}, burst {:.1f}",
                      entity.index, damage, speed, shown(from), blow.radius, m.stop.reach);
    const engine::Entity missile = projectiles::spawn_critter_missile(commands, m);
    // The marker hangs under the missile, so the effect's scale is divided out to keep it from
    // being applied to the marker as well. Reach 4 at scale 2 gives 4 * 0.5 / 2 = 1; the lower
    // bounds keep a tiny reach visible and the divisor above zero.
    const float size = std::max(blow.reach, kMarkerReach) * kMarkerShare / std::max(sound->scale, kSmallestScale);
    engine::Transform t;
    t.scale = glm::vec3(size);
    const engine::Entity marker =
        engine::spawn_spatial(commands, t, engine::Mesh3d{level.sphere_look.first},
                              engine::MeshMaterial<engine::StandardMaterial>{level.sphere_look.second});
    commands.set_parent(marker, missile);
    level.events.emplace_back("missile");
}

// Places the effect model and queues a blast at the same anchor. Unlike launch, it raises no event
// when the effect is not in the table.
void set_down(const Critter& critter, engine::Entity entity, const CritterDamage& blow, float damage,
              const BlowNode& node, const std::optional<Vec3f>& target, CritterLevel& level,
              engine::Commands& commands) {
    const CritterKind& kind = *critter.kind;
    const std::int64_t e = blow.effect;
    const CritterSound* sound = sound_of(kind, e);
    if (!sound || !kind.effect_clips.contains(std::uint64_t(e))) {
        engine::log::debug("critters", "critter {}: a still effect with no effect the table holds: nothing",
                           entity.index);
        return;
    }
    const Anchor where = anchor(critter, entity, blow, *sound, node, target);
    // One life serves both the effect and the blast, so the damage lasts as long as what is seen.
    const float life = record_life(kind, e);
    spawn_effect(kind, e, where, node, level, commands, life);
    const Vec3f at = where.point(critter, entity, node);

    effects::CritterBlast blast;
    // A cone of -1 or less leaves the blast without one, so its direction is not worked out.
    if (blow.cone > -1.0f) {
        float angle = blow.turn;
        // The critter's yaw is added only for an effect that follows nothing and is anchored on
        // the node alone; in the other cases the blow's own turn is used as it is.
        if (!where.follow && only_on_node(sound->flags)) angle += critter.yaw;
        const float half = angle * 0.5f;
        // The four numbers are a rotation about the vertical axis in quaternion form, w first,
        // which is why the angle is halved. A quarter turn gives (0.707, 0, 0.707, 0).
        blast.cone = std::pair{blow.cone, std::array<float, 4>{Det::dcos(half), 0.0f, Det::dsin(half), 0.0f}};
    }
    blast.by = entity;
    blast.anchor = where.follow;
    blast.offset = where.at;
    blast.at = at;
    blast.kind = blow.kinds;
    blast.damage = damage;
    blast.reach = blow.reach;
    blast.duration = life;
    blast.heroes = (blow.flags & kBlowSparesHeroes) ? effects::kSpareHeroes : effects::kHurtHeroes;
    // A boss's blast spares the other monsters; one set down by any other class can hurt them.
    blast.monsters = critter.class_().class_ != kClassBoss;
    blast.items = false;
    blast.full = blow.kind == kDamageBurst;
    level.blasts.push_back(blast);
    engine::log::info("critters", "critter {} sets down {} (kind {}): {} out to {} over {:.2f} s at {}", entity.index,
                      sound->name, blow.kind, damage, blow.reach, life, shown(at));
    level.events.emplace_back("effect");
}

}  // namespace wux::critters
