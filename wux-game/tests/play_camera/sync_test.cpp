// The game camera in a boss arena and at sync points: the boss framing taking
// over from the path rig, CameraSave's text, the host's merge, loading (the
// repairs of a peer's rigs, the refusal of what cannot be repaired), and the
// checksum part.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "formats/siphash.hpp"
#include "game/play_camera/play_camera.hpp"
#include "locators.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::play_camera;

namespace {

constexpr float kPi = 3.14159265f;

using wux::play_camera::testing::locator;

// A boss arena: a player start, three path points, an opening spot and the
// boss's place.
formats::Population arena() {
    formats::Population p;
    p.locators = {
        locator(7, {0.0f, 0.0f, -20.0f}),
        locator(2, {0.0f, 10.0f, -40.0f}, {0.3f, -kPi, 0.0f}),
        locator(2, {40.0f, 10.0f, 0.0f}, {0.3f, -kPi / 2.0f, 0.0f}),
        locator(2, {-40.0f, 10.0f, 0.0f}, {0.3f, kPi / 2.0f, 0.0f}),
        locator(1, {0.0f, 15.0f, -45.0f}, {0.3f, 0.0f, 0.0f}),
        locator(6, {0.0f, 0.0f, 10.0f}),
    };
    return p;
}

LevelCameraEntry boss_entry() {
    LevelCameraEntry e;
    e.camera.tail = {24.0f, 32.0f};
    formats::BossCamera b;
    b.value = kPi / 4.0f;
    b.a = {15.0f, 12.0f, 40.0f, 30.0f};
    b.b = {0.3f, 0.6f, 0.0f, 2.0f, 0.0f};
    b.point = {0.0f, 4.0f, 0.0f};
    e.boss = b;
    return e;
}

struct Arena {
    formats::Population population = arena();
    LevelCameraEntry entry = boss_entry();
    PlayCamera camera;
    std::vector<HeroSeen> heroes{{0, Vec3(0.0f, 0.0f, -20.0f), true, true, 4.4f, 2.5f},
                                 {1, Vec3(6.0f, 0.0f, -16.0f), true, true, 4.4f, 2.5f}};
    critters::BossWatch watch;

    Arena() {
        LevelStart s;
        s.population = &population;
        s.cameras = &entry;
        s.collision_bounds = {Vec3(-100.0f, -10.0f, -100.0f), Vec3(100.0f, 30.0f, 100.0f)};
        camera = make_camera(s);
        watch.anchor = Vec3(0.0f, 0.0f, 10.0f);
    }
    void tick(bool lockstep = false, bool own_request = false) {
        TickInput in;
        in.heroes = heroes;
        in.members = {true, true, false, false};
        in.population = &population;
        in.watch = &watch;
        in.lockstep = lockstep;
        in.own_request = own_request;
        step(camera, in);
    }
};

}  // namespace

TEST(BossFraming, ArenaStartsWithoutFlightAndTheFramingDrives) {
    Arena a;
    ASSERT_TRUE(a.camera.boss);
    EXPECT_FALSE(a.camera.intro);
    EXPECT_FALSE(a.camera.opening);
    EXPECT_EQ(a.camera.boss->setup.asleep_far, 30.0f);
    EXPECT_EQ(a.camera.boss->setup.offset_far, Vec3(0.0f, 4.0f, 0.0f));

    // No boss record, or no boss place: no framing.
    LevelStart s;
    formats::Population plain = arena();
    plain.locators.pop_back();
    s.population = &plain;
    s.cameras = &a.entry;
    EXPECT_FALSE(make_camera(s).boss);
    LevelCameraEntry no_boss = a.entry;
    no_boss.boss.reset();
    s.population = &a.population;
    s.cameras = &no_boss;
    EXPECT_FALSE(make_camera(s).boss);

    // Without an arena point the rig drives; with one the framing does and the rig stands.
    critters::BossWatch none;
    TickInput in;
    in.heroes = a.heroes;
    in.members = {true, true, false, false};
    in.watch = &none;
    step(a.camera, in);
    EXPECT_FALSE(a.camera.boss_active);
    EXPECT_FALSE(a.camera.boss->started);
    const CameraRig rig = a.camera.rig;
    a.tick();
    EXPECT_TRUE(a.camera.boss_active);
    EXPECT_TRUE(a.camera.boss->started);
    EXPECT_EQ(a.camera.rig, rig);
    EXPECT_EQ(a.camera.play_view(), (View{a.camera.boss->eye(), a.camera.boss->target}));
    EXPECT_EQ(a.camera.yaw(), a.camera.boss->yaw());
    // The first approach looks from the opening spot at the heads' centre.
    EXPECT_NEAR(a.camera.boss->eye().z, -45.0f, 1e-3f);
    EXPECT_EQ(a.camera.boss->target, Vec3(3.0f, 4.4f, -18.0f));
    for (int t = 0; t < 60; ++t) a.tick();
    EXPECT_TRUE(a.camera.boss_active);
    a.watch.left_state_zero = true;
    a.watch.in_state_one = false;
    a.watch.position = a.watch.made_at = {0.0f, 0.0f, 10.0f};
    a.watch.yaw = kPi;
    a.watch.type_value = 4.0f;
    EXPECT_EQ(a.watch.boss(), (boss_camera::Boss{{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 10.0f}, kPi, 4.0f, false}));
    for (int t = 0; t < 60; ++t) a.tick();
    EXPECT_FALSE(a.camera.boss->opening);
    EXPECT_EQ(a.camera.boss->limit, 0.85f * 40.0f);
}

