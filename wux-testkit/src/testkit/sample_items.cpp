#include "testkit/sample_items.hpp"

#include <string>
#include <utility>
#include <vector>

#include "testkit/anim_writer.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_level_flow.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

namespace {

constexpr std::int32_t kRandomClass = -1;
constexpr std::uint16_t kCylinder = 1;
constexpr std::uint16_t kBox = 3;
constexpr std::uint16_t kLocked = 0x0010;
constexpr std::uint16_t kOpensWhenBroken = 0x0200;
constexpr std::int32_t kObstacle = 10;
constexpr std::int32_t kContainer = 2;
constexpr std::int32_t kTrigger = 5;
constexpr std::size_t kLongChain = 17;  // one link more than the reader follows

// An exit of this subtype is a secret exit.
constexpr std::int32_t kSecretExitSubtype = 50;

struct Record {
    std::int32_t class_code = 1;
    std::int32_t subtype = 0;
    const char* name = "";
    std::uint16_t shape = kCylinder;
    float radius = 0.6f;
    float half_height = 0.6f;
    std::int16_t amount = 0;
    std::uint32_t value = 0;  // power bits or potion kind
    std::uint16_t flags = 0;
    std::int16_t seconds = 0;
    float half_x = 0.0f;  // a box's half extents
    float half_z = 0.0f;
    std::int16_t hit_points = 0;
    std::int8_t armour = 0;
};

ItemTypeSpec type_of(const Record& r) {
    ItemTypeSpec t;
    t.class_code = r.class_code;
    t.subtype = r.subtype;
    t.name = r.name;
    t.flag_bytes = {std::uint8_t(r.shape & 0xFF), std::uint8_t(r.shape >> 8), 0, 0};
    t.floats = {r.radius, r.half_height, r.half_x, r.half_z};
    t.number = r.value;
    t.word_a = std::uint16_t(r.amount);
    t.word_c = r.flags;
    t.word_d = std::uint16_t(r.seconds);
    t.word_b = std::uint16_t(r.hit_points);
    t.armour = r.armour;
    return t;
}

// In the order of SampleItem.
const Record kRecords[kSampleItemCount] = {
    {.subtype = 1, .name = "GOLD", .amount = 25},
    {.subtype = 2, .name = "KEY", .half_height = 0.8f, .amount = 1},
    {.subtype = 2, .name = "KEYRING", .radius = 0.7f, .half_height = 0.8f, .amount = 1},
    {.subtype = 3, .name = "HAM", .amount = 100},
    {.subtype = 4, .name = "POTION", .amount = 1, .value = 1},
    {.subtype = 5, .name = "PWEAPON", .amount = 1, .value = 0x80000, .seconds = 30},
    {.subtype = 6, .name = "PARMOR", .amount = 1, .value = 0x10000, .seconds = 30},
    {.subtype = 7, .name = "PSPEED", .amount = 1, .value = 0x10000, .seconds = 20},
    {.subtype = 8, .name = "PMAGIC", .amount = 1, .value = 0x1, .seconds = 20},
    {.subtype = 9, .name = "PSPECIAL", .amount = 1, .value = 0x2, .seconds = 15},
    {.subtype = 10, .name = "RUNE", .amount = 3},
    {.subtype = 13, .name = "LEGEND", .amount = 2},
    {.subtype = 14, .name = "SCROLL"},
    {.subtype = 15, .name = "GEM", .amount = 1},
    {.subtype = 16, .name = "GARG", .amount = 0},
    {.class_code = 2,
     .subtype = 46,
     .name = "CHEST",
     .shape = kBox,
     .radius = 1.0f,
     .half_height = 0.8f,
     .flags = kLocked,
     .half_x = 0.8f,
     .half_z = 0.5f},
    {.class_code = 2,
     .subtype = 47,
     .name = "CHESTG",
     .shape = kBox,
     .radius = 1.0f,
     .half_height = 0.8f,
     .flags = kLocked,
     .half_x = 0.8f,
     .half_z = 0.5f},
    {.class_code = 2,
     .subtype = 48,
     .name = "CHESTS",
     .shape = kBox,
     .radius = 1.0f,
     .half_height = 0.8f,
     .flags = kLocked,
     .half_x = 0.8f,
     .half_z = 0.5f},
    {.class_code = 7,
     .subtype = 0,
     .name = "DOOR",
     .shape = kBox,
     .radius = 1.6f,
     .half_height = 2.0f,
     .half_x = 1.5f,
     .half_z = 0.3f},
    {.class_code = 9, .subtype = 0, .name = "EXIT", .radius = 2.0f, .half_height = 1.5f},
    {.class_code = 11, .subtype = 0, .name = "PAD", .radius = 1.0f, .half_height = 1.0f},
    {.class_code = 10, .subtype = 40, .name = "ROCK", .radius = 1.2f, .half_height = 1.2f},
    {.class_code = 10, .subtype = 49, .name = "LOG", .radius = 1.2f, .half_height = 0.8f},
    {.class_code = 10, .subtype = 53, .name = "BOULDER", .radius = 1.5f, .half_height = 1.5f},
    {.class_code = 13, .subtype = 0, .name = "SOUND", .shape = 0},
    {.class_code = 10, .subtype = 41, .name = "SAFEROCK", .radius = 1.5f, .half_height = 1.5f},
    {.class_code = 8,
     .subtype = 0,
     .name = "TILE",
     .shape = kBox,
     .radius = 1.5f,
     .half_height = 0.5f,
     .amount = 5,
     .half_x = 1.0f,
     .half_z = 1.0f},
    {.class_code = 6, .subtype = 0, .name = "TRAP", .radius = 1.0f, .half_height = 0.5f},
    {.class_code = kObstacle, .subtype = 44, .name = "BARREL", .radius = 0.7f, .half_height = 0.9f, .hit_points = 2},
    {.class_code = kObstacle, .subtype = 45, .name = "GASBARREL", .radius = 0.7f, .half_height = 0.9f, .hit_points = 2},
    {.class_code = kObstacle,
     .subtype = 46,
     .name = "FENCE",
     .shape = kBox,
     .radius = 1.6f,
     .half_height = 1.0f,
     .half_x = 1.5f,
     .half_z = 0.3f,
     .hit_points = 6,
     .armour = 1},
    {.class_code = kObstacle,
     .subtype = 42,
     .name = "SECRETWALL",
     .shape = kBox,
     .radius = 2.1f,
     .half_height = 2.0f,
     .half_x = 2.0f,
     .half_z = 0.4f,
     .hit_points = 8},
    {.class_code = kTrigger, .subtype = 31, .name = "SWITCH", .radius = 0.5f, .half_height = 1.0f, .hit_points = 1},
    {.class_code = kContainer,
     .subtype = 45,
     .name = "CASK",
     .radius = 0.7f,
     .half_height = 0.9f,
     .flags = kOpensWhenBroken,
     .hit_points = 2},
    {.class_code = kContainer,
     .subtype = 45,
     .name = "CRATE",
     .shape = kBox,
     .radius = 1.0f,
     .half_height = 0.6f,
     .flags = kOpensWhenBroken,
     .half_x = 0.8f,
     .half_z = 0.8f,
     .hit_points = 3},
    {.class_code = kContainer,
     .subtype = 43,
     .name = "KEG",
     .radius = 0.6f,
     .half_height = 0.7f,
     .flags = kOpensWhenBroken,
     .hit_points = 2},
};

constexpr std::uint16_t rgb(int r, int g, int b) { return std::uint16_t(0x8000 | r << 10 | g << 5 | b); }

// A model that breaks in place: over its middle action the whole part goes
// through the bent shape at frame `bent_at` to nothing, and the remains,
// hidden until then, are left lying at full size.
TreeSpec breaking_in_place(const std::string& name, const char* whole, const char* remains, const char* breaking,
                           const char* broken, std::uint16_t frames, std::uint16_t bent_at, std::vector<float> bent) {
    TreeSpec t;
    t.name = name;
    t.nodes = {tree_node(whole), tree_node(remains)};
    t.actions = {{.name = "IDLE", .frames = 1}, {.name = breaking, .frames = frames}, {.name = broken, .frames = 1}};
    for (std::int32_t n = 0; n < 2; ++n) {
        t.nodes[std::size_t(n)].raw_kind = 1;
        t.nodes[std::size_t(n)].ref = NodeRef::ClipBone;
        t.nodes[std::size_t(n)].data = n;
    }
    constexpr float kGone = 0.01f;
    ClipSpec clips;
    clips.per_bone = 3;
    clips.bones = 2;
    auto track = [&](std::uint32_t n, std::vector<std::uint16_t> at, std::vector<std::vector<float>> keys) {
        ClipEntrySpec entry;
        entry.flags = 0x0700;  // scale in x, y and z
        entry.keys = full_keys(n, at, keys);
        clips.entries.push_back(std::move(entry));
    };
    const std::uint16_t last = std::uint16_t(frames - 1);
    // The whole part: standing, then bent and gone.
    track(1, {0}, {{1.0f, 1.0f, 1.0f}});
    track(frames, {0, bent_at, last}, {{1.0f, 1.0f, 1.0f}, bent, {kGone, kGone, kGone}});
    track(1, {0}, {{kGone, kGone, kGone}});
    // The remains: nothing until the part is down, then on the floor.
    track(1, {0}, {{kGone, kGone, kGone}});
    track(frames, {0, bent_at, last}, {{kGone, kGone, kGone}, {kGone, kGone, kGone}, {1.0f, 1.0f, 1.0f}});
    track(1, {0}, {{1.0f, 1.0f, 1.0f}});
    t.clips = std::move(clips);
    return t;
}

// A barrel that bursts when it is broken: its body swells wide and flat and
// is gone within a few frames, and charred staves are left on the floor.
TreeSpec bursting_barrel(const std::string& name) {
    return breaking_in_place(name, "BODY", "STAVES", "BURST", "BURNT", 8, 2, {1.35f, 0.7f, 1.35f});
}

// A fence that breaks: its rails sag and fall flat within a few frames, and
// broken planks are left lying where it stood.
TreeSpec breaking_fence(const std::string& name) {
    return breaking_in_place(name, "RAILS", "PLANKS", "BREAK", "BROKEN", 10, 4, {1.05f, 0.5f, 1.3f});
}

// A door that swings open about its left edge over its opening clip, and
// then stands open.
constexpr float kDoorHalfWidth = 1.5f;
constexpr float kDoorSwing = -1.6f;

TreeSpec swinging_door(const std::string& name) {
    TreeSpec t;
    t.name = name;
    t.nodes = {tree_node("PANEL", -1, {-kDoorHalfWidth, 0.0f, 0.0f})};
    t.actions = {{.name = "IDLE", .frames = 1}, {.name = "OPENING", .frames = 20}, {.name = "OPEN", .frames = 1}};
    t.nodes[0].raw_kind = 1;
    t.nodes[0].ref = NodeRef::ClipBone;
    t.nodes[0].data = 0;
    ClipSpec clips;
    clips.per_bone = 3;
    clips.bones = 1;
    for (const auto& [frames, keys] : {std::pair<std::uint32_t, std::vector<std::vector<float>>>{1, {{0, 0, 0}}},
                                       {20, {{0, 0, 0}, {0, kDoorSwing, 0}}},
                                       {1, {{0, kDoorSwing, 0}}}}) {
        const std::vector<std::uint16_t> at =
            keys.size() > 1 ? std::vector<std::uint16_t>{0, std::uint16_t(frames - 1)} : std::vector<std::uint16_t>{0};
        ClipEntrySpec entry;
        entry.flags = 0x0007;  // rotation about x, y and z
        entry.keys = full_keys(frames, at, keys);
        clips.entries.push_back(std::move(entry));
    }
    t.clips = std::move(clips);
    return t;
}

BankObject exit_frame(std::uint16_t texture) { return box("EXITFRAME", {4.0f, 3.0f, 0.3f}, texture); }

constexpr std::uint16_t kPortalTexture = 3;  // "portal" in the realm bank's texture list

// The realm's bank: a box for every item, the chest a rig opening in three
// clips, the exit a frame opening in three, the barrels bursting.
BankFiles item_bank() {
    BankSpec bank;
    bank.textures = {{"wood", rgb(22, 14, 6), rgb(17, 10, 4)},  {"iron", rgb(20, 20, 22), rgb(12, 12, 14)},
                     {"gold", rgb(31, 26, 6), rgb(26, 20, 2)},  {"portal", rgb(8, 20, 31), rgb(4, 10, 28)},
                     {"meat", rgb(26, 10, 8), rgb(30, 24, 20)}, {"glass", rgb(20, 28, 31), rgb(28, 31, 31)},
                     {"stone", rgb(16, 14, 12), rgb(10, 9, 8)}, {"leaf", rgb(8, 20, 6), rgb(4, 14, 2)},
                     {"powder", rgb(26, 6, 4), rgb(20, 16, 4)}, {"gas", rgb(10, 24, 8), rgb(20, 28, 6)},
                     {"char", rgb(7, 5, 4), rgb(3, 3, 2)}};
    bank.objects = {
        box("GOLD", {0.6f, 0.6f, 0.12f}, 2),
        box("KEY", {0.3f, 0.9f, 0.15f}, 2),
        box("KEYRING", {0.6f, 0.6f, 0.15f}, 2),
        box("HAM", {0.9f, 0.5f, 0.6f}, 4),
        box("POTION", {0.4f, 0.7f, 0.4f}, 5),
        box("PWEAPON", {0.2f, 1.2f, 0.2f}, 1),
        box("PARMOR", {0.8f, 0.8f, 0.2f}, 1),
        box("PSPEED", {0.5f, 0.5f, 0.5f}, 5),
        box("PMAGIC", {0.5f, 0.5f, 0.5f}, 3),
        box("PSPECIAL", {0.6f, 0.6f, 0.6f}, 3),
        box("RUNE", {0.5f, 0.7f, 0.2f}, 6),
        box("LEGEND", {0.5f, 0.5f, 0.5f}, 2),
        box("SCROLL", {0.7f, 0.3f, 0.3f}, 0),
        box("GEM", {0.4f, 0.4f, 0.4f}, 5),
        box("GARG", {0.5f, 0.8f, 0.5f}, 6),
        box("CHESTBASE", {1.6f, 0.8f, 1.0f}, 0),
        box("CHESTLID", {1.7f, 0.35f, 1.1f}, 1),
        box("CHESTG", {1.6f, 1.0f, 1.0f}, 2),
        box("CHESTS", {1.6f, 1.0f, 1.0f}, 1),
        box("CHESTSG", {1.6f, 1.0f, 1.0f}, 2),
        box("DOOR", {3.0f, 4.0f, 0.6f}, 0),
        exit_frame(kPortalTexture),
        box("PAD", {2.0f, 0.2f, 2.0f}, 3),
        box("ROCK", {2.0f, 2.0f, 2.0f}, 6),
        box("LOG", {2.4f, 0.8f, 0.8f}, 7),
        box("BOULDER", {2.6f, 2.6f, 2.6f}, 6),
        box("SAFEROCK", {2.4f, 2.4f, 2.4f}, 6),
        box("TILE", {2.0f, 0.1f, 2.0f}, 4),
        box("TRAP", {1.4f, 0.3f, 1.4f}, 1),
        // What breaks, and what is left of it.
        box("BARRELBODY", {1.4f, 1.8f, 1.4f}, 8),
        box("GASBARRELBODY", {1.4f, 1.8f, 1.4f}, 9),
        box("BARRELSTAVES", {1.9f, 0.12f, 1.7f}, 10),
        box("GASBARRELSTAVES", {1.9f, 0.12f, 1.7f}, 10),
        box("FENCE", {3.0f, 2.0f, 0.6f}, 0),
        box("SWITCH", {0.6f, 2.0f, 0.6f}, 1),
        box("FENCERAILS", {3.0f, 2.0f, 0.6f}, 0),
        box("FENCEPLANKS", {3.2f, 0.15f, 1.4f}, 10),
        box("SECRETWALL", {4.0f, 4.0f, 0.8f}, 6),
        BankObject{"DOORPANEL", {2.0f * kDoorHalfWidth, 4.0f, 0.6f}, {kDoorHalfWidth, 0.0f, 0.0f}, 0},
        box("CASK", {1.4f, 1.8f, 1.4f}, 0),
        box("CRATE", {1.6f, 1.2f, 1.6f}, 1),
        box("KEG", {1.2f, 1.4f, 1.2f}, 0),
        box("ITEMEXP0", {0.5f, 0.15f, 0.5f}, 0),
        box("CHESTGEXP0", {1.8f, 0.2f, 1.2f}, 2),
        box("CHESTSEXP0", {1.8f, 0.2f, 1.2f}, 1),
        box("TREAS_JUNK", {0.6f, 0.15f, 0.6f}, 6),
        box("BADMEAT", {0.9f, 0.4f, 0.6f}, 7),
        box("GAPPLE", {0.5f, 0.5f, 0.5f}, 7),
        box("SAFEROCK0", {2.4f, 0.4f, 2.4f}, 6),
        box("SAFEROCK1", {2.4f, 1.0f, 2.4f}, 6),
        box("SAFEROCK2", {2.4f, 1.8f, 2.4f}, 6),
        box("SAFEROCK3", {2.4f, 2.4f, 2.4f}, 6),
    };
    TreeSpec chest;
    chest.name = "CHEST";
    chest.nodes = {tree_node("BASE"), tree_node("LID", 0, {0.0f, 0.8f, 0.0f}),
                   tree_node("NULL1", 0, {0.0f, 0.9f, 0.0f})};
    chest.actions = {{.name = "IDLE", .frames = 1}, {.name = "OPENING", .frames = 10}, {.name = "OPEN", .frames = 1}};
    // The lid swings up about its hinge while the chest opens.
    chest.nodes[1].raw_kind = 1;
    chest.nodes[1].ref = NodeRef::ClipBone;
    chest.nodes[1].data = 0;
    constexpr float kLidOpen = -1.9f;
    ClipSpec lid;
    lid.per_bone = 3;
    lid.bones = 1;
    for (const auto& [frames, keys] : {std::pair<std::uint32_t, std::vector<std::vector<float>>>{1, {{0, 0, 0}}},
                                       {10, {{0, 0, 0}, {kLidOpen, 0, 0}}},
                                       {1, {{kLidOpen, 0, 0}}}}) {
        const std::vector<std::uint16_t> at =
            keys.size() > 1 ? std::vector<std::uint16_t>{0, std::uint16_t(frames - 1)} : std::vector<std::uint16_t>{0};
        ClipEntrySpec entry;
        entry.flags = 0x0007;  // rotation about x, y and z
        entry.keys = full_keys(frames, at, keys);
        lid.entries.push_back(std::move(entry));
    }
    chest.clips = std::move(lid);
    bank.trees = {chest,
                  exit_tree(),
                  bursting_barrel("BARREL"),
                  bursting_barrel("GASBARREL"),
                  breaking_fence("FENCE"),
                  swinging_door("DOOR")};
    return write_bank(bank);
}

WorldDataFile item_world_data() {
    WorldDataFile f;
    f.audio.push_back({.name = "items", .stream = "items", .parts = {2}});
    for (const auto& [name, half] : {std::pair{"E1", kItemRoomHalf}, std::pair{"E2", kItemRoomNextHalf}}) {
        const auto camera = std::uint16_t(f.cameras.size());
        f.cameras.push_back(room_camera(camera, 0.4f, 16.0f, 26.0f, half));
        LevelRecord l;
        l.number = name[1] - '1';
        l.camera = std::int16_t(camera);
        l.name = name;
        l.label = name;
        l.light = {0.8f, -1.0f, -6.0f, 1.0f, 1.0f, 0.95f, 0.85f, 1.0f};
        l.marks = {40, 10, 500};  // the after-level tally's gold, kills and experience marks
        if (l.name == kIntroLevel) give_sample_intro(f, l);
        f.levels.push_back(l);
    }
    return f;
}

// levelE1 (a room of half 24 without props): the walk down the middle and
// every other item to the sides.
void populate_first(PopulationSpec& pop, float) {
    const std::uint16_t first = add_item_types(pop);
    place_item(pop, first, kKeyItem, 0.0f, kWalkKeyZ);
    place_item(pop, first, kDoorItem, 0.0f, kWalkDoorZ);
    place_item(pop, first, kExitItem, 0.0f, kWalkExitZ);
    // Pick-ups on the left.
    place_item(pop, first, kGoldItem, -8.0f, -9.0f);
    place_item(pop, first, kKeyItem, -8.0f, -6.0f).i16(0, 3);  // a ring of three keys
    place_item(pop, first, kHamItem, -8.0f, -3.0f);
    place_item(pop, first, kPotionItem, -8.0f, 0.0f);
    place_item(pop, first, kWeaponItem, -8.0f, 3.0f);
    place_item(pop, first, kArmourItem, -8.0f, 6.0f);
    place_item(pop, first, kSpeedItem, -11.0f, -6.0f);
    place_item(pop, first, kMagicItem, -11.0f, -3.0f);
    place_item(pop, first, kSpecialItem, -11.0f, 0.0f);
    place_item(pop, first, kRuneItem, -11.0f, 3.0f);
    place_item(pop, first, kLegendItem, -5.0f, 12.0f);
    place_item(pop, first, kScrollItem, -5.0f, 6.0f).i16(0, 1);
    place_item(pop, first, kGemItem, -5.0f, 3.0f);
    place_item(pop, first, kGargoyleItem, -5.0f, 0.0f);
    // Chests, the teleporter pair and the falling things on the right.
    place_item(pop, first, kChestItem, 8.0f, -9.0f, -1.57f).i16(0, std::int16_t(first + kKeyItem)).i16(4, 1);
    place_item(pop, first, kGoldChestItem, 8.0f, -5.0f, -1.57f).i16(0, std::int16_t(first + kGoldItem));
    place_item(pop, first, kSilverChestItem, 8.0f, -1.0f, -1.57f).i16(0, std::int16_t(first + kGoldItem));
    place_item(pop, first, kPadItem, 8.0f, 3.0f).i32(0, 1).i32(4, 2);
    place_item(pop, first, kPadItem, -8.0f, 10.0f).i32(0, 2).i32(4, 1);
    place_item(pop, first, kRockItem, 5.0f, 7.0f);
    place_item(pop, first, kLogItem, 8.0f, 8.0f, 0.6f);
    place_item(pop, first, kSlowRockItem, 11.0f, 6.0f);
    // A safe rock of two stages, a damage tile and a trap, off the way.
    place_item(pop, first, kSafeRockItem, 11.0f, 11.0f).i16(0, 41).i16(2, 2);
    place_item(pop, first, kTileItem, -11.0f, 9.0f).i16(0, 5).i16(2, 30);
    place_item(pop, first, kTrapItem, 11.0f, -12.0f);
    // Ambient sounds: a wide one round the middle and a small one everywhere.
    place_item(pop, first, kSoundItem, 0.0f, 0.0f).f32(0, 10.0f).name = "S_AMBWIND";
    place_item(pop, first, kSoundItem, 10.0f, 10.0f).f32(0, 2.0f).name = "S_AMBDRIP";

    // The secret exit, its own type: an exit of the secret subtype naming
    // the secret level.
    pop.types.push_back(
        type_of({.class_code = 9, .subtype = kSecretExitSubtype, .name = "EXIT", .radius = 2.0f, .half_height = 1.5f}));
    PlacementSpec secret{.item_type = std::uint16_t(pop.types.size() - 1),
                         .position = {kSecretExitX, 0.5f, kSecretExitZ}};
    secret.i32(0, 0).text(4, "S1", 8);
    pop.placements.push_back(secret);

    // Random picks: a chain of two links to a potion, and one of seventeen
    // links that the reader follows for sixteen, so it stays a random pick.
    const auto chain = [&](std::size_t links, SampleItem end) {
        const auto start = std::uint16_t(pop.types.size());
        for (std::size_t k = 0; k < links; ++k) {
            ItemTypeSpec r;
            r.class_code = kRandomClass;
            r.subtype = 1;
            r.picks = {k + 1 < links ? std::uint16_t(start + k + 1) : std::uint16_t(first + end)};
            pop.types.push_back(r);
        }
        return start;
    };
    PlacementSpec two{.item_type = chain(2, kPotionItem), .position = {-3.0f, 0.5f, -11.0f}};
    pop.placements.push_back(two);
    PlacementSpec long_chain{.item_type = chain(kLongChain, kGoldItem), .position = {3.0f, 0.5f, -11.0f}};
    pop.placements.push_back(long_chain);
}

// levelE2: ahead of the start a cask holding a ham and, further on, a
// crate holding two keys; gold round them, a rock to set
// falling, the exit, a sound point; to the sides what else breaks: the
// barrels, a fence, a secret wall, a switch and a keg holding a potion.
void populate_second(PopulationSpec& pop, float) {
    const std::uint16_t first = add_item_types(pop);
    place_item(pop, first, kCaskItem, kBreakCaskX, kBreakCaskZ).i16(0, std::int16_t(first + kHamItem)).i16(4, 1);
    place_item(pop, first, kCrateItem, 0.0f, kBreakCrateZ).i16(0, std::int16_t(first + kKeyItem)).i16(4, 2);
    for (int i = 0; i < 5; ++i)
        if (i != 2) place_item(pop, first, kGoldItem, -4.0f + 2.0f * float(i), -4.0f);
    place_item(pop, first, kRockItem, 0.0f, 2.0f);
    place_item(pop, first, kExitItem, 0.0f, 8.0f);
    place_item(pop, first, kSoundItem, 0.0f, 0.0f).f32(0, 8.0f).name = "S_AMBWIND";
    place_item(pop, first, kBarrelItem, kExplosiveBarrelX, kExplosiveBarrelZ);
    place_item(pop, first, kGasBarrelItem, 7.0f, -10.0f);
    place_item(pop, first, kFenceItem, -7.0f, 3.0f);
    place_item(pop, first, kSecretWallItem, 7.0f, 3.0f, 1.57f);
    place_item(pop, first, kSwitchItem, -5.0f, -1.0f);
    place_item(pop, first, kKegItem, 5.0f, -1.0f).i16(0, std::int16_t(first + kPotionItem)).i16(4, 1);
}

}  // namespace

