#pragma once
// Fading a whole model without touching the materials other objects share:
// while a Fade's amount is above 0, every mesh below its entity draws with a
// private copy of its LevelMaterial whose uv_offset.w carries the amount (the
// level shader scales alpha by 1 - amount). At 0 the meshes get their shared
// materials back and the copies go. The owner sets the amount every tick or
// frame and so decides the timing.
#include <map>
#include <vector>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/world.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::fade {

using MaterialId = engine::AssetId<level_material::LevelMaterial>;
using MaterialHandle = engine::Handle<level_material::LevelMaterial>;

struct Fade {
    std::map<MaterialId, MaterialHandle> originals;  // shared material -> its private copy
    std::map<MaterialId, MaterialHandle> copies;     // copy -> the shared material it replaced
    float amount = 0.0f;                             // 0 (or less, or NaN) shown and inactive, 1 invisible
    float shown = 0.0f;                              // the amount last written into the copies

    explicit Fade(float amount = 0.0f) : amount(amount) {}
};

// Post-update, every frame.
struct DrawFades {
    std::vector<engine::Entity> fading, below;  // kept between frames
    void operator()(engine::World& world);
};
void draw_fades(engine::World& world);

struct FadePlugin {
    void build(engine::App& app);
};

}  // namespace wux::fade
