// The monsters at a sync point: their records through RON and back, the
// summary and the host's merge, rebuilding a level from a record, texts edited
// by hand, hostile records, and two worlds that part and are brought together
// again, by cases worked from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/engine.hpp"
#include "fixtures.hpp"
#include "formats/ron/ron.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/monsters/sync.hpp"
#include "game/monsters/tick.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::monsters;
using generators::Generator;
using generators::PlacedMonster;
using generators::PlacedMonsters;

namespace {

// A generator of rats (enemy 3, tier 1) facing +z, radius 2, margin 6, up to
// 10 out at rate 5.
Generator rats(std::uint64_t placement, Vec3 at) {
    // Fields not set here keep their defaults; the save test reads placement 4's wait and ramp
    // back as zero, so those defaults are part of what it expects.
    Generator g;
    g.placement = placement;
    g.enemy = 3;
    g.tier = 1;
    g.ai = 7;
    g.hit_points = 10.0f;
    g.position = at;
    g.radius = 2.0f;
    g.margin = 6.0f;
    g.max = 10;
    g.rate = 5;
    return g;
}

// Each pre-placed rat stands on the same spot at z -200, so only the placement number and the out
// flag tell them apart.
PlacedMonster placed(std::uint64_t placement, bool out) {
    PlacedMonster p;
    p.placement = placement;
    p.enemy = 3;
    p.tier = 1;
    p.position = {0.0f, 0.0f, -200.0f};
    p.out = out;
    return p;
}

// The heroes' course with the monster chain's three ticks and what they write.
struct SyncWorld : fixtures::TickingCourse {
    explicit SyncWorld(MonsterLevel level) : TickingCourse(std::move(level)) {}
    engine::Entity hero_in(std::size_t slot, Vec3 at) {
        return world.spawn(player::Player::spawned(slot, at, 0.0f, {}));
    }
    // The maker is passed on as given and need not be a generator: Busy hands in a hero to show
    // that a save then names no generator. Each spawn also draws from the level's random state and
    // raises its created count, so the order of calls decides the monsters' numbers.
    engine::Entity spawn(std::int32_t enemy, Vec3 at, std::optional<engine::Entity> from = std::nullopt) {
        SpawnRequest r;
        r.enemy = enemy;
        r.tier = 1;
        r.ai = 7;
        r.position = at;
        r.generator = from;
        const auto e = spawn_monster(level(), r, world.commands());
        EXPECT_TRUE(e);
        // The spawn is only queued until the commands are applied; without this the returned
        // entity could not be read through m() straight away.
        world.apply_commands();
        return *e;
    }
    // Needs an entity that still has a Monster. Loading a record replaces the monsters with new
    // entities, so after a load look them up again with numbered() instead of using old handles.
    Monster& m(engine::Entity e) { return *world.get_mut<Monster>(e); }
    // The monster chain once: generators, pre-placed monsters, monsters.
    void step() {
        // Two worlds stay equal only if both run the same ticks in the same order, so tests
        // advance time through this one method. The last line applies what the ticks queued, so a
        // save or hash taken after a step sees it.
        tick();
        tick_placed();
        monsters_tick(world);
        world.apply_commands();
    }
    // A world without a monster level gives no record; that fails the test here but returns an
    // empty record, so the caller can go on to its own checks.
    MonstersSave save() {
        auto s = save_synced(world);
        EXPECT_TRUE(s);
        return s ? *s : MonstersSave{};
    }
    // The living monster of a number.
    engine::Entity numbered(std::uint32_t number) {
        // Stays the placeholder when no living monster has the number. Dying ones are passed over,
        // which the kill case of the last test relies on.
        engine::Entity found = engine::Entity::PLACEHOLDER;
        world.query<const Monster>().each([&](engine::Entity e, const Monster& m) {
            if (m.number == number && !m.dying) found = e;
        });
        return found;
    }
    std::size_t count() { return monsters().size(); }
};

// A level of rats and scorpions with heroes in slots 0 and 2, generators 9
// and 4 (in that order), placements 2 and 7 out, 5 not, and three monsters:
// number 1 from generator 9 with every synced field set, number 2 of no
// generator, number 3 dying.
struct Busy {
    // The pairs are enemy and tier. Only these two have models, so spawns in this level must be
    // rats (3) or scorpions (0) of tier 1.
    SyncWorld w{fixtures::level_with({{3, 1}, {0, 1}})};
    engine::Entity hero0, hero2, g9, g4, one, two, three;

