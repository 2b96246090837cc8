#pragma once
// Whole-model fades: how far a model (a monster, a worn look) is faded out.
//
// Only the component exists yet; drawing the fade through private material
// copies comes with the level scene.
namespace wux::fade {

struct Fade {
    float amount = 0.0f;  // 0 opaque, 1 fully faded
};

}  // namespace wux::fade
