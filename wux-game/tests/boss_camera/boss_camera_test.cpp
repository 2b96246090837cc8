#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formats/detmath.hpp"
#include "formats/world/world_data.hpp"
#include "game/boss_camera/boss_camera.hpp"
#include "game/locomotion/locomotion.hpp"

using namespace wux;
using namespace wux::boss_camera;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDt = 1.0f / 30.0f;

BossCamera setup(std::uint32_t f = 0) {
    BossCamera s;
    s.flags = f;
    s.cone = kPi / 4.0f;
    s.awake_near = 15.0f;
    s.asleep_near = 10.0f;
    s.awake_far = 40.0f;
    s.asleep_far = 40.0f;
    s.pitch_near = 0.3f;
    s.pitch_far = 0.6f;
    return s;
}

// A framing looking from `distance` back along (yaw, pitch) at `target`.
BossCam framing(float yaw, float pitch, float distance, Vec3 target = Vec3(0.0f), std::uint32_t f = 0) {
    BossCam b = BossCam::make(setup(f));
    b.started = true;
    b.glide[YAW].first = yaw;
    b.glide[PITCH].first = pitch;
    b.glide[DISTANCE].first = distance;
    b.target = b.anchor = target;
    return b;
}

Hero hero_at(Vec3 feet) { return {feet, feet + Vec3(0.0f, 4.4f, 0.0f), 2.5f}; }

float angle_gap(float a, float b) { return std::fabs(locomotion::wrap(a - b)); }

}  // namespace

TEST(BossCam, NewAndFirstApproach) {
    BossCam b = BossCam::make(setup());
    EXPECT_FALSE(b.point);
    EXPECT_FALSE(b.started);
    EXPECT_FLOAT_EQ(b.limit, 1.275f * 40.0f);

    // Heads centred on c = (5, 4.4, 5), no start point: the eye starts at c + (0, 10, -20).
    const std::vector<Hero> heroes{hero_at({0.0f, 0.0f, 0.0f}), hero_at({10.0f, 0.0f, 10.0f})};
    Inputs in;
    in.heroes = heroes;
    in.arena = {100.0f, 0.0f, 100.0f};
    b.tick(in);
    EXPECT_TRUE(b.started);
    EXPECT_TRUE(b.opening);
    EXPECT_EQ(b.target, Vec3(5.0f, 4.4f, 5.0f));
    EXPECT_NEAR(b.distance(), std::sqrt(500.0f), 1e-4f);
    EXPECT_NEAR(b.yaw(), 0.0f, 1e-6f);
    EXPECT_NEAR(b.pitch(), std::atan2(-10.0f, 20.0f), 1e-6f);
    EXPECT_NEAR(b.eye().x, 5.0f, 1e-4f);
    EXPECT_NEAR(b.eye().y, 14.4f, 1e-4f);
    EXPECT_NEAR(b.eye().z, -15.0f, 1e-4f);

    // Without heroes the arena point is framed.
    BossCam alone = BossCam::make(setup());
    Inputs none;
    none.arena = {100.0f, 0.0f, 100.0f};
    alone.tick(none);
    EXPECT_EQ(alone.target, none.arena);
}

TEST(BossCam, ZoomHysteresis) {
    // Current distance 30, far 60.
    struct Row {
        std::uint32_t moving;
        float margin;
        bool awake;
        float wanted;
        std::uint32_t after;
    };
    const Row rows[] = {
        {0, -0.1f, true, 40.0f, kBacking},         // someone pokes out: back off by 10
        {0, 1.5f, false, 32.0f, kBacking},         // too tight: 2 x (2.5 - 1.5)
        {kBacking, 2.1f, true, 30.8f, kBacking},   // still backing off until 2.25
        {0, 2.1f, true, 30.0f, 0},                 // steady between 2 and 4
        {0, 3.0f, true, 30.0f, 0},                 // awake: closing in starts above 4
        {0, 4.5f, true, 28.0f, kClosing},          // ... by margin - 2.5
        {kClosing, 3.0f, true, 29.5f, kClosing},   // and goes on down to 2.5
        {kClosing, 2.5f, true, 30.0f, 0},          // 2.5 is not above 2.5
        {kClosing, 2.5f, false, 29.5f, kClosing},  // asleep: 2 x (2.5 - 2.25)
        {0, 3.0f, false, 29.0f, kClosing},         // asleep: 2 x (3 - 2.5)
        {0, 2.4f, false, 30.0f, 0},
    };
    for (const Row& r : rows) {
        BossCam b = framing(0.0f, 0.0f, 30.0f);
        b.moving = r.moving;
        EXPECT_NEAR(b.step_distance(r.margin, 60.0f, r.awake), r.wanted, 1e-5f) << r.margin << " " << r.awake;
        EXPECT_EQ(b.moving, r.after) << r.margin << " " << r.awake;
    }
    // At or beyond the far distance a tight picture no longer backs off.
    BossCam far = framing(0.0f, 0.0f, 70.0f);
    EXPECT_EQ(far.step_distance(1.5f, 60.0f, true), 70.0f);
    EXPECT_EQ(far.moving, 0u);
}

