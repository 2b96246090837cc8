#include "testkit/boss_arena.hpp"

#include "testkit/level_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_critters.hpp"
#include "testkit/sample_monsters.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

namespace {

constexpr std::uint32_t kFrameBossPosition = 0x01;
constexpr std::uint32_t kFrameHeroesAndBoss = 0x10;

}  // namespace

ArenaCameras course_arena_cameras() {
    ArenaCameras c;
    c.room = {.id = 0, .value = 0.4f, .tail = {18.0f, 28.0f}};
    c.boss.id = kFrameBossPosition;
    c.boss.value = 0.7853982f;                    // the eye within 45 degrees of the boss's facing
    c.boss.floats = {18.0f, 14.0f, 40.0f, 24.0f,  // awake near, asleep near, awake far, asleep far
                     0.35f, 0.55f,                // pitch near and far (down)
                     0.0f,  3.0f,  0.0f,          // offset near
                     0.0f,  4.0f,  0.0f,          // offset far
                     0.0f,  2.0f,  0.0f,          // key offset
                     0.0f,  3.0f,  0.0f};         // wizard offset
    return c;
}

ArenaCameras sample_arena_cameras() {
    ArenaCameras c;
    c.room = room_camera(0, 0.4f, 18.0f, 28.0f, kBossArenaHalf);
    c.boss.id = kFrameBossPosition | kFrameHeroesAndBoss;
    c.boss.value = 2.6f;  // the eye anywhere but right behind the boss
    // Awake, the eye stands no nearer than 55 and looks down at a point 6
    // below the one framed, so the hero, nearer the eye than the boss, stands
    // clear above the party's panels at the foot of the screen. The far
    // distance lies nearer than the near one: the eye the heroes' steps are
    // kept in view of (0.85 of it) stands some 25 nearer than the real one,
    // so a hero walking toward the eye stops above the panels too. While the
    // boss sleeps the framing follows the hero, held in the middle, and its
    // far distance (1.5 times 18) lies inside its near one for the same end.
    c.boss.floats = {55.0f, 30.0f, 36.0f, 18.0f,  // awake near, asleep near, awake far, asleep far
                     0.8f,  0.8f,                 // pitch near and far (down)
                     0.0f,  -6.0f, 0.0f,          // offset near
                     0.0f,  -6.0f, 0.0f,          // offset far
                     0.0f,  -4.0f, 0.0f,          // key offset
                     0.0f,  -3.0f, 0.0f};         // wizard offset
    return c;
}

void add_boss_arena(GameCopy& copy, const ArenaCameras& cameras) {
    // A wide stone-grey room: the boss place halfway to the far wall, the
    // boss with its statues and safe rocks.
    add_level_files(copy, kBossArenaLevel,
                    room_level({.half = kBossArenaHalf,
                                .colour = 0x9CE7,
                                .texture_size = 32,
                                .props = 4,
                                .prop_flags = 0,
                                .scenery = true,
                                .boss = true,
                                .populate = populate_boss_arena}));
    add_sample_critters(copy);
    WorldDataFile f;
    f.audio.push_back({.name = "arena", .stream = "arena", .parts = {2}});
    f.cameras.push_back(cameras.room);
    f.boss_cameras.push_back(cameras.boss);
    f.enemies = {realm_enemy(std::uint32_t(kSampleBoss), "CHIMERA"), realm_enemy(std::uint32_t(kSampleGolem), "GOLEM")};
    LevelRecord l;
    l.number = 40;
    l.boss_enemy = kSampleBoss;
    l.enemies = {0, 1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // monster hit points, speed, awareness, damage
    l.floats = {{172, 1.0f}, {176, 1.0f}, {180, 1.0f}, {188, 1.0f}};
    l.name = "C1";
    l.label = "C1";
    l.boss_camera = 0;
    l.light = {0.7f, 0.0f, -6.0f, 1.0f, 1.0f, 0.95f, 0.9f, 1.0f};
    f.levels.push_back(l);
    copy.add(kBossArenaWorldData, world_data_file(f));
}

}  // namespace wux::testkit
