#pragma once
// The steps of the item tick, shared between its files.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "game/items/items.hpp"

namespace wux::items {

// One hero's touches: the indexes of the exits it stands in, in item order,
// into `exits`; false (and no list) for a dead or teleporting hero.
bool run_hero(LevelItems& items, player::Player& body, player_state::PlayerState& hero, std::size_t slot,
              const TickContext& c, Out& out, std::vector<std::size_t>& exits);

// Counts a pending exit down; when it runs out, the level change.
void step_leaving(LevelItems& items, TickOutput& output);
// The exits ready to be taken from the living heroes' exit lists, into `ready`.
void ready_exits(const LevelItems& items, std::span<const std::vector<std::size_t>> lists, std::size_t living,
                 std::vector<std::size_t>& ready);
// Opens and takes the ready exits; resets the others.
void exits_step(LevelItems& items, std::span<const std::size_t> ready, const Vec3& first_living, float first_yaw,
                Out& out);
// The exit flame's loop at the first living hero (none: no hero lives).
void exit_flame(LevelItems& items, const std::optional<Vec3>& first_living, TickOutput& output);

// Every set-off falling obstacle that is active falls one tick.
void fall_items(LevelItems& items, const formats::LevelCollision* ground, const TickContext& c, TickOutput& output);

}  // namespace wux::items
