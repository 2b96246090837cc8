#pragma once
// The sample copy's item rooms and the items on the heroes' course.
//
// levelE1 holds an item type of every class the item tick handles, each with
// its 80-byte record: gold, keys and a key ring, food, potions, the five
// powers, a runestone, a legendary item, a scroll, a gem and a gargoyle
// piece; a locked chest holding a key, a locked gold chest and a silver
// chest holding gold; a door, an exit, a teleporter pair, falling rocks and
// a falling log, a safe rock, a damage tile, a trap, ambient sound points;
// and random picks (a short chain and
// one longer than the reader follows). From the start, straight ahead: a
// key, the door it opens, and the exit, which leads to levelE2; past the
// door on the right, a secret exit into levelS1.
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/anim_writer.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

inline constexpr const char* kItemRoom = "levelE1";
inline constexpr const char* kItemRoomNext = "levelE2";
inline constexpr float kItemRoomHalf = 24.0f;
inline constexpr float kItemRoomNextHalf = 18.0f;

// Along x = 0 from levelE1's start at z = -12: the key, the door and the
// exit, a portal wide enough (4 across) that a hero walking through it
// stands in it for the whole of its opening.
inline constexpr float kWalkKeyZ = -8.0f;
inline constexpr float kWalkDoorZ = -1.0f;
inline constexpr float kWalkExitZ = 10.0f;
// Right of the way past the door, a secret exit into the secret level
// levelS1 (it looks like the exit).
inline constexpr float kSecretExitX = 4.0f;
inline constexpr float kSecretExitZ = 3.0f;

// levelE2's start is at z = -9, facing +z: ahead, a little to the right,
// stands a cask within a blow's reach, and straight ahead, out of reach, a
// crate.
inline constexpr float kBreakCaskX = 1.5f;
inline constexpr float kBreakCaskZ = -6.5f;
inline constexpr float kBreakCrateZ = -3.0f;
// And left of the start, level with it, stands the explosive barrel.
inline constexpr float kExplosiveBarrelX = -7.0f;
inline constexpr float kExplosiveBarrelZ = -10.0f;

// The item types of the rooms, in this order (indexes into the types the
// population gets, counted from the first one added).
enum SampleItem : std::uint16_t {
    kGoldItem,
    kKeyItem,
    kKeyRingItem,
    kHamItem,
    kPotionItem,
    kWeaponItem,
    kArmourItem,
    kSpeedItem,
    kMagicItem,
    kSpecialItem,
    kRuneItem,
    kLegendItem,
    kScrollItem,
    kGemItem,
    kGargoyleItem,
    kChestItem,
    kGoldChestItem,
    kSilverChestItem,
    kDoorItem,
    kExitItem,
    kPadItem,
    kRockItem,
    kLogItem,
    kSlowRockItem,
    kSoundItem,
    kSafeRockItem,
    kTileItem,
    kTrapItem,
    // What blows break: an explosive and a gas barrel, a wooden fence, a
    // secret wall (nameless, as they are), a switch that is struck, a cask
    // and a crate that break open and spill what they hold, and a keg that
    // does too and stays.
    kBarrelItem,
    kGasBarrelItem,
    kFenceItem,
    kSecretWallItem,
    kSwitchItem,
    kCaskItem,
    kCrateItem,
    kKegItem,
    kSampleItemCount
};

// Appends the item types above to a population; returns the index of the first.
std::uint16_t add_item_types(PopulationSpec& population);

// Places one item of type `first + item` at (x, z), turned by `yaw`.
PlacementSpec& place_item(PopulationSpec& population, std::uint16_t first, SampleItem item, float x, float z,
                          float yaw = 0.0f);

// levelE1, levelE2, their bank ITEMS/levelE and WDATA/ITEMS.WAD.
void add_sample_items(GameCopy& copy);

// The exit's rig "EXIT": its frame (the bank's "EXITFRAME") standing still,
// then opening in one clip and standing open.
TreeSpec exit_tree();

// The bank of a level's own items holding only the exit's model (its frame
// and its opening clips), for a level whose other items go without models:
// the exit opens through its clips, and its countdown takes the party on.
void add_exit_bank(GameCopy& copy, const std::string& level);

// The items on the heroes' course (the determinism gate's level): food,
// gold, keys, a door on a hero's way, a teleporter pair and things to break.
void populate_course_items(PopulationSpec& population);

}  // namespace wux::testkit