    Busy() {
        // Slot 1 is left empty so that a slot cannot be confused with a position among the heroes:
        // the second hero must be saved as 2, not 1.
        hero0 = w.hero_in(0, {-30.0f, 0.0f, -30.0f});
        hero2 = w.hero_in(2, {-35.0f, 0.0f, -30.0f});
        // Placement 9 is made before 4 on purpose: the save lists 4 first, which shows that it
        // sorts by placement and does not follow the order of creation.
        g9 = w.generator(rats(9, {0.0f, 0.0f, 10.0f}));
        g4 = w.generator(rats(4, {-10.0f, 0.0f, 10.0f}));
        w.world.insert_resource(PlacedMonsters{{placed(2, true), placed(5, false), placed(7, true)}});
        // The order of these three spawns gives them the numbers 1, 2 and 3 that the tests look
        // for.
        one = w.spawn(3, {-5.0f, 0.0f, 5.0f}, g9);
        two = w.spawn(0, {-8.0f, 0.0f, 2.0f}, hero0);  // "made" by something that is no generator
        three = w.spawn(3, {-2.0f, 0.0f, 2.0f});
        // Dying leaves the body in the world as an entity; the save skips it, a refused record
        // leaves it alone and an applied one removes it.
        w.m(three).die(0, w.m(three).position);
        // Set by hand to agree with the one monster this generator has out. The record has no such
        // field: a load counts it again from the saved monsters' generators.
        w.gen(g9).live = 1;

        // The values differ from what a spawn gives, so a field forgotten by the save or the load
        // shows up in a comparison. The fractions are exact in binary, so they can be compared
        // with plain equality after going through text.
        Monster& m = w.m(one);
        m.hit_points = 7.5f;
        m.damage = 3.25f;
        m.hits = 7;
        m.heading = 1.25f;
        m.last_heading = 1.0f;
        m.target = hero2;
        m.target_distance = 12.5f;
        m.aware = true;
        m.near_screen = false;
        m.floor = -0.5f;
        // Node 0 is a real node and must be told apart from having no node; it is written as
        // Some(0). The strike at the hero in slot 0 tests the same thing for heroes.
        m.ground_node = 0;
        m.freeze = 4.0f;
        m.action = kActionRun;
        m.request = kActionWalk;
        // The largest 16-bit value, as 255 below is the largest for 8 bits: both must survive the
        // text, and the edited texts later go one past each.
        m.attacks = 65535;
        m.strike = hero0;
        m.blocked = Block::Actor;
        m.avoid = {-1, 3, 4.5f};
        m.stuck = 255;
        m.wander_turns = 3;
        m.frame_ai = 11;
        m.knock = {0.5f, -1.0f, 2.0f};
        m.throw_state = {6.0f, 1.5f, 0.25f, 2.5f};
        m.retreat = true;
        m.suicide = {2, 1.5f, 30.0f, 3, 0.75f};
        // The third and sixth values are heroes, the drained and the haloed one. In the record
        // they become slots 2 and 0, while the 2 between them is a plain number.
        m.death = {2.5f, 1, hero2, 2, true, hero0, 4, 0.125f, true};
        w.world.get_mut<character::Animator>(one)->time = 3.5f;
        w.level().tick = 77;
        w.level().death_sucking = true;
    }
};

// Replaces the first match only. Text that is not found fails the test, since otherwise a case
// could go on with an unedited record and prove nothing.
std::string edited(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- records

TEST(MonsterSync, FieldsInTheOrderOfTheRules) {
    using Names = std::vector<std::string_view>;
    // The writer puts fields out in this order, so moving or adding one changes the text and must
    // be matched here. The reader does not depend on the order, as the reordered text further down
    // shows.
    EXPECT_EQ(ron::field_names<MonstersSave>(),
              (Names{"tick", "rng", "created", "death_sucking", "monsters", "generators", "placed_out"}));
    EXPECT_EQ(ron::field_names<GeneratorSave>(), (Names{"placement", "tier", "hit_points", "wait", "ramp"}));
    EXPECT_EQ(ron::field_names<Suicide>(), (Names{"stage", "wait", "running", "step", "saved"}));
    EXPECT_EQ(ron::field_names<MonstersSeen>(), (Names{"created", "alive", "generators", "placed_out"}));
    EXPECT_EQ(ron::field_names<MonsterSave>(),
              (Names{"number",  "enemy",       "tier",         "ai",           "hit_points",
                     "damage",  "awareness",   "hits",         "position",     "facing",
                     "heading", "generator",   "placed",       "target",       "target_distance",
                     "aware",   "near_screen", "floor",        "ground_node",  "freeze",
                     "action",  "request",     "attacks",      "strike",       "blocked",
                     "avoid",   "stuck",       "last_heading", "wander_turns", "frame_ai",
                     "knock",   "throw",       "retreat",      "suicide",      "death",
                     "clip"}));
    // Zeros, false and empty lists are written out too, and they have to be: a text that leaves
    // out placed_out, for one, is refused by the reader.
    const auto empty = ron::to_text(MonstersSave{});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "(tick:0,rng:0,created:0,death_sucking:false,monsters:[],generators:[],placed_out:[])");
}

TEST(MonsterSync, SaveTakesTheLevelAndChangesNothing) {
    engine::World bare;
    EXPECT_FALSE(save_synced(bare));
    Busy b;
    // The hash is taken on both sides of the save, because a save that changed the world, for
    // example by drawing a random number, would itself make two machines differ.
    const std::uint64_t hash = sync_hash(b.w.world);
    const MonstersSave s = b.w.save();
    EXPECT_EQ(sync_hash(b.w.world), hash);
    EXPECT_EQ(s.tick, 77u);
    EXPECT_EQ(s.rng, b.w.level().rng);
    EXPECT_NE(s.rng, MonsterLevel::kRngSeed) << "each spawn drew";
    // The count covers each monster made, the dying one included, so it is 3 while only two
    // monsters are listed.
    EXPECT_EQ(s.created, 3u);
    EXPECT_TRUE(s.death_sucking);
    ASSERT_EQ(s.monsters.size(), 2u) << "the dying monster is left out";
    EXPECT_EQ(s.monsters[1].number, 2u);
    EXPECT_EQ(s.monsters[1].generator, std::nullopt) << "its maker is no generator";
    EXPECT_EQ(s.monsters[1].enemy, 0);
    ASSERT_EQ(s.generators.size(), 2u);
    EXPECT_EQ(s.generators[0], (GeneratorSave{4, 1, 10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(s.generators[1].placement, 9u);
    EXPECT_EQ(s.placed_out, (std::vector<std::uint64_t>{2, 7}));

    // The expected record is written out by hand instead of being copied from the monster, so that
    // a value saved under the wrong field is noticed.
    MonsterSave one;
    one.number = 1;
    one.enemy = 3;
    one.tier = 1;
    one.ai = 7;
    one.hit_points = 7.5f;
    one.damage = 3.25f;
    // Read from the monster because Busy leaves awareness as the spawn set it.
    one.awareness = b.w.m(b.one).awareness;
    one.hits = 7;
    one.position = {-5.0f, 0.0f, 5.0f};
    one.facing = 0.0f;
    one.heading = 1.25f;
    // Generators are named by placement and heroes by slot, never by entity, because these numbers
    // mean the same on another machine while an entity belongs to one world.
    one.generator = 9;
    one.placed = false;
    one.target = 2;
    one.target_distance = 12.5f;
    one.aware = true;
    one.near_screen = false;
    one.floor = -0.5f;
    one.ground_node = 0;
    one.freeze = 4.0f;
    one.action = kActionRun;
    one.request = kActionWalk;
    one.attacks = 65535;
    one.strike = 0;
    one.blocked = Block::Actor;
    one.avoid = {-1, 3, 4.5f};
    one.stuck = 255;
    one.last_heading = 1.0f;
    one.wander_turns = 3;
    one.frame_ai = 11;
    one.knock = {0.5f, -1.0f, 2.0f};
    one.throw_state = {6.0f, 1.5f, 0.25f, 2.5f};
    one.retreat = true;
    one.suicide = {2, 1.5f, 30.0f, 3, 0.75f};
    one.death = {2.5f, 1, 2, 2, true, 0, 4, 0.125f, true};
    // The second value is the animator's time, which lives in a separate component from Monster.
    one.clip = {0, 3.5f};
    EXPECT_EQ(s.monsters[0], one);
}

TEST(MonsterSync, SaveThroughRonAndBackIntoTheWorld) {
    Busy b;
    const MonstersSave saved = b.w.save();
    for (const ron::Style style : {ron::Style::Compact, ron::Style::Pretty}) {
        const auto text = ron::to_text(saved, style);
        ASSERT_TRUE(text);
        const auto read = ron::from_text<MonstersSave>(*text);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, saved);
        // Writing the read record again must give the same text, which also catches a number that
        // loses digits on the way.
        EXPECT_EQ(ron::to_text(*read, style).value(), *text);
    }

    // Applied to the machine it came from: every monster is new, and the
    // record read back is the same field for field.
    EXPECT_TRUE(load_synced(b.w.world, saved));
    EXPECT_EQ(b.w.save(), saved);
    EXPECT_EQ(b.w.count(), 2u);
    // The load clears the level first, the dying monster included. What carries over is the
    // number, so the test finds monster 1 again by that.
    for (engine::Entity e : {b.one, b.two, b.three}) EXPECT_FALSE(b.w.world.is_alive(e));
    const engine::Entity one = b.w.numbered(1);
    ASSERT_TRUE(b.w.world.is_alive(one));
    const Monster& m = b.w.m(one);
    EXPECT_EQ(m.target, b.hero2);
    EXPECT_EQ(m.strike, b.hero0);
    EXPECT_EQ(m.death.drained, b.hero2);
    EXPECT_EQ(m.death.haloed, b.hero0);
    EXPECT_EQ(m.generator, b.g9);
    // One saved monster names placement 9 and none names 4, so the counts come out as 1 and 0.
    EXPECT_EQ(b.w.gen(b.g9).live, 1);
    EXPECT_EQ(b.w.gen(b.g4).live, 0);
    EXPECT_EQ(b.w.m(b.w.numbered(2)).generator, std::nullopt);
    EXPECT_EQ(b.w.level().created, 3u) << "the counters replace what the spawns counted";
    EXPECT_EQ(b.w.level().rng, saved.rng);
    EXPECT_EQ(b.w.level().tick, 77u);
}

TEST(MonsterSync, SeenAndKeepProgress) {
    MonstersSave host;
    host.tick = 40;
    host.rng = 99;
    host.created = 5;
    for (std::uint32_t n = 1; n <= 5; ++n) {
        host.monsters.emplace_back();
        host.monsters.back().number = n;
    }
    // Only the placements matter here; the merge matches generators by that number.
    for (std::uint64_t p : {2u, 5u, 9u}) host.generators.push_back(GeneratorSave{p, 1, 1.0f, 0.0f, 0.0f});
    host.placed_out = {7, 3};

    const MonstersSeen seen = host.seen();
    EXPECT_EQ(seen, (MonstersSeen{5, {1, 2, 3, 4, 5}, {2, 5, 9}, {7, 3}}));

    // Another machine had made 4, of which 1 and 3 live; it wrecked 2 and
    // let out 8 and 1.
    EXPECT_TRUE(host.keep_progress(MonstersSeen{4, {3, 1}, {9, 5, 11}, {3, 8, 1}}));
    // The other machine's count of 4 decides who can be judged. Monsters 2 and 4 are within it but
    // not among its living, so they died there and go; 5 is beyond it, so its absence says nothing
    // and it stays.
    std::vector<std::uint32_t> numbers;
    for (const MonsterSave& m : host.monsters) numbers.push_back(m.number);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 3, 5})) << "5 was made after its count";
    // Placement 2 is gone because the other machine no longer has it. Its 11, which the host
    // lacks, is not added: the merge can take generators away but not bring them back.
    ASSERT_EQ(host.generators.size(), 2u);
    EXPECT_EQ(host.generators[0].placement, 5u);
    EXPECT_EQ(host.generators[1].placement, 9u);
    // Placements out are joined, not cut down: the host's 7 stays though the other did not report
    // it, 3 is not doubled, and 8 and 1 follow in the order reported.
    EXPECT_EQ(host.placed_out, (std::vector<std::uint64_t>{7, 3, 8, 1}));
    // The counters remain the host's own; a merge takes losses and placements from the other
    // machine, not its clock or random state.
    EXPECT_EQ(host.tick, 40u);
    EXPECT_EQ(host.rng, 99u);
    EXPECT_EQ(host.created, 5u);

