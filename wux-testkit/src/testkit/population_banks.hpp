#pragma once
// Model banks of a level's population (ITEMS/level<letter>, POWERUPS,
// ITEMS/<level>, MONSTERS/<family>): objects.ngc of box-shaped objects,
// textures.ngc of two-tone checkers and an ANIM.PS2 of skeleton trees and
// texture modifiers; and the sample copy's populated room, whose chests,
// door, keys, food, gold, generator, lever and exit stand in levelL1.
//
//   BankSpec bank;
//   bank.textures = {{"wood", 0xC5A4, 0xA0E2}};
//   bank.objects = {box("CHEST", {1.2f, 1.0f, 0.8f})};
//   add_bank(copy, "ITEMS/levelA", write_bank(bank));
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "testkit/anim_writer.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

// An 8 x 8 checker of two RGB5A3 colours, named in the model's texture list.
struct BankTexture {
    std::string name;
    std::uint16_t light = 0xFFFF;
    std::uint16_t dark = 0x8000;
};

// A box standing on its foot point `at`, `size` across, drawn with one of
// the bank's textures. No vertex colours: lit at run time.
struct BankObject {
    std::string name;
    glm::vec3 size{1.0f};
    glm::vec3 at{0.0f};
    std::uint16_t texture = 0;
    bool empty = false;  // an object without submeshes
};

inline BankObject box(std::string name, glm::vec3 size = glm::vec3(1.0f), std::uint16_t texture = 0) {
    return BankObject{std::move(name), size, glm::vec3(0.0f), texture, false};
}

struct BankSpec {
    std::vector<BankTexture> textures{{"plain", 0xFFFF, 0xC631}};  // bindings in this order
    std::vector<BankObject> objects;                               // file order
    std::vector<TreeSpec> trees;                                   // ANIM.PS2, written when
    std::vector<TexModSpec> texmods;                               // either list is not empty
};

struct BankFiles {
    std::vector<std::uint8_t> objects;
    std::vector<std::uint8_t> textures;
    std::optional<std::vector<std::uint8_t>> anim;
};

BankFiles write_bank(const BankSpec& spec);
// Adds FOLDER/objects.ngc, FOLDER/textures.ngc and FOLDER/ANIM.PS2 when there is one.
void add_bank(GameCopy& copy, const std::string& folder, const BankFiles& files);

// A tree node placing the object "{tree}{name}" (or none), at `offset` from its parent.
AnimNodeSpec tree_node(std::string name, std::int32_t parent = -1, std::array<float, 3> offset = {},
                       std::uint32_t flags = 0);

// ---------------------------------------------------------------- the sample room

// The sample copy's banks for levelL1's populated room: ITEMS/levelL (with
// the room's power-ups), ITEMS/levelL1 and MONSTERS/SCO.
void add_population_banks(GameCopy& copy);
// Adds the room's item types and placements (in front of a start at
// (0, 0, -half / 2) facing +Z) to a room's population.
void populate_room(PopulationSpec& population, float half);

}  // namespace wux::testkit
