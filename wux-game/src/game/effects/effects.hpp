#pragma once
// The effects module's records that other modules keep. (The effects
// themselves come with their module.)
#include <cstdint>
#include <string_view>

namespace wux::effects {

// A hero's magic input state, kept by the hero tick inside its synced body.
struct MagicState {
    std::uint16_t flags = 0;
    float charge = 0.0f;

    bool operator==(const MagicState&) const = default;
    static constexpr std::string_view ron_name = "MagicState";
    static void fields(auto& s, auto& v) {
        v("flags", s.flags);
        v("charge", s.charge);
    }
};

}  // namespace wux::effects
