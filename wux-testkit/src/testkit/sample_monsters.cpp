#include "testkit/sample_monsters.hpp"

#include <cmath>

#include "testkit/level_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

namespace {

constexpr std::int32_t kGeneratorClass = 3;
constexpr std::int32_t kEnemyInfoClass = 4;

ItemTypeSpec type_of(std::int32_t class_code, const std::string& name, float radius, float half_height,
                     std::uint16_t hit_points) {
    ItemTypeSpec t;
    t.class_code = class_code;
    t.name = name;
    t.floats = {radius, half_height, radius, radius};
    t.word_b = hit_points;
    return t;
}

// A placement of `type` turned by `yaw`, its parameters as five 16-bit words.
void place(PopulationSpec& pop, std::uint16_t type, glm::vec3 at, float yaw, std::array<std::int16_t, 5> words,
           std::uint8_t flags = 0) {
    PlacementSpec p;
    p.item_type = type;
    p.position = at;
    p.rotation = {0.0f, yaw, 0.0f};
    p.flags = flags;
    for (std::size_t i = 0; i < words.size(); ++i) p.i16(2 * i, words[i]);
    pop.placements.push_back(p);
}

// The monster room: two generators on the far side facing the start, a
// troll, a knight, a rat and a Death standing about the middle, and a grunt
// that throws in the far corner.
void populate_room(PopulationSpec& pop, float half) {
    const auto first = std::uint16_t(pop.types.size());
    pop.types.push_back(type_of(kGeneratorClass, "sco", 2.0f, 2.0f, 20));   // +0
    pop.types.push_back(type_of(kGeneratorClass, "tro", 2.5f, 3.0f, 30));   // +1
    pop.types.push_back(type_of(kEnemyInfoClass, "tro", 1.0f, 3.0f, 0));    // +2
    pop.types.push_back(type_of(kEnemyInfoClass, "kni", 1.0f, 3.0f, 0));    // +3
    pop.types.push_back(type_of(kEnemyInfoClass, "rat", 1.0f, 1.0f, 0));    // +4
    pop.types.push_back(type_of(kEnemyInfoClass, "death", 1.0f, 3.0f, 0));  // +5
    pop.types.push_back(type_of(kEnemyInfoClass, "gru", 1.0f, 3.0f, 0));    // +6
    constexpr float kFacingStart = 3.14159265f;                             // the start is at -z
    // Generators: tier, AI (the family's), count, wait. Monsters: tier, AI,
    // awareness 0.0 (two zero words), the fourth value.
    place(pop, std::uint16_t(first + 0), {-half * 0.45f, 0.0f, half * 0.55f}, kFacingStart, {1, -1, 4, 2, 0});
    place(pop, std::uint16_t(first + 1), {half * 0.45f, 0.0f, half * 0.55f}, kFacingStart, {2, -1, 3, 3, 0});
    place(pop, std::uint16_t(first + 2), {-6.0f, 0.0f, -2.0f}, kFacingStart, {2, -1, 0, 0, 0});
    place(pop, std::uint16_t(first + 3), {6.0f, 0.0f, -2.0f}, kFacingStart, {3, -1, 0, 0, 0});
    place(pop, std::uint16_t(first + 4), {0.0f, 0.0f, 2.0f}, kFacingStart, {1, -1, 0, 0, 0});
    place(pop, std::uint16_t(first + 5), {0.0f, 0.0f, 9.0f}, kFacingStart, {1, -1, 0, 0, 0});
    // A grunt thrower (tier 4, AI 23) in the far corner: the level loads the
    // model the test thrower (WUX_THROWER) is made with.
    place(pop, std::uint16_t(first + 6), {half * 0.7f, 0.0f, half * 0.8f}, kFacingStart, {4, 23, 0, 0, 0});
}

}  // namespace

MonsterFamilySpec family_spec(const std::string& folder, int tiers) {
    MonsterFamilySpec s;
    s.folder = folder;
    for (int t = 1; t <= tiers; ++t) s.trees.push_back(folder + std::to_string(t));
    return s;
}

std::vector<MonsterFamilySpec> sample_monster_families() {
    MonsterFamilySpec tro = family_spec("TRO", 2);
    tro.height = 1.3f;
    tro.tone = 2;
    tro.missiles = {"TRO_ARROW", "TRO_BOMB"};
    MonsterFamilySpec kni = family_spec("KNI", 3);
    kni.height = 1.2f;
    kni.tone = 0;
    kni.alt_death = true;
    MonsterFamilySpec rat = family_spec("RAT", 1);
    rat.height = 0.55f;
    rat.tone = 3;
    MonsterFamilySpec sco = family_spec("SCO", 2);
    sco.height = 0.6f;
    sco.tone = 1;
    MonsterFamilySpec death = family_spec("DEATH", 2);
    death.height = 1.25f;
    death.tone = 0;
    // The grunts: the test thrower's family (WUX_THROWER), four tiers.
    MonsterFamilySpec gru = family_spec("GRU", 4);
    gru.height = 1.1f;
    gru.tone = 2;
    gru.missiles = {"GRU_ARROW", "GRU_BOMB", "GRU_FBALL"};
    return {tro, kni, rat, sco, death, gru};
}

