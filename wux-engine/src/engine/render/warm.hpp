#pragma once
// Pictures wanted on the GPU before their first draw. An image is uploaded
// the first frame that draws it, and a driver's first upload of a kind (a
// software driver builds its mipmap blit then, and allocates doing so) costs
// that frame; a level's load names the pictures its bodies and screens may
// draw, and the renderer uploads them at its next frame, behind the loading
// screen, rather than in the middle of a fight.
#include <vector>

#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"

namespace wux::engine {

struct UploadList {
    std::vector<AssetId<Image>> images;  // uploaded, and emptied, by the renderer's next frame
};

inline void want_upload(World& world, AssetId<Image> image) {
    if (image == AssetId<Image>{}) return;
    auto& images = world.init_resource<UploadList>().images;
    for (const AssetId<Image>& i : images)
        if (i == image) return;
    images.push_back(image);
}

// Wants every texture `material` binds.
template <MaterialType M>
void want_textures(World& world, const M& material) {
    MaterialUniforms u;
    material.uniforms(u);
    for (const TextureBinding& t : u.textures) want_upload(world, t.image);
}

}  // namespace wux::engine
