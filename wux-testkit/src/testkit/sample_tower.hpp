#pragma once
// The sample tower's wizard: his model in the tower's bank, the lookouts and
// camera points of levelL1, the window frame's node and the speeches' texts.
#include <vector>

#include "testkit/level_writer.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/text_writer.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

// The standing wizard "GWIZ" (seven clips: three to idle through, the sixth
// is his gesture) added to the tower's bank.
void add_tower_wizard(BankSpec& bank);
// The populated room with its two exits (into levelA1 and levelD1), then the
// wizard's lookouts and the tower's camera points.
void populate_tower(PopulationSpec& population, float half);
// The scroll texts of the wizard's speeches and announcements.
void add_tower_texts(TextRomSpec& texts);

// Where the standing wizard stands in a room of half 16, and the point his
// welcome camera (camera point 198) shows him from.
inline constexpr glm::vec3 kTowerWizardAt{-7.0f, 0.5f, 2.0f};
inline constexpr glm::vec3 kTowerWelcomeEye{3.0f, 6.0f, -8.0f};
// The tower's exits in a room of half 16, left and right of the heroes'
// start at (0, -8) (who face +z), each facing it: into levelA1 and into the
// monster room levelD1.
inline constexpr glm::vec3 kTowerExitToA1{-4.0f, 0.5f, -7.0f};
inline constexpr glm::vec3 kTowerExitToD1{4.0f, 0.5f, -7.0f};
inline constexpr float kTowerExitYaw = 1.5708f;  // the A1 exit's; the D1 exit's is its negative

}  // namespace wux::testkit
