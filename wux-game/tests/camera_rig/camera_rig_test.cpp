#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "game/camera_rig/camera_rig.hpp"
#include "game/locomotion/locomotion.hpp"

using namespace wux;
using camera_rig::CameraPoint;
using camera_rig::CameraRig;
using camera_rig::HeroPoints;
using camera_rig::Vec3;

namespace {

constexpr float kPi = 3.14159265f;
const std::pair<Vec3, Vec3> kWide{Vec3(-1000.0f), Vec3(1000.0f)};

CameraPoint at(float x, float z, float yaw = 0.0f, float pitch = 0.0f, std::uint8_t far = 0) {
    return {{x, 0.0f, z}, yaw, pitch, far};
}

CameraRig rig(std::vector<CameraPoint> points, Vec3 feet = Vec3(0.0f), std::pair<Vec3, Vec3> bounds = kWide) {
    return CameraRig(std::move(points), bounds, feet, feet, 24.0f);
}

// One hero standing at the point, head and feet together.
std::vector<HeroPoints> one(Vec3 p) { return {{p, p}}; }

}  // namespace

TEST(CameraRigWrap, WrapsIntoHalfOpenRange) {
    struct Case {
        float in, want;
    };
    const Case cases[] = {
        {0.0f, 0.0f}, {-kPi, kPi}, {kPi, kPi}, {0.5f + 2.0f * kPi, 0.5f}, {-4.0f, -4.0f + 2.0f * kPi}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(locomotion::wrap(c.in), c.want, 1e-6f);
    }
    EXPECT_EQ(locomotion::wrap(-kPi), kPi);  // exactly
}

TEST(CameraRig, ConstructionTakesNearestPointAlreadyTurned) {
    // A single point is taken without measuring, however far.
    CameraRig single = rig({at(500.0f, 500.0f, 0.0f, 0.5f)});
    EXPECT_EQ(single.current, 0u);
    EXPECT_FLOAT_EQ(single.angles.first, kPi);  // looks along yaw + pi
    EXPECT_FLOAT_EQ(single.angles.second, -0.5f);
    EXPECT_EQ(single.turned, 0.0f);
    EXPECT_EQ(single.players, 1u);

    CameraRig none = rig({});
    EXPECT_FALSE(none.current);
    EXPECT_EQ(none.angles, std::make_pair(0.0f, 0.0f));
    for (int i = 0; i < 5; ++i) none.tick(Vec3(1.0f), Vec3(1.0f), one(Vec3(1.0f)));
    EXPECT_FALSE(none.current);
    EXPECT_EQ(none.angles, std::make_pair(0.0f, 0.0f));

    // Focus and samples start clamped into the box.
    CameraRig boxed = CameraRig({}, {Vec3(-5.0f), Vec3(5.0f)}, Vec3(9.0f, -9.0f, 1.0f), Vec3(0.0f), 24.0f);
    EXPECT_EQ(boxed.target, Vec3(5.0f, -5.0f, 1.0f));
    for (const Vec3& s : boxed.samples) EXPECT_EQ(s, boxed.target);
}

