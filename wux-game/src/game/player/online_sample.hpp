#pragma once
// The online sampling as a system: once a frame before the fixed loop, while
// the lockstep runs, this machine's player into online::LocalControls.
#include "engine/world.hpp"
#include "game/player/systems.hpp"

namespace wux::player {

struct SampleOnlineSystem {
    SampleOnline sampler;
    void operator()(engine::World& world);
};

}  // namespace wux::player
