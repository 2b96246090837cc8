#pragma once
// Flashes of a body: the white hit flash and the chrome skin, timed, and the
// settings they take their colours and chrome images from.
//
// Only the timer and the settings resource exist yet; flashing meshes comes
// with the level scene.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"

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

    // The hit flash's mesh tag: the level's white over the texture; 0 with
    // flashes off or a level without one white.
    std::uint32_t body() const { return on && level_white ? 0x1000000u | *level_white : 0u; }
};

// Overwrites an entity's mesh tag when it differs; an entity without one gets
// one (through commands) unless the tag is 0.
void set_tag(engine::World& world, engine::Entity entity, std::uint32_t tag);
// The tag on every mesh of a body.
void tag_body(engine::World& world, std::span<const engine::Entity> meshes, std::uint32_t tag);

}  // namespace wux::flash
