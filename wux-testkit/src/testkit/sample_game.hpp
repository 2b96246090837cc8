#pragma once
// The sample game copy: a tiny synthetic game that `make run` starts without a
// game of the user's, and that end-to-end tests open.
//
// Each kind of content has its own writer file and adds itself to the copy
// through one function below, called once from sample_game().
#include <glm/vec3.hpp>

#include "testkit/game_copy.hpp"

namespace wux::testkit {

GameCopy sample_game();

// Rooms of several realms, with levelL1 and levelA1 among them, the
// mechanism room (mechanism_room.hpp), and one
// level whose objects file is damaged, so that the start-up check warns about it.
void add_sample_levels(GameCopy& copy);
// levelA1's exit (a room of half 24 whose heroes start at (0, -12) facing
// +z), straight ahead of the start, before its row of gold.
inline constexpr glm::vec3 kFirstRoomExit{0.0f, 0.5f, 6.0f};
// The name of that damaged level.
inline constexpr const char* kSampleBrokenLevel = "levelZ1";

}  // namespace wux::testkit
