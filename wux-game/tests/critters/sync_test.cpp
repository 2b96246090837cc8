// The critters in online play: the checksum entries, a live critter's
// record and its restoring, snapshots refused whole, heroes let go at a sync
// point, critters gone elsewhere, and two machines brought back together.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "formats/siphash.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/sync.hpp"
#include "game/items/items.hpp"
#include "game/player/player.hpp"
#include "game/resync/resync.hpp"
#include "game/world/world.hpp"
#include "kinds.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::test;

namespace {

// A statue (placement 40, holding item 9) of a kind with a body and one part.
constexpr std::uint64_t kStatue = 40;
// The key of the statue's kind in the level's `kinds`. Statue::enemy must hold the same number, as
// wake_statue looks the kind up by it.
constexpr std::int32_t kStatueEnemy = 7;

// Type 0 links to type 1, which has no link set here, so the woken critter has exactly one part.
// That matches the shape of the boss, whose record statue_critter copies.
std::shared_ptr<const CritterKind> statue_kind() {
    auto k = kind_of({type_of(2), type_of(3)});
    k->types[0].part_link = 1;
    k->bodies[0]->model = std::make_shared<const character::CharacterModel>();
    return k;
}

// The level's collision: a critter stands on one of its nodes.
std::shared_ptr<const formats::LevelCollision> course() {
    // Parsed once, on the first call, and then shared by every Machine, so two machines stand on
    // the same collision nodes.
    static const auto shared = [] {
        const auto file = formats::WorldFile::parse(testkit::hero_course().world);
        return std::make_shared<const formats::LevelCollision>(std::move(*formats::LevelCollision::create(*file)));
    }();
    return shared;
}

// One machine of an online game with two heroes, a sleeping statue and a boss. Two fresh Machines
// hold the same state, so a test changes one of them and whatever differs afterwards comes from
// that change.
struct Machine {
    engine::World world;
    std::shared_ptr<CritterKind> kind = kind_of({type_of(kClassBoss), type_of(2)});
    engine::Entity hero0, hero1, boss;

    Machine() {
        CritterLevel level;
        level.players = 2;
        level.kinds[kStatueEnemy] = statue_kind();
        Statue statue;
        statue.placement = kStatue;
        statue.enemy = kStatueEnemy;
        statue.held = 9;
        statue.position = {2.0f, 0.0f, 8.0f};
        statue.yaw = 1.0f;
        // The sleeping statue's model is an entity of its own. It has to be gone once the critter
        // has come out, which the statue test checks by this handle.
        statue.model = world.spawn(StatueModel{}, world::LevelEntity{});
        level.statues.push_back(statue);
        world.insert_resource(std::move(level));
        world.insert_resource(world::LevelGround{course()});
        hero0 = world.spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));
        hero1 = world.spawn(player::Player::spawned(1, {4, 0, 0}, 0.0f, {}));
        boss = add({1, 2, 3}, 120.0f);
    }
    // The statue turns into its critter, as the tick does it.
    engine::Entity wake_statue() {
        CritterLevel& level = world.resource_mut<CritterLevel>();
        Statue& statue = level.statues[0];
        // Both flags are set, so a snapshot taken afterwards lists the statue as done and carries
        // its critter as a record.
        statue.woken = statue.done = true;
        world.commands().despawn(statue.model);
        const auto e =
            spawn_critter(level, level.kinds.at(kStatueEnemy), statue.position, kStatue, world.commands(), statue.yaw);
        world.apply_commands();
        return *e;
    }
    // Puts a critter together by hand, without spawn_critter, so that the key and hit points can
    // be chosen freely. Give each critter on a machine a key of its own: the snapshots carry no
    // entity, only this key, to tell one from another.
    engine::Entity add(std::array<std::uint32_t, 3> made_at, float hp) {
        Critter c = critter_of(kind, 0, hp);
        c.made_at = made_at;
        c.position = {5.0f, 0.0f, 5.0f};
        c.parts = {critter_of(kind, 1, 30.0f)};
        // The hit sphere, the body's sphere and the part's sphere are real entities, so a test can
        // check that they disappear together with the critter.
        c.hit_sphere = world.spawn(world::LevelEntity{});
        c.spheres = {world.spawn(world::LevelEntity{})};
        c.parts[0].spheres = {world.spawn(world::LevelEntity{})};
        return world.spawn(std::move(c), world::LevelEntity{});
    }
    Critter& critter(engine::Entity e) { return *world.get_mut<Critter>(e); }
    CrittersSave saved() { return *save_synced(world); }
};

}  // namespace

