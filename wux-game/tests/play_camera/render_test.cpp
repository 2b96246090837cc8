/*
 * Checks what the camera systems put on screen: the blend of the last two ticks, the free camera
 * and the look-at override that take its place, the developer toggle, the bars of a cut and the
 * mirrored projection. The tests fill a bare world with the resources a system reads, call the
 * system directly and read the components back, so no app or schedule runs. Those that place the
 * camera share Scene, whose two views have different eyes so that a blend can be measured.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "engine/engine.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "game/camera/camera.hpp"
#include "game/options/options.hpp"
#include "game/play_camera/play_camera.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::play_camera;

namespace {

struct Scene {
    engine::World world;
    engine::Entity camera;
    Place place;

    Scene() {
        camera = world.spawn(engine::Transform{}, camera::FlyCamera{});
        engine::FixedTime fixed;
        fixed.set_timestep_seconds(1.0 / 30.0);
        world.insert_resource(fixed);
        PlayCamera c;
        // The eye goes from (0, 10, -20) here to (3, 0, -20) in the current view. At fraction t, x
        // is therefore 3t and y is 10(1 - t), while z stays put.
        c.previous = {Vec3(0.0f, 10.0f, -20.0f), Vec3(0.0f)};
        c.rig.target = Vec3(3.0f, 0.0f, 0.0f);
        c.rig.distance = 20.0f;  // eye (3, 0, -20): angles (0, 0) look along +Z
        world.insert_resource(c);
    }
    // The frame's overstep since the last tick, in seconds.
    Vec3 frame(double overstep) {
        auto& fixed = world.resource_mut<engine::FixedTime>();
        // A fresh clock drops the time gathered by earlier calls, so the overstep is exactly the
        // argument. The new clock needs its timestep set again before it accumulates.
        fixed = engine::FixedTime{};
        fixed.set_timestep_seconds(1.0 / 30.0);
        fixed.accumulate(engine::from_secs(overstep));
        place(world);
        return world.get<engine::Transform>(camera)->translation;
    }
};

}  // namespace

TEST(RenderedCamera, BlendsTheLastTwoTicksEveryFrame) {
    Scene s;
    const PlayCamera& c = s.world.resource<PlayCamera>();
    EXPECT_EQ(s.frame(0.0), c.previous.eye);                 // fraction 0: the previous tick exactly
    EXPECT_EQ(blend(c.previous, c.view(), 1.0f), c.view());  // fraction 1: the current tick exactly
    // 144 frames a second: the picture moves on every frame between two ticks.
    Vec3 last = s.frame(0.0);
    // Stops at 4 because 4/144 s is about 0.028 s, still short of the 1/30 s tick. There t is
    // 0.833 and the eye is near (2.5, 1.67, -20).
    for (int k = 1; k < 5; ++k) {
        const double overstep = k / 144.0;
        const Vec3 eye = s.frame(overstep);
        EXPECT_NE(eye, last) << k;
        const float t = float(overstep * 30.0);
        EXPECT_NEAR(eye.x, 3.0f * t, 1e-4f);
        EXPECT_NEAR(eye.y, 10.0f * (1.0f - t), 1e-4f);
        last = eye;
    }
    // The free camera owns the picture while on; turning it off snaps back.
    s.world.insert_resource(camera::FreeLook{true});
    // A marker position: if place still wrote the blend, it would be overwritten.
    s.world.get_mut<engine::Transform>(s.camera)->translation = Vec3(99.0f);
    EXPECT_EQ(s.frame(0.0), Vec3(99.0f));
    s.world.insert_resource(camera::FreeLook{false});
    EXPECT_EQ(s.frame(0.0), c.previous.eye);
}

TEST(RenderedCamera, LookAtOverride) {
    struct Case {
        const char* text;
        bool parsed;
        Vec3 point;
        float distance, degrees;
    };
    // Three numbers make a point; a fourth is the distance, 12 when left out, and a fifth the
    // degrees, 0 when left out. Parts that are no number do not count, so "10,two,-5" has too few.
    const Case cases[] = {
        {"10,2,-5", true, {10.0f, 2.0f, -5.0f}, 12.0f, 0.0f},
        {" 10 , 2 , -5 , 30 , 90 ", true, {10.0f, 2.0f, -5.0f}, 30.0f, 90.0f},
        {"x, 1, 2, 3", true, {1.0f, 2.0f, 3.0f}, 12.0f, 0.0f},
        {"10,2", false, {}, 0.0f, 0.0f},
        {"10,two,-5", false, {}, 0.0f, 0.0f},
        {"", false, {}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto l = parse_look_at(c.text);
        ASSERT_EQ(l.has_value(), c.parsed);
        if (!l) continue;
        EXPECT_EQ(l->point, c.point);
        EXPECT_EQ(l->distance, c.distance);
        EXPECT_EQ(l->degrees, c.degrees);
    }
    // The length of the offset direction (0, 0.6, -1), from 1 + 0.36. Dividing by it keeps the eye
    // at the full distance: 12 gives about 10.29 back and 6.17 up.
    const float k = std::sqrt(1.36f);
    const Vec3 ahead = look_at_eye({{10.0f, 2.0f, -5.0f}, 12.0f, 0.0f});
    EXPECT_NEAR(ahead.x, 10.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 2.0f + 12.0f * 0.6f / k, 1e-5f);
    EXPECT_NEAR(ahead.z, -5.0f - 12.0f / k, 1e-5f);
    // A quarter turn swings the offset from -Z to -X; the rise is 30 * 0.6 = 18 before the
    // division.
    const Vec3 turned = look_at_eye({{10.0f, 2.0f, -5.0f}, 30.0f, 90.0f});
    EXPECT_NEAR(turned.x, 10.0f - 30.0f / k, 1e-4f);
    EXPECT_NEAR(turned.y, 2.0f + 18.0f / k, 1e-4f);
    EXPECT_NEAR(turned.z, -5.0f, 1e-4f);

    // The system reads it once and looks at the point, game camera or not.
    testkit::ScopedEnv env("WUX_LOOK_AT", "10,2,-5");
    Scene s;
    // With the game camera gone, only the override can have placed the eye.
    s.world.remove_resource<PlayCamera>();
    const Vec3 eye = s.frame(0.0);
    EXPECT_NEAR(eye.z, ahead.z, 1e-5f);
    // The camera looks along its local -Z, so a dot product of 1 with the wanted direction means
    // it faces the point.
    const glm::vec3 forward = s.world.get<engine::Transform>(s.camera)->rotation * glm::vec3(0, 0, -1);
    const glm::vec3 want = glm::normalize(Vec3(10.0f, 2.0f, -5.0f) - eye);
    EXPECT_NEAR(glm::dot(forward, want), 1.0f, 1e-5f);
}

TEST(RenderedCamera, ToggleNeedsTheDeveloperKeys) {
    for (const bool dev : {false, true}) {
        SCOPED_TRACE(dev);
        options::DEV_KEYS = dev;
        Scene s;
        s.world.insert_resource(camera::FreeLook{});
        auto& keys = s.world.init_resource<engine::ButtonInput<engine::KeyCode>>();
        keys.press(engine::KeyCode::C);
        *s.world.get_mut<engine::Transform>(s.camera) =
            camera::looking_at(Vec3(0.0f, 5.0f, 0.0f), Vec3(0.0f, 0.0f, 10.0f));
        toggle(s.world);
        EXPECT_EQ(s.world.resource<camera::FreeLook>().on, dev);
        // The view drops 5 over a run of 10, so the free camera must take over a pitch of
        // -atan(0.5), about -0.46 radians.
        const float pitch = s.world.get<camera::FlyCamera>(s.camera)->pitch;
        if (dev) {
            EXPECT_NEAR(pitch, -std::atan(0.5f), 1e-5f);
        }  // the view last shown
    }
    // The flag is global and would otherwise carry over into later tests.
    options::DEV_KEYS = false;
}

TEST(RenderedCamera, BarsShowWhileACutShows) {
    engine::World world;
    engine::Window window;
    window.size = {1200, 720};
    world.insert_resource(window);
    spawn_bars(world);
    const auto bars = world.query<const CutBar>().entities();
    ASSERT_EQ(bars.size(), 2u);
    const auto shown = [&] {
        int n = 0;
        for (const auto e : bars) n += *world.get<engine::Visibility>(e) != engine::Visibility::Hidden;
        return n;
    };
    show_bars(world);
    EXPECT_EQ(shown(), 0);  // no game camera
    PlayCamera c;
    c.cut = Cut{std::nullopt, 2.0f, Vec3(0.0f), Vec3(1.0f), 10.0f, 0.0f};
    world.insert_resource(c);
    show_bars(world);
    EXPECT_EQ(shown(), 0);  // still in its delay
    // Only the delay changes, so the bars appearing now depends on it alone.
    world.resource_mut<PlayCamera>().cut->delay = 0.0f;
    show_bars(world);
    EXPECT_EQ(shown(), 2);
    const auto& top = *world.get<engine::UiNode>(bars[0]);
    const auto& bottom = *world.get<engine::UiNode>(bars[1]);
    EXPECT_EQ(top.size, glm::vec2(1200.0f, 150.0f));
    EXPECT_EQ(top.position, glm::vec2(0.0f));
    // The window is 720 high and a bar 150, so the lower one starts at 720 - 150 = 570 and ends at
    // the window's foot.
    EXPECT_EQ(bottom.position, glm::vec2(0.0f, 570.0f));
    EXPECT_EQ(top.z_index, 50);
    EXPECT_EQ(top.background, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    world.resource_mut<PlayCamera>().cut.reset();
    show_bars(world);
    EXPECT_EQ(shown(), 0);
}

TEST(RenderedCamera, MirroredCameraGetsTheFieldOfView) {
    EXPECT_NEAR(vertical_fov(), 0.8173f, 1e-4f);
    engine::World world;
    camera::spawn_camera(world);
    // Runs after the spawn because it changes the projection of a camera that already exists.
    set_fov(world);
    const auto cams = world.query<const camera::FlyCamera>().entities();
    ASSERT_EQ(cams.size(), 1u);
    const auto* mirrored = world.get<engine::CustomProjection>(cams[0])->as<engine::MirroredPerspective>();
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->perspective.fov_y, vertical_fov());
    // The picture is mirrored: what lies to the camera's right lands on the left.
    const glm::vec4 clip = mirrored->clip_from_view(true) * glm::vec4(1.0f, 0.0f, -5.0f, 1.0f);
    // The point is in front of the eye, so the sign of clip x alone tells the side; an unmirrored
    // projection would give a positive value.
    EXPECT_LT(clip.x, 0.0f);
}
