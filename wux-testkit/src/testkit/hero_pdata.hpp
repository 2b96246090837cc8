#pragma once
// Player-data files of every hero class (PDATA/<code>.WAD) with statistics
// laid out where the game reads them, and the broken forms the readers must
// survive.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "testkit/game_copy.hpp"

namespace wux::testkit {

// A class's statistics. Each pair: the value at level 1 and its ceiling.
struct HeroStats {
    float strength[2];
    float speed[2];
    float armour[2];
    float magic[2];
    float height;
    float radius;
    float head_height;
    float powerup_time;
};

// The 17 class codes in class order, with made-up statistics.
const std::array<std::pair<std::string_view, HeroStats>, 17>& hero_stats();

// A player-data file holding the statistics in a PDAT chunk of `chunk_length`
// bytes (at least 92; 380 holds every group the readers know, the familiar
// points last).
std::vector<std::uint8_t> hero_pdata(const HeroStats& stats, std::size_t chunk_length = 380);
// A well-formed file whose PDAT chunk is one byte too short to hold statistics.
std::vector<std::uint8_t> short_hero_pdata();
// A file cut off inside its chunk directory.
std::vector<std::uint8_t> malformed_hero_pdata();

// PDATA/<code>.WAD for every class.
void add_hero_pdata(GameCopy& copy);

}  // namespace wux::testkit