TEST(CrittersSync, LevelHash) {
    CritterLevel a, b;
    EXPECT_EQ(sync_hash(a), sync_hash(b));
    // Negative zero equals zero but has other bits, so the hash cannot simply take the raw bits of
    // the time.
    b.now = -0.0f;
    EXPECT_EQ(sync_hash(a), sync_hash(b));
    // Not hashed: the boss's place, the safe rocks waiting to be made and the
    // last one thrown down.
    b.boss_at = {9, 9, 9};
    b.rocks = {{3, 1.0f}, {5, 0.5f}};
    b.rock = 2;
    EXPECT_EQ(sync_hash(a), sync_hash(b));
    for (auto edit : std::vector<std::function<void(CritterLevel&)>>{
             [](CritterLevel& l) { l.rng += 1; },
             [](CritterLevel& l) { l.now = 1.0f / 30.0f; },
             [](CritterLevel& l) { l.clock = 2.0; },
             [](CritterLevel& l) { l.intro.first = 2; },
             [](CritterLevel& l) { l.boss_dead = true; },
             [](CritterLevel& l) { l.players = 3; },
             [](CritterLevel& l) { l.victory = Victory{}; },
         }) {
        // A fresh level for each edit, so that every field has to change the hash by itself.
        CritterLevel c;
        edit(c);
        EXPECT_NE(sync_hash(a), sync_hash(c));
    }
    // The entry is the hash of exactly these 30 bytes: rng, now, clock, the
    // intro step, the boss flag, the player count, little-endian, and no
    // victory sequence.
    CritterLevel l;
    // The sizes are 4 bytes for rng, 4 for now, 8 for the clock, 4 for the intro step, 1 for the
    // flag, 8 for the player count and 1 for the absent victory: 30 in all. The step of -1 gives
    // the four 0xFF bytes.
    l.rng = 0x01020304;
    l.now = 1.5f;   // 0x3FC00000
    l.clock = 2.0;  // 0x4000000000000000
    l.intro.first = -1;
    l.boss_dead = true;
    l.players = 3;
    // Set although no byte below stands for it: the hash must come out the same with a rock
    // pending.
    l.rocks = {{3, 1.0f}};
    const std::uint8_t bytes[] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0,
                                  0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0,    0, 0, 0, 0, 0, 0, 0};
    SyncHasher raw;
    raw.write(bytes, sizeof bytes);
    EXPECT_EQ(sync_hash(l), raw.finish());
    // The "critters" entry sees positions, yaws and hit points, the body
    // parts' hit points among them.
    Machine m1, m2;
    EXPECT_EQ(critters_hash(m1.world), critters_hash(m2.world));
    EXPECT_EQ(sync_hash(m1.world.resource<CritterLevel>()), sync_hash(m2.world.resource<CritterLevel>()));
    // Moving a critter changes the critters' hash and leaves the level's alone, so the two entries
    // tell which half of the state has drifted.
    m2.critter(m2.boss).position[0] += 1.0f;
    EXPECT_NE(critters_hash(m1.world), critters_hash(m2.world));
    EXPECT_EQ(sync_hash(m1.world.resource<CritterLevel>()), sync_hash(m2.world.resource<CritterLevel>()));
    Machine m3;
    m3.critter(m3.boss).parts[0].hit_points -= 5.0f;
    EXPECT_NE(critters_hash(m1.world), critters_hash(m3.world));
}