EnemyRecord realm_enemy(std::uint32_t family, const std::string& folder, std::uint32_t variant) {
    return EnemyRecord{family, variant, folder, folder};
}

void add_sample_monsters(GameCopy& copy) {
    // The sample's generators show their family's look; the hero course's
    // (the determinism gate's) keep none, as its session was recorded so.
    for (MonsterFamilySpec f : sample_monster_families()) {
        f.generator_looks = true;
        add_monster_family(copy, f);
    }

    RoomLevel room{
        .half = 22.0f, .colour = 0x9CE7, .texture_size = 32, .props = 3, .items = 0, .prop_flags = 0, .scenery = true};
    room.populate = populate_room;
    add_level_files(copy, kMonsterRoom, room_level(room));

    WorldDataFile f;
    f.audio.push_back({.name = "monsters", .stream = "monsters", .parts = {2}});
    f.cameras.push_back(room_camera(0, 0.4f, 18.0f, 28.0f, room.half));
    f.enemies = {realm_enemy(0, "SCO"), realm_enemy(1, "TRO"), realm_enemy(5, "KNI"), realm_enemy(3, "RAT", 1),
                 realm_enemy(4, "GRU")};
    LevelRecord l;
    l.name = "D1";
    l.label = "D1";
    l.enemies = {0, 1, 2, 3, 4, 0xFFFF};
    l.monster_slots = 12;
    l.light = {0.75f, 1.0f, -6.0f, -1.0f, 1.0f, 0.95f, 0.9f, 1.0f};
    // monster hit points, speed, awareness, damage; generator hit points, rate, max
    l.floats = {{172, 1.0f}, {176, 1.0f}, {180, 1.0f}, {188, 1.0f}, {204, 1.0f}, {208, 1.0f}, {212, 1.0f}};
    f.levels.push_back(l);
    copy.add("WDATA/MONSTERS.WAD", world_data_file(f));
}

void populate_course(PopulationSpec& pop) {
    const auto first = std::uint16_t(pop.types.size());
    pop.types.push_back(type_of(kGeneratorClass, "sco", 2.0f, 2.0f, 20));
    pop.types.push_back(type_of(kGeneratorClass, "tro", 2.5f, 3.0f, 30));
    pop.types.push_back(type_of(kEnemyInfoClass, "tro", 1.0f, 3.0f, 0));
    pop.types.push_back(type_of(kEnemyInfoClass, "rat", 1.0f, 1.0f, 0));
    // The generators work out of view too (flag bit 0).
    place(pop, std::uint16_t(first + 0), {-35.0f, 0.0f, -35.0f}, 0.785f, {1, -1, 3, 4, 0}, 1);  // scorpions, 3 at most
    place(pop, std::uint16_t(first + 1), {10.0f, 0.0f, 15.0f}, 3.14159265f, {2, -1, 2, 8, 0}, 1);  // trolls, 2 at most
    place(pop, std::uint16_t(first + 2), {-5.0f, 0.0f, -10.0f}, 0.0f, {2, -1, 0, 0, 0}, 1);
    place(pop, std::uint16_t(first + 3), {5.0f, 0.0f, 5.0f}, 0.0f, {1, -1, 0, 0, 0}, 1);
    // A troll archer (AI 23) by the wall across the course, facing the start.
    place(pop, std::uint16_t(first + 2), {-15.0f, 0.0f, 12.0f}, 3.14159265f, {1, 23, 0, 0, 0}, 1);
}

void add_course_monsters(GameCopy& copy) {
    for (const MonsterFamilySpec& f : sample_monster_families()) add_monster_family(copy, f);
    WorldDataFile f;
    f.audio.push_back({.name = "rooms", .stream = "rooms", .parts = {2}});
    f.cameras.push_back({.id = 1, .value = 0.45f, .tail = {18.0f, 28.0f}});
    f.enemies = {realm_enemy(0, "SCO"), realm_enemy(1, "TRO"), realm_enemy(3, "RAT", 1)};
    LevelRecord l;
    l.name = "A1";
    l.label = l.name;
    l.light = {0.8f, 1.0f, -6.0f, 2.0f, 0.85f, 0.9f, 1.0f, 1.0f};
    l.enemies = {0, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF};
    l.monster_slots = 6;
    f.levels.push_back(l);
    copy.add("WDATA/MONSTERS.WAD", world_data_file(f));
}

}  // namespace wux::testkit
