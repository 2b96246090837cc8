#pragma once
// The particle systems a model's tree names, ready to spray: for model
// banks read outside the effects' own (the tower's pieces).
#include <vector>

#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "game/effects/effects.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::effects {

std::vector<ParticleSystem> particle_systems(const formats::Atree& tree, const formats::ModelFile& model,
                                             texture_cache::TextureCache& cache, ModelStores stores);

}  // namespace wux::effects