TEST(CrittersSync, DeathProgress) {
    auto kind = kind_of({type_of(2)});
    // Move 4 becomes the type's death move. A dead critter in any other move, or in none, has not
    // begun its death clip and reports -1.
    kind->types[0].moves[4].kind = kMoveDeath;
    struct Case {
        const char* what;
        CritterState state;
        std::optional<std::uint64_t> move;
        bool ended;
        std::optional<float> death;
    };
    // Frame 7.5; holds until 20 at now 18.
    const Case cases[] = {
        {"awake", CritterState::Awake, 4, false, std::nullopt},
        {"dead, another move", CritterState::Dead, 3, false, -1.0f},
        {"dead, no move", CritterState::Dead, std::nullopt, false, -1.0f},
        {"dead, death clip playing", CritterState::Dead, 4, false, 7.5f},
        {"dead, death clip over, holding", CritterState::Dead, 4, true, 99998.0f},
    };
    // The number grows as the death goes on: -1 before the clip, the frame (7.5) while it plays,
    // and 99998 while the body is held with 20 - 18 = 2 left. Holding must rank above any frame,
    // so that two machines can compare their deaths.
    for (const Case& c : cases) {
        Critter critter = critter_of(kind, 0, 0.0f);
        critter.state = c.state;
        critter.moves.current = c.move;
        critter.clip.frame = 7.5f;
        critter.clip.ended = c.ended;
        critter.times.hold_until = 20.0f;
        critter.now = 18.0f;
        EXPECT_EQ(death_of(critter), c.death) << c.what;
    }
    // The hold ended at 20 and it is now 30. The result is kDeathOver exactly and does not grow
    // with the 10 that have passed since.
    Critter over = critter_of(kind, 0, 0.0f);
    over.state = CritterState::Dead;
    over.moves.current = 4;
    over.clip.ended = true;
    over.now = 30.0f;
    over.times.hold_until = 20.0f;
    EXPECT_EQ(death_of(over), kDeathOver);
}

TEST(CrittersSync, RecordOfALiveCritterAndBack) {
    Machine m;
    Critter& boss = m.critter(m.boss);
    // Aims are saved as player slots, because entity numbers mean nothing on another machine.
    // hero1 becomes slot 1, and an entity that is no hero becomes nullopt.
    boss.aims = {m.hero1, engine::Entity{99, 0}};
    boss.moves = {3, 7};
    boss.clip = {2, 4.5f, 20, 30, true, false};
    // hero0 is both held and tracked, so that restoring has to undo both.
    boss.held = m.hero0;
    boss.tracked.push_back(Tracked{m.hero0});
    const CrittersSave s = m.saved();
    ASSERT_EQ(s.critters.size(), 1u);
    const CritterSave& r = s.critters[0];
    EXPECT_EQ(r.aims, (std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>{1, std::nullopt}));
    EXPECT_EQ(r.clip, (std::tuple<std::uint64_t, float, std::uint16_t, std::uint16_t, bool, bool>{2, 4.5f, 20, 30, true,
                                                                                                  false}));
    EXPECT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(s.players, 2u);

    CritterSave edited = r;
    // Each half of the pair is judged by itself: with moves 0 to 11, the 12 is dropped to nullopt
    // while the 11 is taken.
    edited.moves = {12, 11};  // 12 moves: 12 is none
    edited.aims = {0, 3};     // slot 3 has no hero here
    edited.ends = {1.0f};     // a length that does not fit: kept
    // Two starts fit the type's two patterns, so the list is taken and the running pattern {1, 2}
    // with it.
    edited.pattern_starts = {1.0f, 2.0f};
    edited.pattern = std::pair<std::uint64_t, std::uint64_t>{1, 2};
    // Four damages fit the four nodes and are taken. The single `spent` entry below does not fit,
    // so the critter keeps its own four.
    edited.sphere_damage = {1.0f, 2.0f, 3.0f, 4.0f};
    edited.spent = {true};
    edited.parts.resize(3, edited.parts[0]);  // extra parts are ignored
    edited.parts[0].hit_points = 12.0f;
    edited.statue = 44;  // never written
    std::vector<engine::Entity> released;
    // The map gives this machine's hero for each slot. Heroes the critter was holding are added to
    // `released`, so the caller can let them go.
    edited.onto(boss, {{0, m.hero0}, {1, m.hero1}}, released);
    EXPECT_EQ(boss.moves, (Moves{std::nullopt, 11}));
    EXPECT_EQ(boss.aims, (Aims{m.hero0, std::nullopt}));
    EXPECT_EQ(boss.ends.size(), 12u);
    EXPECT_EQ(boss.pattern_starts, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(boss.pattern, (std::optional<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}}));
    EXPECT_EQ(boss.sphere_damage, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(boss.spent.size(), 4u);
    EXPECT_EQ(boss.parts.size(), 1u);
    EXPECT_FLOAT_EQ(boss.parts[0].hit_points, 12.0f);
    EXPECT_FALSE(boss.statue);
    EXPECT_FALSE(boss.held);
    EXPECT_TRUE(boss.tracked.empty());
    // hero0 was held and also tracked but is listed once: clearing the tracked list releases
    // nobody.
    EXPECT_EQ(released, std::vector<engine::Entity>{m.hero0});

    // pattern_starts of another length keeps the running and chosen patterns.
    CritterSave other = r;
    // One start against two patterns does not fit. Pattern {0, 0} would be valid by itself, yet
    // the critter keeps {1, 2} from the record before, and the chosen pattern stays unset.
    other.pattern_starts = {1.0f};
    other.pattern = std::pair<std::uint64_t, std::uint64_t>{0, 0};
    other.chosen_pattern = 1;
    other.onto(boss, {}, released);
    EXPECT_EQ(boss.pattern, (std::optional<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}}));
    EXPECT_FALSE(boss.chosen_pattern);
    // Any state number but 0 and 1 is awake.
    other.state = 7;
    other.onto(boss, {}, released);
    EXPECT_EQ(boss.state, CritterState::Awake);
}

