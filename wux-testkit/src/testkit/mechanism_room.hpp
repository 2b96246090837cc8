#pragma once
// The sample copy's mechanism room: a lever that opens a door, a pressure
// plate on a lift that carries a hero up onto a ledge too high to climb, a
// bridge from the ledge that fades in while a hero is on the ledge or on the
// bridge, a platform that turns twice once a hero steps on it, and a keg that
// swells and bursts, each with its sound (realm 9 has a sound for each).
//
// Laid out around the start at (0, 0, -12) facing +Z, in a room of half 24:
//
//   lift      x -2..2,    z -9..-5, top 0.1 at rest, 3.1 at the top
//   ledge     x -5..5,    z -5..3,  top 3.1 (standing)
//   bridge    x -1.5..1.5, z 3..9,  top 3.1 (fades)
//   landing   x -5..5,    z 9..24,  top 3.1 (standing, up to the far wall)
//   door      x -18..-14 at z 2, 5 high, between two wall stubs (x -24..-8);
//             its lever at (-12, 0, -4)
//   turntable x 9.5..16.5, z -9.5..-2.5, top 0.3
//   keg       at (12, 0, 10)
#include <cstddef>

#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"

namespace wux::testkit {

inline constexpr const char* kMechanismRoom = "levelI1";

// The blocks of the room, in node order after the room's own nodes.
namespace mechanism_blocks {
inline constexpr std::size_t kLift = 0;
inline constexpr std::size_t kLedge = 1;
inline constexpr std::size_t kLanding = 2;
inline constexpr std::size_t kBridge = 3;
inline constexpr std::size_t kDoor = 4;
inline constexpr std::size_t kTurntable = 7;
inline constexpr std::size_t kKeg = 8;
}  // namespace mechanism_blocks

// How far the lift rises, and the height of the ledge and the landing.
inline constexpr float kLiftRise = 3.0f;
inline constexpr float kLedgeTop = 3.1f;

RoomLevel mechanism_room();
// The room and its item bank (ITEMS/levelI1: the lever, the plates and the
// turntable's pivot).
void add_mechanism_room(GameCopy& copy);

}  // namespace wux::testkit
