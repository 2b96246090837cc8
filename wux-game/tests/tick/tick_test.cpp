/*
 * Checks quaternion interpolation and the order of work inside a fixed tick. The slerp tests
 * compare rotations about z with known angles, or with the two blend formulas to show which one
 * was taken. The tick tests drive an `App` by a manual clock, so a frame's time is what `advance`
 * adds. Systems record what they saw in a `Trace` resource, and the checks read it, with
 * `Between`, after `update`.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <vector>

#include "formats/detmath.hpp"
#include "engine/engine.hpp"
#include "game/tick/tick.hpp"

using namespace wux;
using namespace wux::engine;
using tick::Between;
using tick::TickPlaces;

namespace {

// glm's constructor takes w first; here it comes last, so the literals below read x, y, z, w.
glm::quat quat(float x, float y, float z, float w) { return glm::quat(w, x, y, z); }

// Compares component by component, so q and -q count as different although they are the same
// rotation. The negative-dot test depends on this.
void expect_near(glm::quat got, glm::quat want, float tol = 1e-6f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

// Rotation about z by `angle` radians, built through Det.
glm::quat about_z(float angle) {
    // A quaternion stores half the rotation angle: for 1 radian, z is sin 0.5 and w is cos 0.5.
    auto [s, c] = Det::dsin_cos(angle * 0.5f);
    return quat(0, 0, s, c);
}

// Blends with the given weights and returns z over w. Length cancels in that ratio, so it can be
// compared with a slerp result whether or not that was normalised.
float normalised_z_over_w(float wa, float wb, glm::quat a, glm::quat b) {
    return (a.z * wa + b.z * wb) / (a.w * wa + b.w * wb);
}

}  // namespace

TEST(Slerp, BlendsAlongTheShorterArc) {
    struct Case {
        float from, to, t, want;  // angles about z, in radians
    };
    // `want` is from + t * (to - from): for 0.5 to 2.5 at 0.25 that is 0.5 + 0.25 * 2 = 1.0.
    const Case cases[] = {
        {0.0f, 1.5707964f, 0.5f, 0.7853982f}, {0.0f, 1.5707964f, 0.0f, 0.0f},
        {0.0f, 1.5707964f, 1.0f, 1.5707964f}, {0.5f, 2.5f, 0.25f, 1.0f},
        {-1.0f, 1.0f, 0.75f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        expect_near(rotations::slerp(about_z(c.from), about_z(c.to), c.t), about_z(c.want));
    }
}

TEST(Slerp, NegativeDotBlendsTowardsMinusB) {
    glm::quat a = about_z(0.2f);
    // The same rotation as 0.6 radians with all signs flipped, which makes the dot product -cos
    // 0.2, about -0.98.
    glm::quat b = quat(-about_z(0.6f).x, -about_z(0.6f).y, -about_z(0.6f).z, -about_z(0.6f).w);
    ASSERT_LT(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f);
    expect_near(rotations::slerp(a, b, 0.5f), about_z(0.4f));
    glm::quat end = rotations::slerp(a, b, 1.0f);
    // The sign of `a` is kept and `b` is the one turned round, so even t = 1 ends at -b.
    expect_near(end, -b);
}

TEST(Slerp, ThresholdPicksThePath) {
    // With t far outside [0, 1] the two formulas disagree widely, which shows
    // the path taken. dot is exactly the w product here.
    auto blend_ratio = [](float w) {
        glm::quat a = quat(0, 0, 0, 1);
        glm::quat b = quat(0, 0, std::sqrt(1.0f - w * w), w);
        glm::quat r = rotations::slerp(a, b, 1000.0f);
        return std::pair{r.z / r.w, std::pair{a, b}};
    };
    {
        // This is 1 - 2^-23, an angle of about 0.000488. At t = 1000 the trigonometric ratio is
        // near tan 0.488 = 0.53 and the linear one near 0.49, so the 0.01 gap required below tells
        // them apart.
        float w = std::bit_cast<float>(0x3F7FFFFEu);  // exactly the threshold: trigonometric
        auto [ratio, ab] = blend_ratio(w);
        float theta = Det::dacos(w);
        float s = Det::dsin(theta);
        float wa = Det::dsin((1.0f - 1000.0f) * theta) / s, wb = Det::dsin(1000.0f * theta) / s;
        EXPECT_NEAR(ratio, normalised_z_over_w(wa, wb, ab.first, ab.second), 1e-4f);
        EXPECT_GT(std::fabs(ratio - normalised_z_over_w(-999.0f, 1000.0f, ab.first, ab.second)), 0.01f);
    }
    {
        // The next float up, so the linear path begins strictly above the threshold. Its weights
        // are 1 - 1000 = -999 and 1000.
        float w = std::bit_cast<float>(0x3F7FFFFFu);  // one step above: linear
        auto [ratio, ab] = blend_ratio(w);
        EXPECT_FLOAT_EQ(ratio, normalised_z_over_w(-999.0f, 1000.0f, ab.first, ab.second));
    }
}

TEST(Slerp, WithItselfGivesItself) {
    // The identity's dot with itself is exactly 1, an angle of 0, where the trigonometric weights
    // would divide by sin 0. The linear path keeps such inputs finite.
    for (glm::quat q : {quat(0, 0, 0, 1), about_z(1.0f), glm::normalize(quat(0.1f, -0.7f, 0.3f, 0.6f))}) {
        for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) expect_near(rotations::slerp(q, q, t), q, 2e-7f);
    }
}

namespace {

struct Trace {
    std::vector<std::string> steps;
    std::vector<float> between_seen;
    // Starts at -1 so that a rider that never ran can't be mistaken for one that saw the platform
    // at 0 or 2.
    float platform_x_seen_by_rider = -1;
};

// Takes the first entity the query yields, so the platform must come before the hero and the hat;
// the test spawns it first.
Entity platform_of(World& w) { return w.query<const Transform>().entities().front(); }

}  // namespace

TEST(TickPlaces, OneTickRunsMoversPropagationRidersPropagation) {
    App app;
    auto& clock = app.use_manual_clock();
    World& w = app.world();
    w.resource_mut<FixedTime>().set_timestep_seconds(1.0f / 30.0f);
    Entity platform = w.spawn(Transform{}, GlobalTransform{});
    Entity hero = w.spawn(Transform{}, GlobalTransform{});
    Entity hat = w.spawn(Transform::from_translation({0, 1, 0}), GlobalTransform{});
    w.set_parent(hat, hero);
    w.init_resource<Trace>();
    // The rider is registered before the plug-in and the mover: only the sets order them.
    app.add_systems(FixedPreUpdate, system("rider", [hero](World& world) {
                                        auto& t = world.resource_mut<Trace>();
                                        t.steps.push_back("rider");
                                        // Reads the global transform, which the mover doesn't
                                        // write, so the new x appears here only if propagation ran
                                        // between the two sets.
                                        t.platform_x_seen_by_rider =
                                            world.get<GlobalTransform>(platform_of(world))->translation().x;
                                        // The hat is the hero's child, so its global position
                                        // later shows whether propagation ran again after this
                                        // write.
                                        world.get_mut<Transform>(hero)->translation.x = t.platform_x_seen_by_rider;
                                    }).in_set(TickPlaces::Riders));
    app.add_plugin(tick::TickPlacesPlugin{});
    app.add_systems(FixedPreUpdate, system("mover", [platform](World& world) {
                                        auto& t = world.resource_mut<Trace>();
                                        t.steps.push_back("mover");
                                        // Must be 1 inside a tick, even though the value shown
                                        // between ticks is the leftover share, such as the 0.5
                                        // checked at the end.
                                        t.between_seen.push_back(world.resource<Between>().value);
                                        world.get_mut<Transform>(platform)->translation.x += 2;
                                    }).in_set(TickPlaces::Movers));
    EXPECT_EQ(w.resource<Between>().value, 1.0f);

    app.update();
    clock.advance(std::chrono::milliseconds(50));  // one tick, 16.67 ms left over
    app.update();
    const Trace& t = w.resource<Trace>();
    EXPECT_EQ(t.steps, (std::vector<std::string>{"mover", "rider"}));
    EXPECT_EQ(t.between_seen, std::vector<float>{1.0f});
    EXPECT_EQ(t.platform_x_seen_by_rider, 2.0f);                                // propagated between the places
    EXPECT_EQ(w.get<GlobalTransform>(hat)->translation(), glm::vec3(2, 1, 0));  // and after the riders
    // 50 ms less one tick of 33.33 ms leaves 16.67 ms, half a tick.
    EXPECT_NEAR(w.resource<Between>().value, 0.5f, 1e-5f);
    EXPECT_EQ(tick::to_string(TickPlaces::Riders), "Riders");
}

TEST(TickPlaces, BetweenFollowsTheOverstepEveryFrame) {
    App app;
    auto& clock = app.use_manual_clock();
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0f / 30.0f);
    app.add_plugin(tick::TickPlacesPlugin{});
    // Read back from the clock, so the advances below use its own rounding of 1/30 second.
    const Duration step = app.world().resource<FixedTime>().timestep();
    auto between = [&] { return app.world().resource<Between>().value; };
    app.update();
    EXPECT_EQ(between(), 0.0f);
    clock.advance(step / 4);  // no tick: still a new value from the overstep
    app.update();
    EXPECT_NEAR(between(), 0.25f, 1e-6f);
    // Taking the difference makes the two advances add up to exactly `step`, however the division
    // rounded. That is why the checks below can ask for exact equality.
    clock.advance(step - step / 4);  // a tick with nothing left over
    app.update();
    EXPECT_EQ(between(), 0.0f);
    EXPECT_EQ(app.world().resource<FixedTime>().elapsed(), step);
}