TreeSpec exit_tree() {
    TreeSpec exit;
    exit.name = "EXIT";
    exit.nodes = {tree_node("FRAME")};
    exit.actions = {
        {.name = "IDLE", .frames = 10, .flags = 1}, {.name = "OPENING", .frames = 15}, {.name = "OPEN", .frames = 10}};
    return exit;
}

std::uint16_t add_item_types(PopulationSpec& population) {
    const auto first = std::uint16_t(population.types.size());
    for (const Record& r : kRecords) population.types.push_back(type_of(r));
    return first;
}

PlacementSpec& place_item(PopulationSpec& population, std::uint16_t first, SampleItem item, float x, float z,
                          float yaw) {
    PlacementSpec p;
    p.item_type = std::uint16_t(first + item);
    p.position = {x, 0.5f, z};
    p.rotation = {0.0f, yaw, 0.0f};
    population.placements.push_back(p);
    return population.placements.back();
}

void add_sample_items(GameCopy& copy) {
    add_bank(copy, "ITEMS/levelE", item_bank());
    add_level_files(copy, kItemRoom,
                    room_level({.half = kItemRoomHalf,
                                .colour = 0xB9CE,
                                .texture_size = 32,
                                .props = 0,
                                .items = 0,
                                .prop_flags = 0,
                                .scenery = true,
                                .populate = populate_first}));  // a sandy yellow
    add_level_files(copy, kItemRoomNext,
                    room_level({.half = kItemRoomNextHalf,
                                .colour = 0xCA52,
                                .texture_size = 32,
                                .props = 3,
                                .items = 0,
                                .prop_flags = 0,
                                .scenery = true,
                                .populate = populate_second}));  // a rose
    copy.add("WDATA/ITEMS.WAD", world_data_file(item_world_data()));
    add_sample_intro_files(copy);
}

