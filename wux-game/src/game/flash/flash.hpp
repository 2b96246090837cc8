#pragma once
// Timed flashes of a body: the white hit flash and the chrome skin.
#include <cstdint>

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

}  // namespace wux::flash
