#pragma once
// A hero sinking out of the level through an exit, and its death light.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wux::going_out {

struct DeathLight {
    float counter = -0.4f;  // picks the frame of the death-light flip-book
    float step = 0.4f;
    std::uint8_t repeats = 1;

    bool operator==(const DeathLight&) const = default;
    // One tick of the light (its `step` is the field); false when it has ended.
    bool advance();
    static constexpr std::string_view ron_name = "DeathLight";
    static void fields(auto& s, auto& v) {
        v("counter", s.counter);
        v("step", s.step);
        v("repeats", s.repeats);
    }
};

struct GoingOut {
    std::optional<std::int32_t> countdown;  // in video fields, set from `start` on the first tick
    std::int32_t start = 0;
    float floor = 0.0f;  // the height the hero sinks to

    bool operator==(const GoingOut&) const = default;
    bool gone() const { return countdown == 0; }
    // One tick of sinking and turning at `position`/`facing`; starts the
    // death light on the first tick. True on the one tick the hero is to be
    // hidden.
    bool tick(std::array<float, 3>& position, float& facing, std::optional<DeathLight>& light, float dt);
    static constexpr std::string_view ron_name = "GoingOut";
    static void fields(auto& s, auto& v) {
        v("fields", s.countdown);
        v("start", s.start);
        v("floor", s.floor);
    }
};

}  // namespace wux::going_out
