// Billboards turning toward the one free camera.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "game/billboard/billboard.hpp"
#include "game/camera/camera.hpp"

using namespace wux;
using namespace wux::engine;
using billboard::Billboard;

namespace {

// An app with just the transform and billboard plugins. The manual clock keeps an update from
// depending on how long the test really takes, and nothing turns until app.update() has run.
struct Boards {
    App app;
    Boards() {
        app.use_manual_clock();
        app.add_plugin(TransformPlugin{});
        app.add_plugin(billboard::BillboardPlugin{});
    }
    World& w() { return app.world(); }
    Entity camera(glm::vec3 at, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        Transform t = Transform::from_translation(at);
        t.rotation = rotation;
        return spawn_spatial(w(), t, camera::FlyCamera{});
    }
    Entity board(Billboard b, glm::vec3 at) { return spawn_spatial(w(), Transform::from_translation(at), b); }
    // The world direction of the board's local +Z axis. The zero as fourth component drops the
    // translation, so the board's position plays no part. It reads the global transform, so a test
    // calls it after an update.
    glm::vec3 front(Entity e) { return glm::vec3(w().get<GlobalTransform>(e)->matrix * glm::vec4(0, 0, 1, 0)); }
};

void expect_near(glm::vec3 a, glm::vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

}  // namespace

TEST(Billboards, EachKindFacesTheCamera) {
    const float s = 0.70710678f;
    // The camera above and to the side, turned 90 degrees about Y and rolled.
    const glm::quat turn = glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0));
    // The roll is multiplied on the right, so it happens about the camera's own Z axis before the
    // turn. It leaves (0, 0, 1) in place and the turn then carries that to (1, 0, 0), which is the
    // front the screen case expects.
    const glm::quat roll = turn * glm::angleAxis(0.3f, glm::vec3(0, 0, 1));
    struct Case {
        const char* name;
        Billboard b;
        glm::quat camera_rotation;
        glm::vec3 front;
    };
    // Seen from the board the camera lies along (s, s, 0), 45 degrees up. Yaw drops the height and
    // gives (1, 0, 0), while face keeps it. The limit is 0.2617994 radians, so the tilt stops at
    // 15 degrees and the front is (cos 15, sin 15, 0) = (0.9659, 0.2588, 0).
    const Case cases[] = {
        {"yaw", {Billboard::Kind::Yaw, {}}, turn, {1, 0, 0}},
        {"face", {Billboard::Kind::Face, {}}, turn, {s, s, 0}},
        {"face limited to 15 degrees", {Billboard::Kind::Face, 0.2617994f}, turn, {0.9659258f, 0.2588190f, 0}},
        {"screen", {Billboard::Kind::Screen, {}}, roll, roll * glm::vec3(0, 0, 1)},
        {"heading", {Billboard::Kind::Heading, {}}, roll, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new app for each case, since a second camera in the same world would stop the boards
        // from turning at all.
        Boards b;
        b.camera({10, 10, 0}, c.camera_rotation);
        const Entity e = b.board(c.b, {0, 0, 0});
        b.app.update();
        expect_near(b.front(e), c.front, c.name);
        EXPECT_EQ(b.w().get<Transform>(e)->translation, glm::vec3(0.0f)) << c.name;
    }
}

TEST(Billboards, UnderARotatedParentTheWorldRotationFacesTheCamera) {
    Boards b;
    b.camera({0, 0, -10});
    Transform pt = Transform::from_translation({0, 0, 0});
    pt.rotation = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
    const Entity parent = spawn_spatial(b.w(), pt);
    const Entity e = b.board({Billboard::Kind::Yaw, {}}, {0, 0, 0});
    b.w().set_parent(e, parent);
    b.app.update();  // the parent's global transform exists from here on
    b.app.update();
    // The expected front is a world direction. With the parent turned by 1 radian, the board's
    // local yaw has to come out as pi - 1, about 2.14 radians, to end up facing -Z.
    expect_near(b.front(e), {0, 0, -1}, "yaw under a turned parent");
}

TEST(Billboards, NothingTurnsWithoutExactlyOneCamera) {
    for (int cameras : {0, 2}) {
        Boards b;
        // With two cameras they stand at x = 10 and x = 20, in the same direction from the board,
        // and even then it must not turn. A single one there would call for a quarter turn, so an
        // unchanged rotation shows that no camera was used.
        for (int i = 0; i < cameras; ++i) b.camera({10.0f * float(i + 1), 0, 0});
        const Entity e = b.board({Billboard::Kind::Yaw, {}}, {0, 0, 0});
        b.app.update();
        EXPECT_EQ(b.w().get<Transform>(e)->rotation, glm::quat(1, 0, 0, 0)) << cameras;
    }
}

TEST(Billboards, StraightBelowTheCameraFaceTiltsUnlessLimited) {
    Boards b;
    b.camera({0, 10, 0});
    const Entity free = b.board({Billboard::Kind::Face, {}}, {0, 0, 0});
    const Entity limited = b.board({Billboard::Kind::Face, 0.2617994f}, {0, 0, 0});
    b.app.update();
    expect_near(b.front(free), {0, 1, 0}, "free");
    // Directly overhead there is no horizontal direction to turn to. The limited board keeps its
    // heading along +Z and tilts by 15 degrees, giving (0, sin 15, cos 15).
    expect_near(b.front(limited), {0, 0.2588190f, 0.9659258f}, "limited");
}
