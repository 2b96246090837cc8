#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/camera/camera.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/menu_arrow/menu_arrow.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using menu_arrow::MenuArrow;
using menu_arrow::Window;

namespace {

// Where a view-space point lands in the arrow's image, in screen units from
// the image's centre (x right, y down), and its depth.
glm::vec3 in_image(const Window& w, glm::vec3 view) {
    const glm::vec4 c = w.clip_from_view(true) * glm::vec4(view, 1.0f);
    return {c.x / c.w * 56.0f, -c.y / c.w * 40.0f, c.z / c.w};
}

}  // namespace

TEST(MenuArrowWindow, TheMatrixIsAWindowOfAFullScreenView) {
    EXPECT_NEAR(Window::focal(), 443.405f, 0.001f);
    const glm::mat4 m = Window({256, 192}).clip_from_view(true);
    EXPECT_NEAR(m[0][0], -7.91795f, 1e-4f);
    EXPECT_NEAR(m[1][1], 11.08513f, 1e-4f);
    EXPECT_NEAR(m[2][0], (-40.0f / 256.0f) / 0.21875f, 1e-6f);
    EXPECT_EQ(m[2][1], 0.0f);
    EXPECT_EQ(m[2][3], -1.0f);
    EXPECT_EQ(m[3][2], 0.05f);
    EXPECT_EQ(m[3][3], 0.0f);
    EXPECT_EQ(m, Window({256, 192}).clip_from_view_for_sub(engine::SubView{}, true));
    EXPECT_EQ(Window{}.far(), 100.0f);
    const auto corners = Window{}.frustum_corners(1.0f, 2.0f);
    EXPECT_EQ(corners[0], glm::vec3(1, -1, -1));
    EXPECT_EQ(corners[2], glm::vec3(-1, 1, -1));
    EXPECT_EQ(corners[7], glm::vec3(-2, -2, -2));
}

TEST(MenuArrowWindow, ThePosedOriginShowsAtTheTip) {
    // Wherever the tip stands, the model's origin shows 40 units right of the
    // image's centre on its middle line, as MenuArrow::show's placing wants.
    for (glm::vec2 tip : {glm::vec2{256, 192}, {40, 30}, {500, 370}, {150.5f, 260}}) {
        const engine::Transform t = menu_arrow::pose(tip, 0.0f);
        const glm::vec3 at = in_image(Window(tip), t.translation);
        EXPECT_NEAR(at.x, 40.0f, 1e-3f) << tip.x << "," << tip.y;
        EXPECT_NEAR(at.y, 0.0f, 1e-3f) << tip.x << "," << tip.y;
        EXPECT_NEAR(at.z, 0.05f / 1.1f, 1e-6f);
    }
    // At the screen's centre the root stands on the camera's axis.
    const engine::Transform centre = menu_arrow::pose({256, 192}, 0.0f);
    EXPECT_EQ(centre.translation, glm::vec3(0.0f, 0.0f, -1.1f));
    EXPECT_EQ(centre.scale, glm::vec3(0.05f));
    // The picture is mirrored: what lies to the camera's right shows on the left.
    EXPECT_LT(in_image(Window({256, 192}), {0.01f, 0, -1.1f}).x, in_image(Window({256, 192}), {0, 0, -1.1f}).x);
    // Without reversed depth the same point lands in the same place.
    const glm::vec4 c =
        Window({100, 100}).clip_from_view(false) * glm::vec4(menu_arrow::pose({100, 100}, 0).translation, 1);
    EXPECT_NEAR(c.x / c.w * 56.0f, 40.0f, 1e-3f);
    EXPECT_GT(c.z / c.w, -1.0f);
    EXPECT_LT(c.z / c.w, 1.0f);
}

TEST(MenuArrowWindow, TheSpinTurnsTheArrowAboutItsLongAxis) {
    auto turned = [](float spin, glm::vec3 v) { return menu_arrow::pose({256, 192}, spin).rotation * v; };
    auto near = [](glm::vec3 a, glm::vec3 b) { return glm::length(a - b) < 1e-5f; };
    // Spin 0: half a turn about y, the model's +x and +z turned round.
    EXPECT_TRUE(near(turned(0.0f, {1, 0, 0}), {-1, 0, 0}));
    EXPECT_TRUE(near(turned(0.0f, {0, 0, 1}), {0, 0, -1}));
    EXPECT_TRUE(near(turned(0.0f, {0, 1, 0}), {0, 1, 0}));
    // Spin pi shows the other side: up is down and the back faces the camera.
    EXPECT_TRUE(near(turned(3.1415927f, {0, 1, 0}), {0, -1, 0}));
    EXPECT_TRUE(near(turned(3.1415927f, {0, 0, 1}), {0, 0, 1}));
    // The long axis stays where it is.
    EXPECT_TRUE(near(turned(1.0f, {1, 0, 0}), {-1, 0, 0}));
}

