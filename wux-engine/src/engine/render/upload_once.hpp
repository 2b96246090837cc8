#pragma once
// Pictures whose pixels nothing on the CPU reads once the renderer has them
// on the GPU (a resource; optional). Once it has uploaded one, the renderer
// empties its data, which is reported as a modification: the image keeps its
// size, format and sampler, and the renderer keeps its texture, as it does
// for a render target whose settings were touched. Such an image is filled
// again whole (new data) if it is ever to change.
#include <algorithm>
#include <vector>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"

namespace wux::engine {

struct UploadOnce {
    std::vector<AssetId<Image>> images;

    void add(AssetId<Image> id) {
        if (std::find(images.begin(), images.end(), id) == images.end()) images.push_back(id);
    }
    // Takes the image off the list; false when it was not on it.
    bool take(AssetId<Image> id) {
        const auto it = std::find(images.begin(), images.end(), id);
        if (it == images.end()) return false;
        *it = images.back();
        images.pop_back();
        return true;
    }
};

}  // namespace wux::engine
