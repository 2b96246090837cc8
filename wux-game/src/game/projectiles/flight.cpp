// A missile's tick: its step, what it meets in the stated order (heroes,
// bodies, potions with generators and breakables, rocks, statues, the
// level), and its end: out of life, below the level, or stopped at a point
// where it sets off what it carries.
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/world/collision.hpp"
#include "game/combat/combat.hpp"
#include "game/audio/audio.hpp"
#include "game/breakables/breakables.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/body_grid.hpp"
#include "game/projectiles/models.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::projectiles {

namespace {

// A missile goes off this long before its life ends (two ticks).
constexpr float kEarlyEnd = 0.0666667f;
// Missiles below the level's lowest point by this much are gone.
constexpr float kBelowLevel = 25.0f;
// Heroes' cylinders stand this high round their middle.
constexpr float kHeroMiddle = 2.5f;
// Seconds, added to the tick's time to give the moment a hero's guard ends.
constexpr float kGuardTime = 0.25;
// A cap, not a fixed value: a reflected missile of damage 8 keeps its 8.
constexpr float kReflectedDamage = 15.0f;
// A weak burst's flags lose the knock bits and gain "No Hit".
constexpr std::uint32_t kWeakBurstKeep = 0xfefffe8f;
// The mask above clears bits 4, 5, 6, 8 and 24, and this sets bit 24 again. Bit 7 passes through
// unchanged.
constexpr std::uint32_t kNoHit = 0x1000000;

Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scaled(Vec3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
// Weighted from both ends, so that t = 0 gives exactly `s` and t = 1 exactly `e`.
Vec3 lerp(Vec3 s, Vec3 e, float t) {
    return {s[0] * (1.0f - t) + e[0] * t, s[1] * (1.0f - t) + e[1] * t, s[2] * (1.0f - t) + e[2] * t};
}
// A unit vector, or zero when it cannot be normalised.
Vec3 unit_or_zero(Vec3 v) {
    const float l = length(v);
    // Written as "not greater" so that a length that is not a number is turned away together with
    // zero. The second test catches a length that overflowed to infinity.
    if (!(l > 0.0f) || !std::isfinite(l)) return {};
    return {v[0] / l, v[1] / l, v[2] / l};
}
// A total order on floats, in which even values that are not numbers have a fixed place and -0
// comes before +0. It is strict, so of two equal distances the one found first stays the best, and
// the order of the lists decides ties.
bool nearer(float a, float b) { return std::strong_order(a, b) < 0; }
bool contains(const std::vector<engine::Entity>& list, engine::Entity e) {
    return std::find(list.begin(), list.end(), e) != list.end();
}

// What one tick of flight needs besides the missile.
struct Scene {
    // The references and spans point into `Scratch` and the world's resources, so a `Scene` must
    // not outlive the tick that made it.
    engine::World& world;
    float dt = 0.0f;
    double now = 0.0;
    // Null when no level collision is loaded; the level is then neither hit nor used for the
    // lowest point.
    const formats::LevelCollision* level = nullptr;
    std::vector<Target>& targets;
    // `met` holds pointers into this list, so it must not grow or be reordered while missiles fly.
    std::vector<Body>& bodies;
    const BodyGrid& grid;
    // The generators and breakables among the targets, in their order.
    std::span<const Target> item_targets;
    std::vector<engine::Entity>& heroes;
    // Shared by all missiles of the tick: a blow from one guards the hero against those that
    // follow it.
    PlayerGuard& guard;
    MissileCounts& counts;
    // Each missile's list of what it meets, kept between missiles.
    std::vector<std::pair<float, const Body*>>& met;
    // The bodies near a missile's path, kept between missiles.
    std::vector<std::uint32_t>& nearby;
    // The items that can stop a missile, in item order, picked out once for
    // the tick (missiles change no item as they fly): the floor potions,
    // the safe rocks and the statues.
    std::span<const items::Item* const> potions;
    // Pointers into the level's item list, which must keep its place and size until the tick is
    // over.
    std::span<const items::Item* const> rocks;
    std::span<const items::Item* const> statues;
};

// The tick's lists, kept between ticks (per thread: sessions may tick on
// several) so that a tick allocates nothing once they have grown.
struct Scratch {
    // The lists are reused but their contents are not: the item pointers and those in `met` mean
    // nothing after the tick, and each list is emptied before it is filled and read again.
    std::vector<engine::Entity> missiles;
    std::vector<Target> targets;
    std::vector<Body> bodies;
    BodyGrid grid;
    std::vector<Target> item_targets;
    std::vector<engine::Entity> heroes;
    std::vector<std::pair<float, const Body*>> met;
    std::vector<std::uint32_t> nearby;
    std::vector<const items::Item*> potions, rocks, statues;
};

// A blow on a hero through its own take_blow; the guard follows a blow of
// more than 2.0.
void blow_on_hero(Scene& scene, engine::Entity e, player::Player& hero, std::uint32_t flags, Vec3 push, float amount) {
    // The guard is not looked at here, so callers ask `guarded` first. A blow that takes nothing
    // sends no message and is not counted, yet the guard goes by the amount dealt: a blow of 5 of
    // which 0 is taken still guards the hero for 0.25 seconds.
    const float taken = hero.take_blow(flags, push, amount);
    if (taken != 0.0f) {
        engine::write_if_registered(scene.world,
                                    player_state::HurtHero{hero.slot, taken, flags, player_state::Cry::Hurt});
        ++scene.counts.hits;
    }
    if (amount > 2.0f) scene.guard.until[e] = scene.now + kGuardTime;
    engine::log::info("projectiles", "a missile hits the hero for {:.1f}", taken);
}

void strike(Scene& scene, Projectile& p, engine::Entity target, combat::TargetKind kind, Vec3 at) {
    engine::log::info("projectiles", "missile hits {} {}:{} for {:.1f}", combat::name(kind), target.index,
                      target.generation, p.damage);
    // The target is not touched here; the blow travels as a message. Whether the missile stops or
    // flies on is left to the caller.
    engine::write_if_registered(scene.world,
                                combat::Hit{target, p.shooter.entity, p.damage, p.flags, {}, at, kind, true});
    ++scene.counts.hits;
}

}  // namespace

// Returns how far along s-e, from 0 to 1, the path first enters an upright cylinder with middle
// `c`, radius `r` and half height `h`. It finds the stretch t0 to t1 inside the circle on the
// ground plane, then narrows it to the stretch between the two flat ends.
std::optional<float> cylinder_hit(Vec3 s, Vec3 e, Vec3 c, float r, float h) {
    const Vec3 d = sub(e, s);
    float t0, t1;
    const float a = d[0] * d[0] + d[2] * d[2];
    const float sx = s[0] - c[0], sz = s[2] - c[2];
    const float c0 = sx * sx + sz * sz - r * r;
    // No movement on the ground plane, as for a held missile or one falling straight down: the
    // division by `a` below must be avoided, and the path is either inside the circle all the way
    // or never.
    if (a < 1e-12f) {
        if (c0 > 0.0f) return std::nullopt;
        t0 = 0.0f;
        t1 = 1.0f;
    } else {
        // The roots of a·t² + 2b·t + c0 = 0. From x = -5 to 5 past a radius of 1 at the origin, a
        // = 100, b = -50 and c0 = 24, so the root is 10 and the stretch 0.4 to 0.6. The limits 0
        // and 1 cut it to the path, and a start inside the circle gives 0.
        const float b = sx * d[0] + sz * d[2];
        const float disc = b * b - a * c0;
        if (disc < 0.0f) return std::nullopt;
        const float q = std::sqrt(disc);
        t0 = std::max((-b - q) / a, 0.0f);
        t1 = std::min((q - b) / a, 1.0f);
    }
    const float y0 = s[1] - c[1];
    if (std::fabs(d[1]) < 1e-12f) {
        if (std::fabs(y0) > h) return std::nullopt;
    } else {
        // A falling path meets the upper end first, so the two are sorted. From 4 above the
        // middle, falling 8 with h = 1, ta is 0.625 and tb 0.375, and the path is between the ends
        // from 0.375 to 0.625.
        const float ta = (-h - y0) / d[1], tb = (h - y0) / d[1];
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
    }
    // The stretch is empty when the path misses, stops short or begins past the cylinder. Equal
    // ends, a mere touch, count as a hit.
    if (t0 <= t1) return t0;
    return std::nullopt;
}

// `d` runs to the body's surface and may be negative inside it. With a reach of 10 the share is 1
// up to 3.3, 0.83 at 5 and 0.33 at 10, which is why `burst` drops shares of 0.33 and less. The
// reach must not be zero.
float blast_share(float d, float reach) { return std::min(1.33f - d / reach, 1.0f); }

void targets_into(engine::World& world, std::vector<Target>& out) {
    out.clear();
    world.query<const engine::GlobalTransform, const combat::Targetable>().each(
        [&](engine::Entity e, const engine::GlobalTransform& g, const combat::Targetable& t) {
            const glm::vec3 at = g.translation();
            Target target{e, {at.x, at.y, at.z}, t, std::nullopt, 0.0f, 0.0f};
            // A monster also brings its own centre, radius and size, and `bodies_into` prefers
            // these to the ones in `Targetable`.
            if (const auto* m = world.get<monsters::Monster>(e)) {
                target.monster_centre = m->centre();
                target.monster_radius = m->radius;
                target.monster_size = m->body_size;
            }
            out.push_back(std::move(target));
        });
}

namespace {

void bodies_into(std::span<const Target> targets, std::vector<Body>& out) {
    out.clear();
    for (const Target& t : targets) {
        const combat::TargetKind kind = t.target.kind;
        // These two kinds are tested by `item_hit` instead; a body made for them here would let
        // them be struck twice.
        if (kind == combat::TargetKind::Generator || kind == combat::TargetKind::Breakable) continue;
        Body b;
        b.entity = t.entity;
        b.kind = kind;
        if (t.monster_centre) {
            b.centre = *t.monster_centre;
            b.radius = t.monster_radius;
            b.half_height = t.monster_size;
        } else if (!t.target.aim) {
            // Without an aim the position is the foot of the target: a height of 6 puts the middle
            // 3 higher with a half height of 3. With an aim, below, the position is already the
            // middle and the height is taken as the half height.
            const float half = t.target.height * 0.5f;
            b.centre = {t.position[0], t.position[1] + half, t.position[2]};
            b.half_height = half;
            b.radius = t.target.radius;
        } else {
            b.centre = t.position;
            b.half_height = t.target.height;
            b.radius = t.target.radius;
            b.aim = t.target.aim;
        }
        out.push_back(std::move(b));
    }
}

}  // namespace

// Builds a new list on each call, where the tick itself refills a kept one through `targets_into`.
std::vector<Target> targets_of(engine::World& world) {
    std::vector<Target> out;
    targets_into(world, out);
    return out;
}

std::vector<Body> bodies(std::span<const Target> targets) {
    std::vector<Body> out;
    bodies_into(targets, out);
    return out;
}

std::optional<std::tuple<float, engine::Entity, combat::TargetKind>> item_hit(std::span<const Target> targets, Vec3 s,
                                                                              Vec3 e, float radius,
                                                                              std::span<const engine::Entity> skip) {
    std::optional<std::tuple<float, engine::Entity, combat::TargetKind>> best;
    for (const Target& t : targets) {
        const combat::TargetKind kind = t.target.kind;
        if (kind != combat::TargetKind::Generator && kind != combat::TargetKind::Breakable) continue;
        // `skip` holds what a piercing missile has struck already; without it the missile would
        // strike the same target again on the next tick.
        if (std::find(skip.begin(), skip.end(), t.entity) != skip.end()) continue;
        const float half = t.target.height * 0.5f;
        const Vec3 c{t.position[0], t.position[1] + half, t.position[2]};
        // The target grows by the missile's radius on the side and at both ends, so the missile
        // itself can be treated as a point.
        const auto hit = cylinder_hit(s, e, c, t.target.radius + radius, half + radius);
        if (hit && (!best || nearer(*hit, std::get<0>(*best)))) best = std::tuple{*hit, t.entity, kind};
    }
    return best;
}

std::optional<float> potion_hit(const items::Shape& shape, Vec3 s, Vec3 e, float radius) {
    return cylinder_hit(s, e, shape.centre, shape.radius + radius, shape.half_height + radius);
}

namespace {

// The two overloads let one search run over the level's own items and over the tick's list of
// pointers.
const items::Item& item_of(const items::Item& i) { return i; }
const items::Item& item_of(const items::Item* i) { return *i; }

// Over items or pointers to them.
template <class List>
std::optional<std::pair<float, std::uint64_t>> nearest_potion_of(const List& list, Vec3 s, Vec3 e, float radius) {
    std::optional<std::pair<float, std::uint64_t>> best;
    for (const auto& entry : list) {
        const items::Item& item = item_of(entry);
        // Needed for the whole item list, as `nearest_potion` passes it; the tick's list has been
        // picked by the same test.
        if (!effects::is_floor_potion(item)) continue;
        const auto hit = potion_hit(item.shape, s, e, radius);
        if (hit && (!best || nearer(*hit, best->first))) best = std::pair{*hit, item.placement};
    }
    return best;
}

}  // namespace

std::optional<std::pair<float, std::uint64_t>> nearest_potion(const items::LevelItems& items, Vec3 s, Vec3 e,
                                                              float radius) {
    return nearest_potion_of(items.items, s, e, radius);
}

namespace {

void critter_stops(Scene& scene, const Projectile& p, Vec3 at) {
    // The caller must have checked that `stop` is set. Sound, model and blast are each optional
    // and do not depend on one another.
    const CritterStop& stop = *p.stop;
    if (stop.sound) engine::write_if_registered(scene.world, audio::PlaySoundAt{*stop.sound, at, true, 224});
    if (stop.model) {
        auto& commands = scene.world.commands();
        const engine::Entity e = character::CharacterModel::spawn(
            stop.model, engine::Transform::from_translation({at[0], at[1], at[2]}), commands);
        commands.insert(e, effects::OneShot{stop.life});
        commands.insert(e, world::LevelEntity{});
    }
    if (stop.reach > 0.0f) {
        effects::CritterBlast blast;
        blast.by = p.shooter.entity;
        blast.at = at;
        blast.kind = p.flags;
        blast.damage = p.damage;
        blast.reach = stop.reach;
        blast.duration = stop.life;
        blast.heroes = 1;
        blast.monsters = true;
        // Only a missile with the magic bit has its blast reach items.
        blast.items = (p.flags & combat::MAGIC) != 0;
        blast.full = false;
        engine::write_if_registered(scene.world, blast);
    }
    engine::log::debug("projectiles", "a critter's missile stops at {} (blast {:.1f})", at, stop.reach);
}

void burst(Scene& scene, const Projectile& p, Vec3 at) {
    const float reach = p.burst;
    engine::log::info("projectiles", "bomb bursts at {} (blast {:.1f})", at, reach);
    std::vector<std::pair<float, const Body*>> within;
    for (const Body& b : scene.bodies) {
        // Measured from the middle and shortened by the radius, so a body counts as a ball here
        // and its height plays no part.
        const float share = blast_share(length(sub(b.centre, at)) - b.radius, reach);
        if (share > 0.33f) within.emplace_back(share, &b);
    }
    // Bodies with an aim are thinned out before any blow is sent, as in flight.
    within = combat::one_per_critter(
        std::move(within), [](const auto& w) -> const std::optional<combat::CritterAim>& { return w.second->aim; });
    for (const auto& [share, b] : within) {
        engine::write_if_registered(
            scene.world, combat::Hit{b->entity, p.shooter.entity, share * p.damage, p.flags, {}, at, b->kind, true});
        ++scene.counts.hits;
        scene.counts.edge_shares += share < 1.0f;
    }
    // Heroes are hurt only by an enemy's bomb; one thrown by a hero ends here.
    if (!p.shooter.is_enemy()) return;
    for (engine::Entity e : scene.heroes) {
        player::Player* hero = scene.world.get_mut<player::Player>(e);
        if (!hero) continue;
        const Vec3& hp = hero->mover.position;
        const float d = length(sub({hp[0], hp[1] + kHeroMiddle, hp[2]}, at)) - hero->radius;
        const float share = blast_share(d, reach);
        if (!(share > 0.33f)) continue;
        if (scene.guard.guarded(e, scene.now)) continue;
        // Unlike the share that bodies get, this starts from nothing at the edge of the reach.
        // With a damage of 20 a share of 0.83 gives 0.5 · 1.5 · 20 = 15, and a full share gives
        // 20.1.
        const float amount = (share - 0.33f) * 1.5f * p.damage;
        const std::uint32_t flags = amount < 5.0f ? (p.flags & kWeakBurstKeep) | kNoHit : p.flags;
        scene.counts.edge_shares += share < 1.0f;
        // The push is a quarter of the hero's ground offset from the burst: 4 units away gives 1.
        // It has no upward part.
        blow_on_hero(scene, e, *hero, flags, {(hp[0] - at[0]) * 0.25f, 0.0f, (hp[2] - at[2]) * 0.25f}, amount);
    }
}

// One missile's tick; false when it is gone.
bool fly_one(Scene& scene, engine::Entity me, Projectile& p, double& last_ricochet) {
    // The age is still zero only before the first step below, so a missile is counted once.
    if (p.age == 0.0f) ++scene.counts.spawned;
    if (p.held) {
        // The offset is in the holder's own space, and its matrix carries it into the world. When
        // the holder has no transform, the missile stays where it was.
        if (const auto* g = scene.world.get<engine::GlobalTransform>(p.held->first)) {
            const Vec3& o = p.held->second;
            const glm::vec4 w = g->matrix * glm::vec4(o[0], o[1], o[2], 1.0f);
            p.position = {w.x, w.y, w.z};
        }
        // With no velocity the path is a single point, which `cylinder_hit` handles, so a held
        // missile still strikes what touches it.
        p.velocity = {};
        p.gravity = 0.0f;
    }
    const Vec3 s = p.position;
    // The step uses the velocity from before this tick's gravity, which bends the path from the
    // next tick on. A level shot with gravity 30 at 1/30 second flies flat now and leaves with a
    // downward speed of 1.
    Vec3 e = add(p.position, scaled(p.velocity, scene.dt));
    p.previous = p.position;
    p.velocity[1] -= p.gravity * scene.dt;
    p.age += scene.dt;

    bool flying = true;
    Vec3 stop_at{};
    // Only notes the end. The stages below are skipped through `flying`, and what the missile sets
    // off is decided once, at the bottom.
    auto stop = [&](Vec3 at) {
        flying = false;
        stop_at = at;
    };

    // Heroes.
    if (p.shooter.is_enemy() && p.hits_heroes) {
        std::optional<std::pair<float, engine::Entity>> nearest;
        for (engine::Entity h : scene.heroes) {
            // The hero who turned the missile back would otherwise be met again at once, since it
            // starts back from that hero's body. Other heroes can still be hit.
            if (p.reflected_by == h) continue;
            const player::Player* hero = scene.world.get<player::Player>(h);
            if (!hero) continue;
            const Vec3& hp = hero->mover.position;
            const auto t = cylinder_hit(s, e, {hp[0], hp[1] + kHeroMiddle, hp[2]}, hero->radius + p.radius,
                                        p.radius + kHeroMiddle);
            if (t && (!nearest || nearer(*t, nearest->first))) nearest = std::pair{*t, h};
        }
        if (nearest) {
            const auto [t, h] = *nearest;
            player::Player& hero = *scene.world.get_mut<player::Player>(h);
            const Vec3 at = lerp(s, e, t);
            if (hero.active_bits & kReflectShield) {
                // `last_ricochet` is shared by all missiles, so a volley against the shield gives
                // at most one sound a second.
                if (scene.now >= last_ricochet + 1.0) {
                    engine::write_if_registered(scene.world, audio::PlaySoundAt{"S_RICOCHET", s, true, 127});
                    last_ricochet = scene.now;
                }
                p.velocity = scaled(p.velocity, -1.0f);
                p.damage = std::min(p.damage, kReflectedDamage);
                p.reflected_by = h;
                // What is left of the life is capped at 10 seconds, or else cut by one. Life 30 at
                // age 5 becomes 15; life 8 at age 5 becomes 7. The cut may put the end before the
                // present age, and then the missile goes at the end of this tick.
                p.life = p.life - p.age > 10.0f ? p.age + 10.0f : p.life - 1.0f;
                // A whole step back from the point of contact. The missile keeps flying, and now
                // that `reflected_by` is set the test against monsters below applies to it in this
                // same tick.
                e = add(at, scaled(p.velocity, scene.dt));
                engine::log::info("projectiles", "a missile glances off the hero's reflect shield");
            } else {
                // A guarded hero takes no blow but still stops the missile.
                e = at;
                if (!scene.guard.guarded(h, scene.now))
                    blow_on_hero(scene, h, hero, p.flags, unit_or_zero(p.velocity), p.damage);
                stop(at);
            }
        }
    }

    // Monsters and critters.
    if (flying && (!p.shooter.is_enemy() || p.reflected_by)) {
        std::vector<std::pair<float, const Body*>>& met = scene.met;
        met.clear();
        auto meet = [&](const Body& b) {
            // The cheap box test comes first and spares most of the exact work; it turns away
            // nothing that `cylinder_hit` would have hit.
            if (!may_meet(s, e, b.centre, b.radius + p.radius) || contains(p.struck, b.entity)) return;
            const auto t = cylinder_hit(s, e, b.centre, b.radius + p.radius, b.half_height + p.radius);
            if (t) met.emplace_back(*t, &b);
        };
        // The grid gives the bodies in list order, so ties fall the same way as in the full pass.
        // When it returns false it has told nothing about the path, and every body must be tried.
        if (scene.grid.near(s, e, p.radius, scene.nearby)) {
            for (const std::uint32_t i : scene.nearby) meet(scene.bodies[i]);
        } else {
            for (const Body& b : scene.bodies) meet(b);
        }
        met = combat::one_per_critter(
            std::move(met), [](const auto& m) -> const std::optional<combat::CritterAim>& { return m.second->aim; });
        // Points into `met`, which must stay unchanged until the strike is done. Only the nearest
        // body is struck, so a piercing missile strikes at most one body a tick here.
        const std::pair<float, const Body*>* best = nullptr;
        for (const auto& m : met)
            if (!best || nearer(m.first, best->first)) best = &m;
        if (best) {
            const Vec3 at = lerp(s, e, best->first);
            strike(scene, p, best->second->entity, best->second->kind, at);
            if (p.flags & kPierce)
                p.struck.push_back(best->second->entity);
            else
                stop(at);
        }
    }

    // Potions lying about, generators and breakables.
    if (flying && !p.shooter.is_enemy()) {
        const auto potion = nearest_potion_of(scene.potions, s, e, p.radius);
        const auto item = item_hit(scene.item_targets, s, e, p.radius, p.struck);
        // The potion must be strictly nearer; at equal distance the generator or breakable is
        // struck. A potion stops a piercing missile too.
        if (potion && (!item || nearer(potion->first, std::get<0>(*item)))) {
            const Vec3 at = lerp(s, e, potion->first);
            engine::log::info("projectiles", "missile strikes a potion (placement {})", potion->second);
            engine::write_if_registered(scene.world, effects::StrikePotion{potion->second, p.shooter.entity});
            stop(at);
        } else if (item) {
            const auto [t, target, kind] = *item;
            const Vec3 at = lerp(s, e, t);
            strike(scene, p, target, kind, at);
            if (p.flags & kPierce)
                p.struck.push_back(target);
            else
                stop(at);
        }
    }

    // Rocks, statues and the level.
    if (flying && p.hits_world) {
        std::optional<std::pair<float, std::uint64_t>> rock, statue;
        rock = items::rock_in_way(scene.rocks, s, e, p.flags, p.radius);
        // Statues are looked at only when no rock is in the way, and the level is cast against
        // only when neither is met.
        if (!rock) statue = items::statue_in_way(scene.statues, s, e, p.enemy_made, p.radius);
        if (rock || statue) {
            const auto [t, placement] = rock ? *rock : *statue;
            if (rock)
                engine::log::debug("projectiles", "missile strikes the safe rock at placement {}", placement);
            else
                engine::log::debug("projectiles", "missile strikes the statue at placement {}", placement);
            engine::write_if_registered(scene.world, breakables::BlastItem{placement, p.flags, p.damage});
            stop(lerp(s, e, t));
        } else if (scene.level) {
            const formats::Query q{-2.0f, 2.0f, p.radius * 0.5f, kMissileSurfaces, 0, 0};
            if (auto hit = scene.level->cast({s[0], s[1], s[2]}, {e[0], e[1], e[2]}, q)) {
                const Vec3 x{hit->point.x, hit->point.y, hit->point.z};
                const Vec3 n = unit_or_zero({hit->normal.x, hit->normal.y, hit->normal.z});
                if (p.flags & kBounce) {
                    // Negative when the missile moves into the surface. One that already moves
                    // away, or a normal that came out as zero, leaves the flight unchanged, so a
                    // missile resting on a surface is not turned back into it.
                    const float vn = dot(p.velocity, n);
                    if (vn < 0.0f) {
                        e = x;
                        // Mirrors the part of the velocity along the normal. Falling at 10 onto
                        // flat ground gives vn = -10 and a rise of 10, which the next line cuts to
                        // 4. That cut applies to any upward speed after a bounce, off a wall too.
                        p.velocity = sub(p.velocity, scaled(n, 2.0f * vn));
                        if (p.velocity[1] > 0.0f) p.velocity[1] *= 0.4f;
                        engine::log::debug("projectiles", "missile bounces off the level at {}", e);
                    }
                } else {
                    e = x;
                    engine::log::debug("projectiles", "missile hits the level at {}", e);
                    stop(e);
                }
            }
        }
    }

    // The end of the tick.
    if (flying && p.goes_off() && p.age >= p.life - kEarlyEnd) stop(e);
    // `e` is by now the end of the step, the point of a bounce or contact, or the step back from a
    // shield, so this must come after all the stages that may move it.
    p.position = e;
    auto& commands = scene.world.commands();
    if (flying) {
        // Without a level the limit is the lowest float, so no missile is lost by falling. With a
        // lowest point of -10 it is gone below -35.
        const float kill =
            scene.level ? scene.level->bounds_min().y - kBelowLevel : std::numeric_limits<float>::lowest();
        // This end is silent: nothing is set off. Missiles that go off have been stopped by the
        // early test above before their life runs out.
        if (p.age >= p.life || e[1] < kill) {
            commands.despawn(me);
            return false;
        }
        return true;
    }
    // At most one ending is played, the first that is set in this order. A missile with none of
    // them just disappears.
    if (p.stop)
        critter_stops(scene, p, stop_at);
    else if (p.blast)
        engine::write_if_registered(
            scene.world, effects::BlastAt{p.shooter.entity, stop_at, p.blast->kind, p.blast->damage, p.blast->reach});
    else if (p.burst > 0.0f)
        burst(scene, p, stop_at);
    commands.despawn(me);
    return false;
}

}  // namespace

// Takes one picture of targets, heroes and items, then flies every missile against it. Hits go out
// as messages, so a monster struck by an early missile still stands in the way of the later ones
// in the same tick.
void Fly::operator()(engine::World& world) {
    thread_local Scratch kept;
    std::vector<engine::Entity>& missiles = kept.missiles;
    missiles.clear();
    // The entities are gathered first and the flying is done after the query, because a flight
    // writes to the world and may spawn or despawn.
    world.query<const Projectile>().each([&](engine::Entity e, const Projectile&) { missiles.push_back(e); });
    if (missiles.empty()) return;
    const auto* fixed = world.get_resource<engine::FixedTime>();
    const auto* ground = world.get_resource<world::LevelGround>();
    // The order matters: bodies are made from the targets and the grid from the bodies. The grid
    // hands out positions in `kept.bodies`, so that list must not change after `build`.
    targets_into(world, kept.targets);
    bodies_into(kept.targets, kept.bodies);
    kept.grid.build(kept.bodies);
    kept.item_targets.clear();
    for (const Target& t : kept.targets)
        if (t.target.kind == combat::TargetKind::Generator || t.target.kind == combat::TargetKind::Breakable)
            kept.item_targets.push_back(t);
    kept.heroes.clear();
    world.query<const player::Player>().each(
        [&](engine::Entity e, const player::Player&) { kept.heroes.push_back(e); });
    const auto* level_items = world.get_resource<items::LevelItems>();
    kept.potions.clear();
    kept.rocks.clear();
    kept.statues.clear();
    if (level_items) {
        for (const items::Item& item : level_items->items) {
            if (effects::is_floor_potion(item)) kept.potions.push_back(&item);
            // Rocks and statues that are gone are left out here, so later code sees only those
            // still standing.
            if (item.is_safe_rock() && !item.gone) kept.rocks.push_back(&item);
            if (item.statue && !item.gone) kept.statues.push_back(&item);
        }
    }
    // The values must follow the order of the members of `Scene`. Without a fixed clock a step of
    // 1/30 second is used.
    Scene scene{world,
                fixed ? fixed->timestep_secs() : 1.0f / 30.0f,
                fixed ? fixed->elapsed_secs_f64() : 0.0,
                ground && ground->collision ? ground->collision.get() : nullptr,
                kept.targets,
                kept.bodies,
                kept.grid,
                kept.item_targets,
                kept.heroes,
                world.init_resource<PlayerGuard>(),
                world.init_resource<MissileCounts>(),
                kept.met,
                kept.nearby,
                kept.potions,
                kept.rocks,
                kept.statues};
    for (engine::Entity e : missiles) {
        // Looked up again for each missile, as an earlier flight in this loop has had the world to
        // work on; one without its `Projectile` is passed over.
        Projectile* p = world.get_mut<Projectile>(e);
        if (p) fly_one(scene, e, *p, last_ricochet);
    }
}

}  // namespace wux::projectiles
