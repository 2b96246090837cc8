/*
 * Runs the play camera through scripted ticks and compares its state with values worked out by
 * hand. A fixture pairs a small level with a camera from make_camera, then packs heroes, shakes,
 * cuts and skip presses into a TickInput for step. Time is counted in fields, two to a tick, so a
 * 30-field effect lasts 15 ticks, and the expected tick numbers rest on that. A few tests set
 * camera members directly and read the view functions without stepping. Comparisons are mostly
 * exact, so a change in the order of the float arithmetic can fail a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formats/detmath.hpp"
#include "game/play_camera/play_camera.hpp"
#include "locators.hpp"

using namespace wux;
using namespace wux::play_camera;

namespace {

constexpr float kPi = 3.14159265f;

using wux::play_camera::testing::locator;

// A level with a player start at the origin, two path points, an opening
// spot, and cut locators (indices 4 to 6) with slot bytes 0, 5 and 0.
formats::Population empty_level() {
    formats::Population p;
    // Cut requests name locators by their index in this vector, so an entry inserted before the
    // last three would redirect the 4, 5 and 6 used below. Append instead, as the start test does
    // with its second opening spot.
    p.locators = {
        locator(7, {0.0f, 0.0f, 0.0f}),
        locator(2, {0.0f, 0.0f, -20.0f}, {0.3f, -kPi, 0.0f}),  // looks along +Z, down 0.3
        locator(2, {60.0f, 0.0f, 0.0f}, {0.2f, kPi / 2.0f, 0.0f}, 0, 40),
        locator(1, {0.0f, 12.0f, -30.0f}, {0.4f, 0.0f, 0.0f}),  // the opening spot
        locator(9, {10.0f, 8.0f, 10.0f}, {0.5f, kPi, 0.0f}, 0, 0),
        locator(9, {-10.0f, 8.0f, 10.0f}, {0.5f, kPi, 0.0f}, 0, 5),
        locator(9, {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}),
    };
    return p;
}

// Holds a level, a camera and one living hero in slot 0. Tests may change these between ticks; the
// input is rebuilt from them on every tick, so the next step sees the change.
struct Fixture {
    formats::Population population = empty_level();
    PlayCamera camera;
    std::vector<HeroSeen> heroes{{0, Vec3(0.0f), true, true, 4.4f, 2.5f}};

    explicit Fixture(bool opening = false) {
        LevelStart s;
        s.population = &population;
        s.collision_bounds = {Vec3(-100.0f, -10.0f, -100.0f), Vec3(100.0f, 30.0f, 100.0f)};
        // A resume position makes make_camera leave out the opening flight, so a default fixture
        // starts with neither intro nor opening set.
        if (!opening) s.resume = Vec3(0.0f);
        camera = make_camera(s);
    }

    // Requests last for this one call. A cut or shake is sent on a single tick, and the following
    // ticks run with empty lists.
    bool tick(std::vector<Shake> shakes = {}, std::vector<StartCut> cuts = {}, bool skip = false,
              std::function<bool(std::uint64_t)> moving = {}) {
        TickInput in;
        in.heroes = heroes;
        in.members = {true, false, false, false};
        in.shakes = shakes;
        in.cuts = cuts;
        in.skip = skip;
        in.population = &population;
        in.node_moving = std::move(moving);
        return step(camera, in);
    }
};

// The tick (1-based) on which the cut turns into the glide back.
int glide_tick(Fixture& f, const StartCut& request, int limit = 200) {
    // The request tick counts as tick 1, because the loop looks at the cut after t ticks and
    // before running another. A 10-field cut has 8 left after the request and 0 after the fifth
    // tick, which gives 5. A result of -1 means the cut outlived the limit.
    f.tick({}, {request});
    for (int t = 1; t <= limit; ++t) {
        if (!f.camera.cut) return t;
        f.tick();
    }
    return -1;
}

}  // namespace

// A shake's delay is part of its fields, while a cut's delay comes on top. With a delay of 6 and
// 10 fields the shake exists on ticks 1 to 5 and shows on 3 to 5.
TEST(PlayCameraTick, ShakeRunsItsFieldsAndDelay) {
    struct Case {
        const char* name;
        // Selects what moves: 0 the target, 1 the eye, 2 both.
        std::uint8_t what;
        float delay, fields;
        int first, last;  // ticks that show an offset
    };
    const Case cases[] = {
        {"30 fields: 15 ticks", 0, 0.0f, 30.0f, 1, 15},
        {"a delay of 2 shows at once", 1, 2.0f, 30.0f, 1, 15},
        {"a delay of 6 waits two ticks", 2, 6.0f, 10.0f, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (int t = 1; t <= 20; ++t) {
            f.tick(t == 1 ? std::vector<Shake>{{0.5f, c.what, c.delay, c.fields, 100}} : std::vector<Shake>{});
            const bool shown = t >= c.first && t <= c.last;
            const auto& [eye, target] = f.camera.shake_offset;
            EXPECT_EQ(eye != Vec3(0.0f), shown && c.what != 0) << t;
            EXPECT_EQ(target != Vec3(0.0f), shown && c.what != 1) << t;
            // The shake exists during its delay with zero offsets, and still shows on the tick
            // that brings its fields to 0. It is gone one tick later.
            EXPECT_EQ(f.camera.shake.has_value(), t <= c.last) << t;
            if (t == 1 && shown) {
                // Fields 28 left: 28 x 38 degrees round the circle.
                const float phase = 28.0f * 0.6632251f;
                // The tick takes its two fields before the phase is computed, 30 - 2 = 28. The
                // offset runs on a circle of radius 0.5, the amplitude, in the XZ plane.
                const Vec3 o{0.5f * Det::dsin(phase), 0.0f, 0.5f * Det::dcos(phase)};
                EXPECT_EQ(c.what == 1 ? eye : target, o);
            }
        }
    }
}

// One shake runs at a time, and the last value of a request is its priority.
TEST(PlayCameraTick, ShakePriorities) {
    Fixture f;
    f.tick({{0.1f, 0, 0.0f, 10.0f, 100}, {0.3f, 0, 0.0f, 10.0f, 100}});
    EXPECT_EQ(f.camera.shake->amplitude, 0.3f);  // equal priority: the later one
    f.tick({{0.9f, 0, 0.0f, 90.0f, 50}});
    EXPECT_EQ(f.camera.shake->amplitude, 0.3f);  // lower: lost
    f.tick({{0.2f, 0, 0.0f, 90.0f, 200}});
    EXPECT_EQ(f.camera.shake->amplitude, 0.2f);  // higher: restarts with the new values
    // The tick that starts a shake already counts: 90 - 2 = 88.
    EXPECT_EQ(f.camera.shake->fields, 88.0f);
    // The remaining 88 fields take 44 ticks, so 50 ticks run past the end and would reveal a shake
    // that had been queued instead of dropped.
    for (int t = 0; t < 50; ++t) f.tick();
    EXPECT_FALSE(f.camera.shake);  // and the lost one never comes back
    EXPECT_EQ(f.camera.shake_offset, std::make_pair(Vec3(0.0f), Vec3(0.0f)));
}

// A StartCut lists locator index, fields, delay, extra fields and the group's node. Without
// explicit fields the locator's slot byte decides the length. The three times add up: 30 + 40
// fields are 35 ticks, and 10 + 20 are 15.
TEST(PlayCameraTick, CutLengthsDelaysAndHold) {
    struct Case {
        const char* name;
        StartCut request;
        int glide;
    };
    const Case cases[] = {
        {"slot byte 0: 40 fields", {4, std::nullopt, 0.0f, 0.0f, std::nullopt}, 20},
        {"slot byte 5: 30 fields", {5, std::nullopt, 0.0f, 0.0f, std::nullopt}, 15},
        {"explicit fields", {5, 10.0f, 0.0f, 0.0f, std::nullopt}, 5},
        {"a delay of 30 first", {4, std::nullopt, 30.0f, 0.0f, std::nullopt}, 35},
        {"extra fields held after", {4, 10.0f, 0.0f, 20.0f, std::nullopt}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_EQ(glide_tick(f, c.request), c.glide);
        ASSERT_TRUE(f.camera.intro);  // gliding back from the cut's view
        EXPECT_FALSE(f.camera.opening);
    }
    // A cut whose group keeps moving holds until it stops.
    Fixture f;
    // The lambda below captures this counter by reference, so the group stops when it reaches 60.
    // The cut's own 10 fields are used up after five ticks and the moving group holds it from
    // there. Tick 60 drops the cut, and the loop's increment leaves 61.
    int ticks = 0;
    const auto moving = [&](std::uint64_t node) { return node == 7 && ticks < 60; };
    f.tick({}, {{4, 10.0f, 0.0f, 0.0f, 7}}, false, moving);
    for (ticks = 1; f.camera.cut && ticks < 100; ++ticks) f.tick({}, {}, false, moving);
    EXPECT_EQ(ticks, 61);
    // A cut on an index past the locators is dropped; the last valid one wins.
    Fixture g;
    // Valid indices are 0 to 6. The invalid 98 comes last and must not displace the 4 before it.
    g.tick({}, {{99}, {5}, {4}, {98}});
    ASSERT_TRUE(g.camera.cut);
    EXPECT_EQ(g.camera.cut->eye, g.population.locators[4].position);
}

TEST(PlayCameraTick, EndCutAndCounts) {
    Fixture f;
    f.tick({}, {{4, 300.0f, 0.0f, 300.0f, 3}}, false, [](std::uint64_t) { return true; });
    // One tick takes two fields from the cut's own count, while the extra 300 is still untouched.
    EXPECT_EQ(f.camera.cut_counts(), std::make_pair(298.0f, 300.0f));
    EXPECT_FALSE(f.camera.settled());
    // Ending the cut must override both remaining counts and the group, which goes on reporting
    // movement on the next tick.
    f.camera.end_cut();
    f.tick({}, {}, false, [](std::uint64_t) { return true; });
    EXPECT_FALSE(f.camera.cut);
    EXPECT_FALSE(f.camera.cut_counts());
}

TEST(PlayCameraTick, CutViewLooksFromTheLocatorAtLeastOneUnitAhead) {
    Fixture f;
    // The distance to the hero is 0 here. Without the minimum of 1, eye and target would coincide
    // and give no direction to look in.
    f.heroes[0].feet = f.population.locators[6].position;  // standing on the locator
    f.tick({}, {{6, 10.0f}});
    const Cut& c = *f.camera.cut;
    EXPECT_EQ(c.eye, Vec3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(c.target, Vec3(0.0f, 0.0f, 6.0f));  // angles 0: along +Z
    // From farther away the target lies as far along the locator's direction as the heroes are.
    Fixture g;
    g.tick({}, {{4, 10.0f}});
    const Vec3 eye = g.population.locators[4].position;
    // Distance from the locator to the hero's feet at the origin: the root of 100 + 64 + 100,
    // about 16.25. A positive pitch looks down, hence the minus on the sine below.
    const float reach = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    const auto [sa, ca] = Det::dsin_cos(0.5f);
    const auto [sb, cb] = Det::dsin_cos(kPi);
    EXPECT_EQ(g.camera.cut->target, eye + Vec3(sb * ca, -sa, cb * ca) * reach);
}

TEST(PlayCameraTick, OpeningFlightHoldsThenGlides) {
    Fixture f(true);
    ASSERT_TRUE(f.camera.intro);
    EXPECT_TRUE(f.camera.opening);
    // The count is odd: 45 ticks take 90 fields and leave 1, and the glide starts on the tick
    // after that.
    EXPECT_EQ(f.camera.intro->fields_left, 91.0f);
    const View shot = f.camera.view();
    for (int t = 1; t <= 45; ++t) f.tick();
    EXPECT_EQ(f.camera.intro->fields_left, 1.0f);
    EXPECT_EQ(f.camera.view(), shot);  // held the shot for 45 ticks
    EXPECT_TRUE(f.camera.showing_shot() == false);
    f.tick();
    const View play = f.camera.play_view();
    // The first glide step covers a tenth of the way from the shot to the play view. That view is
    // read after the tick because the tick may move the rig it is aimed at.
    EXPECT_EQ(f.camera.intro->eye, shot.eye + (play.eye - shot.eye) * 0.1f);
    int t = 46;
    while (f.camera.intro && t < 300) {
        f.tick();
        ++t;
    }
    EXPECT_FALSE(f.camera.intro);
    EXPECT_FALSE(f.camera.opening);
    EXPECT_LT(t, 100);
}

TEST(PlayCameraTick, PressesCountOnlyOnceFewerThan45FieldsRemain) {
    struct Case {
        int press;
        float left;  // fields after that tick
    };
    // Tick 23 brings the count to 45, which is not yet low enough, so the press is lost. Tick 24
    // brings it to 43, and the press drops it to 1.
    const Case cases[] = {{1, 89.0f}, {23, 45.0f}, {24, 1.0f}, {40, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        Fixture f(true);
        for (int t = 1; t <= c.press; ++t) f.tick({}, {}, t == c.press);
        EXPECT_EQ(f.camera.intro->fields_left, c.left);
    }
}

TEST(PlayCameraTick, CutDuringTheOpeningFlightReplacesItsShot) {
    Fixture f(true);
    for (int t = 0; t < 5; ++t) f.tick();
    ASSERT_EQ(f.camera.intro->fields_left, 81.0f);
    // Delay 4 plus 20 fields make 12 ticks. Six have run at the checks below, so the cut is past
    // its delay and still showing.
    f.tick({}, {{5, 20.0f, 4.0f}});
    for (int t = 0; t < 5; ++t) f.tick();
    EXPECT_EQ(f.camera.intro->fields_left, 81.0f);  // waits through the delay and the cut
    EXPECT_TRUE(f.camera.cut);
    while (f.camera.cut) f.tick();
    ASSERT_TRUE(f.camera.intro);
    // The 81 fields the shot had left are thrown away, so the flight goes straight into its glide.
    EXPECT_LT(f.camera.intro->fields_left, 2.0f);  // gliding back from the cut
    EXPECT_TRUE(f.camera.opening);
    while (f.camera.intro) f.tick();
    EXPECT_FALSE(f.camera.opening);
}

TEST(PlayCameraTick, WithoutHeroesNothingMovesAndRequestsWait) {
    Fixture f(true);
    f.heroes.clear();
    // Comparing with a full copy covers the shake and the cut too, so neither request may leave a
    // trace when step returns false.
    const PlayCamera before = f.camera;
    EXPECT_FALSE(f.tick({{0.5f, 0, 0.0f, 30.0f, 100}}, {{4}}));
    EXPECT_EQ(f.camera, before);
}

TEST(PlayCameraTick, FallenHeroesAreStillFramedWhenNobodyStands) {
    std::vector<HeroSeen> heroes{{0, Vec3(2.0f, 0.0f, 0.0f), true, false, 4.4f, 2.5f},
                                 {1, Vec3(-2.0f, 0.0f, 0.0f), false, true, 4.4f, 2.5f}};
    // The first hero is down and the second is not a member, so nobody qualifies and both are
    // listed.
    auto list = hero_list(heroes);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].head, Vec3(2.0f, 4.4f, 0.0f));
    heroes[0].alive = true;
    list = hero_list(heroes);
    ASSERT_EQ(list.size(), 1u);  // only members alive
    // A NaN coordinate is left out on its own axis, not with its whole point: x uses 1 and 3, y
    // uses 2 and 6, z uses 4 and 8.
    const Vec3 pts[] = {Vec3(1.0f, NAN, 4.0f), Vec3(3.0f, 2.0f, NAN), Vec3(NAN, 6.0f, 8.0f)};
    EXPECT_EQ(box_centre(pts), Vec3(2.0f, 4.0f, 6.0f));
}

TEST(PlayCameraTick, OwnCamerasComeAndGoWithTheLockstepBit) {
    Fixture f;
    std::vector<HeroSeen> heroes{{0, Vec3(0.0f), true, true, 4.4f, 2.5f},
                                 {2, Vec3(30.0f, 0.0f, 0.0f), true, true, 4.4f, 2.5f}};
    const auto tick = [&](bool lockstep, bool request) {
        // Builds its own input because the fixture's tick sets neither lockstep nor own_request,
        // and names slot 0 as the sole member.
        TickInput in;
        in.heroes = heroes;
        in.members = {true, false, true, false};
        in.lockstep = lockstep;
        in.own_request = request;
        in.population = &f.population;
        step(f.camera, in);
    };
    tick(false, true);
    EXPECT_FALSE(f.camera.per_hero());  // offline never
    tick(true, true);
    EXPECT_TRUE(f.camera.own[0] && f.camera.own[2]);
    EXPECT_FALSE(f.camera.own[1] || f.camera.own[3]);
    EXPECT_EQ(f.camera.game_views().size(), 2u);
    // Slot 0 falls: only slot 2's view counts; when both fall, both.
    heroes[0].alive = false;
    // A fallen hero keeps its own camera. Its view is left out of game_views while another member
    // stands, and comes back when none does.
    tick(true, true);
    ASSERT_EQ(f.camera.game_views().size(), 1u);
    EXPECT_EQ(f.camera.game_views()[0].target, f.camera.own[2]->rig.target);
    heroes[1].alive = false;
    tick(true, true);
    EXPECT_EQ(f.camera.game_views().size(), 2u);
    tick(true, false);
    EXPECT_FALSE(f.camera.per_hero());
}

TEST(PlayCameraViews, SharedScreenAndShakenViews) {
    Fixture f;
    // Eye and target get different offsets, so swapping them would show.
    f.camera.shake_offset = {Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f)};
    const View play{f.camera.rig.eye(), f.camera.rig.target};
    EXPECT_EQ(f.camera.view(), (View{play.eye + Vec3(1, 0, 0), play.target + Vec3(0, 0, 1)}));
    // A cut still in its delay changes nothing.
    f.camera.cut = Cut{std::nullopt, 2.0f, Vec3(5.0f), Vec3(6.0f), 10.0f, 0.0f};
    EXPECT_FALSE(f.camera.shared());
    EXPECT_EQ(f.camera.view().eye, play.eye + Vec3(1, 0, 0));
    // A showing cut is seen unshaken.
    f.camera.cut->delay = 0.0f;
    EXPECT_TRUE(f.camera.shared());
    EXPECT_EQ(f.camera.view(), (View{Vec3(5.0f), Vec3(6.0f)}));
    EXPECT_EQ(f.camera.game_views(), std::vector<View>{play});  // the rig's, never the cut's
    f.camera.cut.reset();
    // The screen on a slot without an own camera shows the shared view.
    f.camera.screen = 3;
    EXPECT_EQ(f.camera.screen_view(), f.camera.view());
    EXPECT_EQ(f.camera.screen_yaw(), f.camera.yaw());
    // With an own camera for it, that camera's view, shaken, until a shot is shared.
    OwnCamera own{f.camera.rig, View{Vec3(9.0f), Vec3(8.0f)}};
    own.rig.target = Vec3(40.0f);
    own.rig.angles.first = 1.0f;
    f.camera.own[3] = own;
    // The own rig's target of 40 plus the shake's (0, 0, 1). The previous view checked next is
    // returned as stored, without the shake.
    EXPECT_EQ(f.camera.screen_view().target, Vec3(40.0f, 40.0f, 41.0f));
    EXPECT_EQ(f.camera.screen_previous(), (View{Vec3(9.0f), Vec3(8.0f)}));
    EXPECT_EQ(f.camera.screen_yaw(), 1.0f);
    // A blend of 0 gives the previous view unchanged.
    EXPECT_EQ(f.camera.view_for(3, 0.0f), (View{Vec3(9.0f), Vec3(8.0f)}));
    f.camera.intro = Intro{Vec3(1.0f), Vec3(2.0f), 1.0f};
    // The intro is shared like a cut but does take the shake: eye 1 + 1 on x, target 2 + 1 on z.
    EXPECT_EQ(f.camera.screen_view(), (View{Vec3(2.0f, 1.0f, 1.0f), Vec3(2.0f, 2.0f, 3.0f)}));
    EXPECT_EQ(f.camera.screen_yaw(), f.camera.rig.angles.first);
}

TEST(PlayCameraTick, SameStepsGiveTheSameCamera) {
    // The script depends on t alone. Slot 1 falls and rises every 25 ticks, and shakes at 3, 73,
    // 143 and 213 move the target, the eye, both, then the target again.
    const auto run = [] {
        Fixture f(true);
        for (int t = 0; t < 240; ++t) {
            const float s = float(t) * 0.25f;
            f.heroes = {{0, Vec3(s, 0.0f, s * 0.5f), true, true, 4.4f, 2.5f},
                        {1, Vec3(-s * 0.3f, 1.0f, s), true, t % 50 < 25, 5.0f, 2.5f}};
            std::vector<Shake> shakes;
            if (t % 70 == 3) shakes.push_back({0.3f, std::uint8_t(t % 3), 4.0f, 40.0f, t});
            std::vector<StartCut> cuts;
            if (t == 100) cuts.push_back({5});
            f.tick(shakes, cuts, t == 30);
        }
        return f.camera;
    };
    EXPECT_EQ(run(), run());
}

TEST(PlayCameraStart, PathOpeningSpotAndResume) {
    formats::Population p = empty_level();
    p.locators.push_back(locator(1, {5.0f, 5.0f, 5.0f}, {0.1f, 0.2f, 0.0f}, 3, 9));
    LevelStart s;
    // LevelStart keeps plain pointers, so p, and entry further down, must outlive the make_camera
    // calls that read them.
    s.population = &p;
    s.collision_bounds = {Vec3(-20.0f, 0.0f, -20.0f), Vec3(20.0f, 6.0f, 20.0f)};
    PlayCamera c = make_camera(s);
    ASSERT_EQ(c.rig.points.size(), 2u);
    EXPECT_EQ(c.rig.points[1], (CameraPoint{{60.0f, 0.0f, 0.0f}, kPi / 2.0f, 0.2f, 40}));
    // Without a camera record the box comes from the collision bounds: here the sides move in by
    // 8, the floor stays and the top goes from 6 to 10.
    EXPECT_EQ(c.rig.bounds, std::make_pair(Vec3(-12.0f, 0.0f, -12.0f), Vec3(12.0f, 10.0f, 12.0f)));
    EXPECT_EQ(c.rig.near, 24.0f);
    EXPECT_EQ(c.rig.far, 32.0f);
    EXPECT_EQ(c.rig.group_pitch, 0.35f);
    EXPECT_EQ(c.rig.target, Vec3(0.0f, 4.4f, 0.0f));
    EXPECT_EQ(c.start_point, (CameraPoint{{0.0f, 12.0f, -30.0f}, 0.0f, 0.4f, 0}));
    ASSERT_TRUE(c.intro);
    // The previous view starts equal to the shown one, so a blend before the first tick stays on
    // the shot.
    EXPECT_EQ(c.previous, (View{c.intro->eye, c.intro->target}));
    EXPECT_TRUE(c.opening);
    // The spot numbered as the start entry wins over spot 0.
    s.entry = 3;
    c = make_camera(s);
    EXPECT_EQ(c.intro->eye, Vec3(5.0f));
    EXPECT_EQ(c.start_point->far, 9);
    // Resuming: no opening flight.
    s.resume = Vec3(1.0f, 2.0f, 3.0f);
    s.screen = 2;
    c = make_camera(s);
    EXPECT_FALSE(c.intro);
    EXPECT_FALSE(c.opening);
    EXPECT_EQ(c.screen, 2u);
    EXPECT_EQ(c.previous, (View{c.rig.eye(), c.rig.target}));
    EXPECT_EQ(c.rig.target, Vec3(1.0f, 6.4f, 3.0f));
    // The level's camera record: its target box, distances and group pitch.
    LevelCameraEntry entry;
    entry.camera.value = 0.5f;
    // The lower corner, then the upper one. This box is taken as it is, without the inset used for
    // collision bounds.
    entry.camera.view = std::array<float, 6>{-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f};
    entry.camera.tail = {30.0f, 50.0f};
    s.cameras = &entry;
    c = make_camera(s);
    EXPECT_EQ(c.rig.bounds, std::make_pair(Vec3(-1.0f, -2.0f, -3.0f), Vec3(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(c.rig.near, 30.0f);
    EXPECT_EQ(c.rig.far, 50.0f);
    EXPECT_EQ(c.rig.group_pitch, 0.5f);
}