namespace {

// The snapshot lists the statue as done, with a record of its critter (a
// copy of the boss's, whose type and part have the same counts).
CritterSave& statue_critter(CrittersSave& s) {
    // Taken as a copy, because push_back may move the list and leave a reference into it dangling.
    // The reference returned is good only until the list grows again.
    CritterSave c = s.critters[0];
    c.made_at = {7, 7, 7};
    c.statue = kStatue;
    s.statues = {{kStatue, true, true}};
    s.critters.push_back(c);
    return s.critters.back();
}

}  // namespace

TEST(CrittersSync, HostileSnapshotsAreRefusedWhole) {
    Machine host;
    // The snapshot every case starts from. Each case spoils one thing in a copy, so a refusal can
    // only come from that one thing.
    const CrittersSave good = host.saved();
    struct Case {
        const char* what;
        std::function<void(CrittersSave&)> edit;
    };
    // Most of the bad indexes are the first one past the end, which catches a check that is off by
    // one: clip 6 of six, a ground node equal to the node count, pattern 2 of two.
    const Case cases[] = {
        {"a clip the body lacks", [](CrittersSave& s) { std::get<0>(s.critters[0].clip) = 6; }},
        {"a part's clip the body lacks", [](CrittersSave& s) { std::get<0>(s.critters[0].parts[0].clip) = 1000; }},
        {"a ground node the level lacks",
         [](CrittersSave& s) { s.critters[0].ground_node = course()->nodes().size(); }},
        {"a pattern the type lacks",
         [](CrittersSave& s) {
             s.critters[0].pattern = std::pair<std::uint64_t, std::uint64_t>{2, 0};
         }},
        {"a pattern step past eight",
         [](CrittersSave& s) {
             // Pattern 1 exists, so only the step can be at fault: steps run from 0 to 7.
             s.critters[0].pattern = std::pair<std::uint64_t, std::uint64_t>{1, 8};
         }},
        {"a chosen pattern the type lacks", [](CrittersSave& s) { s.critters[0].chosen_pattern = 2; }},
        {"a safe rock the level lacks",
         [](CrittersSave& s) {
             // This level was given no items, so no placement can be a safe rock, not even 0.
             s.rocks.first = {{0, 1.0f}};
         }},
        {"a first safe rock the level lacks", [](CrittersSave& s) { s.rocks.second = 3; }},
        {"a first safe rock below -1", [](CrittersSave& s) { s.rocks.second = -2; }},
        {"a victory step that never occurs",
         [](CrittersSave& s) {
             s.victory = VictorySave{};
             s.victory->step = 7;
         }},
        {"a victory timer that is not a number",
         [](CrittersSave& s) {
             s.victory = VictorySave{};
             s.victory->timer = std::numeric_limits<float>::quiet_NaN();
         }},
        {"a victory countdown without end",
         [](CrittersSave& s) {
             s.victory = VictorySave{};
             s.victory->step = kStepVoices;
             s.victory->countdown = std::numeric_limits<float>::infinity();
         }},
        {"an intro step that never occurs", [](CrittersSave& s) { s.intro.first = 8; }},
        {"a level time that is not a number", [](CrittersSave& s) { s.now = std::numeric_limits<float>::quiet_NaN(); }},
        {"a level clock without end", [](CrittersSave& s) { s.clock = std::numeric_limits<double>::infinity(); }},
        {"an intro timer without end",
         [](CrittersSave& s) { s.intro.second = -std::numeric_limits<float>::infinity(); }},
        // A statue critter made here takes its record at once, parts included.
        {"a statue critter's clip its body lacks", [](CrittersSave& s) { std::get<0>(statue_critter(s).clip) = 6; }},
        {"a statue critter's part clip the part lacks",
         [](CrittersSave& s) { std::get<0>(statue_critter(s).parts[0].clip) = 6; }},
        {"a statue critter's part on a ground node the level lacks",
         [](CrittersSave& s) { statue_critter(s).parts[0].ground_node = course()->nodes().size(); }},
        {"a statue critter's part pattern the part lacks",
         [](CrittersSave& s) {
             statue_critter(s).parts[0].pattern = std::pair<std::uint64_t, std::uint64_t>{2, 0};
         }},
        {"too many critters", [](CrittersSave& s) { s.critters.resize(kMostSynced + 1); }},
    };
    for (const Case& c : cases) {
        Machine here;
        // The snapshot has 120 here. With 77 on this machine, a load that wrote the boss before
        // finding the fault would show up in the comparison with `before`.
        here.critter(here.boss).hit_points = 77.0f;
        const CrittersSave before = here.saved();
        CrittersSave bad = good;
        c.edit(bad);
        // It travels as text.
        const auto back = ron::from_text<CrittersSave>(*ron::to_text(bad));
        ASSERT_TRUE(back) << c.what;
        // The check by itself gives a reason and load_synced turns the same snapshot down;
        // afterwards the machine must save exactly what it saved before.
        EXPECT_TRUE(refusal(here.world, *back)) << c.what;
        EXPECT_FALSE(load_synced(here.world, *back)) << c.what;
        EXPECT_EQ(here.saved(), before) << c.what;
    }
    // The same record untouched is taken.
    Machine here;
    EXPECT_FALSE(refusal(here.world, good));
    EXPECT_TRUE(load_synced(here.world, good));
    // A critter stands on a node of the level's collision, whatever the
    // number of its type's own nodes (four here): the last one is taken.
    ASSERT_GT(course()->nodes().size(), 4u);
    CrittersSave standing = good;
    standing.critters[0].ground_node = course()->nodes().size() - 1;
    // Node 4 is one past the type's own nodes 0 to 3 but exists in the level. Checking against the
    // type's count would wrongly refuse it.
    standing.critters[0].parts[0].ground_node = 4;
    EXPECT_FALSE(refusal(here.world, standing));
    ASSERT_TRUE(load_synced(here.world, standing));
    EXPECT_EQ(here.saved(), standing);
}

