// Making a critter: its model, its body record with the parts its type
// chain names, their boss meters and their hit spheres.
#include <bit>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/billboard/billboard.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/world/world.hpp"

namespace wux::critters {

namespace {

// The owner is the entity the aim names as its critter. new_critter passes the centre sphere for
// the node spheres as well, so they all lead back to one entity; an empty node marks the centre
// sphere itself.
combat::Targetable sphere_target(engine::Entity owner, std::optional<std::uint64_t> node, float size,
                                 bool statue_flag) {
    return combat::Targetable{.aim = combat::CritterAim{.part = node, .reach = 0.0f, .weight = 1.0f, .critter = owner},
                              .radius = size,
                              .height = size,
                              .top = size,
                              .critter_mark = statue_flag,
                              .kind = combat::TargetKind::Object};
}

}  // namespace

// Spawns the hit spheres of one type and fills its record; the model must already exist as root.
// type must be a valid index into kind->types. owner is empty for the body and the part's index
// for a part. owners is appended to, so one list can run through the body and all its parts.
void new_critter(Critter& out, const std::shared_ptr<const CritterKind>& kind, std::uint64_t type, Vec3f p,
                 engine::Entity root, std::optional<std::uint64_t> owner, float now, float hp_scale, float a,
                 std::vector<SphereOwner>& owners, engine::Commands& commands) {
    const CritterType& t = kind->types[type];
    const bool statue_flag = kind->statue_code() == kStatueNone;
    // Sine comes first. The offset turns about the y axis: with a quarter turn (s = 1, c = 0), a
    // centre of (0, 0, 2) lands at (2, 0, 0) from p.
    const auto [s, c] = Det::dsin_cos(a);

    // The centre sphere, turned with the critter.
    const Vec3f centre{p[0] + t.centre[0] * c + t.centre[2] * s, p[1] + t.centre[1],
                       p[2] - t.centre[0] * s + t.centre[2] * c};
    const engine::Entity hit = engine::spawn_spatial(
        commands, engine::Transform::from_translation({centre[0], centre[1], centre[2]}),
        CritterSphere{.node = std::nullopt, .owner = owner, .model = root, .shape = t.hit_shape}, world::LevelEntity{});
    commands.insert(hit, sphere_target(hit, std::nullopt, t.body_radius, statue_flag));

    Critter cr;
    cr.kind = kind;
    cr.type_index = type;
    cr.hit_sphere = hit;
    // Node spheres all start at the critter's own position. They are pushed in node order, so
    // spheres[n] belongs to node n.
    if (t.has(kTypeNodeSpheres)) {
        for (std::uint64_t n = 0; n < t.nodes.size(); ++n) {
            const float r = t.nodes[n].radius;
            const engine::Entity e = engine::spawn_spatial(
                commands, engine::Transform::from_translation({p[0], p[1], p[2]}),
                CritterSphere{.node = n, .owner = owner, .model = root, .shape = t.nodes[n].hit_data},
                world::LevelEntity{});
            commands.insert(e, sphere_target(hit, n, r, statue_flag));
            cr.spheres.push_back(e);
            owners.push_back({owner, n});
        }
    }
    cr.hit_points = cr.full_hit_points = cr.hp_before = hp_scale * t.hit_points;
    cr.position = p;
    // The exact bits form the key by which CrittersSave::keep_progress matches critters between
    // machines, so a position that differs in a single bit counts as another critter.
    cr.made_at = {std::bit_cast<std::uint32_t>(p[0]), std::bit_cast<std::uint32_t>(p[1]),
                  std::bit_cast<std::uint32_t>(p[2])};
    cr.yaw = cr.home_yaw = a;
    cr.previous = {p, a};
    // A home height at or above kNoHomeHeight means the type has no home, and the spawn position
    // serves instead.
    cr.home = t.home[1] < kNoHomeHeight ? t.home : p;
    // Undoes the hover added by spawn_critter: a body placed at 10 with hover 2 stands at 12 and
    // has its floor at 10.
    cr.floor = p[1] - t.hover;
    cr.now = now;
    cr.ends.assign(t.moves.size(), kLongAgo);
    cr.pattern_starts.assign(t.patterns.size(), kLongAgo);
    cr.sphere_damage.assign(t.nodes.size(), 0.0f);
    // Sized from the spheres made above, so it is empty for a type without node spheres, while
    // sphere_damage has an entry per node either way.
    cr.spent.assign(cr.spheres.size(), false);
    cr.anger = 0.5f;
    cr.clip = Clock{};
    cr.mirrored = true;
    cr.state = CritterState::Asleep;
    out = std::move(cr);
}

// Returns nullopt before anything is spawned when the kind has no types or its first body has no
// model. Type 0 is the body; the types from part_chain become its parts and share its root,
// position and yaw.
std::optional<engine::Entity> spawn_critter(CritterLevel& level, const std::shared_ptr<const CritterKind>& kind,
                                            Vec3f place, std::optional<std::uint64_t> statue,
                                            engine::Commands& commands, float yaw) {
    if (!kind || kind->types.empty() || kind->bodies.empty() || !kind->bodies[0] || !kind->bodies[0]->model)
        return std::nullopt;
    const CritterType& t0 = kind->types[0];
    const Vec3f raised{place[0], place[1] + t0.hover, place[2]};
    // A quaternion takes half the angle, with w first: a yaw of 180 degrees gives (0, 0, 1, 0).
    // new_critter gets the full yaw.
    const auto [s, c] = Det::dsin_cos(yaw * 0.5f);
    engine::Transform transform = engine::Transform::from_translation({raised[0], raised[1], raised[2]});
    transform.rotation = glm::quat(c, 0.0f, s, 0.0f);
    const engine::Entity root = character::CharacterModel::spawn(kind->bodies[0]->model, transform, commands);

    std::vector<SphereOwner> owners;
    Critter body;
    new_critter(body, kind, 0, raised, root, std::nullopt, level.now, level.hp_scale, yaw, owners, commands);
    body.statue = statue;
    body.meter = level.meters.add(t0, body.full_hit_points);
    if (t0.has(kTypeMeter)) level.meters.folder = kind->folder;

    if (t0.has(kTypeSolidMeter) && kind->meter_model) {
        const engine::Entity meter = character::CharacterModel::spawn(
            *kind->meter_model,
            engine::Transform::from_translation({t0.meter_offset[0], t0.meter_offset[1], t0.meter_offset[2]}),
            commands);
        commands.insert(meter, SolidMeter{root});
        commands.insert(meter, billboard::Billboard{});
        // As a child of the root, the meter moves with the critter, and meter_offset is measured
        // from the root.
        commands.set_parent(meter, root);
    }

    // The owner number is the size of body.parts before the push, which is the index the part is
    // about to get: 0 for the first.
    for (const std::uint64_t h : part_chain(*kind)) {
        Critter part;
        new_critter(part, kind, h, raised, root, std::uint64_t(body.parts.size()), level.now, level.hp_scale, yaw,
                    owners, commands);
        part.meter = level.meters.add(kind->types[h], part.full_hit_points);
        if (part.meter) level.meters.folder = kind->folder;
        engine::log::debug("critters", "boss part {} ({} nodes under {})", h, kind->bodies[h]->owned_bones.size(),
                           kind->types[h].part_node);
        body.parts.push_back(std::move(part));
    }
    // Moved only once all parts have appended. If the body has 2 node spheres and the first part
    // 3, entries 0 and 1 are the body's and 2 to 4 the part's.
    body.sphere_owners = std::move(owners);
    // The record is handed over last, since body is moved from here and must already hold its
    // meter, parts and sphere owners.
    commands.insert(root, std::move(body));
    commands.insert(root, world::LevelEntity{});
    return root;
}

}  // namespace wux::critters