TEST(BossCam, BacksOffTickByTickWhileHeroesPokeOut) {
    // Two heroes 200 apart: the picture never holds them, so every sleeping
    // tick wants the distance + 10 and the eye backs off with a = 75 from rest:
    // after n ticks it has moved n (n + 1) / 24.
    const std::vector<Hero> heroes{hero_at({-100.0f, 0.0f, 0.0f}), hero_at({100.0f, 0.0f, 0.0f})};
    BossCam b = BossCam::make(setup());
    Inputs in;
    in.heroes = heroes;
    in.bounds = {Vec3(-1000.0f), Vec3(1000.0f)};
    b.tick(in);
    const float d0 = b.distance();
    for (int n = 1; n <= 5; ++n) {
        b.tick(in);
        EXPECT_LT(b.margin, 0.0f);
        EXPECT_EQ(b.moving, kBacking) << n;
        EXPECT_NEAR(b.distance() - d0, float(n * (n + 1)) / 24.0f, 1e-4f) << n;
        EXPECT_TRUE(b.opening) << n;  // still 10 short of its wanted distance
        EXPECT_EQ(b.limit, 0.85f * 60.0f);
    }
}

TEST(BossCam, MarginOfASphere) {
    // Eye 20 back along +z: a sphere of radius 1 at the look target is
    // nearest the top and bottom edges: 20 x 0.4330127 x 0.9176629 - 1.
    const BossCam b = framing(0.0f, 0.0f, 20.0f);
    EXPECT_NEAR(b.margin_of(Vec3(0.0f), 1.0f), 6.947203f, 1e-4f);
    // On the right edge of the picture: margin 0.
    EXPECT_NEAR(b.margin_of({0.5773503f * 20.0f, 0.0f, 0.0f}, 0.0f), 0.0f, 1e-4f);
    // Behind the eye: z - 1 - r.
    EXPECT_NEAR(b.margin_of({0.0f, 0.0f, -30.0f}, 0.0f), -11.0f, 1e-4f);
    const std::vector<Hero> heroes{hero_at({0.0f, -4.4f, 0.0f}), hero_at({0.0f, -4.4f, -30.0f})};
    EXPECT_NEAR(b.heroes_margin(heroes), -13.5f, 1e-4f);
    EXPECT_EQ(b.heroes_margin({}), 1e20f);
}

TEST(BossCam, SideChoice) {
    // The boss at the origin faces +z with a cone of 45 degrees; the eye
    // stands 20 along +z (yaw pi looks back along -z).
    struct Row {
        const char* what;
        std::uint32_t flags;
        Vec3 hero;
        float want;
    };
    const Row rows[] = {
        {"hero before the boss: eye on its side", 0, {2.0f, 0.0f, 10.0f}, Det::datan2(-2.0f, -10.0f)},
        {"hero behind the boss: the opposite side", 0, {-2.0f, 0.0f, -10.0f}, Det::datan2(-2.0f, -10.0f)},
        {"no swap: the cone's edge on the hero's side", flags::kNoSwap, {0.0f, 0.0f, -10.0f}, 0.75f * kPi},
        {"hero at the boss's side: the cone's edge", 0, {10.0f, 0.0f, 0.0f}, -0.75f * kPi},
        {"the way itself is not used", flags::kNoWay, {2.0f, 0.0f, 10.0f}, -0.75f * kPi},
    };
    for (const Row& r : rows) {
        BossCam b = framing(kPi, 0.0f, 20.0f, Vec3(0.0f), r.flags);
        b.facing = 0.0f;
        const std::vector<Hero> heroes{hero_at(r.hero)};
        Inputs in;
        in.heroes = heroes;
        EXPECT_LT(angle_gap(b.awake_yaw(in), r.want), 1e-5f) << r.what << ": " << b.awake_yaw(in);
    }
    // No heroes: the current yaw.
    BossCam b = framing(1.0f, 0.0f, 20.0f);
    EXPECT_EQ(b.awake_yaw(Inputs{}), 1.0f);
}

