#pragma once
// Billboards: entities that turn toward the viewer every frame.
//
// Only the component and its reading from render flags exist yet; turning
// toward the camera comes with the level scene.
#include <cstdint>
#include <optional>

namespace wux::billboard {

struct Billboard {
    enum class Kind : std::uint8_t { Yaw, Face, Screen, Heading };
    Kind kind = Kind::Yaw;
    std::optional<float> max_pitch;  // Face only: the tilt limit, radians

    // From bits 24-27 of a node's or placement's render flags: 1 Yaw,
    // 2 Heading, 3 Face, 4 Screen, 5 to 7 Face limited to 15, 30 or 45
    // degrees; 0 and 8 to 15 none.
    static std::optional<Billboard> from_flags(std::uint32_t flags);
    bool operator==(const Billboard&) const = default;
};

}  // namespace wux::billboard
