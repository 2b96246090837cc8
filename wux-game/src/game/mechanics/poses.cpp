/*
 * Works out where each moving group stands and hands that to the entities that draw it. Every root
 * has a local pose made from its mover, rotator and animation; joined with the pose of the nearest
 * root above it, this gives its world pose. The tick shifts world poses into Mechanics::poses as a
 * (previous, current) pair, and pose_groups blends that pair into Transforms, along with scale,
 * visibility and fade. The queries at the end report motion and a hash of the shape from the same
 * synced state.
 */
#include <cmath>

#include "engine/render/material.hpp"
#include "formats/siphash.hpp"
#include "game/level_material/level_material.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/tick/tick.hpp"

namespace wux::mechanics {

namespace {

// A mesh of a fading group that draws with its own copy of the shared level
// material, so that the fade leaves every other mesh of that texture alone.
struct FadeCopy {};

}  // namespace

// Joins the root's own movements in a fixed order: the mover's lift, then the rotator's turn about
// the node's point, then the animation. Parents are left out; the callers add them.
NodePose local_pose(const Mechanics& m, const LevelNodes& nodes, std::size_t r) {
    NodePose pose;
    // An animated node takes its place from the animation, so its mover's height is ignored here
    // even though the mover still exists.
    if (auto mv = m.mover_at.find(r); mv != m.mover_at.end() && !m.animated.contains(r))
        pose.t = formats::Vec3(0.0f, m.movers[mv->second].at, 0.0f);
    for (const Rotator& rot : m.rotators) {
        if (rot.node != r) continue;
        pose = NodePose::then(pose, NodePose::turn_about(nodes.point(r), rot.angle));
        // Only the first rotator listed for a node turns it.
        break;
    }
    if (auto a = m.animation_at.find(r); a != m.animation_at.end())
        pose = NodePose::then(pose, m.animations[a->second].pose);
    return pose;
}

// Starts at the parent rather than at r, since r is a root itself and would otherwise be found as
// its own parent group.
std::optional<std::size_t> parent_root(const Mechanics& m, const LevelNodes& nodes, std::size_t r) {
    std::optional<std::size_t> at = r < nodes.parent.size() ? nodes.parent[r] : std::nullopt;
    for (std::size_t steps = 0; at && steps <= nodes.parent.size(); ++steps) {
        if (m.root_set.contains(*at)) return at;
        if (*at >= nodes.parent.size()) break;
        at = nodes.parent[*at];
    }
    return std::nullopt;
}

// Relies on roots being sorted parents first: when a child is reached, its parent group's finished
// pose is already in out, and that pose already contains the groups further up.
std::map<std::size_t, NodePose> world_poses(const Mechanics& m, const LevelNodes& nodes) {
    std::map<std::size_t, NodePose> out;
    for (std::size_t r : m.roots) {
        NodePose pose = local_pose(m, nodes, r);
        if (auto g = parent_root(m, nodes, r))
            if (auto w = out.find(*g); w != out.end()) pose = NodePose::then(pose, w->second);
        out[r] = pose;
    }
    return out;
}

void shift_world_poses(Mechanics& m, const LevelNodes& nodes) {
    // Parents come first, so a parent's entry already holds this tick's pose.
    for (std::size_t r : m.roots) {
        NodePose pose = local_pose(m, nodes, r);
        if (auto g = parent_root(m, nodes, r))
            if (auto w = m.poses.find(*g); w != m.poses.end()) pose = NodePose::then(pose, w->second.second);
        // A new entry starts with both halves equal, so the blend does not sweep the group in from
        // its rest pose. An existing entry hands its current pose down as the previous one.
        auto [it, fresh] = m.poses.try_emplace(r, pose, pose);
        if (!fresh) it->second = {it->second.second, pose};
    }
}

// Turns the rotation matrix, stored row by row, into a quaternion. Each branch picks a component
// that is large for that matrix, so the result never hangs on a near-zero t. The identity takes
// the last branch with t = 4 and gives (0, 0, 0, 4); a half turn about x, diagonal (1, -1, -1),
// takes the first and gives (4, 0, 0, 0), where the last branch would have had t = 0.
engine::Transform to_transform(const NodePose& pose) {
    const auto& r = pose.r;
    const float m00 = r[0], m01 = r[1], m02 = r[2], m10 = r[3], m11 = r[4], m12 = r[5], m20 = r[6], m21 = r[7],
                m22 = r[8];
    float x, y, z, w;
    if (m22 < 0.0f) {
        if (m00 > m11) {
            const float t = 1.0f + m00 - m11 - m22;
            x = t, y = m01 + m10, z = m20 + m02, w = m21 - m12;
        } else {
            const float t = 1.0f - m00 + m11 - m22;
            x = m01 + m10, y = t, z = m12 + m21, w = m02 - m20;
        }
    } else {
        if (m00 < -m11) {
            const float t = 1.0f - m00 - m11 + m22;
            x = m20 + m02, y = m12 + m21, z = t, w = m10 - m01;
        } else {
            const float t = 1.0f + m00 + m11 + m22;
            x = m21 - m12, y = m02 - m20, z = m10 - m01, w = t;
        }
    }
    engine::Transform out;
    out.translation = glm::vec3(pose.t.x, pose.t.y, pose.t.z);
    out.rotation = rotations::unit(x, y, z, w);
    out.scale = glm::vec3(1.0f);
    return out;
}

void pose_groups(engine::World& world) {
    const auto* m = world.get_resource<Mechanics>();
    if (!m) return;
    const auto* between = world.get_resource<tick::Between>();
    // The blend runs from the previous pose at 0 to the current one at 1; without a Between
    // resource the groups stand at the current pose.
    const float f = between ? between->value : 1.0f;
    auto* materials = world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>();
    std::vector<std::pair<engine::Entity, float>> faded;
    world.query<MovingGroup, engine::Transform, engine::Visibility>().each(
        [&](engine::Entity e, MovingGroup& g, engine::Transform& t, engine::Visibility& v) {
            const auto pose = m->poses.find(g.root);
            if (pose == m->poses.end()) return;
            const engine::Transform a = to_transform(pose->second.first);
            const engine::Transform b = to_transform(pose->second.second);
            t.translation = a.translation * (1.0f - f) + b.translation * f;
            t.rotation = rotations::slerp(a.rotation, b.rotation, f);
            t.scale = glm::vec3(1.0f);
            if (auto s = m->scales.find(g.root); s != m->scales.end()) {
                const glm::vec3 scale(s->second.first.x, s->second.first.y, s->second.first.z);
                const glm::vec3 pivot(s->second.second.x, s->second.second.y, s->second.second.z);
                t.scale = scale;
                // Scaling happens about the origin, so the shift brings the pivot back to its
                // place. With pivot x 10 and scale 2 the shift is 10 - 20 = -10, and the pivot
                // lands at 20 - 10 = 10 again.
                t.translation += t.rotation * (pivot - scale * pivot);
            }
            const engine::Visibility want =
                m->hidden.contains(g.root) ? engine::Visibility::Hidden : engine::Visibility::Inherited;
            if (v != want) v = want;
            const auto fade = m->fades.find(g.root);
            const float fe = fade == m->fades.end() ? 0.0f : fade->second;
            // Only groups whose fade changed are collected. Their materials sit on child entities,
            // which are visited once the query is over.
            if (fe != g.fade) {
                g.fade = fe;
                faded.emplace_back(e, fe);
            }
        });
    if (!materials) return;
    auto& commands = world.commands();
    for (const auto& [e, fe] : faded) {
        const auto* children = world.get<engine::Children>(e);
        if (!children) continue;
        for (engine::Entity child : children->list) {
            auto* mm = world.get_mut<engine::MeshMaterial<level_material::LevelMaterial>>(child);
            if (!mm) continue;
            // The first fade gives the mesh a material of its own; the mark makes later fades
            // reuse that copy instead of adding another.
            if (!world.has<FadeCopy>(child)) {
                const auto* shared = materials->get(mm->material);
                if (!shared) continue;
                mm->material = materials->add(*shared);
                commands.insert(child, FadeCopy{});
            }
            level_material::LevelMaterial* mat = materials->get_mut(mm->material);
            if (!mat) continue;
            mat->uv_offset.w = fe;
            // Opaque and masked materials would not show a partial fade, so they switch to
            // blending. Materials in another mode keep it.
            if (fe > 0.0f && (mat->alpha.kind == engine::AlphaMode::Kind::Opaque ||
                              mat->alpha.kind == engine::AlphaMode::Kind::Mask))
                mat->alpha = engine::AlphaMode::blend();
        }
    }
}

// An animated node answers from its play bits alone, even when it also has a mover.
// play_bits::kMoving and kNodeMoving are the same bit, so it passes through unshifted. A fading
// mover reports 0 here, while node_moving does count it.
std::uint32_t Mechanics::node_flags(std::size_t node) const {
    if (animated.contains(node)) {
        const auto w = play.find(node);
        return kNodeAnimated | (w == play.end() ? 0 : (w->second & play_bits::kMoving));
    }
    if (auto mv = mover_at.find(node); mv != mover_at.end()) {
        const Mover& m = movers[mv->second];
        return (!(m.flags & mover_flags::kFade) && (m.want & want_bits::kMoving)) ? kNodeMoving : 0;
    }
    return 0;
}

bool Mechanics::node_moving(std::size_t node) const {
    if (animated.contains(node)) {
        const auto w = play.find(node);
        return w != play.end() && (w->second & play_bits::kMoving);
    }
    if (auto mv = mover_at.find(node); mv != mover_at.end()) return (movers[mv->second].want & want_bits::kMoving) != 0;
    return false;
}

bool Mechanics::on_the_move() const {
    for (const Mover& m : movers)
        if (m.want & want_bits::kMoving) return true;
    // A rotator of kind 2 that has reached its limit no longer counts, unlike in turners.
    for (const Rotator& r : rotators)
        if (r.kind == 2 && r.on && !r.done) return true;
    return false;
}

std::uint64_t Mechanics::shape_key() const {
    SyncHasher h;
    for (const Mover& m : movers) {
        h.write_u32(std::bit_cast<std::uint32_t>(m.at));
        // A fading mover does not change its height, so its wanted state stands in for it. The
        // mask drops kMoving, so a want of 0x3f and one of 0x2f give the same key; other movers
        // write 0.
        h.write_u8((m.flags & mover_flags::kFade) ? (m.want & 0x2f) : 0);
    }
    for (const Animation& a : animations) h.write_u32(std::bit_cast<std::uint32_t>(a.time));
    for (const Rotator& r : rotators) h.write_u32(std::bit_cast<std::uint32_t>(r.angle));
    return h.finish();
}

}  // namespace wux::mechanics
