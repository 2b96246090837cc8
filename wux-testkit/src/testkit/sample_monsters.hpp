#pragma once
// The sample copy's monsters: folders of several enemy families and tiers,
// the monster room levelC1 with two generators and a few pre-placed monsters,
// and its world data (tuning and realm enemies).
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

inline constexpr const char* kMonsterRoom = "levelC1";

// The sample families: TRO (tiers 1 and 2 only), KNI (1 to 3, with the
// alternative death flip-book), RAT, SCO (1 and 2) and DEATH (1 and 2).
std::vector<MonsterFamilySpec> sample_monster_families();
// The folder of family `folder` with trees "{folder}1" .. "{folder}{tiers}".
MonsterFamilySpec family_spec(const std::string& folder, int tiers);

// A realm enemy record of a family (its name the family's folder).
EnemyRecord realm_enemy(std::uint32_t family, const std::string& folder, std::uint32_t variant = 0);

// Every monster folder, the monster room and WDATA/MONSTERS.WAD.
void add_sample_monsters(GameCopy& copy);

}  // namespace wux::testkit
