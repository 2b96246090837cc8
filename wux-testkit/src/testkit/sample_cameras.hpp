#pragma once
// The sample rooms' camera content: camera path points, an opening camera
// spot and a trigger's camera point in each room's population, and the
// world-data file whose level records give the rooms their camera values
// and light.
#include <vector>

#include "testkit/game_copy.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

// Locator kinds as the population stores them.
inline constexpr std::uint8_t kOpeningSpot = 1;
inline constexpr std::uint8_t kPathPoint = 2;
inline constexpr std::uint8_t kCutPoint = 9;

// Appends to a room of half size `half` (player start at z = -half / 2): two
// path points (the start side looking along +Z, the far corner looking along
// -X), an opening spot high in a corner looking at the start, and a cut point
// over the far corner looking at the middle.
void add_camera_locators(std::vector<LocatorSpec>& locators, float half);

// WDATA/LEVELS.WAD with a record for each sample room: group pitch, standard
// and far distance, and a light.
void add_sample_world_data(GameCopy& copy);

}  // namespace wux::testkit
