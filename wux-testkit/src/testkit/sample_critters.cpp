/*
 * Builds the sample critters as data: a boss with two heads as separate parts, a golem that wakes
 * from a statue, and the models, clips and placements they need. Small helpers fill type, move,
 * damage, sound and node records by byte offset; sample_boss_file and sample_golem_file assemble
 * them into critter files, and the tree functions build box models to match. The records refer to
 * each other by list index and to the models by node and clip name, so lists and names have to be
 * changed together. add_sample_critters writes files and folders into the copy, while
 * populate_boss_arena separately sets up the room's population.
 */
#include "testkit/sample_critters.hpp"

#include <string>
#include <vector>

#include "testkit/boss_meters.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/sample_items.hpp"

namespace wux::testkit {

namespace {

// The TYPE values a sample critter sets; everything else is zero.
struct TypeValues {
    // The types are written with designated initializers, which must follow the order of
    // declaration, so moving a field here means reordering those lists too.
    std::string name{};
    std::string part_node{};  // bytes 16-31: the body node a part hangs under
    // Index of the type that is the next part, with -1 ending the chain. In the boss file the body
    // (type 0) links to 1, the left head links to 2, and the right head keeps -1.
    std::int16_t part_link = -1;
    std::uint32_t flags = 0;
    float hit_points = 0.0f;
    float size = 0.0f;  // the boss camera's framing size
    float body_radius = 1.0f;
    std::array<float, 3> centre{};
    float experience = 0.0f;
    float leash = 0.0f;
    std::array<float, 3> key_offset{};
    std::int16_t class_code = 1;
    std::array<std::int16_t, 4> meter{};  // pictures, slot width, margins
    // Each count and first index pick a slice of the file's shared move, pattern and node lists. A
    // type with a count of 0 uses none of that list.
    std::int16_t move_count = 0, first_move = 0, pattern_count = 0, first_pattern = 0, node_count = 0, first_node = 0;
};

CritterTypeRecord type_record(const TypeValues& v) {
    CritterTypeRecord t;
    t.name = v.name;
    t.move_count = v.move_count;
    t.first_move = v.first_move;
    t.pattern_count = v.pattern_count;
    t.first_pattern = v.first_pattern;
    t.node_count = v.node_count;
    t.first_node = v.first_node;
    // The names and slices above are fields of the record; the rest is written as values at byte
    // offsets, so an offset must match the width of its list: i16 entries take 2 bytes, i32 and
    // f32 entries 4.
    Pokes& p = t.pokes;
    p.i16 = {{80, v.part_link}, {82, -1},          {244, v.class_code}, {246, 0}, {248, v.meter[0]},
             {250, v.meter[1]}, {252, v.meter[2]}, {254, v.meter[3]},   {284, 0}, {286, 0}};
    p.i32 = {{84, 0}, {88, 0}, {92, std::int32_t(v.flags)}, {224, 0}};
    // No fixed home (height 999), hovering nowhere, the tracking condition:
    // anyone within 60 in any direction.
    p.f32 = {{96, 0.0f},
             {100, 999.0f},
             {104, 0.0f},
             {108, 0.0f},
             {112, v.hit_points},
             {116, 0.0f},
             {120, v.size},
             {124, v.body_radius},
             {128, 0.0f},
             {132, 60.0f},
             {136, 0.0f},
             {140, -1.0f},
             {144, 0.0f},
             {148, 0.0f},
             {152, 0.0f},
             {156, 0.0f},
             {160, v.centre[0]},
             {164, v.centre[1]},
             {168, v.centre[2]},
             {172, v.experience},
             {176, 3.0f},
             {180, v.leash},
             {184, 0.0f},
             {188, 0.0f},
             {192, 3.1415927f},
             {196, 0.0f},
             {200, 0.0f},
             {204, 0.0f},
             {208, v.key_offset[0]},
             {212, v.key_offset[1]},
             {216, v.key_offset[2]},
             {220, 0.0f},
             {228, 0.0f},
             {232, 0.0f},
             {236, 0.0f},
             {256, 0.0f},
             {260, 6.0f},
             {264, 0.0f}};
    // Only a part names a node to hang under. The field is 16 bytes long, so the name has to fit
    // in bytes 16 to 31.
    if (!v.part_node.empty()) p.text.push_back({16, v.part_node});
    return t;
}

// A move: its kind, clip and node; one blow window (frames from..to with a
// damage record) when `damage` is not negative.
CritterMoveRecord move(std::int32_t kind, const std::string& name, const std::string& node, std::int16_t damage = -1,
                       std::int32_t from = -1, std::int16_t to = -1, float far = 0.0f, float recharge = 0.0f,
                       float speed = 0.0f) {
    // The name is given twice, so a move and its clip share one name. Renaming a clip in boss_tree
    // or golem_tree therefore means renaming the move as well.
    CritterMoveRecord m{kind, {name, name, node}};
    Pokes& p = m.pokes;
    // The window's start, its damage index and its end (64, 72 and 80) are each followed by a
    // second slot that stays at -1, so a move made here has at most one window. With the default
    // arguments the first slots are -1 too and the move strikes nothing.
    p.i32 = {{4, 0}, {8, 0}, {64, from}, {68, -1}};
    p.i16 = {{72, damage}, {74, -1}, {80, to}, {82, -1}, {84, -1}, {86, 0}, {88, -1}, {90, 0}, {92, -1}, {94, 0}};
    // Near, far, bearing, cone (any direction), anger bounds, the field at 24, rise.
    p.f32 = {{96, 0.0f},  {100, far},  {104, 0.0f},     {108, -1.0f}, {112, 0.0f}, {116, 0.0f},
             {120, 0.0f}, {124, 0.0f}, {128, recharge}, {132, speed}, {136, 1.5f}, {140, 0.2f}};
    return m;
}

// A move whose clip loops (idle, walk) holds nothing after it: a looping
// clip counts as ended only on the tick it wraps, while a hold is renewed
// on every tick the clip runs, so any hold would keep the move on for good
// and the critter would never leave it for an attack.
CritterMoveRecord looping(CritterMoveRecord m) {
    // Finds the hold by its offset, 140, and replaces the 0.2 that move() put there. If move()
    // wrote the hold elsewhere, this loop would match nothing and the looping moves would keep it.
    for (auto& [at, value] : m.pokes.f32)
        if (at == 140) value = 0.0f;
    return m;
}

// `effect`: the sound record whose model a missile blow flies.
Pokes damage(std::uint16_t kind, float reach, float damage_amount, std::int16_t sound = -1, std::int16_t effect = -1) {
    Pokes p;
    // `sound` and `effect` are indices into the file's sound list, and -1 means none. The boss's
    // fireball passes 0 for both, so record 0, FIREBALL, gives it its sound and its model.
    p.i16 = {{0, std::int16_t(kind)}, {2, 0}, {64, effect}, {66, -1}, {68, sound}, {70, -1}};
    p.i32 = {{4, 0}};
    p.f32 = {{8, 0.8f},  {12, reach},         {16, 0.0f},  {20, 0.0f},  {24, -1.0f}, {28, 0.0f}, {32, 0.0f}, {36, 1.5f},
             {40, 2.0f}, {44, damage_amount}, {48, 20.0f}, {52, 30.0f}, {56, 0.0f},  {60, 0.0f}, {72, 0.0f}};
    return p;
}

Pokes sound() {
    Pokes p;
    p.i32 = {{0, 0}, {4, -1}, {48, 0}, {52, 0}, {56, 0}, {64, 0}};
    p.f32 = {{60, 1.0f}, {76, 1.0f}};
    return p;
}

Pokes node(float radius, float share) {
    Pokes p;
    p.i16 = {{16, 0}, {18, 0}, {22, 0}};
    p.f32 = {{24, 0.0f}, {28, 0.0f}, {32, 0.0f}, {36, radius}, {40, 0.0f}, {44, 0.0f}, {64, 1.0f}, {68, share}};
    p.i32 = {{72, 0}, {76, 0}};
    return p;
}

// ---------------------------------------------------------------- models

CreatureBox box(std::array<float, 3> min, std::array<float, 3> max, std::uint16_t tone) { return {min, max, tone}; }

enum : std::uint16_t { kStone, kMoss, kEye, kHide, kWing, kIron, kGlow };

// A neck rising from the chest and a head at its top, facing +z.
void add_head(std::vector<CreatureNode>& nodes, const std::string& side, float x, std::uint16_t tone) {
    // The chest is taken to be node 1, so the caller must have pushed the pelvis and then the
    // chest. The neck's own index is read before it is pushed, for the head to use as its parent.
    const auto chest = std::int32_t(1);
    const auto neck = std::int32_t(nodes.size());
    nodes.push_back({"NECK" + side, chest, {x, 0.6f, 1.2f}, {box({-0.3f, 0.0f, -0.3f}, {0.3f, 1.9f, 0.3f}, tone)}});
    // The node names are used elsewhere: the head types hang under NECKL and NECKR, and their
    // bites strike from HEADL and HEADR. At rest the boss's left head stands at height 2.2 + 0.2 +
    // 0.6 + 1.9 = 4.9, and the centre given to its type, 4.6 high, lies inside the head's box.
    nodes.push_back({"HEAD" + side,
                     neck,
                     {0.0f, 1.9f, 0.1f},
                     {box({-0.5f, -0.35f, -0.4f}, {0.5f, 0.45f, 1.3f}, kStone),
                      box({-0.4f, -0.55f, 0.3f}, {0.4f, -0.35f, 1.2f}, kStone),
                      box({-0.4f, 0.15f, 1.3f}, {-0.15f, 0.35f, 1.36f}, kGlow),
                      box({0.15f, 0.15f, 1.3f}, {0.4f, 0.35f, 1.36f}, kGlow)}});
}

// Four legs under a body whose pelvis stands `height` above the feet.
void add_legs(std::vector<CreatureNode>& nodes, float height, float half_x, float front, float back) {
    const std::array<std::pair<const char*, std::array<float, 2>>, 4> legs = {{{"LEGFL", {-half_x, front}},
                                                                               {"LEGFR", {half_x, front}},
                                                                               {"LEGBL", {-half_x, back}},
                                                                               {"LEGBR", {half_x, back}}}};
    // The legs hang 0.4 below the pelvis and are `height` - 0.4 long, so the feet end at the
    // floor: for the boss 2.2 - 0.4 - 1.8 = 0. Callers must pass the same height they gave the
    // pelvis.
    for (const auto& [name, at] : legs)
        nodes.push_back(
            {name, 0, {at[0], -0.4f, at[1]}, {box({-0.3f, -(height - 0.4f), -0.3f}, {0.3f, 0.0f, 0.3f}, kIron)}});
}

CreatureTree boss_tree() {
    CreatureTree t{"CHBODY", {}, {}};
    // Parents are given by index, so the pelvis must stay node 0 and the chest node 1: the legs,
    // the tail and both necks refer to them by these numbers.
    t.nodes.push_back({"PELVIS", -1, {0.0f, 2.2f, 0.0f}, {box({-1.4f, -0.8f, -2.6f}, {1.4f, 0.9f, 0.2f}, kHide)}});
    t.nodes.push_back(
        {"CHEST",
         0,
         {0.0f, 0.2f, 0.2f},
         {box({-1.5f, -0.9f, 0.0f}, {1.5f, 1.1f, 1.6f}, kHide), box({-0.9f, 1.1f, 0.2f}, {0.9f, 1.5f, 1.2f}, kWing)}});
    add_head(t.nodes, "L", -0.8f, kMoss);
    add_head(t.nodes, "R", 0.8f, kMoss);
    add_legs(t.nodes, 2.2f, 1.1f, 0.8f, -2.1f);
    t.nodes.push_back({"TAIL", 0, {0.0f, 0.3f, -2.6f}, {box({-0.2f, -0.2f, -2.6f}, {0.2f, 0.2f, 0.0f}, kHide)}});
    // These names are what the moves in sample_boss_file ask for. The clips marked true, IDLE and
    // WALK, are the ones whose moves go through looping(). The blow windows there must fit the
    // clip lengths: frames 8 to 12 for the bites of 20, 10 for FIRE and 12 for STOMP, both of 24.
    t.clips = {{"IDLE", 40, true},   {"WALK", 30, true},   {"BITE", 20, false},
               {"FIRE", 24, false},  {"STOMP", 24, false}, {"BITEL", 20, false},
               {"BITER", 20, false}, {"HIT", 12, false},   {"DEATH", 30, false}};
    return t;
}

// The statue and the living golem share skeleton and clips, and differ in the skin's tone and the
// plinth.
CreatureTree golem_tree(const std::string& name, bool statue) {
    CreatureTree t{name, {}, {}};
    const std::uint16_t skin = statue ? kStone : kMoss;
    t.nodes.push_back({"PELVIS", -1, {0.0f, 1.4f, 0.0f}, {box({-0.8f, -0.5f, -1.0f}, {0.8f, 0.6f, 0.6f}, skin)}});
    t.nodes.push_back({"CHEST", 0, {0.0f, 0.3f, 0.4f}, {box({-0.9f, -0.4f, 0.0f}, {0.9f, 0.9f, 0.9f}, skin)}});
    t.nodes.push_back(
        {"NECK",
         1,
         {0.0f, 0.6f, 0.8f},
         {box({-0.4f, -0.2f, 0.0f}, {0.4f, 0.5f, 0.7f}, kStone), box({-0.3f, 0.2f, 0.7f}, {-0.1f, 0.35f, 0.75f}, kGlow),
          box({0.1f, 0.2f, 0.7f}, {0.3f, 0.35f, 0.75f}, kGlow)}});
    add_legs(t.nodes, 1.4f, 0.6f, 0.3f, -0.7f);
    // The plinth is 1.4 below a pelvis that stands at 1.4, so its top is level with the feet and
    // its 0.3 of thickness reaches below the floor.
    if (statue)
        t.nodes.push_back({"PLINTH", 0, {0.0f, -1.4f, 0.0f}, {box({-1.3f, -0.3f, -1.5f}, {1.3f, 0.0f, 1.1f}, kIron)}});
    t.clips = {{"IDLE", 40, true}, {"WALK", 30, true}, {"ATTACK", 20, false}, {"DEATH", 30, false}};
    return t;
}

// The boss key, its second look and the wizard.
std::vector<CreatureTree> end_trees() {
    CreatureTree key{"BOSSKEY",
                     {{"PELVIS",
                       -1,
                       {0.0f, 1.5f, 0.0f},
                       {box({-0.1f, -0.9f, -0.1f}, {0.1f, 0.6f, 0.1f}, kGlow),
                        box({-0.4f, 0.6f, -0.1f}, {0.4f, 1.2f, 0.1f}, kGlow)}}},
                     {{"IDLE", 30, true}}};
    CreatureTree second = key;
    second.name = "BOSSKEY2";
    // Box 1 is the wide upper part of the key. The second look is a copy that differs in its name
    // and this one tone, so the order of the key's boxes matters here.
    second.nodes[0].boxes[1].tone = kEye;
    CreatureTree wizard{
        "WIZARD",
        {{"PELVIS",
          -1,
          {0.0f, 1.0f, 0.0f},
          {box({-0.5f, -1.0f, -0.5f}, {0.5f, 0.8f, 0.5f}, kWing), box({-0.3f, 0.8f, -0.3f}, {0.3f, 1.3f, 0.3f}, kStone),
           box({-0.35f, 1.3f, -0.35f}, {0.35f, 1.9f, 0.35f}, kWing)}}},
        {{"IDLE", 40, true}}};
    return {key, second, wizard};
}

}  // namespace

// The lists are tied together by index: moves name damage records, damage records name sounds, and
// types name slices of moves, patterns and nodes. An entry inserted in the middle of a list shifts
// all the numbers after it; appending at the end is harmless to the existing ones.
CritterFileSpec sample_boss_file() {
    CritterFileSpec f;
    f.name = "CHIMERA";
    f.name2 = "CH";
    f.kind = 0;
    // Body moves 0-6 (6: standing while the heads bite), the left head's
    // 7-9, the right head's 10-12.
    f.moves = {looping(move(0, "IDLE", "")),
               looping(move(48, "WALK", "", -1, -1, -1, 0.0f, 0.0f, 3.0f)),
               move(130, "BITE", "CHEST", 0, 8, 12, 8.0f, 2.0f),
               move(135, "FIRE", "", 1, 10, 10, 30.0f, 4.0f),
               move(140, "STOMP", "", 2, 12, 12, 20.0f, 10.0f),
               move(17, "DEATH", ""),
               looping(move(1, "IDLE", "")),
               looping(move(0, "IDLE", "")),
               move(131, "BITEL", "HEADL", 0, 8, 12, 9.0f, 2.5f),
               move(17, "DEATH", ""),
               looping(move(0, "IDLE", "")),
               move(131, "BITER", "HEADR", 0, 8, 12, 9.0f, 2.5f),
               move(17, "DEATH", "")};
    f.patterns = {"COMBO"};
    Pokes combo;
    // Of the eight slots from 32 to 46 two are filled, with 2 and 3, the body's BITE and FIRE; -1
    // marks the unused ones. The body's moves start at 0, so these numbers are the same counted
    // from the file's list or from the body's slice.
    combo.i16 = {{16, 0}, {32, 2}, {34, 3}, {36, -1}, {38, -1}, {40, -1}, {42, -1}, {44, -1}, {46, -1}};
    combo.f32 = {{20, 6.0f}, {48, 0.0f}, {52, 12.0f}, {56, 0.0f}, {60, -1.0f},
                 {64, 0.0f}, {68, 0.0f}, {72, 0.0f},  {76, 0.0f}};
    f.pattern_pokes = {combo};
    // Names and pokes are parallel lists, matched by position. The body takes the first two nodes
    // with a share of 0, and each head takes one node with a share of 1.
    f.nodes = {{"PELVIS", ""}, {"CHEST", ""}, {"HEADL", ""}, {"HEADR", ""}};
    f.node_pokes = {node(2.0f, 0.0f), node(1.6f, 0.0f), node(0.9f, 1.0f), node(0.9f, 1.0f)};
    // A bite, a fireball and the stomp that throws down the safe rocks.
    f.damages = 3;
    // The indices are those the moves pass: the three bites use 0, FIRE uses 1 and STOMP uses 2.
    // The stomp's last argument is sound 1, the ROAR, and it has no effect model.
    f.damage_pokes = {damage(0, 5.0f, 20.0f), damage(1, 2.0f, 15.0f, 0, 0), damage(6, 4.0f, 10.0f, 1)};
    f.sounds = {{"FIREBALL", "S_FIRE%c"}, {"ROAR", "S_ROAR"}};
    f.sound_pokes = {sound(), sound()};
    // The slices cover the lists without overlap: 7 moves from 0, 3 from 7 and 3 from 10 make up
    // the 13 moves, and 2, 1 and 1 nodes make up the 4. A move added to the body must raise its
    // count and both heads' first_move.
    f.types = {
        type_record({.name = "BODY",
                     .part_link = 1,
                     .flags = 0x2 | 0x4 | 0x8,
                     .hit_points = kSampleBossHitPoints,
                     .size = 6.0f,
                     .body_radius = 3.0f,
                     .centre = {0.0f, 2.5f, 0.0f},
                     .experience = 500.0f,
                     .leash = 8.0f,
                     .key_offset = {0.0f, 0.0f, -4.0f},
                     .class_code = 4,
                     .meter = {1, 128, 8, 8},
                     .move_count = 7,
                     .first_move = 0,
                     .pattern_count = 1,
                     .first_pattern = 0,
                     .node_count = 2,
                     .first_node = 0}),
        type_record({.name = "HEADL",
                     .part_node = "NECKL",
                     .part_link = 2,
                     .flags = 0x2 | 0x4,
                     .hit_points = kSampleHeadHitPoints,
                     .centre = {-0.8f, 4.6f, 1.8f},
                     .experience = 100.0f,
                     .class_code = 4,
                     .meter = {1, 128, 8, 8},
                     .move_count = 3,
                     .first_move = 7,
                     .node_count = 1,
                     .first_node = 2}),
        type_record({.name = "HEADR",
                     .part_node = "NECKR",
                     .flags = 0x2 | 0x4,
                     .hit_points = kSampleHeadHitPoints,
                     .centre = {0.8f, 4.6f, 1.8f},
                     .experience = 100.0f,
                     .class_code = 4,
                     .meter = {1, 128, 8, 8},
                     .move_count = 3,
                     .first_move = 10,
                     .node_count = 1,
                     .first_node = 3}),
    };
    return f;
}

CritterFileSpec sample_golem_file() {
    CritterFileSpec f;
    f.name = "GOLEM";
    f.name2 = "GO";
    f.kind = 3;  // wakes from a statue; its folder is per level
    f.moves = {looping(move(0, "IDLE", "")), looping(move(48, "WALK", "", -1, -1, -1, 0.0f, 0.0f, 2.0f)),
               move(130, "ATTACK", "", 0, 8, 12, 4.0f, 2.0f), move(17, "DEATH", "")};
    f.damages = 1;
    f.damage_pokes = {damage(0, 3.0f, 10.0f)};
    // A single type without parts, patterns, nodes or a meter: those fields keep their defaults,
    // and its four moves start at index 0.
    f.types = {type_record({.name = "GOLEM",
                            .hit_points = kSampleGolemHitPoints,
                            .size = 2.0f,
                            .body_radius = 1.2f,
                            .centre = {0.0f, 1.5f, 0.0f},
                            .experience = 50.0f,
                            .class_code = 1,
                            .move_count = 4})};
    return f;
}

void add_sample_critters(GameCopy& copy) {
    copy.add(kSampleBossFile, critter_file(sample_boss_file()));
    copy.add(kSampleGolemFile, critter_file(sample_golem_file()));
    // The model bears the name of the boss's first sound record, FIREBALL, which the FIRE move's
    // damage gives as its effect. It goes into the boss's folder beside the body.
    CreatureTree fireball{"FIREBALL",
                          {{"PELVIS", -1, {0.0f, 0.0f, 0.0f}, {box({-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}, kGlow)}}},
                          {{"FLY", 10, true}}};
    add_creature_folder(copy, kSampleBossFolder, {boss_tree(), fireball}, sample_boss_meter_pictures());
    // Both looks go into one folder, so the statue and the golem that wakes from it are found
    // together.
    add_creature_folder(copy, kSampleGolemFolder, {golem_tree("GOGOLEM", false), golem_tree("GOL_STATUE", true)});
    add_creature_folder(copy, "ITEMS/levelC1", end_trees());
}

void populate_boss_arena(PopulationSpec& pop, float half) {
    (void)half;
    // The boss's place (the room puts it at z = half / 2) faces the start at -z.
    for (LocatorSpec& l : pop.locators)
        if (l.code == 6) {
            l.position = {0.0f, 0.0f, kSampleBossZ};
            l.rotation = {0.0f, 3.1415927f, 0.0f};
        }
    // `first` is the base that place_item needs to find the coin and the rocks among the room's
    // types, so the item types must be added before anything is placed.
    const std::uint16_t first = add_item_types(pop);
    ItemTypeSpec golem;
    golem.class_code = 4;
    golem.name = "golem";
    golem.floats = {1.0f, 2.0f, 1.2f, 0.8f};
    // The index is taken before the push, when the list's size is still the number the golem type
    // is about to get.
    const auto golem_type = std::uint16_t(pop.types.size());
    pop.types.push_back(golem);
    // One statue on each side of the middle, mirrored in x and turned by half a turn like the
    // boss, so that both face -z.
    for (float side : {-1.0f, 1.0f}) {
        PlacementSpec p;
        p.item_type = golem_type;
        p.position = {side * kSampleStatueX, 0.0f, kSampleStatueZ};
        p.rotation = {0.0f, 3.1415927f, 0.0f};
        pop.placements.push_back(p);
        // A gold coin at the statue's feet, for it to hold.
        place_item(pop, first, kGoldItem, side * kSampleStatueX, kSampleStatueZ + 0.5f);
    }
    // The rocks stand 8 apart in a row at z = -6, starting at x = -8: i = 0, 1 and 2 give -8, 0
    // and 8. A larger count would extend the row towards +x and leave it off centre.
    for (std::size_t i = 0; i < kSampleSafeRocks; ++i)
        place_item(pop, first, kSafeRockItem, -8.0f + 8.0f * float(i), -6.0f).i16(0, 41).i16(2, 2);
}

}  // namespace wux::testkit
