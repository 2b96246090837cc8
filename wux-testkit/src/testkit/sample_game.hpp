#pragma once
// The sample game copy: a tiny synthetic game that `make run` starts without a
// game of the user's, and that end-to-end tests open. Two small levels, levelL1
// and levelA1, each a textured floor with four walls.
#include "testkit/game_copy.hpp"

namespace wux::testkit {

GameCopy sample_game();

}  // namespace wux::testkit
