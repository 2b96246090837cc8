#pragma once
// The countdown of a timed secret level, as the hourglass reads it.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace wux::exits {

struct LevelTimer {
    std::optional<std::int16_t> limit;  // seconds; none: the level is not timed
    float total = 0.0f;                 // the countdown's length in seconds
    float left = 0.0f;                  // seconds left
    bool last = false;                  // the last coin was taken
    bool over = false;                  // the time has run out

    bool running() const { return limit.has_value() && !over; }
    // The share of the countdown used, 0 to 1.
    float gone() const { return total > 0.0f ? std::min(1.0f, std::max(0.0f, (total - left) / total)) : 0.0f; }
};

}  // namespace wux::exits