    // A third machine that counted everything: only what it lost goes.
    EXPECT_TRUE(host.keep_progress(MonstersSeen{5, {1, 5}, {5, 9}, {}}));
    // This machine's count of 5 covers all three monsters, so 3, missing from its living, goes,
    // while 5 stays because it is listed.
    ASSERT_EQ(host.monsters.size(), 2u);
    EXPECT_EQ(host.monsters[1].number, 5u);

    // A summary longer than any level: left out of the merge whole.
    const MonstersSave before = host;
    MonstersSeen huge{9, {}, {}, {}};
    // One more than the limit of 1024. The length alone is enough for the refusal, before the
    // numbers themselves matter.
    huge.alive.resize(kMostSyncedMonsters + 1, 1);
    testkit::LogCapture capture;
    EXPECT_FALSE(host.keep_progress(huge));
    capture.restore();
    EXPECT_EQ(capture.text(),
              "warning monsters: sync point: a machine's monster summary lists 1025 monsters, 0 generators and 0 "
              "placements out; left out of the merge\n");
    EXPECT_EQ(host, before);

    // Placements let out on two machines, each within the cap, stop at it
    // when merged: every machine still takes the snapshot.
    MonstersSave full;
    MonstersSeen there{0, {}, {}, {}};
    // The host has the 40000 even numbers from 0 to 79998 and the other machine 0 to 65535. Half
    // of those are even and already listed, leaving 32768 odd ones for 25536 free places, so the
    // last to fit is 2 * 25536 - 1 = 51071.
    for (std::uint64_t p = 0; p < 40000; ++p) full.placed_out.push_back(2 * p);
    for (std::uint64_t p = 0; p < kMostSyncedPlacements; ++p) there.placed_out.push_back(p);
    EXPECT_TRUE(full.keep_progress(there));
    ASSERT_EQ(full.placed_out.size(), kMostSyncedPlacements);
    // The new ones in the report's order: the odd numbers.
    EXPECT_EQ(full.placed_out[40000], 1u);
    EXPECT_EQ(full.placed_out.back(), 2u * (kMostSyncedPlacements - 40000) - 1);
}