TEST(CameraRig, NearestAndItsTies) {
    struct Case {
        const char* name;
        std::optional<std::size_t> current;
        Vec3 q;
        std::optional<std::size_t> want;
    };
    // Points 1 and 2 are the same distance from the origin.
    CameraRig r = rig({at(0.0f, 50.0f), at(10.0f, 0.0f), at(-10.0f, 0.0f), at(0.0f, 3.0f)});
    const Case cases[] = {
        {"no current: the nearest", std::nullopt, {9.0f, 0.0f, 0.0f}, 1},
        {"the current point is left out", 3, {0.0f, 0.0f, 2.0f}, 1},
        {"equal distances: the lower index", 0, {0.0f, 0.0f, -20.0f}, 1},
        {"equal, not the current", 1, {0.0f, 0.0f, -20.0f}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.current = c.current;
        EXPECT_EQ(r.nearest(c.q), c.want);
    }
    CameraRig lone = rig({at(0.0f, 0.0f)});
    EXPECT_FALSE(lone.nearest(Vec3(5.0f)));  // nothing but the current point
}

TEST(CameraRig, SwitchesOnlyToAPointTwoThirdsAsFar) {
    // Current point at x = 0, the other at x = 10; the feet stand between.
    struct Case {
        float x;
        bool switches;  // the other point's distance over the current one's
    };
    const Case cases[] = {
        {5.0f, false},  // equally far
        {5.3f, false},  // 0.89 times as far
        {6.25f, true},  // 0.6 times as far
        {6.0f, true},   // exactly two thirds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CameraRig r = rig({at(0.0f, 0.0f, 0.0f), at(10.0f, 0.0f, 0.0f)});
        ASSERT_EQ(r.current, 0u);
        const Vec3 feet{c.x, 0.0f, 0.0f};
        r.tick(feet, feet, one(feet));
        EXPECT_EQ(r.current, c.switches ? 1u : 0u);
    }
}

TEST(CameraRig, TurnsInFiftyStepsTheShortWay) {
    // From yaw 3.0 to -3.0: the short way crosses the seam upward.
    CameraRig r = rig({at(0.0f, 0.0f), at(10.0f, 0.0f, locomotion::wrap(-3.0f - kPi), 0.2f)});
    r.angles = {3.0f, 0.0f};
    const Vec3 feet{10.0f, 0.0f, 0.0f};
    r.tick(feet, feet, one(feet));
    ASSERT_EQ(r.current, 1u);
    const float step = (2.0f * kPi - 6.0f) / 50.0f;
    EXPECT_NEAR(r.turn.first, step, 1e-6f);
    EXPECT_NEAR(r.turn.second, -0.2f / 50.0f, 1e-7f);
    EXPECT_NEAR(r.angles.first, 3.0f + step, 1e-6f);
    EXPECT_EQ(r.turned, 1.0f);
    for (int i = 1; i < 50; ++i) r.tick(feet, feet, one(feet));
    EXPECT_EQ(r.turned, 50.0f);
    EXPECT_NEAR(r.angles.first, -3.0f, 1e-5f);
    EXPECT_NEAR(r.angles.second, -0.2f, 1e-5f);
    const auto held = r.angles;
    r.tick(feet, feet, one(feet));
    EXPECT_EQ(r.angles, held);  // the turn is over
    EXPECT_EQ(r.turned, 50.0f);

    // A difference of exactly -pi turns by +pi/50.
    CameraRig half = rig({at(0.0f, 0.0f), at(10.0f, 0.0f, -kPi, 0.0f)});
    half.angles = {kPi, 0.0f};
    half.tick(feet, feet, one(feet));
    EXPECT_EQ(half.turn.first, kPi / 50.0f);
}

TEST(CameraRig, GroupModeTurnsToTheGroupPitchAndBack) {
    CameraRig r = rig({at(0.0f, 0.0f, 0.0f, 0.1f)});
    r.with_far(32.0f, 0.35f);
    ASSERT_FLOAT_EQ(r.angles.second, -0.1f);
    const std::vector<HeroPoints> two{{Vec3(1.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f)},
                                      {Vec3(-1.0f, 0.0f, 0.0f), Vec3(-1.0f, 0.0f, 0.0f)}};
    r.tick(Vec3(0.0f), Vec3(0.0f), two);
    EXPECT_EQ(r.players, 2u);
    EXPECT_NEAR(r.turn.second, (-0.35f + 0.1f) / 50.0f, 1e-7f);
    for (int i = 1; i < 50; ++i) r.tick(Vec3(0.0f), Vec3(0.0f), two);
    EXPECT_NEAR(r.angles.second, -0.35f, 1e-5f);
    r.tick(Vec3(0.0f), Vec3(0.0f), one(Vec3(0.0f)));  // back to one hero
    EXPECT_EQ(r.players, 1u);
    EXPECT_EQ(r.turned, 1.0f);
    EXPECT_NEAR(r.turn.second, (-0.1f + 0.35f) / 50.0f, 1e-6f);
    // No hero at all counts as one.
    r.tick(Vec3(0.0f), Vec3(0.0f), {});
    EXPECT_EQ(r.players, 1u);
}

TEST(CameraRig, TargetIsTheRunningMeanOfNineSamples) {
    CameraRig r = rig({});
    const Vec3 focus{9.0f, 0.0f, -18.0f};
    // Each tick one more of the nine samples is the new focus: x grows by 1 and z by -2.
    for (int k = 1; k <= 12; ++k) {
        r.tick(focus, focus, one(focus));
        SCOPED_TRACE(k);
        const float want = float(std::min(k, 9));
        EXPECT_EQ(r.target.x, want);
        EXPECT_EQ(r.target.z, -2.0f * want);
        EXPECT_EQ(r.slot, std::size_t(k % 9));
    }
    // One odd tick moves the target by a ninth.
    r.tick(Vec3(18.0f, 0.0f, -18.0f), focus, one(focus));
    EXPECT_EQ(r.target.x, 10.0f);
    // Samples are clamped into the box before use.
    CameraRig boxed = CameraRig({}, {Vec3(-9.0f), Vec3(9.0f)}, Vec3(0.0f), Vec3(0.0f), 24.0f);
    boxed.tick(Vec3(900.0f, 0.0f, 0.0f), Vec3(0.0f), one(Vec3(0.0f)));
    EXPECT_EQ(boxed.target.x, 1.0f);
}

TEST(CameraRig, FramesTwoHeroesWithMarginsAndFarLimit) {
    // Looking along +Z, level: a hero x to the side needs x * sqrt(3) back
    // from the middle to be inside the 60-degree view.
    struct Case {
        float x;
        std::uint8_t point_far;
        float want;
    };
    const float root3 = 1.7320508f;
    const Case cases[] = {
        {5.0f, 0, 24.0f},                    // fits at the standard distance with 10 to spare
        {10.0f, 0, 10.0f * root3 + 10.0f},   // a margin of 10
        {14.0f, 0, 30.0f},                   // stops at the far limit, 32 x 0.9375
        {20.0f, 0, 20.0f * root3 + 4.0f},    // past the limit only to keep a margin of 4
        {14.0f, 40, 14.0f * root3 + 10.0f},  // the point's own far limit, 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The point looks along +Z (yaw -pi turns to 0) and level.
        CameraRig r = rig({at(0.0f, -50.0f, -kPi, 0.0f, c.point_far)});
        r.with_far(32.0f, 0.0f);
        const Vec3 a{c.x, 0.0f, 0.0f}, b{-c.x, 0.0f, 0.0f};
        const std::vector<HeroPoints> two{{a, a}, {b, b}};
        EXPECT_NEAR(r.fit(Vec3(0.0f), two), c.x * root3, 1e-4f);
        r.tick(Vec3(0.0f), Vec3(0.0f), two);
        EXPECT_NEAR(r.distances[r.slot], c.want, 1e-4f);
        EXPECT_NEAR(r.distance, 24.0f + (c.want - 24.0f) / 9.0f, 1e-4f);
    }
    // With far not above near the group is never framed.
    CameraRig flat = rig({});
    const Vec3 a{40.0f, 0.0f, 0.0f}, b{-40.0f, 0.0f, 0.0f};
    const std::vector<HeroPoints> two{{a, a}, {b, b}};
    flat.tick(Vec3(0.0f), Vec3(0.0f), two);
    EXPECT_EQ(flat.distance, 24.0f);
}

TEST(CameraRig, EyeStandsBackAlongTheView) {
    CameraRig r = rig({});
    r.target = {1.0f, 2.0f, 3.0f};
    r.distance = 10.0f;
    EXPECT_EQ(r.eye(), Vec3(1.0f, 2.0f, -7.0f));
}

TEST(CameraRig, SaveAndLoadRepairWhatDoesNotFit) {
    CameraRig r = rig({at(0.0f, 0.0f), at(10.0f, 0.0f)});
    for (int i = 0; i < 4; ++i) r.tick(Vec3(float(i)), Vec3(float(i)), one(Vec3(float(i))));
    CameraRig copy = rig({at(0.0f, 0.0f), at(10.0f, 0.0f)});
    copy.load(r.save());
    EXPECT_EQ(copy, r);

    camera_rig::RigSave s = r.save();
    s.current = 7;
    s.slot = 11;
    s.samples.resize(3, {-1.0f, -1.0f, -1.0f});
    s.distances.clear();
    CameraRig repaired = r;
    repaired.samples.fill(Vec3(5.0f));
    repaired.load(s);
    EXPECT_FALSE(repaired.current);
    EXPECT_EQ(repaired.slot, 2u);
    EXPECT_EQ(repaired.samples[2], r.samples[2]);
    EXPECT_EQ(repaired.samples[3], Vec3(5.0f));
    EXPECT_EQ(repaired.distances, r.distances);
    // Without a current point the next tick takes the nearest and turns to it.
    const Vec3 feet{10.0f, 0.0f, 0.0f};
    repaired.tick(feet, feet, one(feet));
    EXPECT_EQ(repaired.current, 1u);
    EXPECT_EQ(repaired.turned, 1.0f);
}

TEST(CameraRig, SameStepsGiveTheSameBits) {
    const auto run = [] {
        CameraRig r =
            rig({at(0.0f, 0.0f, 0.3f, 0.4f), at(20.0f, 5.0f, 2.0f, 0.2f, 40), at(-15.0f, 30.0f, -2.5f, 0.5f)});
        r.with_far(36.0f, 0.35f);
        for (int t = 0; t < 300; ++t) {
            const float s = float(t) * 0.1f;
            const Vec3 a{s * 0.7f - 5.0f, 0.5f, s * 0.3f}, b{-s * 0.2f, 0.0f, s};
            const std::vector<HeroPoints> heroes{{a + Vec3(0, 4.4f, 0), a}, {b + Vec3(0, 4.4f, 0), b}};
            if (t % 40 < 20) {
                r.tick((a + b) * 0.5f + Vec3(0, 4.4f, 0), (a + b) * 0.5f, heroes);
            } else {
                r.tick(a + Vec3(0, 4.4f, 0), a, one(a));
            }
        }
        return r;
    };
    const CameraRig a = run(), b = run();
    EXPECT_EQ(a, b);
    // Pinned bits: a change of any maths step or summation order shows here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.target.x), 1083965440u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.distance), 1108773995u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.angles.first), 3216735294u);
}
