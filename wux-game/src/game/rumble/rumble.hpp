#pragma once
// Gamepad rumble: a hurt hero's pad shakes, harder and longer for heavier
// blows, unless its player switched rumble off.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::rumble {

// Hit-kind bits that make a heavier shake, tested from the heaviest down.
inline constexpr std::uint32_t kHeavyHits = 0x10040;
inline constexpr std::uint32_t kStrongHits = 0x120;
inline constexpr std::uint32_t kMediumHits = 0x90;

// How one hit shakes the pad: both motors at `strength`, for `sixtieths`.
struct Shake {
    float strength = 0.0f;
    std::uint32_t sixtieths = 0;
    bool operator==(const Shake&) const = default;
};
Shake shake_of(std::uint32_t hit_bits);

// A hero hurt this frame: its party slot and the blow's hit bits.
struct Hit {
    std::size_t slot = 0;
    std::uint32_t bits = 0;
};
// The strongest of a slot's hits (the earlier one among equals); none
// without a hit for the slot.
std::optional<Shake> strongest(std::span<const Hit> hits, std::size_t slot);

// Update: the frame's hero damage into rumble requests for the pads.
struct Rumble {
    engine::MessageReader<player_state::HurtHero> hurt;
    engine::MessageReader<player_state::DamagePlayer> damage;
    // Kept from frame to frame, so that a fight allocates nothing here.
    std::vector<Hit> hits;
    std::vector<engine::Entity> pads;
    void operator()(engine::World& world);
};

struct RumblePlugin {
    void build(engine::App& app);
};

}  // namespace wux::rumble
