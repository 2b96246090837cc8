#pragma once
// A small walled level for the heroes' movement tests and the determinism
// gate: open ground, a wall across it, a diagonal wall, a step up, a ledge
// down, a slope, a pit to fall out through, a pool of water and a lift that
// the caller poses, all in the collision tables (the header's lowest point
// is -2, so the kill height is -6.5); a population with the
// player start at (-2, 0, -4) and three camera path points facing three ways.
//
//   ground   x -40..20,  z -40..25 and x -30..0, z 25..40, height 0
//   pit      x -40..-30, z  25..40, a ramp from 0 down to -8 toward +Z
//   slope    x   0..20,  z  25..40, rising from 0 to 3 toward +X
//   step     x  20..40,  z -40..0,  height 1 (one step up from the ground)
//   ledge    x  20..40,  z   0..40, height -6 (too far down to walk off)
//   wall     z = 20 for x -30..0, both faces solid, 6 high
//   diagonal from (-22, 0) to (-12, 7), both faces solid, 6 high, a damaging
//            wall of level 2 (it knocks back) in a node of its own
//   water    x -30..-10, z -30..-10, surface 1.5 over the ground
//   lift     a 6 x 6 floor around (10, 0, -20) in the moving list, worked by
//            a switch under it (population: an on switch whose lift goes up 5
//            and back for good once touched)
//   door     a wall 4 wide and 6 high at (-36, 0, -36) in the moving list, that
//            slides up 6 the first time the lift's switch is touched
//   walls round the whole course, 10 high
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace wux::testkit {

struct HeroCourse {
    std::vector<std::uint8_t> world;  // a WORLDS.PS2 with the collision tables only
    std::size_t lift_node = 0;        // the node to pose as the lift moves
    std::size_t door_node = 0;        // a door that slides up
};

struct PopulationSpec;

// `populate` adds to the course's population (its player starts) when given.
HeroCourse hero_course(const std::function<void(PopulationSpec&)>& populate = nullptr);

}  // namespace wux::testkit
