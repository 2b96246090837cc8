#pragma once
// Character folders of a game copy: every hero class with a few variants, a
// few monsters (one with an auxiliary folder) and the power-up and weapon
// banks that worn looks read. The models are small jointed figures (boxes on
// a skeleton of about twenty nodes) whose clips move them like bodies: a
// viewer picture shows a posed figure.
//
//   GameCopy copy = sample_game();
//   add_characters(copy);
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/game_copy.hpp"

namespace wux::testkit {

// Every hero class code the game knows, in class-table order.
inline constexpr std::array<std::string_view, 17> kClassCodes = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI",
                                                                 "SOR", "JES", "MIN", "FAL", "JAC", "TIG",
                                                                 "OGR", "UNI", "MED", "HYE", "SUM"};
// The variants written for each class (colour codes; the folders bear the same names).
inline constexpr std::array<std::string_view, 4> kVariants = {"BLU", "RED", "GRE", "YEL"};
// The monster folders written (GATEAUX, the auxiliary folder of GATE, besides).
inline constexpr std::array<std::string_view, 3> kMonsters = {"BAT", "GATE", "GOLEM"};

// The clip names of a class's animation tree, in action order. Some classes
// lack ATTPWRALOW and ATTPWRALOWR (they fall back to the close power swing);
// SUM lacks the close power swing too; each class has only its own combos.
std::vector<std::string> hero_clip_names(std::string_view class_code);

// PLAYERS/{class}/{variant}/ (objects.ngc, textures.ngc, ANIM.PS2) for every
// class and variant, and PLAYERS/{class}/ANIM/ANIM.PS2 (the clips).
void add_class_folders(GameCopy& copy);
// MONSTERS/{name}/ for each of kMonsters, and MONSTERS/GATEAUX/.
void add_monster_folders(GameCopy& copy);
// POWERUPS/ (with the hourglass's pictures) and WEAPONS/ (objects.ngc,
// textures.ngc, ANIM.PS2), and the
// base classes' thrown weapons in PLAYERS/{class}/SFX{colour}/.
void add_look_banks(GameCopy& copy);
// All three.
void add_characters(GameCopy& copy);

// An ordinary monster family's folder: one tree per tier, each a jointed
// figure (a little taller and of a richer tone than the one before) with the
// clips of the monster action table that the sample monsters carry.
struct MonsterFamilySpec {
    std::string folder;                 // MONSTERS/{folder}
    std::vector<std::string> trees;     // "TRO1", "TRO2" ...
    float height = 1.0f;                // the first tree's body scale
    std::uint16_t tone = 0;             // 0 hide, 1 stone, 2 iron, 3 moss
    bool alt_death = false;             // a DEATHALT flip-book among its texture modifiers
    bool suicide = false;               // a SUICIDEEXP tree (the runner's explosion)
    std::vector<std::string> missiles;  // missile trees ("TRO_ARROW"): a bar along the flight
    bool generator_looks = false;       // the family's generator at each strength ("GEN_TRO0" .. "GEN_TRO3")
};
// The monster clip names the sample figures carry, in action order.
std::vector<std::string> monster_clip_names();
void add_monster_family(GameCopy& copy, const MonsterFamilySpec& spec);
// A creature's model folder (bosses, set pieces, statues, end models): trees
// of box-built nodes that a four-legged pose moves by node name ("LEG*"
// legs walk, "NECK*" necks sway and strike, "TAIL" swings, "PELVIS" carries
// the body) and by clip name (IDLE*, WALK*, BITE* or ATT*, HIT*, DEATH*).
struct CreatureBox {
    std::array<float, 3> min{}, max{};
    std::uint16_t tone = 0;  // 0 stone, 1 moss, 2 eye, 3 hide, 4 wing, 5 iron, 6 glow
};
struct CreatureNode {
    std::string name;
    std::int32_t parent = -1;
    std::array<float, 3> offset{};
    std::vector<CreatureBox> boxes{};  // the node's own object, "{tree}{name}"
};
struct CreatureClip {
    std::string name;
    std::uint16_t frames = 20;
    bool loops = false;
};
struct CreatureTree {
    std::string name;
    std::vector<CreatureNode> nodes;
    std::vector<CreatureClip> clips;
};
// A flat picture the folder's texture bank holds as well (a boss meter's):
// RGB5A3 texels, rows top to bottom, sides multiples of 4.
struct FolderPicture {
    std::string name;
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint16_t> texels;
};
// objects.ngc, textures.ngc and ANIM.PS2 under `dir`.
void add_creature_folder(GameCopy& copy, const std::string& dir, const std::vector<CreatureTree>& trees,
                         const std::vector<FolderPicture>& pictures = {});
// A bank folder holding one effect: a burst of fire named `name` (as a realm's
// item bank keeps the mechanisms' burst, "WORLD_EXP").
void add_burst_bank(GameCopy& copy, const std::string& folder, const std::string& name);
// The element death flip-books of the weapons bank, in element order, and
// the frames of each.
inline constexpr std::array<std::string_view, 5> kDeathFlipbooks = {"DEATHBLOOD", "DEATHFIRE", "DEATHELEC",
                                                                    "DEATHLIGHT", "DEATHACID"};
inline constexpr std::int16_t kDeathFrames = 4;

}  // namespace wux::testkit
