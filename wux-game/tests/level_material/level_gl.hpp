#pragma once
// A hidden window with a GL context, the renderer and the level material's
// plug-ins, for tests that draw small scenes with LevelMaterial and read the
// pixels back (under Xvfb with llvmpipe; skipped without a display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/png.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"
#include "game/camera/camera.hpp"
#include "game/gamma/gamma.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "shade_reference.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::look_testing {

// The sample copy's levelL1, read by the level module.
inline level::LevelData sample_level_data() {
    const testkit::GameCopy copy = testkit::sample_game();
    level::LevelFiles files{"levelL1", Err(install::InstallError{}), Err(install::InstallError{}),
                            Err(install::InstallError{}), std::nullopt};
    for (const auto& f : copy.files) {
        if (f.path == "LEVELS/levelL1/objects.ngc") files.objects = f.bytes;
        if (f.path == "LEVELS/levelL1/textures.ngc") files.textures = f.bytes;
        if (f.path == "LEVELS/levelL1/WORLDS.PS2") files.world = f.bytes;
        if (f.path == "LEVELS/levelL1/ANIM.PS2") files.anim = f.bytes;
    }
    auto data = level::parse_level(std::move(files));
    EXPECT_TRUE(data) << (data ? "" : data.error());
    return data ? std::move(*data) : level::LevelData{};
}

class LevelGl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
        std::string error;
        window_ = engine::PlatformWindow::create(engine::Window{}, false, error);
        ASSERT_TRUE(window_) << error;
        renderer_ = make_renderer({});
        ASSERT_TRUE(renderer_);
        app.use_manual_clock();
        app.add_plugin(engine::TransformPlugin{})
            .add_plugin(engine::RenderPlugin{})
            .add_plugin(level_material::LevelMaterialPlugin{})
            .add_plugin(gamma::GammaBlendPlugin{});
        target = images().add(engine::Image::render_target(size, size));
    }
    void TearDown() override {
        renderer_.reset();  // while the context is current
        window_.reset();
    }

    std::unique_ptr<engine::GlRenderer> make_renderer(engine::RendererOptions options) {
        std::string error;
        auto r = engine::GlRenderer::create(error, options);
        EXPECT_TRUE(r) << error;
        return r;
    }

    engine::World& world() { return app.world(); }
    engine::Assets<engine::Mesh>& meshes() { return world().resource_mut<engine::Assets<engine::Mesh>>(); }
    engine::Assets<engine::Image>& images() { return world().resource_mut<engine::Assets<engine::Image>>(); }
    engine::Assets<level_material::LevelMaterial>& materials() {
        return world().resource_mut<engine::Assets<level_material::LevelMaterial>>();
    }

    // An orthographic camera at (0, 0, 5) looking down -Z, 4 units high.
    engine::Entity camera(glm::vec4 clear = {0, 0, 0, 1}) {
        engine::Camera c;
        c.target = engine::RenderTarget::to_image(target);
        c.clear_color = clear;
        return spawned.emplace_back(world().spawn(std::move(c), engine::Projection::orthographic(4.0f, 0.1f, 100.0f),
                                                  engine::Transform::from_translation({0, 0, 5}),
                                                  engine::GlobalTransform{}));
    }

    engine::Handle<engine::Image> picture(const Picture& p) {
        engine::Image img;
        img.width = p.width;
        img.height = p.height;
        img.format = engine::ImageFormat::Rgba8Unorm;
        for (const auto& t : p.texels) img.data.insert(img.data.end(), {t.r, t.g, t.b, t.a});
        img.sampler = {.linear = true, .repeat = true};
        return images().add(std::move(img));
    }

    // A square at depth z, every vertex with the same attributes, each
    // triangle in both windings as the model builder makes them.
    engine::Mesh square(const Fragment& f, float z = 0.0f, float half = 1.0f) {
        engine::Mesh m;
        m.positions = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
        m.normals.assign(4, f.normal);
        if (f.uv0) m.uv0.assign(4, *f.uv0);
        if (f.uv1) m.uv1.assign(4, *f.uv1);
        if (f.color) m.colors.assign(4, *f.color);
        m.indices = {0, 1, 2, 0, 2, 1, 0, 2, 3, 0, 3, 2};
        return m;
    }

    engine::Entity draw(engine::Mesh mesh, level_material::LevelMaterial m, std::uint32_t tag = 0) {
        const engine::Entity e = world().spawn(engine::Mesh3d{meshes().add(std::move(mesh))},
                                               engine::MeshMaterial<level_material::LevelMaterial>{materials().add(m)},
                                               engine::Transform{}, engine::GlobalTransform{});
        if (tag) world().insert(e, engine::MeshTag{tag});
        return spawned.emplace_back(e);
    }

    // Despawns every camera and square drawn so far.
    void clear() {
        for (engine::Entity e : spawned) world().despawn(e);
        spawned.clear();
    }

    // One frame: update, draw, read the target back.
    engine::Rgba8Image frame(engine::GlRenderer* renderer = nullptr) {
        app.update();
        (renderer ? renderer : renderer_.get())->render(world(), {size, size});
        auto img = (renderer ? renderer : renderer_.get())->read_image(target.id());
        EXPECT_TRUE(img);
        return img ? *img : engine::Rgba8Image{};
    }

    // With WUX_SCREENSHOT set, writes the picture there, with `suffix` before
    // the extension, for a person to look at.
    void save(const engine::Rgba8Image& img, const std::string& suffix) {
        const char* path = std::getenv("WUX_SCREENSHOT");
        if (!path || !*path) return;
        std::filesystem::path p(path);
        if (!suffix.empty()) p.replace_filename(p.stem().string() + suffix + p.extension().string());
        std::string error;
        EXPECT_TRUE(engine::write_png(p.string(), img, error)) << error;
    }

    static constexpr std::uint32_t size = 16;
    engine::App app;
    engine::Handle<engine::Image> target;
    std::vector<engine::Entity> spawned;
    std::unique_ptr<engine::PlatformWindow> window_;
    std::unique_ptr<engine::GlRenderer> renderer_;
};