// ---------------------------------------------------------------- applying

TEST(MonsterSync, LoadRebuildsGeneratorsPlacementsAndCounters) {
    SyncWorld w(fixtures::level_with({{3, 1}}));
    // Slot 1 is the only hero here, so the saved target 1 finds somebody and the saved strike at
    // slot 3 must come back as none.
    const auto hero = w.hero_in(1, {-30.0f, 0.0f, -30.0f});
    const auto g4 = w.generator(rats(4, {-10.0f, 0.0f, 10.0f}));
    const auto g9 = w.generator(rats(9, {0.0f, 0.0f, 10.0f}));
    const auto g12 = w.generator(rats(12, {10.0f, 0.0f, 10.0f}));
    w.world.insert_resource(PlacedMonsters{{placed(2, true), placed(5, false), placed(7, true)}});
    const auto old = w.spawn(3, {0.0f, 0.0f, 0.0f}, g12);
    const auto old_body = w.world.get<character::Animator>(old);
    ASSERT_TRUE(old_body);

    MonstersSave s;
    s.tick = 300;
    s.rng = 0xABCDEF;
    s.created = 10;
    auto rat = [](std::uint32_t number, std::optional<std::uint64_t> from) {
        MonsterSave m;
        m.number = number;
        m.enemy = 3;
        m.tier = 1;
        m.ai = 4;
        m.generator = from;
        m.position = {float(number), 0.0f, 0.0f};
        m.target = 1;
        m.strike = 3;  // no hero has slot 3 here
        return m;
    };
    // Four kinds of maker and model: 3 comes from a generator both sides have, 6 from one only
    // this world has, 7 from a shared one but with an enemy this level cannot make, and 8 from one
    // only the record has.
    s.monsters = {rat(3, 4), rat(6, 12), rat(7, 4), rat(8, 30)};
    s.monsters[2].enemy = 1;  // this level has no model for enemy 1
    // Placements 4 and 9 are in both and take the saved values. 30 has no generator here and none
    // is made for it, while 12 is missing from this list and so gets wrecked.
    s.generators = {{4, 1, 3.0f, 5.0f, 0.25f}, {9, 1, 8.0f, 0.0f, 0.5f}, {30, 2, 1.0f, 1.0f, 1.0f}};
    // No placement 99 exists in this world; it is passed over without a warning, as the exact log
    // text below shows.
    s.placed_out = {5, 7, 99};

    testkit::LogCapture capture;
    // One monster that cannot be made does not refuse the record: the load warns, leaves that
    // monster out and still reports success.
    EXPECT_TRUE(load_synced(w.world, s));
    capture.restore();
    EXPECT_EQ(capture.text(), "warning monsters: sync point: no model for enemy 1 tier 1\n");

    EXPECT_FALSE(w.world.is_alive(old));
    EXPECT_FALSE(w.world.is_alive(g12)) << "a generator the record does not list is wrecked";
    EXPECT_EQ(w.gen(g4).hit_points, 3.0f);
    EXPECT_EQ(w.gen(g4).wait, 5.0f);
    EXPECT_EQ(w.gen(g4).ramp, 0.25f);
    EXPECT_EQ(w.gen(g4).live, 2) << "the saved monsters of placement 4, the one spawning refused included";
    EXPECT_EQ(w.gen(g9).live, 0);
    EXPECT_EQ(w.gen(g9).hit_points, 8.0f);

    // Four were saved and number 7 could not be made. Numbers are kept as saved, with gaps, and
    // are not dealt out again from 1.
    ASSERT_EQ(w.count(), 3u);
    const Monster& three = w.m(w.numbered(3));
    EXPECT_EQ(three.generator, g4);
    EXPECT_EQ(three.target, hero);
    EXPECT_EQ(three.strike, std::nullopt);
    EXPECT_EQ(three.ai, 4);
    EXPECT_EQ(w.m(w.numbered(6)).generator, std::nullopt) << "its generator was wrecked";
    EXPECT_EQ(w.m(w.numbered(8)).generator, std::nullopt) << "no generator has placement 30";
    // The saved count wins over the three spawns of the load, so it still covers the numbers of
    // monsters that have already died.
    EXPECT_EQ(w.level().created, 10u);
    EXPECT_EQ(w.level().rng, 0xABCDEFu);
    EXPECT_EQ(w.level().tick, 300u);
    const auto& list = w.world.resource<PlacedMonsters>().list;
    EXPECT_FALSE(list[0].out) << "out here but listed by no machine";
    EXPECT_TRUE(list[1].out);
    EXPECT_TRUE(list[2].out);

    // An empty record empties the level; without a level nothing happens.
    MonstersSave empty;
    // Both generators still have to be listed, since leaving them out would wreck them and the
    // live count read below would have no generator to come from.
    empty.generators = {{4, 1, 3.0f, 5.0f, 0.25f}, {9, 1, 8.0f, 0.0f, 0.5f}};
    EXPECT_TRUE(load_synced(w.world, empty));
    EXPECT_EQ(w.count(), 0u);
    EXPECT_EQ(w.gen(g4).live, 0);
    EXPECT_FALSE(w.world.resource<PlacedMonsters>().list[2].out);
    // A world without a monster level has nothing to apply the record to; that counts as success
    // and makes no entities.
    engine::World bare;
    EXPECT_TRUE(load_synced(bare, s));
    EXPECT_EQ(bare.entity_count(), 0u);
}