TEST(CrittersSync, TheHostsMergeLeavesOutWhatEveryMachineWouldRefuse) {
    Machine host;
    resync::GameState state;
    // State and report start from the same save, so the boss's record edited below is all the
    // merge has to decide on.
    state.critters = host.saved();
    const resync::GameState before = state;
    // The report has the boss dead in a clip its body lacks: its death is
    // further along, so the merge would take its record whole.
    resync::Report report;
    report.critters = host.saved();
    // A reference into the report: the later change of the clip to 5 reaches the second merge
    // through it.
    CritterSave& boss = report.critters->critters[0];
    boss.state = kStateDead;
    boss.death = 5.0f;
    std::get<0>(boss.clip) = 6;
    const std::uint8_t slots[] = {1};
    testkit::LogCapture capture;
    resync::merge(state, report, slots, &host.world);
    // Restored before the checks, so that their own output does not end up in the captured text,
    // which is compared whole.
    capture.restore();
    EXPECT_EQ(state, before);
    EXPECT_EQ(capture.text(),
              "warning online: sync point: a machine's critters are left out of the merge (critter 1/2/3: clip 6 of "
              "6)\n");
    EXPECT_FALSE(refusal(host.world, *state.critters));
    // A death in a clip the body has is taken.
    std::get<0>(boss.clip) = 5;
    resync::merge(state, report, slots, &host.world);
    EXPECT_EQ(state.critters->critters[0], boss);
    EXPECT_FALSE(refusal(host.world, *state.critters));
}

