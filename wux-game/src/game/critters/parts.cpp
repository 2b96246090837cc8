// Where a critter's body parts are drawn: the bones each live part owns
// posed from the part's own clip, over the body's animation of them.
#include <algorithm>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"

namespace wux::critters {

// Poses the bones that critters' parts own, writing over the transforms those bones held.
// part_pose turns one part's clip clock into pairs of bone index and transform; pose_parts finds
// each bone's entity through the body's Animator and stores the pose. An empty list leaves the
// bones untouched, as for a mirrored part or one with no running move.
std::vector<std::pair<std::uint64_t, engine::Transform>> part_pose(const Critter& part) {
    std::vector<std::pair<std::uint64_t, engine::Transform>> out;
    if (part.mirrored || !part.moves.current) return out;
    if (!part.kind || part.type_index >= part.kind->bodies.size() || !part.kind->bodies[part.type_index]) {
        engine::log::warn("critters", "critters are only made with a body");
        return out;
    }
    const Body& body = *part.kind->bodies[part.type_index];
    const std::uint64_t clip = part.clip.clip;
    if (clip >= body.tracks.size()) return out;
    // Stops at the last key: a 30-frame clip whose clock reads 30 is sampled at 29. A clip of 0
    // frames samples at 0, not -1.
    const float last = part.clip.frames == 0 ? 0.0f : float(part.clip.frames - 1);
    const float t = std::min(part.clip.frame, last);
    const auto& tracks = body.tracks[clip];
    for (std::size_t j = 0; j < body.owned_bones.size(); ++j) {
        const Vec3f rest = j < body.rest.size() ? body.rest[j] : Vec3f{};
        engine::Transform pose;
        pose.translation = {rest[0], rest[1], rest[2]};
        if (j < tracks.size() && tracks[j]) {
            const formats::Pose key = tracks[j]->sample(t);
            pose.rotation = character::quat_of(formats::anim::rotation_matrix(key.rotation, tracks[j]->flags));
            // Keys are offsets from rest: rest y 2 with key y 0.5 gives 2.5. A bone without a
            // track keeps its rest position.
            pose.translation += glm::vec3(key.translation[0], key.translation[1], key.translation[2]);
            pose.scale = glm::vec3(key.scale[0], key.scale[1], key.scale[2]);
        }
        out.emplace_back(body.owned_bones[j], pose);
    }
    return out;
}

void pose_parts(engine::World& world) {
    // Gathered first and written after the query, so no Transform changes while it runs.
    std::vector<std::pair<engine::Entity, engine::Transform>> poses;
    world.query<const Critter, const character::Animator>().each(
        [&](engine::Entity, const Critter& c, const character::Animator& animator) {
            for (const Critter& part : c.parts) {
                for (const auto& [bone, pose] : part_pose(part)) {
                    if (bone < animator.nodes.size()) poses.emplace_back(animator.nodes[bone], pose);
                }
            }
        });
    for (const auto& [bone, pose] : poses)
        if (auto* t = world.get_mut<engine::Transform>(bone)) *t = pose;
}

}  // namespace wux::critters
