#pragma once
// Flashes of a body: the white hit flash and the chrome skin, timed, and the
// settings they take their colours and chrome images from.
//
// Only the timer and the settings resource exist yet; flashing meshes comes
// with the level scene.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"

namespace wux::flash {

struct Flash {
    bool on = false;
    std::uint8_t ticks = 0;  // ticks left

    bool operator==(const Flash&) const = default;
    void start() { ticks = 2; }
    // One tick: on while ticks were left. True when `on` changed.
    bool step() {
        const bool was = on;
        on = ticks != 0;
        if (ticks > 0) --ticks;
        return on != was;
    }
    // True when it was on.
    bool stop() {
        const bool was = on;
        on = false;
        ticks = 0;
        return was;
    }
};

struct FlashColours {
    std::optional<std::uint32_t> level_white;  // 0xRRGGBB of the level's AAAWHITE
    bool on = true;
    // From the powers bank: 0 CHROMESILVER, 1 CHROMEGOLD; either may be missing.
    std::array<std::optional<engine::Handle<engine::Image>>, 2> chrome;
};

}  // namespace wux::flash