TEST(MonsterSync, HandEditedTexts) {
    Busy b;
    const MonstersSave saved = b.w.save();
    const std::string text = ron::to_text(saved).value();
    // The first monster's text as the writer gives it.
    MonstersSave one_only = saved;
    one_only.monsters.resize(1);
    const std::string one = ron::to_text(one_only.monsters[0]).value();
    // The edits below look for exact pieces of this text, so its start is checked first.
    ASSERT_EQ(one.substr(0, 10), "(number:1,");

    struct Case {
        const char* what;
        std::string text;
        const char* says;  // part of the reader's error; empty: it reads
    };
    // Only fields that may be none can be left out; the others must appear exactly once. Unknown
    // fields are skipped with their whole value, so the "no suicide" case renames the field to x:
    // the text stays well formed and the error is about the missing field. The too-large numbers
    // are each one past their type's limit.
    const Case cases[] = {
        {"no target", edited(one, "target:Some(2),", ""), ""},
        {"no generator, ground node or strike",
         edited(edited(edited(one, "generator:Some(9),", ""), "ground_node:Some(0),", ""), "strike:Some(0),", ""), ""},
        {"a field this program does not know", edited(one, "aware:true,", "aware:true,later:[1,(2,3)],"), ""},
        {"the record's own name", "MonsterSave" + one, ""},
        {"no number", edited(one, "number:1,", ""), "missing field `number`"},
        {"no suicide", edited(one, "suicide:(stage:2,", "x:(stage:2,"), "missing field `suicide`"},
        {"no blocked", edited(one, "blocked:Actor,", ""), "missing field `blocked`"},
        {"hits twice", edited(one, "hits:7,", "hits:7,hits:8,"), "duplicate field `hits`"},
        {"an unknown block", edited(one, "blocked:Actor", "blocked:Ceiling"), "unknown variant `Ceiling`"},
        {"a block that is a number", edited(one, "blocked:Actor", "blocked:2"), "expected a variant name"},
        {"a suicide that is a list", edited(one, "suicide:(stage:2,", "suicide:[],y:(stage:2,"), "expected `(`"},
        {"a negative number", edited(one, "number:1,", "number:-1,"), "out of range for u32"},
        {"a u8 of 256", edited(one, "stuck:255,", "stuck:256,"), "out of range for u8"},
        {"an attack count past u16", edited(one, "attacks:65535,", "attacks:65536,"), "out of range for u16"},
        {"a death of eight values", edited(one, ",true),clip:", "),clip:"), "expected `,`"},
        {"another record's name", "GeneratorSave" + one, "expected struct `MonsterSave`"},
    };
    for (const Case& c : cases) {
        const auto read = ron::from_text<MonsterSave>(c.text);
        const bool reads = *c.says == '\0';
        EXPECT_EQ(bool(read), reads) << c.what << ": " << c.text;
        if (!read && *c.says) {
            EXPECT_NE(read.error().text().find(c.says), std::string::npos) << read.error().text();
        }
    }
    // These checks pick cases by index, so the target case must remain first and the unknown-field
    // case third.
    const auto no_target = ron::from_text<MonsterSave>(cases[0].text);
    ASSERT_TRUE(no_target);
    MonsterSave expect = saved.monsters[0];
    expect.target.reset();
    EXPECT_EQ(*no_target, expect);
    const auto extra = ron::from_text<MonsterSave>(cases[2].text);
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, saved.monsters[0]);

    // "None" as a block is a value of its own; the whole record's fields in
    // another order; missing and doubled fields of the record and the summary.
    auto none = ron::from_text<MonsterSave>(edited(one, "blocked:Actor", "blocked:None"));
    // The bare word None here is one of the block's own names, not an absent value; leaving the
    // field out is an error, as the cases above show.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->blocked, Block::None);
    const auto reordered = ron::from_text<MonstersSave>(
        "MonstersSave(placed_out:[7],generators:[],monsters:[],death_sucking:true,created:4,rng:5,tick:6)");
    ASSERT_TRUE(reordered);
    // The braces follow the declared order, tick 6, rng 5, created 4, which is the reverse of how
    // the text gives them; a reader going by position would mix them up.
    EXPECT_EQ(*reordered, (MonstersSave{6, 5, 4, true, {}, {}, {7}}));
    const Case records[] = {
        {"no placed_out", edited(text, ",placed_out:[2,7]", ""), "missing field `placed_out`"},
        {"tick twice", edited(text, "(tick:77,", "(tick:77,tick:78,"), "duplicate field `tick`"},
        {"created below zero", edited(text, "created:3,", "created:-3,"), "out of range for u32"},
    };
    for (const Case& c : records) {
        const auto read = ron::from_text<MonstersSave>(c.text);
        ASSERT_FALSE(read) << c.what;
        EXPECT_NE(read.error().text().find(c.says), std::string::npos) << read.error().text();
    }
    const auto seen = ron::from_text<MonstersSeen>("(alive:[1,2],created:2,generators:[4],placed_out:[],more:None)");
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (MonstersSeen{2, {1, 2}, {4}, {}}));
    const auto half = ron::from_text<MonstersSeen>("(alive:[1,2],created:2)");
    ASSERT_FALSE(half);
    // Two fields are missing from this text; the error names generators, the earlier of the two in
    // declared order.
    EXPECT_NE(half.error().text().find("missing field `generators`"), std::string::npos) << half.error().text();
}

