// First-person views and gear: pane layout, layers, the mouse's share of the
// look, the views the drawing system builds from the party and the options,
// and the posing of the arm and weapon copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/engine.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/first_person/first_person.hpp"
#include "game/frontend/screens.hpp"
#include "game/level_material/level_material.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::first_person;

namespace {

constexpr float kPi = 3.14159265f;

void near3(glm::vec3 got, glm::vec3 want, float eps = 1e-4f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], eps) << "axis " << i;
}

}  // namespace

TEST(FirstPerson, PaneRectsAndLayers) {
    EXPECT_EQ(rect(0, 1), glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(rect(1, 2), glm::vec4(0.5f, 0, 0.5f, 1));
    EXPECT_EQ(rect(2, 3), glm::vec4(0, 0.5f, 0.5f, 0.5f));  // three panes: the bottom right stays empty
    EXPECT_EQ(rect(3, 4), glm::vec4(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(layers::view_of(std::nullopt).mask, 0b100001u);
    EXPECT_EQ(layers::view_of(2).mask, 0b001001u);
    EXPECT_EQ(layers::body_of(2).mask, 0b110110u);
    EXPECT_EQ(layers::body_of(0).mask, 0b111100u);
    // A first-person view never sees its own body, every other view sees all.
    for (std::size_t s = 0; s < 4; ++s)
        for (std::size_t v = 0; v < 4; ++v)
            EXPECT_EQ((layers::body_of(s).mask & layers::view_of(v).mask) != 0, s != v) << s << " " << v;
}

TEST(FirstPerson, MouseTurnsAtMostAFullStickATick) {
    // 200 counts in one tick: a full stick (0.4 rad at 12 rad/s), the
    // remaining 66.7 counts for the next tick.
    MouseLook m;
    m.delta = {200.0f, -20.0f};
    const glm::vec2 v = m.take(1.0f / 30.0f);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_NEAR(v.y, -0.15f, 1e-6f);
    EXPECT_NEAR(m.delta.x, 66.666f, 1e-2f);
    EXPECT_NEAR(m.delta.y, 0.0f, 1e-4f);
    EXPECT_NEAR(m.sample(1.0f / 30.0f).x, 0.5f, 1e-4f);
    Look look;
    look.tick(true, true, v, 1.0f / 30.0f, 0.0f);
    EXPECT_NEAR(look.yaw, 0.4f, 1e-6f);
}

TEST(FirstPerson, LookRotationLooksAlongTheLookAndBlends) {
    Look look;
    look.on = true;
    look.yaw = 0.7f;
    look.pitch = -0.4f;
    look.previous = {0.1f, 0.2f};
    const auto d = look.direction();
    near3(look.rotation(1.0f) * glm::vec3(0, 0, -1), {d[0], d[1], d[2]});
    Look before = look;
    before.yaw = 0.1f;
    before.pitch = 0.2f;
    const auto b = before.direction();
    near3(look.rotation(0.0f) * glm::vec3(0, 0, -1), {b[0], b[1], b[2]});
    // Across the wrap the blend takes the short way.
    look.previous = {kPi - 0.1f, 0.0f};
    look.yaw = -kPi + 0.1f;
    look.pitch = 0.0f;
    near3(look.rotation(0.5f) * glm::vec3(0, 0, -1), {0.0f, 0.0f, -1.0f});
}

TEST(FirstPersonGear, KeepClearTable) {
    struct Row {
        glm::vec3 in, out;
    };
    const Row rows[] = {
        {{0, 0, 2}, {0, -0.6f, 2}},         // straight ahead: -0.3 x depth
        {{0, -1, 2}, {0, -1, 2}},           // already below
        {{1, 1, 2}, {1, 0.12f, 2}},         // |x / z| past 0.45: 0.06 x depth
        {{0, 0, 0.5f}, {0, -0.33f, 1.1f}},  // pushed to depth 1.1
    };
    for (const Row& r : rows) near3(keep_clear(r.in), r.out);
}

TEST(FirstPersonGear, ConnectArmPutsTheElbowOnTheShoulder) {
    const glm::vec3 e{0.2f, -0.4f, 2.0f}, w{0.5f, -0.6f, 1.8f}, s{0.95f, -1.5f, 0.55f};
    const glm::mat4 m = connect_arm(e, w, s);
    near3(glm::vec3(m * glm::vec4(e, 1)), s);
    near3(glm::vec3(m * glm::vec4(w, 1)), w);
    // A point half way along the forearm ends half way from shoulder to wrist.
    near3(glm::vec3(m * glm::vec4((e + w) * 0.5f, 1)), (s + w) * 0.5f);
    EXPECT_EQ(connect_arm(s, w, s), glm::mat4(1.0f));
    EXPECT_EQ(connect_arm(w, w, s), glm::mat4(1.0f));  // no forearm
}

TEST(FirstPersonGear, HeroesOfEverySizeLookAlike) {
    // Full window 16:9: reach 1.35; half of it (640 x 720): reach about 2.01.
    EXPECT_NEAR(gear_aspect({1280, 720}, 1), 1.7777778f, 1e-6f);
    EXPECT_NEAR(gear_aspect({1280, 720}, 2), 0.8888889f, 1e-6f);
    struct Row {
        float head, lift, aspect, scale, reach;
    };
    const Row rows[] = {{4.4f, 0.0f, 1.7777778f, 0.7f, 1.35f},
                        {8.8f, 0.5f, 1.7777778f, 0.35f, 1.35f},
                        {0.5f, 0.0f, 1.7777778f, 3.08f, 1.35f},  // counts as head height 1
                        {4.4f, 0.0f, 0.8888889f, 0.7f, 2.0077778f}};
    for (const Row& r : rows) {
        const glm::mat4 m = gear_matrix(r.head, r.lift, r.aspect);
        EXPECT_NEAR(m[0][0], r.scale, 1e-5f);
        const float head = std::max(r.head, 1.0f);
        // The hero-local point (0, 0.86 head + lift, -reach head / 4.4) is the gear origin.
        near3(glm::vec3(m * glm::vec4(0.0f, 0.86f * head + r.lift, -r.reach * head / 4.4f, 1.0f)), glm::vec3(0.0f));
    }
}

namespace {

// An app with the camera, the first-person views and a party of heroes.
struct Views2 {
    engine::App app;
    engine::World& w() { return app.world(); }

    Views2() {
        app.use_manual_clock();
        app.add_plugin(engine::TransformPlugin{});
        app.init_asset<engine::Image>();
        app.init_asset<engine::Mesh>();
        app.init_asset<level_material::LevelMaterial>();
        app.add_message<engine::MouseMotion>();
        app.add_plugin(FirstPersonPlugin{});
        engine::Window window;
        window.physical_size = {1280, 720};
        w().insert_resource(window);
        w().insert_resource(options::GameOptions{});
        w().insert_resource(party::Party{});
        w().insert_resource(camera::FreeLook{});
        play_camera::PlayCamera game;
        game.rig.target = {0.0f, 0.0f, 10.0f};
        game.rig.distance = 20.0f;
        game.previous = {game.rig.eye(), game.rig.target};
        w().insert_resource(game);
        engine::spawn_spatial(w(), engine::Transform{}, engine::Camera{},
                              engine::CustomProjection(engine::MirroredPerspective{}), camera::FlyCamera{});
    }
    engine::Entity hero(std::size_t slot, glm::vec3 at, bool look_on, bool first_person) {
        party::Member m;
        m.class_ = "WAR";
        m.record.head_height = 4.0f;
        m.controls.keyboard = slot == 0;
        w().resource_mut<party::Party>().join(slot, m);
        w().resource_mut<options::GameOptions>().players[slot].first_person = first_person;
        player::Player p = player::Player::spawned(slot, {at.x, at.y, at.z}, 0.0f, {});
        p.look.on = look_on;
        p.look.yaw = p.look.previous.first = 0.5f;
        const engine::Entity e = engine::spawn_spatial(w(), engine::Transform::from_translation(at), p);
        const engine::Entity part = engine::spawn_spatial(w(), engine::Transform{});
        w().set_parent(part, e);
        return e;
    }
    engine::Entity rendered() { return w().query<const camera::FlyCamera>().entities().front(); }
    Views& views() { return w().resource_mut<Views>(); }
};

}  // namespace

TEST(FirstPersonViews, OneHeroTakesTheRenderedCamera) {
    Views2 v;
    const engine::Entity h = v.hero(0, {1, 2, 3}, true, true);
    v.app.update();
    EXPECT_TRUE(v.views().slots.empty());
    EXPECT_TRUE(v.w().get<engine::Camera>(v.rendered())->active);
    const auto* t = v.w().get<engine::Transform>(v.rendered());
    near3(t->translation, {1, 6, 3});  // the eye: feet + head height
    EXPECT_EQ(v.w().get<engine::RenderLayers>(v.rendered())->mask, layers::view_of(0).mask);
    const auto* proj = v.w().get<engine::CustomProjection>(v.rendered())->as<engine::MirroredPerspective>();
    EXPECT_NEAR(proj->perspective.fov_y, 1.2217305f, 1e-6f);
    ASSERT_TRUE(v.w().resource<Listener>().value);
    near3(v.w().resource<Listener>().value->first, {1, 6, 3});
    // The ear's right axis: (fz, 0, -fx) of the view's forward direction.
    near3(v.w().resource<Listener>().value->second, {std::cos(0.5f), 0.0f, -std::sin(0.5f)});
    // One full-window gear pane, shown; the body is off the first-person layer.
    ASSERT_EQ(v.views().gear.size(), 1u);
    const GearPane g = v.views().gear[0];
    EXPECT_EQ(*v.w().get<engine::Visibility>(g.pane), engine::Visibility::Inherited);
    EXPECT_EQ(v.w().get<engine::UiTargetCamera>(g.pane)->camera, v.rendered());
    EXPECT_TRUE(v.w().get<engine::Camera>(g.camera)->active);
    EXPECT_EQ(v.w().get<engine::RenderLayers>(g.camera)->mask, 1u << 10);
    EXPECT_EQ(v.w().get<engine::UiNode>(g.marker)->position, glm::vec2(637, 357));
    const engine::Entity part = v.w().get<engine::Children>(h)->list[0];
    EXPECT_EQ(v.w().get<engine::RenderLayers>(part)->mask, layers::body_of(0).mask);
    // The keyboard player looks: the pointer is held; losing the focus frees it and drops the mouse.
    EXPECT_TRUE(v.w().resource<engine::Window>().cursor_grabbed);
    EXPECT_FALSE(v.w().resource<engine::Window>().cursor_visible);
    v.w().resource_mut<MouseLook>().delta = {5.0f, 5.0f};
    v.w().resource_mut<engine::Window>().focused = false;
    v.app.update();
    EXPECT_FALSE(v.w().resource<engine::Window>().cursor_grabbed);
    EXPECT_TRUE(v.w().resource<engine::Window>().cursor_visible);
    EXPECT_EQ(v.w().resource<MouseLook>().delta, glm::vec2(0.0f));
    v.w().resource_mut<engine::Window>().focused = true;

    // Looking away from first person: the game camera's view, normal layers, gear hidden.
    v.w().get_mut<player::Player>(h)->look.on = false;
    v.app.update();
    EXPECT_EQ(v.w().get<engine::RenderLayers>(v.rendered())->mask, layers::view_of(std::nullopt).mask);
    EXPECT_FALSE(v.w().resource<Listener>().value);
    EXPECT_EQ(*v.w().get<engine::Visibility>(g.pane), engine::Visibility::Hidden);
    EXPECT_FALSE(v.w().get<engine::Camera>(g.camera)->active);
}

TEST(FirstPersonViews, AnInPlayMenuFreesThePointerAndHidesTheGear) {
    Views2 v;
    v.hero(0, {1, 2, 3}, true, true);
    frontend::Frontend front;
    front.screen = frontend::Screen::Playing;
    v.w().insert_resource(std::move(front));
    v.app.update();
    const GearPane g = v.views().gear.at(0);
    ASSERT_TRUE(v.w().resource<engine::Window>().cursor_grabbed);

    // A menu opens over play: the pointer shows and is let go, gathered motion
    // is dropped, the gear pane and its camera stop; the eye stays the hero's.
    v.w().resource_mut<frontend::Frontend>().open(frontend::Menu{});
    v.w().resource_mut<MouseLook>().delta = {5.0f, 5.0f};
    v.app.update();
    EXPECT_FALSE(v.w().resource<engine::Window>().cursor_grabbed);
    EXPECT_TRUE(v.w().resource<engine::Window>().cursor_visible);
    EXPECT_EQ(v.w().resource<MouseLook>().delta, glm::vec2(0.0f));
    EXPECT_EQ(*v.w().get<engine::Visibility>(g.pane), engine::Visibility::Hidden);
    EXPECT_EQ(*v.w().get<engine::Visibility>(g.marker), engine::Visibility::Hidden);
    EXPECT_FALSE(v.w().get<engine::Camera>(g.camera)->active);
    EXPECT_EQ(v.w().get<engine::RenderLayers>(v.rendered())->mask, layers::view_of(0).mask);

    // Closed again: held and shown as before.
    v.w().resource_mut<frontend::Frontend>().close_menus();
    v.app.update();
    EXPECT_TRUE(v.w().resource<engine::Window>().cursor_grabbed);
    EXPECT_FALSE(v.w().resource<engine::Window>().cursor_visible);
    EXPECT_EQ(*v.w().get<engine::Visibility>(g.pane), engine::Visibility::Inherited);
    EXPECT_TRUE(v.w().get<engine::Camera>(g.camera)->active);
}

TEST(FirstPersonViews, TwoLocalHeroesSplitIntoPanesAndBack) {
    Views2 v;
    v.hero(0, {0, 0, 0}, true, true);
    v.hero(1, {5, 0, 0}, false, false);
    testkit::LogCapture log("%v");
    v.app.update();
    ASSERT_EQ(v.views().slots, (std::vector<std::size_t>{0, 1}));
    ASSERT_EQ(v.views().cameras.size(), 2u);
    ASSERT_TRUE(v.views().composite);
    EXPECT_TRUE(v.w().has<engine::Camera2d>(*v.views().composite));
    EXPECT_FALSE(v.w().get<engine::Camera>(v.rendered())->active);
    EXPECT_NE(log.text().find("camera: personal local screens: [1, 2]"), std::string::npos) << log.text();
    const auto& imgs = v.w().resource<engine::Assets<engine::Image>>();
    EXPECT_EQ(imgs.get(v.views().images[1])->width, 640u);
    EXPECT_EQ(imgs.get(v.views().images[1])->height, 720u);
    EXPECT_EQ(v.w().get<engine::UiNode>(v.views().panes[1])->position, glm::vec2(640, 0));
    // Slot 0 in first person on its own layer; slot 1 through the game camera.
    v.app.update();
    EXPECT_EQ(v.w().get<engine::RenderLayers>(v.views().cameras[0])->mask, layers::view_of(0).mask);
    EXPECT_EQ(v.w().get<engine::RenderLayers>(v.views().cameras[1])->mask, layers::view_of(std::nullopt).mask);
    // Gear panes for both, on the composite; only the first-person one shows.
    ASSERT_EQ(v.views().gear.size(), 2u);
    EXPECT_EQ(v.w().get<engine::UiTargetCamera>(v.views().gear[1].pane)->camera, *v.views().composite);
    EXPECT_EQ(*v.w().get<engine::Visibility>(v.views().gear[0].pane), engine::Visibility::Inherited);
    EXPECT_EQ(*v.w().get<engine::Visibility>(v.views().gear[1].pane), engine::Visibility::Hidden);
    // The window grows: rebuilt at the new size and logged again.
    v.w().resource_mut<engine::Window>().physical_size = {1600, 900};
    v.app.update();
    EXPECT_EQ(v.w().resource<engine::Assets<engine::Image>>().get(v.views().images[0])->width, 800u);
    // The free camera takes the screen back.
    v.w().resource_mut<camera::FreeLook>().on = true;
    v.app.update();
    EXPECT_TRUE(v.views().slots.empty());
    EXPECT_TRUE(v.views().gear.empty());
    EXPECT_TRUE(v.w().get<engine::Camera>(v.rendered())->active);
    EXPECT_NE(log.text().find("camera: shared/full-screen view restored"), std::string::npos);
}

TEST(FirstPersonViews, ThreeHeroesTakeQuarters) {
    Views2 v;
    for (std::size_t s = 0; s < 3; ++s) v.hero(s, {float(s), 0, 0}, true, s == 2);
    v.app.update();
    ASSERT_EQ(v.views().panes.size(), 3u);
    EXPECT_EQ(v.w().get<engine::UiNode>(v.views().panes[2])->position, glm::vec2(0, 360));
    EXPECT_EQ(v.w().get<engine::UiNode>(v.views().panes[2])->size, glm::vec2(640, 360));
}

TEST(FirstPersonGear, CopiesFollowTheArmsAndGoWithTheHero) {
    Views2 v;
    const engine::Entity h = v.hero(0, {0, 0, 0}, true, true);
    // A skeleton of root, forearm and right wrist; a mesh on each of the
    // forearm, the wrist and a sword below the wrist.
    auto& meshes = v.w().resource_mut<engine::Assets<engine::Mesh>>();
    auto& mats = v.w().resource_mut<engine::Assets<level_material::LevelMaterial>>();
    const auto mesh = meshes.add(engine::Mesh{});
    const auto mat = mats.add(level_material::LevelMaterial{});
    const auto node = [&](glm::vec3 at, engine::Entity parent) {
        const engine::Entity e = engine::spawn_spatial(v.w(), engine::Transform::from_translation(at));
        v.w().set_parent(e, parent);
        return e;
    };
    const engine::Entity root = node({0, 2, 0}, h), fore = node({0.8f, 1.0f, 0}, root),
                         wrist = node({0, -0.8f, 0.3f}, fore);
    const auto with_mesh = [&](engine::Entity parent, std::uint32_t tag) {
        const engine::Entity e = node({0, 0, 0}, parent);
        v.w().insert(e, engine::Mesh3d{mesh});
        v.w().insert(e, engine::MeshMaterial<level_material::LevelMaterial>{mat});
        if (tag) v.w().insert(e, engine::MeshTag{tag});
        return e;
    };
    const engine::Entity arm_mesh = with_mesh(fore, 0), hand_mesh = with_mesh(wrist, 0), sword = with_mesh(wrist, 9);
    character::Animator a;
    a.nodes = {root, fore, wrist};
    a.names = std::make_shared<const character::NodeNames>(
        character::NodeNames{{"ROOT", std::nullopt}, {"R_ELBOW", 0}, {"R_WRIST", 1}});
    v.w().insert(h, a);
    v.app.update();
    v.app.update();
    auto& parts = v.views().parts;
    ASSERT_EQ(parts.size(), 3u);
    for (const engine::Entity source : {arm_mesh, hand_mesh, sword}) {
        ASSERT_TRUE(parts.count({0, source}));
        const engine::Entity copy = parts.at({0, source});
        EXPECT_TRUE(v.w().has<ViewPart>(copy));
        EXPECT_EQ(v.w().get<engine::RenderLayers>(copy)->mask, 1u << 10);
    }
    EXPECT_EQ(v.w().get<engine::MeshTag>(parts.at({0, sword}))->value, 9u);
    // The hand and sword move together by the same shift: their copies keep
    // the offset their sources have.
    const auto at = [&](engine::Entity e) { return glm::vec3(v.w().get<engine::GlobalTransform>(e)->matrix[3]); };
    near3(at(parts.at({0, hand_mesh})), at(parts.at({0, sword})));
    // The wrist's copy sits low and in front of the gear camera, clear of the mark.
    const glm::vec3 hand = at(parts.at({0, hand_mesh}));
    EXPECT_GE(hand.z, 1.1f - 1e-4f);
    EXPECT_LE(hand.y, keep_clear(hand).y + 1e-4f);
    EXPECT_GT(hand.x, 0.0f);  // the first wrist on the +x side
    // The hero leaves the party: its copies go in the same frame.
    v.w().resource_mut<party::Party>().slots[0].reset();
    v.app.update();
    EXPECT_TRUE(v.views().parts.empty());
    EXPECT_EQ(v.w().query<const ViewPart>().entities().size(), 0u);
}