// The sample copy's levelL1 built by the level change and seen through a
// perspective camera (a FlyCamera, so the build places it first) drawing
// into a kWidth x kHeight picture. Subclasses add their plug-ins in
// add_plugins, before the level's.
class SampleLevelGl : public LevelGl {
protected:
    static constexpr std::uint32_t kWidth = 320, kHeight = 240;

    virtual void add_plugins() {}

    void SetUp() override {
        LevelGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testkit::write_extracted(dir.path() / "game", testkit::sample_game());
        auto install = install::GameInstall::locate(dir.path() / "game");
        ASSERT_TRUE(install);
        auto game = level::LoadedGame::load(std::move(*install), std::string("levelL1"));
        ASSERT_TRUE(game) << game.error();
        app.insert_resource(std::move(*game));
        add_plugins();
        app.add_plugin(texanim::TexAnimPlugin{});
        app.add_plugin(world::WorldPlugin{});
        shot = images().add(engine::Image::render_target(kWidth, kHeight));
        engine::Camera c;
        c.target = engine::RenderTarget::to_image(shot);
        c.clear_color = {0.05f, 0.05f, 0.08f, 1.0f};
        cam = engine::spawn_spatial(world(), engine::Transform{}, std::move(c),
                                    engine::Projection::perspective(0.8f, 0.1f, 500.0f), camera::FlyCamera{});
        app.update();  // builds the level
    }

    // One frame seen from `eye` looking at `at`.
    engine::Rgba8Image look_from(glm::vec3 eye, glm::vec3 at) {
        *world().get_mut<engine::Transform>(cam) = camera::looking_at(eye, at);
        app.update();
        renderer_->render(world(), {kWidth, kHeight});
        auto img = renderer_->read_image(shot.id());
        EXPECT_TRUE(img);
        return img ? *img : engine::Rgba8Image{};
    }

    testkit::TempDir dir;
    engine::Handle<engine::Image> shot;
    engine::Entity cam;
};

}  // namespace wux::look_testing
