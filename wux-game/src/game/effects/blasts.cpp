// Blasts: spawning, the front of a blast over its life, and the tick that
// moves each blast and strikes what is in reach.
#include <cmath>
#include <span>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/breakables/breakables.hpp"
#include "game/character/character.hpp"
#include "game/items/items.hpp"
#include "game/combat/combat.hpp"
#include "game/monsters/monsters.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/rotation.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::effects {

namespace {

// Below this share of its life left a growing blast strikes nothing more.
constexpr float kFaded = 0.33f;
// The tick that blast_front measures short lives and guard times in; tick_blasts ages the blasts
// by the fixed clock's own step.
constexpr float kTick = 1.0f / 30.0f;
// A hero's centre above its feet.
constexpr float kHeroCentre = 2.5f;
// Blows weaker than this reach a hero without their knock bits.
constexpr float kKnockBlow = 5.0f;
constexpr std::uint32_t kKnockKinds = 0x170;
constexpr std::uint32_t kSoftBlast = 1u << 24;
// How long a landed blow keeps a hero from further blasts and missiles.
constexpr double kHeroGuard = 0.25;

float distance(Vec3 a, Vec3 b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One hit body of a monster or critter.
struct Body {
    engine::Entity entity;
    // Set for one sphere of a critter; it names the critter that owns the sphere.
    std::optional<combat::CritterAim> aim;
    Vec3 centre{};
    float radius = 0.0f;
    combat::TargetKind kind = combat::TargetKind::Monster;
};

struct Prop {
    engine::Entity entity;
    // The foot of the prop; reach tests add half the height to get its middle.
    Vec3 at{};
    float radius = 0.0f;
    float height = 0.0f;
    combat::TargetKind kind = combat::TargetKind::Generator;
};

// Where a level item stands, copied once per tick: the blasts scan these
// small records for reach instead of the item records themselves, which
// nothing changes while the blasts are stepped.
struct Spot {
    // Valid only while the item list is unchanged, which is why the spots are filled afresh for a
    // tick.
    std::size_t index = 0;  // in the level's item list
    Vec3 position{};
    float radius = 0.0f;
    float height = 0.0f;
    bool gone = false;
};

struct Scene {
    std::vector<Body> bodies;
    std::vector<Prop> props;
    std::vector<Spot> spots;
};

// Fills the scene afresh into lists that keep their room.
void fill_scene(engine::World& world, Scene& s) {
    s.bodies.clear();
    s.props.clear();
    s.spots.clear();
    if (const auto* level = world.get_resource<items::LevelItems>()) {
        s.spots.reserve(level->items.size());
        for (std::size_t i = 0; i < level->items.size(); ++i) {
            const items::Item& item = level->items[i];
            s.spots.push_back({i, item.position, item.shape.radius, 2.0f * item.shape.half_height, item.gone});
        }
    }
    world.query<const combat::Targetable>().each([&](engine::Entity e, const combat::Targetable& t) {
        const auto* g = world.get<engine::GlobalTransform>(e);
        const auto* m = world.get<monsters::Monster>(e);
        // A target with neither a transform nor a Monster has no known place and is left out.
        if (!g && !m) return;
        const glm::vec3 p = g ? g->translation() : glm::vec3(m->position[0], m->position[1], m->position[2]);
        // Generators and breakables are tested as upright cylinders, the rest as spheres, hence
        // the two lists.
        if (t.kind == combat::TargetKind::Generator || t.kind == combat::TargetKind::Breakable) {
            s.props.push_back({e, {p.x, p.y, p.z}, t.radius, t.height, t.kind});
            return;
        }
        const Vec3 centre = m ? m->centre() : Vec3{p.x, p.y, p.z};
        // The target's own radius wins when it is above zero, and otherwise a monster's radius
        // stands in. With target radius 0 and monster radius 1.5 the body gets 1.5; without a
        // Monster it stays 0.
        s.bodies.push_back({e, t.aim, centre, t.radius > 0.0f || !m ? t.radius : m->radius, t.kind});
    });
}

// The tick's lists, kept between ticks (per thread: sessions may tick on
// several) so that a tick allocates nothing once they have grown.
struct Scratch {
    std::vector<engine::Entity> blasts;
    Scene scene;
    std::vector<Body> near;
    // Used by strike_items while tick_blasts is still holding the other lists, so it must stay a
    // list of its own.
    std::vector<std::uint64_t> struck;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Brings the blast's centre, and its cone if it has one, up to date before the front is measured.
// When the entity it follows is gone, the blast stays where it last was and goes on burning there.
void move_centre(engine::World& world, Blast& b) {
    const BlastAnchor& a = b.anchor;
    auto hero_at = [&](engine::Entity hero) -> std::optional<Vec3> {
        if (const auto* p = world.get<player::Player>(hero)) return p->mover.position;
        return std::nullopt;
    };
    auto carried = [&](engine::Entity e) {
        const auto* g = world.get<engine::GlobalTransform>(e);
        if (!g) return;
        // The offset is in the carrier's own space; the 1.0 makes the matrix apply its translation
        // as well as its turn and scale.
        const glm::vec4 w = g->matrix * glm::vec4(a.offset[0], a.offset[1], a.offset[2], 1.0f);
        b.at = {w.x, w.y, w.z};
        if (b.cone) b.cone->heading = flat_heading(detail::world_rotation(g->matrix) * a.rotation);
    };
    switch (a.kind) {
        case BlastAnchor::Kind::Fixed: break;
        case BlastAnchor::Kind::OnHero:
            if (a.entity)
                if (auto p = hero_at(*a.entity)) b.at = *p;
            break;
        case BlastAnchor::Kind::FromHero: {
            // The given point on the hero is preferred; without its transform the blast falls back
            // to the hero's position.
            const engine::GlobalTransform* g = a.point ? world.get<engine::GlobalTransform>(*a.point) : nullptr;
            if (g) {
                const glm::vec3 t = g->translation();
                b.at = {t.x, t.y, t.z};
            } else if (a.entity) {
                if (auto p = hero_at(*a.entity)) b.at = *p;
            }
            if (a.aim && a.entity)
                if (const auto* p = world.get<player::Player>(*a.entity)) {
                    const float f = p->mover.facing;
                    // Rebuilt on every tick, so the cone turns with the hero. A facing of 0 points
                    // along +z.
                    b.cone = BlastCone{{Det::dsin(f), Det::dcos(f)}, kBreathCone};
                }
            break;
        }
        case BlastAnchor::Kind::Attached:
        case BlastAnchor::Kind::AttachedFull:
            if (a.entity) carried(*a.entity);
            break;
    }
}

// A strike on a monster, critter sphere, generator or breakable.
void strike(engine::World& world, Blast& b, engine::Entity target, combat::TargetKind kind, const BlastFront& front,
            double now) {
    // A target is struck again once its time has come, including at exactly that moment.
    if (auto it = b.hits.find(target); it != b.hits.end() && it->second > now) return;
    // Blows at or below kGuardedBlow leave no guard, so a weak lasting blast can strike the same
    // target on every tick.
    if (front.blow > kGuardedBlow) b.hits[target] = now + double(front.guard);
    engine::log::info("effects", "magic hits {} {} for {:.1f}", combat::name(kind), target.index, front.blow);
    engine::write_if_registered(world, combat::Hit{target, b.by, front.blow, b.kind, {}, b.at, kind, true});
}

// Potions and the other level items are reached alike: from where the item
// stands, within r + its radius across and r + its whole height up or
// down, and in the cone.
bool reaches(const Blast& b, const Spot& spot, const BlastFront& front) {
    // For a front of radius 4 and an item of radius 1 and height 2, the limits are 5 across and 6
    // up or down.
    if (spot.gone) return false;
    const Vec3 p = spot.position;
    const float dx = p[0] - b.at[0], dz = p[2] - b.at[2];
    if (std::sqrt(dx * dx + dz * dz) > front.radius + spot.radius) return false;
    if (std::fabs(b.at[1] - p[1]) > front.radius + spot.height) return false;
    return in_cone(b, p, spot.radius, front.radius);
}

// A stronger blow keeps each item from this blast for its guard time.
void strike_items(engine::World& world, Blast& b, const items::LevelItems& level, std::span<const Spot> spots,
                  const BlastFront& front, double now) {
    std::vector<std::uint64_t>& struck = scratch().struck;
    struck.clear();
    for (const Spot& spot : spots) {
        // Reach first: most items are out of it, and their view is not made.
        if (!reaches(b, spot, front)) continue;
        const items::Item& item = level.items[spot.index];
        // Being in reach isn't enough: the item's kind must also answer to this kind of blast.
        if (!breakables::blast_reaches(items::LevelItems::view_of(item), b.kind)) continue;
        struck.push_back(item.placement);
    }
    for (const std::uint64_t placement : struck) {
        // Items are guarded by placement number, since they are records in the level's list and
        // not entities.
        if (auto it = b.item_hits.find(placement); it != b.item_hits.end() && it->second > now) continue;
        if (front.blow > kGuardedBlow) b.item_hits[placement] = now + double(front.guard);
        engine::write_if_registered(world, breakables::BlastItem{placement, b.kind, front.blow});
    }
}

// Every blast that reaches a potion asks for it to go off; the first to be
// handled sets it off.
void strike_potions(engine::World& world, const Blast& b, const items::LevelItems& level, std::span<const Spot> spots,
                    const BlastFront& front) {
    std::optional<engine::Entity> striker;
    // A striker is named only when the blast's maker is a player; potions set off by other blasts
    // carry none.
    if (world.get<player::Player>(b.by)) striker = b.by;
    for (const Spot& spot : spots) {
        if (!reaches(b, spot, front)) continue;
        const items::Item& item = level.items[spot.index];
        if (!is_floor_potion(item)) continue;
        // No guard is kept here, so a potion in reach is asked for again on each tick until it no
        // longer counts as standing there.
        engine::write_if_registered(world, StrikePotion{item.placement, striker});
    }
}

// The guard is shared with the missiles, so a hero caught by two blasts,
// or a blast and a missile, in one moment is hurt by the first only.
void strike_heroes(engine::World& world, Blast& b, const BlastFront& front, double now) {
    auto& guard = world.init_resource<projectiles::PlayerGuard>();
    world.query<player::Player>().each([&](engine::Entity e, player::Player& hero) {
        const Vec3 p = hero.mover.position;
        const Vec3 centre{p[0], p[1] + kHeroCentre, p[2]};
        if (distance(centre, b.at) > front.radius + hero.radius) return;
        // Two guards must both be clear: the blast's own for this hero, and the one shared by all
        // blasts and missiles.
        if (auto it = b.hits.find(e); it != b.hits.end() && it->second > now) return;
        if (guard.guarded(e, now)) return;
        // Both guards are set before take_blow, so a blow the hero shrugs off entirely still
        // protects for the guard time. A weak blow sets neither.
        if (front.blow > kGuardedBlow) {
            b.hits[e] = now + double(front.guard);
            guard.until[e] = now + kHeroGuard;
        }
        const std::uint32_t flags = blast_on_hero(b.kind, front.blow);
        // A quarter of the level offset from the blast to the hero, so it grows with distance: a
        // hero 4 units to the side is pushed by 1.0.
        const Vec3 push{(p[0] - b.at[0]) * 0.25f, 0.0f, (p[2] - b.at[2]) * 0.25f};
        const float amount = hero.take_blow(flags, push, front.blow);
        if (amount == 0.0f) return;
        engine::write_if_registered(world, player_state::HurtHero{hero.slot, amount, flags, player_state::Cry::Hurt});
        engine::log::info("effects", "the blast hurts player {} for {:.1f}", hero.slot + 1, amount);
    });
}

}  // namespace

// Maps the element to a colour from 0 to 3. No element counts as 1, so 0 and 1 both give 0, and
// everything above 4 gives 3.
std::uint8_t colour_index(std::uint32_t kind) {
    std::uint32_t e = kind & 0xf;
    if (e == 0) e = 1;
    if (e > 4) e = 4;
    return std::uint8_t(e - 1);
}

std::optional<BlastFront> blast_front(const Blast& blast, float remaining) {
    if (!blast.anchor.grows()) {
        // A blast that doesn't grow keeps full reach and damage to the end; its guard follows the
        // time left, held between 0.2 and 1.0 seconds.
        return BlastFront{blast.reach, blast.damage, std::min(1.0f, std::max(0.2f, remaining))};
    }
    // More time left than the whole duration means a negative age: the blast is still waiting to
    // start.
    if (remaining > blast.duration) return std::nullopt;
    // A blast of one tick or less counts as fresh, or it could fade before it had struck at all.
    const float f = blast.duration > kTick ? remaining / blast.duration : 1.0f;
    if (!(f > kFaded)) return std::nullopt;
    // The guard outlasts the blast by two ticks, so a target struck with more than kGuardedBlow
    // isn't struck again by the same growing blast.
    return BlastFront{blast.reach * (1.33f - f), blast.damage * (f - kFaded) * 1.5f,
                      std::max(remaining + 2.0f * kTick, 0.2f)};
}

std::array<float, 2> flat_heading(const glm::quat& q) {
    // The height is dropped and the rest isn't stretched back to length 1, so a rotation tilted up
    // or down gives a shorter heading.
    const glm::vec3 z = q * glm::vec3(0.0f, 0.0f, 1.0f);
    return {z.x, z.z};
}

// Compares the cosine between the heading and the direction to the point with the cone's limit. A
// blast without a cone reaches all round.
bool in_cone(const Blast& blast, Vec3 point, float radius, float reach_now) {
    if (!blast.cone) return true;
    const BlastCone& c = *blast.cone;
    const float dist = distance(point, blast.at);
    std::array<float, 2> dir = c.heading;
    // Divided by the full distance, height included, so a point far above or below counts as
    // further off the heading: 3 ahead and 4 up gives only 0.6. A point on the centre itself keeps
    // the heading and counts as straight ahead.
    if (dist > 0.0001f) dir = {(point[0] - blast.at[0]) / dist, (point[2] - blast.at[2]) / dist};
    float cosine = c.cosine;
    // Close targets get a wider cone. With radius 1 and reach 9 that means nearer than 3 units,
    // where a limit of 0.8 drops to 0.68.
    if (dist < 0.3f * (radius + reach_now)) cosine *= 0.85f;
    return dir[0] * c.heading[0] + dir[1] * c.heading[1] >= cosine;
}

std::uint32_t blast_on_hero(std::uint32_t kind, float blow) {
    // The soft bit takes the place of the knock bits: kind 0x171 at blow 4.9 becomes 0x1000001,
    // while at 5.0 it passes unchanged.
    if (blow < kKnockBlow) return (kind & ~kKnockKinds) | kSoftBlast;
    return kind;
}

engine::Entity spawn_blast(engine::Commands& commands, const std::shared_ptr<const character::CharacterModel>* model,
                           Blast blast, std::uint8_t colour) {
    engine::Transform t;
    // The sink lowers only what is drawn; the strikes still measure from blast.at. The transform
    // has to be filled before the blast is moved into the entity below.
    t.translation = {blast.at[0], blast.at[1] - blast.sink, blast.at[2]};
    t.scale = {blast.scale[0], blast.scale[1], blast.scale[2]};
    // Both the pointer and the shared model behind it may be null; either way the blast gets a
    // bare transform and still strikes.
    const bool modelled = model && *model;
    const engine::Entity e =
        modelled ? character::CharacterModel::spawn(*model, t, commands) : engine::spawn_spatial(commands, t);
    commands.insert(e, std::move(blast));
    commands.insert(e, BlastColour{colour, modelled});
    commands.insert(e, world::LevelEntity{});
    return e;
}

// Steps each blast in a fixed order: age it, end it or hand it to its next stage, move it, measure
// its front, then strike monsters, props, potions, items and heroes. Harm to them goes out as
// messages, except that take_blow acts on the hero at once.
void tick_blasts(engine::World& world) {
    const auto& fixed = world.resource<engine::FixedTime>();
    const float dt = fixed.timestep_secs();
    const double now = fixed.elapsed_secs_f64();
    Scratch& kept = scratch();
    // Filled by the first blast that has a front and then shared by the rest, so a tick in which
    // nothing can strike never gathers the targets.
    Scene* scene = nullptr;
    engine::Commands& commands = world.commands();
    std::vector<engine::Entity>& blasts = kept.blasts;
    blasts.clear();
    // The entities are listed first so that the loop can fetch each blast for writing outside the
    // query.
    world.query<const Blast>().each([&](engine::Entity e, const Blast&) { blasts.push_back(e); });
    for (engine::Entity e : blasts) {
        Blast& b = *world.get_mut<Blast>(e);
        b.age += dt;
        const float remaining = b.duration - b.age;
        // A blast strikes nothing on the tick it ends.
        if (remaining <= 0.0f) {
            if (!b.stages.empty()) {
                // The next stage starts from where this one last stood and inherits its maker,
                // kind and strength; the finished entity goes in either case.
                engine::write_if_registered(world, NextStage{b.stages, b.by, b.at, b.kind, b.damage, b.reach, b.scale,
                                                             b.sink, b.heroes, b.items});
                engine::log::debug("effects", "blast stage over; {} to come", b.stages.size());
            }
            commands.despawn(e);
            continue;
        }
        // A blast without reach isn't moved and strikes nothing, but it has aged above and so
        // still leads on to its next stage.
        if (b.reach <= 0.0f) continue;
        move_centre(world, b);
        const auto front = blast_front(b, remaining);
        if (!front) continue;
        if (!scene) {
            scene = &kept.scene;
            fill_scene(world, *scene);
        }
        if (b.monsters) {
            std::vector<Body>& near = kept.near;
            near.clear();
            for (const Body& body : scene->bodies) {
                if (distance(body.centre, b.at) > front->radius + body.radius) continue;
                if (!in_cone(b, body.centre, body.radius, front->radius)) continue;
                near.push_back(body);
            }
            // Runs after the reach and cone tests, so the choice among a critter's spheres is made
            // from those this blast can really strike.
            near = combat::one_per_critter(
                std::move(near), [](const Body& x) -> const std::optional<combat::CritterAim>& { return x.aim; });
            for (const Body& body : near) {
                // A sphere is traced to its critter, so a blast made by a critter spares all of
                // that critter's spheres.
                const engine::Entity owner = body.aim ? body.aim->critter : body.entity;
                if (owner == b.by) continue;
                strike(world, b, body.entity, body.kind, *front, now);
            }
        }
        if (b.items) {
            for (const Prop& prop : scene->props) {
                const float dx = prop.at[0] - b.at[0], dz = prop.at[2] - b.at[2];
                if (std::sqrt(dx * dx + dz * dz) > front->radius + prop.radius) continue;
                // Measured from the middle of the prop: with its foot at 0, height 4 and a front
                // of radius 3, blast centres from -3 to 7 reach it.
                if (std::fabs(b.at[1] - (prop.at[1] + prop.height * 0.5f)) > front->radius + prop.height * 0.5f)
                    continue;
                if (!in_cone(b, prop.at, prop.radius, front->radius)) continue;
                strike(world, b, prop.entity, prop.kind, *front, now);
            }
        }
        if (b.items)
            if (const auto* level = world.get_resource<items::LevelItems>()) {
                strike_potions(world, b, *level, scene->spots, *front);
                strike_items(world, b, *level, scene->spots, *front, now);
            }
        // Heroes come last and are skipped only for kSpareHeroes; any other setting strikes each
        // hero in reach, the blast's maker included.
        if (b.heroes != kSpareHeroes) strike_heroes(world, b, *front, now);
    }
}

}  // namespace wux::effects
