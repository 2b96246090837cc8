#pragma once
// The sample copy's quest pieces: the tower's trophies and the wizard's
// apparition in the tower bank, the tower's trophy places, and a timed
// secret level with its coins.
#include <array>
#include <string>
#include <vector>

#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/population_banks.hpp"

namespace wux::testkit {

// The tower's trophy places: (node name, where it stands in levelL1).
inline constexpr const char* kWindowFrameNode = "L1WINDOWFRAME";
inline constexpr const char* kRunePlaceNode = "L1RUNEPLACE";
inline constexpr const char* kRune13Node = "L1RUNE13";
// The trophy places of the tower room, as blocks standing against its far wall.
std::vector<RoomBlock> tower_trophy_places(float half);
// The tower bank's trophy trees (SHARD1-8, RUNE1-13) and the wizard's
// apparition (WIZARD), their objects and the texture they are drawn with.
void add_tower_trophies(BankSpec& bank);

// The secret level levelS1: a timed room with coins ahead of its start.
inline constexpr const char* kSecretLevel = "levelS1";
inline constexpr std::int16_t kSecretSeconds = 20;
inline constexpr std::size_t kSecretCoins = 4;
// Where the coins lie (x, z), in a row straight ahead of the start.
std::array<std::array<float, 2>, kSecretCoins> secret_coin_places();
void add_secret_realm(GameCopy& copy);

}  // namespace wux::testkit