TEST(MonsterSync, HostileRecordsAreRefusedWhole) {
    Busy b;
    const MonstersSave before = b.w.save();
    const std::size_t nodes = fixtures::course()->nodes().size();
    // With at least two nodes, the last one used at the end of this test differs from the node 0
    // that the monster already stands on.
    ASSERT_GT(nodes, 1u);
    // Each edit breaks one thing in an otherwise good record, and line is the reason the log must
    // give for it, word for word.
    struct Case {
        const char* what;
        std::function<void(MonstersSave&)> edit;
        std::string line;  // after "sync point: the monsters' record is refused ("
    };
    // The limits sit at the first bad value: codes run from 0 to 32, so 33 is refused; node
    // indexes stop one below the node count; numbers run from 1 to the created count, here 3, so
    // both 0 and 4 fail. The smallest 32-bit integer has its own case because its positive
    // counterpart does not fit the type.
    const Case cases[] = {
        {"an action past the clip table", [](MonstersSave& s) { s.monsters[1].action = 33; },
         "monster 2 in action 33 asking for 0, codes go to 32"},
        {"a request past the clip table", [](MonstersSave& s) { s.monsters[0].request = 255; },
         "monster 1 in action 4 asking for 255, codes go to 32"},
        {"a ground node the level lacks", [nodes](MonstersSave& s) { s.monsters[0].ground_node = nodes; },
         "monster 1 on ground node " + std::to_string(nodes) + " of " + std::to_string(nodes)},
        {"a number twice", [](MonstersSave& s) { s.monsters[1].number = 1; }, "monster number 1 twice"},
        {"a number not made yet", [](MonstersSave& s) { s.monsters[1].number = 4; }, "monster number 4 of the 3 made"},
        {"number 0", [](MonstersSave& s) { s.monsters[0].number = 0; }, "monster number 0 of the 3 made"},
        {"a position that is not a number", [](MonstersSave& s) { s.monsters[1].position[2] = std::nanf(""); },
         "monster 2 with a value that is not a number"},
        {"an endless clip time", [](MonstersSave& s) { std::get<1>(s.monsters[0].clip) = INFINITY; },
         "monster 1 with a value that is not a number"},
        {"an avoiding side whose size has no 32-bit value",
         [](MonstersSave& s) { std::get<0>(s.monsters[1].avoid) = std::numeric_limits<std::int32_t>::min(); },
         "monster 2 avoiding on side -2147483648"},
        {"an avoiding side past any step aside", [](MonstersSave& s) { std::get<0>(s.monsters[0].avoid) = 5; },
         "monster 1 avoiding on side 5"},
        {"a generator's endless wait", [](MonstersSave& s) { s.generators[1].wait = -INFINITY; },
         "generator 9 with a value that is not a number"},
        {"more monsters than a record may spawn",
         [](MonstersSave& s) {
             // The count is raised and the numbers are made 1 to 1025, all different, so that the
             // number checks have nothing to object to and only the length can be the reason.
             s.created = 5000;
             s.monsters.resize(kMostSyncedMonsters + 1, s.monsters[0]);
             for (std::size_t i = 0; i < s.monsters.size(); ++i) s.monsters[i].number = std::uint32_t(i + 1);
         },
         "1025 monsters, more than the 1024 one record may spawn"},
        {"a placed-out list longer than any level",
         [](MonstersSave& s) { s.placed_out.resize(kMostSyncedPlacements + 1); },
         "2 generators and 65537 placements out, more than a level holds"},
    };
    for (const Case& c : cases) {
        MonstersSave s = before;
        // These changes are valid by themselves. If a load applied part of a record before finding
        // the bad value, one of them would show in the save taken afterwards.
        s.rng = 12345;
        s.placed_out = {5};
        s.monsters[0].hit_points = 1.0f;
        c.edit(s);
        testkit::LogCapture capture;
        EXPECT_FALSE(load_synced(b.w.world, s)) << c.what;
        capture.restore();
        EXPECT_EQ(capture.text(),
                  "warning monsters: sync point: the monsters' record is refused (" + c.line + "); left as they are\n")
            << c.what;
        EXPECT_EQ(b.w.save(), before) << c.what;
        // Equal records are not enough, since monsters rebuilt with the same values would also
        // save alike. The old entities still being there shows that the refusal comes before
        // anything is removed.
        for (engine::Entity e : {b.one, b.two, b.three, b.g4, b.g9}) EXPECT_TRUE(b.w.world.is_alive(e)) << c.what;
    }
    // The last node of the level is one it has.
    MonstersSave s = before;
    s.monsters[0].ground_node = nodes - 1;
    EXPECT_TRUE(load_synced(b.w.world, s));
}

