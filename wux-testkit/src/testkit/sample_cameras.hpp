#pragma once
// The sample rooms' camera content: camera path points, an opening camera
// spot and a trigger's camera point in each room's population, and the
// world-data file whose level records give the rooms their camera values
// and light.
#include <vector>

#include "testkit/game_copy.hpp"
#include "testkit/world_data_writer.hpp"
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
// Where that opening spot stands.
glm::vec3 opening_spot(float half);

// A room's camera record: its group pitch, standard and far distance, and a
// target box over the whole floor of a room of half size `half` (a hero's
// radius in from the walls, up to kTargetTop), so that the camera follows a
// hero to every wall instead of stopping 8 units short of them.
CameraRecord room_camera(std::uint16_t id, float group_pitch, float standard, float far, float half);
inline constexpr float kTargetInset = 1.5f;
inline constexpr float kTargetTop = 16.0f;

// WDATA/LEVELS.WAD with a record for each sample room: group pitch, standard
// and far distance, target box, and a light.
void add_sample_world_data(GameCopy& copy);

}  // namespace wux::testkit
