/*
 * Keeps the light stored in run-time lit materials equal to the SceneLight resource. In
 * PostUpdate, ApplySceneLight gathers the ids of newly added materials, or of the whole store when
 * the light has changed, then copies direction and colour into those that are dynamic and carry no
 * light of their own.
 */
#include <vector>

#include "engine/render/extract.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::level_material {

using engine::AssetEvent;
using engine::AssetId;
using engine::Assets;

void ApplySceneLight::operator()(engine::World& world) {
    ids.clear();
    for (const AssetEvent<LevelMaterial>& e : events.read(world)) {
        if (e.kind == AssetEvent<LevelMaterial>::Kind::Added) ids.push_back(e.id);
    }
    const SceneLight* light = world.get_resource<SceneLight>();
    if (!light || !world.has_resource<Assets<LevelMaterial>>()) return;
    if (world.resource_changed<SceneLight>()) {
        // The full walk also covers materials added since the last run, so the gathered ids go
        // first and none is listed twice.
        ids.clear();
        world.resource<Assets<LevelMaterial>>().each(
            [&](AssetId<LevelMaterial> id, const LevelMaterial&) { ids.push_back(id); });
    }
    if (ids.empty()) return;
    auto& store = world.resource_mut<Assets<LevelMaterial>>();
    for (AssetId<LevelMaterial> id : ids) {
        // A material may be gone by now although its added event was read.
        const LevelMaterial* m = store.get(id);
        if (!m || !m->is_dynamic() || m->own_light) continue;
        // Every change makes the renderer prepare the material again.
        if (m->light_dir == light->light_dir && m->light_color == light->light_color) continue;
        LevelMaterial* w = store.get_mut(id);
        w->light_dir = light->light_dir;
        w->light_color = light->light_color;
    }
}

void LevelMaterialPlugin::build(engine::App& app) {
    app.add_plugin(engine::MaterialPlugin<LevelMaterial>{});
    app.init_resource<SceneLight>();
    app.add_systems(engine::PostUpdate, engine::system("level_material::apply_scene_light", ApplySceneLight{})
                                            .reads<engine::AssetEvent<LevelMaterial>>());
}

}  // namespace wux::level_material