namespace {

struct Game {
    testkit::TempDir dir;
    engine::App app;
    explicit Game(bool arrow) {
        testkit::GameCopy copy;
        testkit::add_level_files(copy, "levelA1", testkit::room_level({}));
        if (arrow) testkit::add_look_banks(copy);
        testkit::write_extracted(dir.path() / "game", copy);
        auto install = install::GameInstall::locate(dir.path() / "game");
        EXPECT_TRUE(install);
        auto game = level::LoadedGame::load(std::move(*install), std::nullopt);
        EXPECT_TRUE(game);
        app.add_plugin(engine::TransformPlugin{}).add_plugin(engine::RenderPlugin{});
        app.add_plugin(level_material::LevelMaterialPlugin{});
        app.insert_resource(std::move(*game));
        app.add_plugin(menu_arrow::MenuArrowPlugin{});
    }
    engine::World& world() { return app.world(); }
    MenuArrow* arrow() { return world().get_resource_mut<MenuArrow>(); }
    engine::Visibility root_visibility() { return *world().get<engine::Visibility>(arrow()->root); }
    bool camera_active() { return world().get<engine::Camera>(arrow()->camera)->active; }
};

}  // namespace

TEST(MenuArrow, ShowsAndRendersOnlyInFramesThatAskForIt) {
    Game g(true);
    g.app.update();
    ASSERT_NE(g.arrow(), nullptr);
    EXPECT_FALSE(g.arrow()->materials.empty());
    const auto* image = g.world().resource<engine::Assets<engine::Image>>().get(g.arrow()->image.id());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 448u);
    EXPECT_EQ(image->height, 320u);
    const auto* cam = g.world().get<engine::Camera>(g.arrow()->camera);
    EXPECT_EQ(cam->order, -20);
    EXPECT_EQ(cam->target.image.id(), g.arrow()->image.id());
    EXPECT_EQ(g.world().get<engine::RenderLayers>(g.arrow()->camera)->mask, 1u << 20);
    EXPECT_FALSE(g.camera_active());
    EXPECT_EQ(g.root_visibility(), engine::Visibility::Hidden);

    const engine::Handle<engine::Image> shown = g.arrow()->show({100, 150}, 0.5f);
    EXPECT_EQ(shown.id(), g.arrow()->image.id());
    g.app.update();
    EXPECT_TRUE(g.camera_active());
    EXPECT_EQ(g.root_visibility(), engine::Visibility::Visible);
    EXPECT_FALSE(g.arrow()->request.has_value());
    const auto* window = g.world().get<engine::CustomProjection>(g.arrow()->camera)->as<Window>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->tip, glm::vec2(100, 150));
    const engine::Transform& t = *g.world().get<engine::Transform>(g.arrow()->root);
    EXPECT_EQ(t.translation, menu_arrow::pose({100, 150}, 0.5f).translation);

    // A frame without a menu hides it again, the next menu frame brings it back.
    g.app.update();
    EXPECT_FALSE(g.camera_active());
    EXPECT_EQ(g.root_visibility(), engine::Visibility::Hidden);
    g.arrow()->show({200, 100}, 0.0f);
    g.app.update();
    EXPECT_TRUE(g.camera_active());
    EXPECT_EQ(g.root_visibility(), engine::Visibility::Visible);
}

TEST(MenuArrow, IsLitByTheLevelLightAsTheMainCameraSeesIt) {
    Game g(true);
    g.app.update();
    ASSERT_NE(g.arrow(), nullptr);
    auto light_of_part = [&] {
        const auto& mats = g.world().resource<engine::Assets<level_material::LevelMaterial>>();
        return mats.get(g.arrow()->materials.front().id())->light_dir;
    };
    const glm::vec4 level = g.world().resource<level_material::SceneLight>().light_dir;
    // No fly camera: lit as if the view had no turn.
    g.arrow()->show({256, 192}, 0.0f);
    g.app.update();
    EXPECT_EQ(light_of_part(), level);
    // One fly camera turned a quarter about y: the light turns the other way.
    const glm::quat quarter = glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0));
    engine::Transform turned;
    turned.rotation = quarter;
    engine::spawn_spatial(g.world(), turned, camera::FlyCamera{});
    g.app.update();  // placed
    g.arrow()->show({256, 192}, 0.0f);
    g.app.update();
    const glm::vec4 want = menu_arrow::light_in_view(level, quarter);
    EXPECT_NEAR(glm::length(glm::vec3(light_of_part()) - glm::vec3(want)), 0.0f, 1e-5f);
    EXPECT_EQ(light_of_part().w, level.w);
    // Two fly cameras: no turn again.
    engine::spawn_spatial(g.world(), turned, camera::FlyCamera{});
    g.arrow()->show({256, 192}, 0.0f);
    g.app.update();
    EXPECT_EQ(light_of_part(), level);
}

TEST(MenuArrow, WithoutTheModelThereIsNoArrow) {
    testkit::LogCapture log("%l %v", spdlog::level::warn);
    Game g(false);
    g.app.update();
    EXPECT_EQ(g.arrow(), nullptr);
    EXPECT_NE(log.text().find("warning front end: the menu arrow (POWERUPS/ICON_ARROW): "), std::string::npos)
        << log.text();
}
