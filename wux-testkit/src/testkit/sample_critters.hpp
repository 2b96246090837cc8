#pragma once
// The sample copy's boss critters: the arena's boss, a beast with two heads
// that are body parts of their own; golem statues that wake; their critter
// files (CRITTER/), model folders (MONSTERS/), the boss end models (ITEMS/
// of the arena level) and the arena's population: the boss place, two
// statues each by a gold coin, and safe rocks.
#include <cstdint>

#include "testkit/critter_writer.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

inline constexpr std::int32_t kSampleBoss = 35;   // the enemy number of the arena's boss
inline constexpr std::int32_t kSampleGolem = 29;  // the statues' enemy number
inline constexpr const char* kSampleBossFile = "CRITTER/chimera.wad";
inline constexpr const char* kSampleGolemFile = "CRITTER/golem.wad";
inline constexpr const char* kSampleBossFolder = "MONSTERS/CHIMERA";
inline constexpr const char* kSampleGolemFolder = "MONSTERS/GOLEM/levelC";

// The boss's types: the body, then the left and right head (a chain of part links).
inline constexpr float kSampleBossHitPoints = 60.0f;
inline constexpr float kSampleHeadHitPoints = 25.0f;
inline constexpr float kSampleGolemHitPoints = 100.0f;
// Where the arena places them (the room's half is 28): the boss locator on
// the far side facing the start, the statues to either side, three safe rocks.
inline constexpr float kSampleBossZ = 14.0f;
inline constexpr float kSampleStatueX = 10.0f;
inline constexpr float kSampleStatueZ = 4.0f;
inline constexpr std::size_t kSampleSafeRocks = 3;

CritterFileSpec sample_boss_file();
CritterFileSpec sample_golem_file();

// The critter files, their model folders and the arena's end models.
void add_sample_critters(GameCopy& copy);
// The arena's boss locator (kind 2), statues, gold and safe rocks.
void populate_boss_arena(PopulationSpec& population, float half);

}  // namespace wux::testkit