// ---------------------------------------------------------------- two machines

TEST(MonsterSync, TwoWorldsPartAndAgreeAgain) {
    // (word, what the parting does to the diverging world)
    struct Case {
        std::string_view word;
        std::function<void(SyncWorld& host, SyncWorld& other)> parted;
    };
    const Case cases[] = {
        {kDivergeMonster,
         [](SyncWorld& host, SyncWorld& other) {
             const Monster& h = host.m(host.numbered(1));
             const Monster& o = other.m(other.numbered(1));
             // Exact equality holds because both worlds had the same bits before the parting, so
             // the same single step on each side gives the same float.
             EXPECT_EQ(o.hit_points, h.hit_points - 1.0f);
             EXPECT_EQ(o.position[0], h.position[0] + 0.5f);
         }},
        {kDivergeKill,
         [](SyncWorld&, SyncWorld& other) {
             EXPECT_EQ(other.numbered(1), engine::Entity::PLACEHOLDER) << "monster 1 is dying";
             std::size_t dying = 0;
             other.world.query<const Monster>().each([&](engine::Entity, const Monster& m) {
                 if (m.dying) {
                     ++dying;
                     EXPECT_EQ(m.hit_points, 0.0f);
                 }
             });
             EXPECT_EQ(dying, 1u);
         }},
        {kDivergeGenerator,
         [](SyncWorld&, SyncWorld& other) {
             // The generator is gone from the world as an entity, not merely marked, so the query
             // finds only the other one.
             std::vector<std::uint64_t> left;
             other.world.query<const Generator>().each(
                 [&](engine::Entity, const Generator& g) { left.push_back(g.placement); });
             EXPECT_EQ(left, (std::vector<std::uint64_t>{9})) << "placement 4 is the smallest";
         }},
    };
    constexpr int kTicks = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Both worlds are built by the same calls in the same order, since spawning order affects
        // numbers and random draws and the worlds must start out identical.
        auto build = [] {
            auto w = std::make_unique<SyncWorld>(fixtures::level_with({{3, 1}}));
            w->hero_in(0, {-10.0f, 0.0f, -20.0f});
            w->generator(rats(9, {0.0f, 0.0f, 10.0f}));
            w->generator(rats(4, {-10.0f, 0.0f, 10.0f}));
            return w;
        };
        const auto host = build();
        const auto other = build();
        for (int t = 0; t < kTicks; ++t) {
            host->step();
            other->step();
        }
        // With several monsters out, killing one leaves others to compare, and the equal hashes
        // are not those of two empty levels.
        ASSERT_GE(host->count(), 3u) << "the generators made monsters";
        ASSERT_EQ(sync_hash(host->world), sync_hash(other->world));

        test_diverge(other->world, c.word);
        c.parted(*host, *other);
        EXPECT_NE(sync_hash(host->world), sync_hash(other->world));

        // The sync point: both describe themselves, the host merges the
        // other's summary, and both apply the text the host sends.
        MonstersSave merged = host->save();
        // The summary carries numbers only. A killed monster is within the other's count but not
        // among its living, so it is dropped from the host's record too, and likewise the wrecked
        // generator. In the first case nothing is missing, so the host's strength and position
        // win.
        EXPECT_TRUE(merged.keep_progress(other->save().seen()));
        const auto text = ron::to_text(merged, ron::Style::Pretty);
        ASSERT_TRUE(text);
        const auto read = ron::from_text<MonstersSave>(*text);
        ASSERT_TRUE(read) << read.error().text();
        // The host loads the text as well instead of keeping its own state: what the merge removed
        // must vanish there too, and both worlds then rebuild their monsters in the same order.
        EXPECT_TRUE(load_synced(host->world, *read));
        EXPECT_TRUE(load_synced(other->world, *read));
        EXPECT_EQ(sync_hash(host->world), sync_hash(other->world));
        EXPECT_EQ(host->level().sync_hash(), other->level().sync_hash());
        EXPECT_EQ(host->save(), other->save());

        // Agreeing right after the load is not enough. State that the record leaves out but the
        // ticks depend on would only show as a drift later, so both run on and are compared after
        // each step.
        for (int t = 0; t < kTicks; ++t) {
            host->step();
            other->step();
            ASSERT_EQ(sync_hash(host->world), sync_hash(other->world)) << "tick " << t << " after the sync point";
        }
        EXPECT_EQ(host->save(), other->save());
    }
}
