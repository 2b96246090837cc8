#pragma once
// Watches every hero's level and announces its changes: a level gained shows
// the level-up hint and a flash in the hero's colour, a level lost makes the
// announcer name the hero and say the lost-level line.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "game/player_state/record.hpp"

namespace wux::levelup {

// The colour index of a variant: 0 yellow (also anything unknown), 1 blue, 2 red, 3 green.
std::size_t colour_of(std::string_view variant);
// The flash effect of a colour.
std::string_view flash_of(std::size_t colour);

// (class index of the record's class or 0xFF, playing the guide)
std::pair<std::uint8_t, bool> record_key(const player_state::PlayerState& record);

// One slot's watch.
struct LevelWatch {
    engine::Entity hero;
    std::uint8_t class_key = 0xff;
    bool guide = false;
    std::uint32_t level = 0;
    std::uint32_t ticks = 0;  // since the watch was set
};

// The system: changes within 29 ticks of a watch being set are taken in silently.
class WatchLevel {
public:
    void operator()(engine::World& world);

private:
    std::array<std::optional<LevelWatch>, 4> watches_{};
};

struct LevelUpPlugin {
    void build(engine::App& app);
};

}  // namespace wux::levelup