TEST(CrittersSync, PendingSafeRocksMustBeTheLevels) {
    // Safe rocks at placements 10 and 11, gold at 12.
    auto with_items = [](Machine& m) {
        items::LevelItems li;
        formats::ItemType rock;
        rock.item_class.kind = formats::ItemClass::Obstacle;
        rock.subtype = items::kSafeRock;
        formats::ItemType gold;
        gold.item_class.kind = formats::ItemClass::Powerup;
        gold.subtype = items::kGold;
        // The identity rotation; the items' orientation plays no part in this test.
        const items::Rotation r{1, 0, 0, 0, 1, 0, 0, 0, 1};
        li.release_as(10, rock, {0, 0, 0}, r, false, 0, 0);
        li.release_as(11, rock, {5, 0, 0}, r, false, 0, 0);
        li.release_as(12, gold, {9, 0, 0}, r, false, 0, 0);
        m.world.insert_resource(std::move(li));
    };
    Machine host;
    with_items(host);
    // Listed out of placement order on purpose, so that a load which sorted the list would be
    // noticed.
    host.world.resource_mut<CritterLevel>().rocks = {{11, 0.5f}, {10, 1.0f}};
    // An index among the level's safe rocks, not a placement. With two rocks 0 and 1 exist, so the
    // case with 2 is the first past the end.
    host.world.resource_mut<CritterLevel>().rock = 1;
    const CrittersSave good = host.saved();
    struct Case {
        const char* what;
        std::function<void(CrittersSave&)> edit;
    };
    const Case cases[] = {
        {"an item that is no safe rock", [](CrittersSave& s) { s.rocks.first[0].first = 12; }},
        {"a placement no item has", [](CrittersSave& s) { s.rocks.first[0].first = 2; }},
        {"a rock listed twice", [](CrittersSave& s) { s.rocks.first[1].first = 11; }},
        {"a time that is no number", [](CrittersSave& s) { s.rocks.first[1].second = std::nanf(""); }},
        {"an endless time", [](CrittersSave& s) { s.rocks.first[1].second = INFINITY; }},
        {"a last rock past the level's", [](CrittersSave& s) { s.rocks.second = 2; }},
    };
    for (const Case& c : cases) {
        Machine here;
        with_items(here);
        const CrittersSave before = here.saved();
        CrittersSave bad = good;
        c.edit(bad);
        EXPECT_FALSE(load_synced(here.world, bad)) << c.what;
        EXPECT_EQ(here.saved(), before) << c.what;
    }
    Machine here;
    with_items(here);
    ASSERT_TRUE(load_synced(here.world, good));
    // Order and times must arrive as sent. The hash compared below does not cover the rocks, so
    // equal hashes would not show a loss here.
    EXPECT_EQ(here.world.resource<CritterLevel>().rocks,
              (std::vector<std::pair<std::uint64_t, float>>{{11, 0.5f}, {10, 1.0f}}));
    EXPECT_EQ(here.world.resource<CritterLevel>().rock, 1);
    EXPECT_EQ(sync_hash(here.world.resource<CritterLevel>()), sync_hash(host.world.resource<CritterLevel>()));
}

