#pragma once
// A hero's first-person look and the mouse motion that steers it. (The
// first-person views themselves come with the cameras.)
#include <array>
#include <string_view>
#include <utility>

#include <glm/vec2.hpp>

namespace wux::first_person {

struct Look {
    bool on = false;
    float yaw = 0.0f;    // radians, 0 looks along +z
    float pitch = 0.0f;  // radians, positive looks up
    std::pair<float, float> previous{0.0f, 0.0f};  // (yaw, pitch) at the start of the tick

    // One tick of the view: switching it on or off starts it at the hero's
    // facing, level; while on the look stick turns it (faster with the mouse).
    void tick(bool now_on, bool fast, glm::vec2 stick, float dt, float facing);
    // The unit vector the view looks along.
    std::array<float, 3> direction() const;

    bool operator==(const Look&) const = default;
    static constexpr std::string_view ron_name = "Look";
    static void fields(auto& s, auto& v) {
        v("on", s.on);
        v("yaw", s.yaw);
        v("pitch", s.pitch);
        v("previous", s.previous);
    }
};

// Mouse motion gathered and not yet turned into look input; y grows upward.
struct MouseLook {
    glm::vec2 delta{0.0f, 0.0f};
};

}  // namespace wux::first_person
