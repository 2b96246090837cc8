#pragma once
// The frame-rate display: "{:.0} FPS" in the top-right corner while the
// option frame_rate is on, rewritten at most every half second.
#include "engine/app.hpp"

namespace wux::frame_rate {

// Marks the display's text node.
struct FrameRateText {};

void spawn(engine::World& world);

struct UpdateText {
    float last = 0.0f;  // real time of the last rewrite, seconds
    void operator()(engine::World& world);
};

struct FrameRatePlugin {
    void build(engine::App& app);
};

}  // namespace wux::frame_rate
