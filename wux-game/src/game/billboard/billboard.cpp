#include "game/billboard/billboard.hpp"

namespace wux::billboard {

std::optional<Billboard> Billboard::from_flags(std::uint32_t flags) {
    switch ((flags >> 24) & 15) {
        case 1: return Billboard{Kind::Yaw, std::nullopt};
        case 2: return Billboard{Kind::Heading, std::nullopt};
        case 3: return Billboard{Kind::Face, std::nullopt};
        case 4: return Billboard{Kind::Screen, std::nullopt};
        case 5: return Billboard{Kind::Face, 0.2617994f};
        case 6: return Billboard{Kind::Face, 0.5235988f};
        case 7: return Billboard{Kind::Face, 0.7853982f};
        default: return std::nullopt;
    }
}

}  // namespace wux::billboard