void add_exit_bank(GameCopy& copy, const std::string& level) {
    BankSpec bank;
    bank.textures = {{"portal", rgb(8, 20, 31), rgb(4, 10, 28)}};
    bank.objects = {exit_frame(0)};
    bank.trees = {exit_tree()};
    add_bank(copy, "ITEMS/" + level, write_bank(bank));
}

void populate_course_items(PopulationSpec& pop) {
    const std::uint16_t first = add_item_types(pop);
    // On the heroes' routes: food and gold where they turn, keys before the
    // door at (3, 22), and a teleporter from (-10, 13) to (-7, -14).
    place_item(pop, first, kHamItem, -24.0f, -2.0f);
    place_item(pop, first, kHamItem, 27.0f, -3.0f);
    place_item(pop, first, kGoldItem, 18.0f, 5.0f);
    place_item(pop, first, kGoldItem, -25.0f, 23.0f);
    place_item(pop, first, kGoldItem, 12.0f, 37.0f);
    place_item(pop, first, kKeyItem, -6.0f, 18.0f);
    place_item(pop, first, kKeyItem, -6.0f, -31.0f);
    place_item(pop, first, kKeyItem, 17.0f, 31.0f).i16(0, 2);  // a ring of two
    place_item(pop, first, kDoorItem, 3.0f, 22.0f);
    place_item(pop, first, kPadItem, -10.0f, 13.0f).i32(0, 7).i32(4, 8);
    place_item(pop, first, kPadItem, -7.0f, -14.0f).i32(0, 8).i32(4, 7);
    // Things to break beside the heroes' turning points: barrels, a fence,
    // a secret wall, a switch, and a cask, a crate and a keg that spill
    // what they hold.
    place_item(pop, first, kBarrelItem, -14.0f, 31.0f);
    place_item(pop, first, kGasBarrelItem, 29.0f, -5.0f);
    place_item(pop, first, kFenceItem, -26.0f, -3.0f);
    place_item(pop, first, kSecretWallItem, 20.0f, 7.0f, 1.57f);
    place_item(pop, first, kSwitchItem, -8.0f, 11.0f);
    place_item(pop, first, kCaskItem, -21.0f, 24.0f).i16(0, std::int16_t(first + kGoldItem)).i16(4, 1);
    place_item(pop, first, kCrateItem, -36.0f, 15.0f).i16(0, std::int16_t(first + kHamItem)).i16(4, 1);
    place_item(pop, first, kKegItem, 13.0f, 35.0f).i16(0, std::int16_t(first + kPotionItem)).i16(4, 1);
    place_item(pop, first, kCaskItem, -5.0f, 16.0f).i16(0, std::int16_t(first + kGoldItem)).i16(4, 1);
    place_item(pop, first, kBarrelItem, 4.0f, -10.0f);
}

}  // namespace wux::testkit