TEST(BossCam, FarthestHeroesNearlyOppositeKeepTheCurrentSide) {
    // Two heroes 170 degrees apart as seen from the target: the bisector
    // points at them from +z or from -z, whichever the camera is nearer.
    const Vec3 a{10.0f * Det::dsin(1.4835299f), 0.0f, 10.0f * Det::dcos(1.4835299f)};
    const Vec3 b{-a.x, 0.0f, a.z};
    const std::vector<Vec3> points{a, b};
    const auto from_behind = heroes_way(points, Vec3(0.0f), kPi);  // looking along -z
    ASSERT_TRUE(from_behind);
    EXPECT_NEAR(from_behind->x, 0.0f, 1e-5f);
    EXPECT_NEAR(from_behind->y, 1.0f, 1e-5f);
    const auto from_front = heroes_way(points, Vec3(0.0f), 0.0f);
    ASSERT_TRUE(from_front);
    EXPECT_NEAR(from_front->y, -1.0f, 1e-5f);
    EXPECT_FALSE(heroes_way({}, Vec3(0.0f), 0.0f));
}

TEST(BossCam, PathPointChangesOnlyWhenMuchNearer) {
    const auto at = [](float x) { return CameraPoint{{x, 0.0f, 0.0f}, 0.0f, 0.0f, 0}; };
    const Vec3 c{0.0f, 5.0f, 0.0f};
    struct Row {
        float other;
        std::uint64_t want;
    };
    // The current point 0 stands 10 away.
    for (const Row r : {Row{7.0f, 0}, Row{6.0f, 1}, Row{-6.0f, 1}}) {
        const std::vector<CameraPoint> path{at(10.0f), at(r.other)};
        BossCam b = framing(0.0f, 0.0f, 20.0f);
        b.point = 0;
        EXPECT_EQ(b.nearest_point(c, path), r.want) << r.other;
    }
    BossCam b = framing(0.0f, 0.0f, 20.0f);
    const std::vector<CameraPoint> one{at(10.0f)}, two{at(10.0f), at(4.0f)}, ties{at(4.0f), at(-4.0f)};
    EXPECT_FALSE(b.nearest_point(c, {}));
    EXPECT_EQ(b.nearest_point(c, one), 0u);
    EXPECT_EQ(b.nearest_point(c, two), 1u);
    EXPECT_EQ(b.nearest_point(c, ties), 0u);  // the lower index wins a tie
    b.point = 0;
    EXPECT_EQ(b.nearest_point(c, one), 0u);  // no other point: it stays
    b.point = 9;                             // past the path: none
    EXPECT_EQ(b.nearest_point(c, two), 1u);
}

