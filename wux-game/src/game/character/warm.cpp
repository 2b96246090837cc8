/*
 * Requests the textures behind each mesh a character model holds, whether in its nodes, its
 * flipbook frames, its shadow or its optional hand, so want_draws covers frames that are not
 * showing yet.
 */
#include "engine/render/warm.hpp"
#include "game/character/character.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::character {

void want_draws(engine::World& world, const CharacterModel& model) {
    const auto* materials = world.get_resource<engine::Assets<level_material::LevelMaterial>>();
    if (!materials) return;
    auto want = [&](const MeshPair& pair) {
        // A pair whose material is not in the table is skipped, and nothing here asks for it
        // again.
        if (const level_material::LevelMaterial* material = materials->get(pair.material))
            engine::want_textures(world, *material);
    };
    for (const CharacterModel::NodeMeshes& node : model.node_meshes)
        for (const MeshPair& p : node.meshes) want(p);
    for (const auto& [node, actions] : model.flipbooks)
        for (const FlipbookAction& action : *actions)
            for (const auto& frame : action.frames)
                for (const MeshPair& p : frame) want(p);
    for (const MeshPair& p : model.shadow) want(p);
    if (model.hand)
        for (const MeshPair& p : model.hand->meshes) want(p);
}

}  // namespace wux::character
