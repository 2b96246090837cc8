#pragma once
// A hero sinking out of the level through an exit, and its death light.
// (The sequence itself comes with the hero tick.)
#include <cstdint>
#include <optional>
#include <string_view>

namespace wux::going_out {

struct GoingOut {
    std::optional<std::int32_t> countdown;  // in video fields, set from `start` on the first tick
    std::int32_t start = 0;
    float floor = 0.0f;  // the height the hero sinks to

    bool operator==(const GoingOut&) const = default;
    static constexpr std::string_view ron_name = "GoingOut";
    static void fields(auto& s, auto& v) {
        v("fields", s.countdown);
        v("start", s.start);
        v("floor", s.floor);
    }
};

struct DeathLight {
    float counter = -0.4f;  // picks the frame of the death-light flip-book
    float step = 0.4f;
    std::uint8_t repeats = 1;

    bool operator==(const DeathLight&) const = default;
    static constexpr std::string_view ron_name = "DeathLight";
    static void fields(auto& s, auto& v) {
        v("counter", s.counter);
        v("step", s.step);
        v("repeats", s.repeats);
    }
};

}  // namespace wux::going_out
