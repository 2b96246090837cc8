#pragma once
// Hit flashes: the colours whatever is hit flashes in, and the chrome images.
//
// Only the settings resource exists yet (the chrome images are what body
// looks plate invulnerable heroes with); flashing comes with the level scene.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"

namespace wux::flash {

struct FlashColours {
    std::optional<std::uint32_t> level_white;  // 0xRRGGBB of the level's AAAWHITE
    bool on = true;
    // From the powers bank: 0 CHROMESILVER, 1 CHROMEGOLD; either may be missing.
    std::array<std::optional<engine::Handle<engine::Image>>, 2> chrome;
};

}  // namespace wux::flash