TEST(BossCam, KeepInViewSlidesAlongTheEdge) {
    // Looking along +z at the origin with the virtual eye 20 back: the right
    // edge plane at depth 20 lies at x = 11.547. A hero walking +x by 1 a tick
    // walks freely until its next step would leave; then the outward part is
    // taken off and it walks along the edge: (1, 0, 0) - m (m . motion) with
    // m = (0.8660254, 0, -0.5).
    BossCam b = framing(0.0f, 0.0f, 30.0f);
    b.limit = 20.0f;
    struct Row {
        Vec3 position;
        Vec3 motion;
        Vec3 want;
    };
    const Row rows[] = {
        {{9.0f, -2.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {{10.0f, -2.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {{11.0f, -2.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.4330127f}},
        {{11.25f, -2.5f, 0.4330127f}, {1.0f, 0.0f, 0.0f}, {0.25f, 0.0f, 0.4330127f}},
        // Walking back in is never held; the vertical part is never touched.
        {{30.0f, -2.5f, 0.0f}, {-1.0f, 0.5f, 0.0f}, {-1.0f, 0.5f, 0.0f}},
        {{30.0f, -2.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, {0.25f, 0.5f, 0.4330127f}},
    };
    for (const Row& r : rows) {
        const Vec3 got = b.keep_in_view(r.position, r.motion);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], r.want[i], 1e-5f) << r.position.x << " axis " << i;
    }
    // Looking straight down there is no side plane to test.
    const BossCam down = framing(0.0f, -kPi / 2.0f, 30.0f);
    EXPECT_EQ(down.keep_in_view({100.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}), Vec3(1.0f, 0.0f, 0.0f));
}

TEST(BossCam, VictoryKeyJumpKeepsTheEyeAndReaims) {
    BossCam b = framing(0.0f, -0.3f, 30.0f);
    b.facing = 0.0f;
    const Vec3 eye = b.eye();
    const std::vector<Hero> heroes{hero_at({0.0f, -4.4f, 0.0f})};
    Inputs in;
    in.heroes = heroes;
    in.woke = true;
    in.victory = true;
    in.key_at = Vec3(60.0f, 0.0f, 0.0f);
    int ticks = 0;
    while (length(b.target - *in.key_at) > 200.0f * kDt && ticks < 100) {
        b.tick(in);
        ++ticks;
        // Mode 2: the eye stays and takes its distance at once.
        EXPECT_NEAR(length(b.eye() - eye), 0.0f, 1e-3f) << ticks;
        EXPECT_NEAR(b.distance(), length(b.target - eye), 1e-3f) << ticks;
    }
    EXPECT_GT(ticks, 1);
    EXPECT_LT(ticks, 100);
}

TEST(BossCam, AwakeFramesTheBossAndSettles) {
    // Awake with a boss before the heroes: the look target glides to the
    // boss's home, the distance stays within the awake limits and the angles
    // stay wrapped.
    BossCam b = BossCam::make(setup());
    const std::vector<Hero> heroes{hero_at({0.0f, 0.0f, -10.0f}), hero_at({6.0f, 0.0f, -12.0f})};
    Inputs in;
    in.heroes = heroes;
    in.boss = Boss{{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 12.0f}, kPi, 3.0f, false};
    in.bounds = {Vec3(-1000.0f), Vec3(1000.0f)};
    b.tick(in);
    in.woke = true;
    for (int t = 0; t < 600; ++t) {
        b.tick(in);
        ASSERT_LE(std::fabs(b.yaw()), kPi);
        ASSERT_GE(b.fraction, 0.0f);
        ASSERT_LE(b.fraction, 1.0f);
        ASSERT_TRUE(b.moving == 0 || b.moving == kClosing || b.moving == kBacking);
    }
    EXPECT_FALSE(b.opening);
    EXPECT_EQ(b.facing, kPi);
    EXPECT_NEAR(length(b.target - Vec3(0.0f, 0.0f, 12.0f)), 0.0f, 1e-2f);
    EXPECT_GE(b.distance(), 15.0f - 1e-3f);
    EXPECT_GE(b.margin, 0.0f);
    // The boss faces -z, so the eye stands on its -z side, where the heroes are.
    EXPECT_LT(b.eye().z, 12.0f);
}

TEST(BossCam, SaveAndLoadCopyEveryField) {
    BossCam b = BossCam::make(setup(0x11));
    const std::vector<Hero> heroes{hero_at({3.0f, 0.0f, -10.0f})};
    Inputs in;
    in.heroes = heroes;
    in.woke = true;
    for (int t = 0; t < 20; ++t) b.tick(in);
    b.point = 3;
    BossCam copy = BossCam::make(setup(0x11));
    copy.load(b.save());
    EXPECT_EQ(copy, b);
}

TEST(BossCam, RecordValuesByName) {
    formats::BossCamera r;
    r.id = 0x21;
    r.value = 0.5f;
    r.a = {1.0f, 2.0f, 3.0f, 4.0f};
    r.b = {5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
    r.point = {10.0f, 11.0f, 12.0f};
    r.point2 = {13.0f, 14.0f, 15.0f};
    r.point3 = {16.0f, 17.0f, 18.0f};
    const BossCamera c = BossCamera::of(r);
    EXPECT_EQ(c.flags, 0x21u);
    EXPECT_EQ(c.cone, 0.5f);
    EXPECT_EQ(c.awake_near, 1.0f);
    EXPECT_EQ(c.asleep_near, 2.0f);
    EXPECT_EQ(c.awake_far, 3.0f);
    EXPECT_EQ(c.asleep_far, 4.0f);
    EXPECT_EQ(c.pitch_near, 5.0f);
    EXPECT_EQ(c.pitch_far, 6.0f);
    EXPECT_EQ(c.offset_near, Vec3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(c.offset_far, Vec3(10.0f, 11.0f, 12.0f));
    EXPECT_EQ(c.key_offset, Vec3(13.0f, 14.0f, 15.0f));
    EXPECT_EQ(c.wizard_offset, Vec3(16.0f, 17.0f, 18.0f));
}