TEST(CrittersSync, TwoMachinesRepairADivergedBoss) {
    Machine host, client;
    // Held on the client only. The host's record holds nobody, so the load has to let hero1 go
    // here and has nobody to release on the host.
    client.critter(client.boss).held = client.hero1;
    // Without the slaying flag this changes the boss directly: 120 hit points become 95 and the
    // yaw becomes 0.3, with no message sent.
    test_diverge(client.world, false);
    EXPECT_FLOAT_EQ(client.critter(client.boss).hit_points, 95.0f);
    EXPECT_FLOAT_EQ(client.critter(client.boss).yaw, 0.3f);
    EXPECT_NE(critters_hash(host.world), critters_hash(client.world));
    // A critter the host no longer has, with its spheres.
    const engine::Entity extra = client.add({9, 9, 9}, 40.0f);
    // A copy, not a reference: the load destroys the critter, and the handles of its spheres are
    // needed afterwards to see that they went too.
    const Critter gone = client.critter(extra);
    // The level's own state is made to differ as well, so the load has to carry the random state
    // and the victory sequence besides the critters.
    host.world.resource_mut<CritterLevel>().rng = 12345;
    Victory v;
    v.step = 2;
    v.timer = 8.0f;
    host.world.resource_mut<CritterLevel>().victory = v;

    const std::string text = *ron::to_text(host.saved());
    const auto snapshot = ron::from_text<CrittersSave>(text);
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(load_synced(client.world, *snapshot));
    // The host loads its own snapshot too, so both machines have gone through the same restoring
    // before they are compared.
    ASSERT_TRUE(load_synced(host.world, *snapshot));
    EXPECT_EQ(critters_hash(host.world), critters_hash(client.world));
    EXPECT_EQ(sync_hash(host.world.resource<CritterLevel>()), sync_hash(client.world.resource<CritterLevel>()));
    EXPECT_EQ(host.saved(), client.saved());
    EXPECT_FALSE(client.world.is_alive(extra));
    EXPECT_FALSE(client.world.is_alive(gone.hit_sphere));
    EXPECT_FALSE(client.world.is_alive(gone.spheres[0]));
    EXPECT_FALSE(client.world.is_alive(gone.parts[0].spheres[0]));
    // Only the spheres of the critter that is gone are removed; the boss keeps its own.
    EXPECT_TRUE(client.world.is_alive(client.critter(client.boss).hit_sphere));
    // The held hero is let go on the machine that held it.
    EXPECT_EQ(client.world.resource<CritterLevel>().releases, std::vector<engine::Entity>{client.hero1});
    EXPECT_TRUE(host.world.resource<CritterLevel>().releases.empty());
    ASSERT_TRUE(client.world.resource<CritterLevel>().victory);
    EXPECT_EQ(client.world.resource<CritterLevel>().victory->step, 2);
    EXPECT_TRUE(client.world.resource<CritterLevel>().meters.hidden);
}

