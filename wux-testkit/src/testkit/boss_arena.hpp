#pragma once
// The sample copy's boss arena: a room with a boss place (locator kind 6)
// facing the player start, and its own world-data file whose level record
// carries a boss-camera record, so that the game camera frames the arena.
#include "testkit/game_copy.hpp"

namespace wux::testkit {

inline constexpr const char* kBossArenaLevel = "levelC1";
inline constexpr const char* kBossArenaWorldData = "WDATA/ARENA.WAD";

void add_boss_arena(GameCopy& copy);

}  // namespace wux::testkit
