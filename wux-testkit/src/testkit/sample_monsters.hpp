#pragma once
// The sample copy's monsters: folders of several enemy families and tiers,
// the monster room levelD1 with two generators and a few pre-placed monsters,
// and its world data (tuning and realm enemies).
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_data_writer.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

inline constexpr const char* kMonsterRoom = "levelD1";

// The sample families: TRO (tiers 1 and 2 only, with its arrow and bomb),
// KNI (1 to 3, with the alternative death flip-book), RAT, SCO (1 and 2) and
// DEATH (1 and 2).
std::vector<MonsterFamilySpec> sample_monster_families();
// The folder of family `folder` with trees "{folder}1" .. "{folder}{tiers}".
MonsterFamilySpec family_spec(const std::string& folder, int tiers);

// A realm enemy record of a family (its name the family's folder).
EnemyRecord realm_enemy(std::uint32_t family, const std::string& folder, std::uint32_t variant = 0);

// Every monster folder, the monster room and WDATA/MONSTERS.WAD.
void add_sample_monsters(GameCopy& copy);

// Monsters on the heroes' course (the determinism gate's level, played as
// levelA1): two generators, two placed monsters and a troll archer for its
// population, and the monster folders with WDATA/MONSTERS.WAD, whose levelA1
// record keeps the sample's camera and light for that level and adds its
// tuning and enemies.
void populate_course(PopulationSpec& population);
void add_course_monsters(GameCopy& copy);

}  // namespace wux::testkit
