// One frame of four local heroes in first person on a 1280 x 720 window: four
// personal panes rendered into images, four gear panes of arm and weapon
// copies, the composite of them all; and the boss framing's tick and the
// camera's checksum part, which every machine runs every (30th) tick.
//
// The frame's figure is the CPU cost (the views' systems, transform
// propagation, extraction and the GL calls); GPU time under llvmpipe is kept
// out by finishing the frame with the timer paused. A 60 Hz frame has 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "engine/engine.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/first_person/first_person.hpp"
#include "game/level_material/level_material.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"

namespace {

using namespace wux;

// Builds a cube from eight shared corners and twelve triangles. Corners 0 to 3 lie on the +z side,
// and 4 to 7 repeat them in the same order on the -z side, which is how the index list pairs them.
engine::Mesh box(float half) {
    engine::Mesh m;
    const float h = half;
    m.positions = {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
    // A corner shared by three faces can hold just one normal, so all point up. The shading is not
    // that of a real box, but the vertex and triangle counts are.
    m.normals.assign(8, {0, 1, 0});
    m.uv0.assign(8, {0, 0});
    m.indices = {0, 1, 2, 0, 2, 3, 5, 4, 7, 5, 7, 6, 4, 0, 3, 4, 3, 7,
                 1, 5, 6, 1, 6, 2, 3, 2, 6, 3, 6, 7, 4, 5, 1, 4, 1, 0};
    return m;
}

// A room of 400 boxes and four heroes, each a skeleton of 12 nodes with a
// box on each and a sword below the right wrist.
struct FourPanes {
    engine::App app;
    engine::World& w() { return app.world(); }

    // Plugins come first, then the resources, then the camera, the room and the heroes. One update
    // at the end runs the systems over the finished scene.
    FourPanes() {
        app.use_manual_clock();
        app.add_plugin(engine::TransformPlugin{}).add_plugin(engine::RenderPlugin{});
        app.add_plugin(level_material::LevelMaterialPlugin{});
        app.add_message<engine::MouseMotion>();
        app.add_plugin(first_person::FirstPersonPlugin{});
        engine::Window window;
        // This is only a resource, not an open window. Keep its size equal to the one passed to
        // the renderer in the benchmark, so panes and output agree.
        window.physical_size = {1280, 720};
        w().insert_resource(window);
        w().insert_resource(options::GameOptions{});
        w().insert_resource(party::Party{});
        w().insert_resource(camera::FreeLook{});
        w().insert_resource(play_camera::PlayCamera{});
        engine::spawn_spatial(w(), engine::Transform{}, engine::Camera{},
                              engine::CustomProjection(engine::MirroredPerspective{}), camera::FlyCamera{});

        auto& meshes = w().resource_mut<engine::Assets<engine::Mesh>>();
        auto& mats = w().resource_mut<engine::Assets<level_material::LevelMaterial>>();
        const auto cube = meshes.add(box(0.5f));
        const auto limb = meshes.add(box(0.1f));
        // Eight materials with equal settings but separate handles. Box i takes number i % 8,
        // which gives 50 boxes to each, and the heroes reuse the first four.
        std::vector<engine::Handle<level_material::LevelMaterial>> looks;
        for (int i = 0; i < 8; ++i)
            looks.push_back(mats.add(
                level_material::LevelMaterial::make({}, {}, engine::AlphaMode::opaque()).with_depth(true, true)));
        // A grid of 20 by 20 boxes, 3 apart. Box 45, for example, stands at x = -15 and z = -24.
        // The height of 0.5 is half a cube, so the boxes rest on y = 0.
        for (int i = 0; i < 400; ++i)
            engine::spawn_spatial(
                w(),
                engine::Transform::from_translation({float(i % 20) * 3.0f - 30.0f, 0.5f, float(i / 20) * 3.0f - 30.0f}),
                engine::Mesh3d{cube}, engine::MeshMaterial<level_material::LevelMaterial>{looks[std::size_t(i % 8)]});

        // Party member, option entry and player must all use the same slot, and first person is
        // switched on twice: in the slot's options and in the player's look.
        for (std::size_t slot = 0; slot < 4; ++slot) {
            party::Member m;
            m.class_ = "WAR";
            m.record.head_height = 2.6f;
            m.controls.keyboard = slot == 0;
            w().resource_mut<party::Party>().join(slot, m);
            w().resource_mut<options::GameOptions>().players[slot].first_person = true;
            player::Player p = player::Player::spawned(slot, {float(slot) * 4.0f, 0.0f, 0.0f}, 0.0f, {});
            p.look.on = true;
            const engine::Entity hero =
                engine::spawn_spatial(w(), engine::Transform::from_translation({float(slot) * 4.0f, 0.0f, 0.0f}), p);
            // Pelvis, chest, head, two arms of three nodes, two legs of two.
            character::NodeNames names;
            std::vector<engine::Entity> nodes;
            // Adds one node and returns its index, which later calls pass as the parent, so a
            // parent must be made before its children. Names and entities are appended together
            // and must keep the same order, because an index stands for the same node in both
            // lists. A node without a parent hangs from the hero.
            const auto node = [&](const char* name, std::optional<std::size_t> parent, glm::vec3 at) {
                const engine::Entity e =
                    engine::spawn_spatial(w(), engine::Transform::from_translation(at), engine::Mesh3d{limb},
                                          engine::MeshMaterial<level_material::LevelMaterial>{looks[slot]});
                // Positions are relative to the parent: the pelvis at 1.4, the chest 0.15 above it
                // and the head 0.8 above that put the head at 2.35.
                w().set_parent(e, parent ? nodes[*parent] : hero);
                names.emplace_back(name, parent);
                nodes.push_back(e);
                return nodes.size() - 1;
            };
            const auto pelvis = node("PELVIS", std::nullopt, {0, 1.4f, 0});
            const auto chest = node("CHEST", pelvis, {0, 0.15f, 0});
            node("HEAD", chest, {0, 0.8f, 0});
            for (const char* side : {"L_", "R_"}) {
                // The left side is +x. The thighs use 0.4 of this offset, so they sit at 0.18
                // either side of the pelvis.
                const float x = side[0] == 'L' ? 0.45f : -0.45f;
                const auto up = node(side[0] == 'L' ? "L_UPARM" : "R_UPARM", chest, {x, 0.7f, 0});
                const auto fore = node(side[0] == 'L' ? "L_FOREARM" : "R_FOREARM", up, {0, -0.5f, 0});
                const auto wrist = node(side[0] == 'L' ? "L_WRIST" : "R_WRIST", fore, {0, -0.45f, 0});
                if (side[0] == 'R') node("SWORD", wrist, {0, -0.1f, 0.6f});
                const auto thigh = node(side[0] == 'L' ? "L_THIGH" : "R_THIGH", pelvis, {x * 0.4f, -0.1f, 0});
                node(side[0] == 'L' ? "L_SHIN" : "R_SHIN", thigh, {0, -0.65f, 0});
            }
            character::Animator a;
            a.nodes = nodes;
            // The names are moved out here, so the local list must not be used after this line.
            a.names = std::make_shared<const character::NodeNames>(std::move(names));
            w().insert(hero, a);
        }
        app.update();
    }
};

void BM_FourFirstPersonPanes(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    std::string error;
    // The window comes first because the renderer needs its GL context. If either step fails, the
    // renderer stays null and the error text becomes the reason for skipping.
    auto window = engine::PlatformWindow::create(engine::Window{}, false, error);
    std::unique_ptr<engine::GlRenderer> renderer = window ? engine::GlRenderer::create(error) : nullptr;
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    FourPanes scene;
    scene.app.update();
    renderer->render(scene.w(), {1280, 720});  // uploads and programs once, outside the measure
    glFinish();
    float turn = 0.0f;
    for (auto _ : state) {
        // The heroes look round, so every pose changes.
        turn += 0.01f;
        // The yaw is set before the update, so the same frame's systems see the new direction.
        scene.w().query<player::Player>().each([&](player::Player& p) { p.look.yaw = turn; });
        scene.app.update();
        renderer->render(scene.w(), {1280, 720});
        // Waiting here, off the clock, keeps one frame's unfinished drawing from stalling the
        // timed calls of the next.
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    // These counters describe the last frame drawn, and the draw count has to be read before the
    // renderer is released.
    const auto& views = scene.w().resource<first_person::Views>();
    state.counters["panes"] = double(views.cameras.size());
    state.counters["gear"] = double(views.gear.size());
    state.counters["copies"] = double(views.parts.size());
    state.counters["draws"] = double(renderer->stats().draws);
    // Released while the window and the scene still exist. Left to scope exit, the scene would be
    // destroyed before the renderer.
    renderer.reset();
}
BENCHMARK(BM_FourFirstPersonPanes)->Unit(benchmark::kMillisecond);

// The awake boss framing with four heroes walking round the boss.
void BM_BossFramingTick(benchmark::State& state) {
    boss_camera::BossCamera setup;
    setup.flags = boss_camera::flags::kFramePosition;
    // A quarter of pi, which is 45 degrees in radians.
    setup.cone = 0.7853982f;
    setup.awake_near = 18.0f;
    setup.asleep_near = 14.0f;
    setup.awake_far = 40.0f;
    setup.asleep_far = 24.0f;
    setup.pitch_near = 0.35f;
    setup.pitch_far = 0.55f;
    boss_camera::BossCam cam = boss_camera::BossCam::make(setup);
    std::vector<boss_camera::Hero> heroes(4);
    std::vector<camera_rig::CameraPoint> points;
    for (int i = 0; i < 8; ++i) points.push_back({{float(i) * 10.0f - 40.0f, 10.0f, -30.0f}, 0.3f * float(i), 0.4f, 0});
    boss_camera::Inputs in;
    in.boss = boss_camera::Boss{{0, 0, 10}, {0, 0, 10}, 3.0f, 4.0f, false};
    in.woke = true;
    in.points = points;
    in.bounds = {glm::vec3(-100.0f), glm::vec3(100.0f)};
    float t = 0.0f;
    for (auto _ : state) {
        // The clock is a plain step per iteration, so the heroes' paths do not depend on how fast
        // the machine runs.
        t += 0.03f;
        for (std::size_t i = 0; i < heroes.size(); ++i) {
            // The two axes turn at different rates and each hero is one radian further on, so the
            // group's spread keeps changing and the framing has new work each tick. No hero goes
            // beyond 10 on either axis.
            const glm::vec3 feet{10.0f * std::sin(t + float(i)), 0.0f, 10.0f * std::cos(t * 0.7f + float(i))};
            heroes[i] = {feet, feet + glm::vec3(0, 2.6f, 0), 2.5f};
        }
        // Assigned after the loop above, so the tick gets this step's positions.
        in.heroes = heroes;
        cam.tick(in);
        benchmark::DoNotOptimize(cam.target);
    }
}
BENCHMARK(BM_BossFramingTick);

// The four own cameras and the intro are filled in before timing starts, and the camera then stays
// unchanged, so each iteration hashes the same state.
void BM_CameraSyncHash(benchmark::State& state) {
    play_camera::PlayCamera c;
    for (std::size_t s = 0; s < 4; ++s) c.own[s] = play_camera::OwnCamera{};
    c.intro = play_camera::Intro{};
    for (auto _ : state) benchmark::DoNotOptimize(c.sync_hash());
}
BENCHMARK(BM_CameraSyncHash);

}  // namespace