// The watch knows the arena only from the level's critters: a boss place in
// the population alone leaves it at rest.
TEST(BossFraming, WithoutACritterLevelTheWatchRests) {
    engine::World world;
    critters::watch_boss(world);
    EXPECT_FALSE(world.resource<critters::BossWatch>().anchor);
    population::LevelPopulation level;
    level.population = arena();
    world.insert_resource(level);
    world.resource_mut<critters::BossWatch>().victory = true;
    critters::watch_boss(world);
    const auto& watch = world.resource<critters::BossWatch>();
    EXPECT_FALSE(watch.anchor);
    EXPECT_FALSE(watch.boss() || watch.key_at || watch.wizard_at || watch.left_state_zero || watch.victory);
}

TEST(BossFraming, KeepInViewOnlyWhileTheFramingDrivesWithoutACut) {
    Arena a;
    const Vec3 far_out{500.0f, 0.0f, 0.0f}, outward{1.0f, 0.0f, 0.0f};
    EXPECT_EQ(a.camera.keep_in_view(far_out, outward), outward);  // the framing has not run yet
    a.tick();
    ASSERT_TRUE(a.camera.holding());
    const Vec3 held = a.camera.keep_in_view(far_out, outward);
    EXPECT_NE(held, outward);
    EXPECT_EQ(held, a.camera.boss->keep_in_view(far_out, outward));
    a.camera.cut = Cut{std::nullopt, 10.0f, Vec3(0.0f), Vec3(1.0f), 10.0f, 0.0f};
    EXPECT_FALSE(a.camera.holding());
    EXPECT_EQ(a.camera.keep_in_view(far_out, outward), outward);
}

TEST(CameraSave, RoundTripLoadsUnchangedAndKeepsTheHash) {
    Arena a;
    for (int t = 0; t < 20; ++t) a.tick(true, t > 5);
    a.camera.cut = Cut{std::uint64_t(3), 4.0f, Vec3(1.5f, 2.25f, -3.0f), Vec3(0.1f, 0.2f, 0.3f), 20.0f, 6.0f};
    a.camera.intro = Intro{Vec3(1.0f / 3.0f), Vec3(-7.0f), 13.0f};
    a.camera.shake = Shake{0.3f, 2, 4.0f, 40.0f, 100};
    a.camera.shake_offset = {Vec3(0.1f, 0.0f, 0.2f), Vec3(0.0f, 1e-30f, -0.0f)};
    a.camera.standing = {true, false, true, false};
    ASSERT_TRUE(a.camera.own[0] && a.camera.own[1]);

    const CameraSave saved = CameraSave::of(a.camera);
    EXPECT_EQ(saved.own.size(), 2u);
    EXPECT_EQ(saved.own[1].first, 1u);
    ASSERT_TRUE(saved.boss);
    for (const auto style : {ron::Style::Compact, ron::Style::Pretty}) {
        const auto text = ron::to_text(saved, style);
        ASSERT_TRUE(text);
        // Written without the record's type name.
        EXPECT_EQ(text->rfind("CameraSave", 0), std::string::npos);
        const auto back = ron::from_text<CameraSave>(*text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, saved);
        PlayCamera loaded = a.camera;
        EXPECT_TRUE(back->apply_to(loaded));
        EXPECT_EQ(loaded, a.camera);
        EXPECT_EQ(loaded.sync_hash(), a.camera.sync_hash());
    }
}

