#pragma once
// The renderer's plug-in: mesh and image stores, the material registry with
// ColorMaterial and StandardMaterial, and the asset version tracking the GL side uploads by.
#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/extract.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/ui/ui.hpp"

namespace wux::engine {

struct RenderPlugin {
    void build(App& app) {
        app.init_asset<Mesh>();
        app.init_asset<Image>();
        app.init_resource<RenderMaterials>();
        app.init_resource<RenderAssetVersions>();
        app.add_plugin(MaterialPlugin<ColorMaterial>{});
        app.add_plugin(MaterialPlugin<StandardMaterial>{});
    }
};

}  // namespace wux::engine
