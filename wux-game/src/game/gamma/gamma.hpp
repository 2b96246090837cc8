#pragma once
// The gamma pass. The 3D world is drawn and blended in gamma space, as the
// console's frame buffer was; this full-screen pass, the first after the
// view's (identity) tonemapping, turns each 3D view's finished picture into
// linear light so that the engine's sRGB output shows the console's colour
// values unchanged.
#include <string_view>

#include "engine/app.hpp"
#include "engine/render/camera.hpp"

namespace wux::gamma {

inline constexpr std::string_view kPassName = "gamma decode";

// Saturates (the console's frame buffer holds 8 bits a channel), then the
// sRGB decoding curve; alpha passes through.
engine::PostPass decode_pass();

// Puts the gamma pass first in the post passes of every camera that lacks it.
void add_gamma_pass(engine::World& world);

struct GammaBlendPlugin {
    void build(engine::App& app);
};

}  // namespace wux::gamma