TEST(CameraSave, HandEditedTexts) {
    const std::string rig =
        "(current: Some(1), players: 2, angles: (0.5, -0.25), turn: (0.0, 0.0), turned: 3.0,"
        " samples: [(0,0,0),(0,0,0),(0,0,0),(0,0,0),(0,0,0),(0,0,0),(0,0,0),(0,0,0),(1,2,3)],"
        " distances: [1,2,3,4,5,6,7,8,9], slot: 8, target: (1.0, 2.0, 3.0), distance: 24.0)";
    const std::string tail =
        "standing: (true, true, false, false), shake_offset: ((0,0,0),(0,0,0)), "
        "boss_active: false, opening: true";
    // Optional fields may be left out; unknown fields are skipped.
    const auto minimal = ron::from_text<CameraSave>("(own: [], " + tail + ", colour: \"blue\")");
    ASSERT_TRUE(minimal) << minimal.error().text();
    EXPECT_FALSE(minimal->shared || minimal->intro || minimal->cut || minimal->shake || minimal->boss);
    EXPECT_TRUE(minimal->opening);
    const auto full = ron::from_text<CameraSave>("(shared: Some((rig: " + rig +
                                                 ", previous: ((0,0,0),(1,1,1)))),"
                                                 " own: [(2, (rig: " +
                                                 rig + ", previous: ((0,0,0),(1,1,1))))], " + tail +
                                                 ", cut: Some((delay: 0.0, eye: (1,2,3), target: (4,5,6),"
                                                 " fields_left: 8.0, extra: 2.0)))");
    ASSERT_TRUE(full) << full.error().text();
    ASSERT_TRUE(full->shared);
    EXPECT_EQ(full->shared->rig.current, 1u);
    EXPECT_EQ(full->shared->rig.samples[8], (F3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(full->own[0].first, 2u);
    ASSERT_TRUE(full->cut);
    EXPECT_FALSE(full->cut->node);
    EXPECT_EQ(full->cut->fields_left, 8.0f);

    // Each required field left out fails naming it; a field twice fails.
    const std::pair<const char*, const char*> required[] = {{"own", "[]"},
                                                            {"standing", "(true, true, false, false)"},
                                                            {"shake_offset", "((0,0,0),(0,0,0))"},
                                                            {"boss_active", "false"},
                                                            {"opening", "true"}};
    for (const auto& [field, value] : required) {
        std::string text = "(";
        for (const auto& [f, v] : required)
            if (f != field) text += std::string(f) + ": " + v + ", ";
        text += ")";
        const auto r = ron::from_text<CameraSave>(text);
        ASSERT_FALSE(r) << field << ": " << text;
        EXPECT_NE(r.error().text().find(field), std::string::npos) << r.error().text();
    }
    EXPECT_FALSE(ron::from_text<CameraSave>("(own: [], own: [], " + tail + ")"));
    EXPECT_FALSE(ron::from_text<CameraSave>("(own: [], " + tail + ", boss_active: 3)"));
}

TEST(CameraSave, PeersRecordsAreRepairedWhereTheyCanBe) {
    Arena a;
    for (int t = 0; t < 10; ++t) a.tick(true, true);
    const CameraSave good = CameraSave::of(a.camera);
    ASSERT_EQ(a.camera.rig.points.size(), 3u);
    ASSERT_TRUE(a.camera.own[0]);
    const auto loaded = [&](const CameraSave& s) {
        engine::World world;
        world.insert_resource(a.camera);
        testkit::LogCapture log;
        load_synced(world, s);
        EXPECT_EQ(log.text().find("refused"), std::string::npos) << log.text();
        return world.resource<PlayCamera>();
    };
    {
        // A ring slot past the ring is taken modulo 9.
        CameraSave s = good;
        s.shared->rig.slot = 11;
        EXPECT_EQ(loaded(s).rig.slot, 2u);
    }
    {
        // A path point past this machine's path becomes none.
        CameraSave s = good;
        s.shared->rig.current = 7;
        s.own[0].second.rig.current = 99;
        const PlayCamera c = loaded(s);
        EXPECT_FALSE(c.rig.current);
        EXPECT_FALSE(c.own[0]->rig.current);
    }
    {
        // Short rings fill their first entries; long ones are cut to 9.
        CameraSave s = good;
        s.shared->rig.samples = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        s.own[0].second.rig.distances.assign(12, 5.0f);
        const PlayCamera c = loaded(s);
        EXPECT_EQ(c.rig.samples[2], Vec3(7, 8, 9));
        for (std::size_t i = 3; i < camera_rig::kRing; ++i) EXPECT_EQ(c.rig.samples[i], a.camera.rig.samples[i]) << i;
        for (const float d : c.own[0]->rig.distances) EXPECT_EQ(d, 5.0f);
    }
    {
        // Own cameras of slot 4 and above, or of a slot without one here,
        // are skipped; the rest of the record loads.
        CameraSave s = good;
        s.own.emplace_back(7, good.own[0].second);
        s.own.back().second.rig.distance = 1.0f;
        s.own.emplace_back(~std::uint64_t(0), s.own.back().second);
        s.own.emplace_back(3, s.own.back().second);
        s.opening = true;
        const PlayCamera c = loaded(s);
        EXPECT_TRUE(c.opening);
        EXPECT_FALSE(c.own[3]);
        EXPECT_EQ(c.own[0]->rig.distance, a.camera.own[0]->rig.distance);
    }
    // What no rule repairs is refused whole: a boss framing's path point
    // past this machine's path.
    CameraSave bad = good;
    bad.opening = true;
    bad.boss->point = 3;
    engine::World world;
    world.insert_resource(a.camera);
    testkit::LogCapture log;
    load_synced(world, bad);
    EXPECT_EQ(world.resource<PlayCamera>(), a.camera);
    EXPECT_NE(log.text().find("warning camera: sync record refused: boss camera: path point"), std::string::npos)
        << log.text();
    // No game camera: nothing to save or load.
    engine::World empty;
    EXPECT_FALSE(save_synced(empty));
    load_synced(empty, good);
    EXPECT_EQ(*save_synced(world), CameraSave::of(world.resource<PlayCamera>()));
}

TEST(CameraSave, AbsentPartsEndOrKeepWhatRuns) {
    Arena a;
    a.tick();
    a.camera.cut = Cut{std::nullopt, 0.0f, Vec3(1.0f), Vec3(2.0f), 10.0f, 0.0f};
    a.camera.shake = Shake{0.3f, 2, 0.0f, 40.0f, 1};
    CameraSave s = CameraSave::of(a.camera);
    s.shared.reset();
    s.cut.reset();
    s.shake.reset();
    s.boss.reset();
    PlayCamera c = a.camera;
    c.rig.distance = 77.0f;
    ASSERT_TRUE(s.apply_to(c));
    EXPECT_EQ(c.rig.distance, 77.0f);  // no shared rig: it stays
    EXPECT_FALSE(c.cut);
    EXPECT_FALSE(c.shake);
    EXPECT_EQ(c.boss, a.camera.boss);  // no boss record: the framing stays
}

TEST(CameraSave, HostKeepsOnlyThePeersOwnSlots) {
    const auto rig_with = [](float d) {
        RigAt r;
        r.rig.distance = d;
        return r;
    };
    CameraSave host;
    host.own = {{0, rig_with(1.0f)}, {2, rig_with(2.0f)}};
    CameraSave peer;
    peer.own = {{0, rig_with(10.0f)}, {1, rig_with(11.0f)}};
    peer.opening = true;
    const std::uint8_t slots[] = {1};
    host.keep_own(peer, slots);
    ASSERT_EQ(host.own.size(), 3u);
    EXPECT_EQ(host.own[0].second.rig.distance, 1.0f);  // slot 0 is not the peer's
    EXPECT_EQ(host.own[1].first, 2u);
    EXPECT_EQ(host.own[2].first, 1u);  // appended, not sorted
    EXPECT_EQ(host.own[2].second.rig.distance, 11.0f);
    EXPECT_FALSE(host.opening);
    const std::uint8_t zero[] = {0};
    host.keep_own(peer, zero);
    EXPECT_EQ(host.own[0].second.rig.distance, 10.0f);
    // A slot is matched by its low byte: the peer's 257 reads as slot 1 and
    // is appended as it stands (a load skips it).
    CameraSave low;
    low.own = {{257, rig_with(12.0f)}};
    CameraSave host2;
    host2.keep_own(low, slots);
    ASSERT_EQ(host2.own.size(), 1u);
    EXPECT_EQ(host2.own[0].first, 257u);
}

TEST(CameraSave, SyncHashBytes) {
    Arena a;
    a.tick();
    PlayCamera c = a.camera;
    c.boss_active = false;
    c.standing = {true, false, true, true};
    // No own cameras, no cut, no intro: the view, the rig's yaw, two
    // absent tags, the two flags and the standing flags.
    SyncHasher h;
    const View v = c.view();
    for (const Vec3& p : {v.eye, v.target}) {
        h.write_u64(3);
        for (int i = 0; i < 3; ++i) h.write_f32(p[i]);
    }
    h.write_f32(c.rig.angles.first);
    h.write_u64(0);
    h.write_u64(0);
    h.write_u8(0);
    h.write_u8(c.opening ? 1 : 0);
    h.write_u64(4);
    for (const std::uint8_t s : {1, 0, 1, 1}) h.write_u8(s);
    EXPECT_EQ(c.sync_hash(), h.finish());

    // With boss_active set the framing's yaw is hashed, but without a
    // framing the rig's.
    PlayCamera framed = c;
    framed.boss_active = true;
    ASSERT_NE(framed.boss->yaw(), c.rig.angles.first);
    EXPECT_EQ(framed.yaw(), framed.boss->yaw());
    framed.boss.reset();
    EXPECT_EQ(framed.yaw(), c.rig.angles.first);

    // The sign of a zero and which NaN a field holds do not count; other bits do.
    PlayCamera z1 = c, z2 = c;
    z1.rig.angles.first = 0.0f;
    z2.rig.angles.first = -0.0f;
    EXPECT_EQ(z1.sync_hash(), z2.sync_hash());
    z1.intro = Intro{Vec3(0.0f), Vec3(0.0f), std::numeric_limits<float>::quiet_NaN()};
    z2.intro = Intro{Vec3(0.0f), Vec3(0.0f), -std::numeric_limits<float>::signaling_NaN()};
    z2.rig.angles.first = 0.0f;
    EXPECT_EQ(z1.sync_hash(), z2.sync_hash());
    z2.intro->fields_left = 1.0f;
    EXPECT_NE(z1.sync_hash(), z2.sync_hash());
    // Own cameras add their eyes and targets.
    PlayCamera own = c;
    own.own[2] = OwnCamera{c.rig, View{}};
    EXPECT_NE(own.sync_hash(), c.sync_hash());
}

TEST(CameraSave, NumbersThatAreNotFiniteAreRefusedWhole) {
    Arena a;
    for (int t = 0; t < 10; ++t) a.tick(true, true);
    const CameraSave good = CameraSave::of(a.camera);
    ASSERT_FALSE(good.own.empty());
    ASSERT_TRUE(good.boss);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::string where;
        std::function<void(CameraSave&)> edit;
    };
    const Row rows[] = {
        {"shared.rig.angles.0", [&](CameraSave& s) { s.shared->rig.angles.first = nan; }},
        {"own.0.1.previous.1.2", [&](CameraSave& s) { s.own[0].second.previous.second[2] = -inf; }},
        {"shared.rig.samples.5.1", [&](CameraSave& s) { s.shared->rig.samples[5][1] = inf; }},
        {"shake_offset.0.0", [&](CameraSave& s) { s.shake_offset.first[0] = nan; }},
        {"boss.margin", [&](CameraSave& s) { s.boss->margin = nan; }},
    };
    for (const Row& r : rows) {
        CameraSave bad = good;
        bad.opening = !good.opening;
        r.edit(bad);
        engine::World world;
        world.insert_resource(a.camera);
        testkit::LogCapture log;
        load_synced(world, bad);
        EXPECT_EQ(world.resource<PlayCamera>(), a.camera) << r.where;
        EXPECT_NE(log.text().find("warning camera: sync record refused: a number that is not finite (" + r.where + ")"),
                  std::string::npos)
            << log.text();
    }
}
