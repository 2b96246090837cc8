#pragma once
// The renderer's plug-in: mesh and image stores, the material registry with
// ColorMaterial, and the asset version tracking the GL side uploads by.
#include "engine/app.hpp"
#include "render/camera.hpp"
#include "render/extract.hpp"
#include "render/material.hpp"
#include "render/mesh.hpp"
#include "ui/ui.hpp"

namespace wux::engine {

struct RenderPlugin {
    void build(App& app) {
        app.init_asset<Mesh>();
        app.init_asset<Image>();
        app.init_resource<RenderMaterials>();
        app.init_resource<RenderAssetVersions>();
        app.add_plugin(MaterialPlugin<ColorMaterial>{});
    }
};

}  // namespace wux::engine