TEST(CrittersSync, AStatueDoneOnTheHostWakesHere) {
    Machine host, client;
    const engine::Entity woke = host.wake_statue();
    Critter& made = host.critter(woke);
    ASSERT_EQ(made.parts.size(), 1u);
    // Values a newly made critter would not have by chance, in the body and in the part. They show
    // that the record is applied in the same load that makes the critter.
    made.hit_points = 11.0f;
    made.clip.clip = 5;
    made.parts[0].clip.clip = 3;
    made.parts[0].ground_node = 2;
    const CrittersSave snapshot = host.saved();
    // Read before the load, while the statue's model still stands; afterwards the handle is used
    // to see that it is gone.
    const engine::Entity statue_model = client.world.resource<CritterLevel>().statues[0].model;

    testkit::LogCapture capture;
    ASSERT_TRUE(load_synced(client.world, snapshot));
    capture.restore();
    EXPECT_NE(capture.text().find("info critters: sync point: 1 critters awake on another machine wake here, 0 dead on "
                                  "another are gone\n"),
              std::string::npos)
        << capture.text();
    EXPECT_FALSE(client.world.is_alive(statue_model));
    std::optional<engine::Entity> here;
    // The client makes this critter itself, so the host's entity is no use for finding it. The
    // statue's placement is the same on both machines.
    client.world.query<const Critter>().each([&](engine::Entity e, const Critter& c) {
        if (c.statue == kStatue) here = e;
    });
    ASSERT_TRUE(here);
    const Critter& c = client.critter(*here);
    // Both machines make the critter at the statue's position, and the key comes from that
    // position, so the two agree.
    EXPECT_EQ(c.made_at, made.made_at);
    EXPECT_FLOAT_EQ(c.hit_points, 11.0f);
    ASSERT_EQ(c.parts.size(), 1u);
    EXPECT_EQ(c.clip.clip, 5u);
    EXPECT_EQ(c.parts[0].clip.clip, 3u);
    EXPECT_EQ(c.parts[0].ground_node, std::optional<std::uint64_t>(2));
    // The item comes from the statue's `held` field, 9, and is filed under the entity made on this
    // machine.
    EXPECT_EQ(client.world.resource<CritterLevel>().held_items.at(*here), 9u);
    EXPECT_EQ(client.world.resource<CritterLevel>().woken, std::vector<std::uint64_t>{kStatue});
    EXPECT_EQ(client.saved(), snapshot);
}

TEST(CrittersSync, ACritterGoneElsewhereLetsGoOfItsHero) {
    struct Case {
        const char* what;
        bool by_part;
    };
    for (const Case& k : {Case{"held by the body", false}, Case{"held by its part", true}}) {
        Machine host, client;
        // Known to the client only, so loading the host's snapshot removes it. The hero it holds
        // must still be handed over for release, whether the body or a part has hold of it.
        const engine::Entity extra = client.add({9, 9, 9}, 40.0f);
        Critter& gone = client.critter(extra);
        (k.by_part ? gone.parts[0] : gone).held = client.hero0;
        ASSERT_TRUE(load_synced(client.world, host.saved())) << k.what;
        EXPECT_FALSE(client.world.is_alive(extra)) << k.what;
        EXPECT_EQ(client.world.resource<CritterLevel>().releases, std::vector<engine::Entity>{client.hero0}) << k.what;
    }
}

TEST(CrittersSync, SlayingHitsOnlyForAwakeCritters) {
    Machine m;
    // The Machine registers no messages, so the hit's type must be registered before test_diverge
    // writes one.
    engine::register_message<combat::Hit>(m.world);
    const engine::Entity asleep = m.add({4, 4, 4}, 10.0f);
    m.critter(asleep).state = CritterState::Asleep;
    // With the slaying flag set, damage goes out as a hit message for each awake critter. The boss
    // gets one and the sleeper none.
    test_diverge(m.world, true);
    engine::MessageReader<combat::Hit> reader;
    std::vector<combat::Hit> hits;
    for (const combat::Hit& h : reader.read(m.world)) hits.push_back(h);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].target, m.boss);
    // The blow comes from no hero, so the placeholder entity stands in as its sender.
    EXPECT_EQ(hits[0].by, engine::Entity::PLACEHOLDER);
    EXPECT_FLOAT_EQ(hits[0].amount, kSlayingBlow);
    EXPECT_EQ(hits[0].kind, combat::TargetKind::Object);
    EXPECT_TRUE(hits[0].missile);
    EXPECT_EQ(hits[0].at, (Vec3f{5, 0, 5}));
    // Still at full strength: the blow is only a message, and nothing in this test runs the code
    // that would take it off the hit points.
    EXPECT_FLOAT_EQ(m.critter(m.boss).hit_points, 120.0f);
}
