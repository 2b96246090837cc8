#pragma once
// A hidden window with a GL context and an app with the renderer, for tests
// that draw small scenes into image targets and read the pixels back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/engine.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render.hpp"
#include "engine/window/window.hpp"

namespace wux::engine::testing {

// The byte the final pass writes for a linear value.
inline int srgb_byte(float linear) {
    float c = std::fmin(std::fmax(linear, 0.0f), 1.0f);
    float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return int(std::lround(s * 255.0f));
}

// A flat quad in the XY plane, centred on the origin, facing +Z.
inline Mesh quad_mesh(float half = 1.0f) {
    Mesh m;
    m.positions = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    m.normals.assign(4, {0, 0, 1});
    m.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

class GlScene : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
        std::string error;
        window_ = PlatformWindow::create(Window{}, false, error);
        ASSERT_TRUE(window_) << error;
        renderer_ = make_renderer({});
        app.use_manual_clock();
        app.add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
        target = images().add(Image::render_target(64, 64));
    }

    void TearDown() override {
        renderer_.reset();  // while the context is current
        window_.reset();
    }

    std::unique_ptr<GlRenderer> make_renderer(RendererOptions options) {
        std::string error;
        auto r = GlRenderer::create(error, options);
        EXPECT_TRUE(r) << error;
        return r;
    }

    World& world() { return app.world(); }
    Assets<Mesh>& meshes() { return world().resource_mut<Assets<Mesh>>(); }
    Assets<Image>& images() { return world().resource_mut<Assets<Image>>(); }
    Assets<ColorMaterial>& colors() { return world().resource_mut<Assets<ColorMaterial>>(); }

    // A perspective camera at (0, 0, distance) looking down -Z into `target`.
    Entity camera(float distance = 5.0f, glm::vec4 clear = {0, 0, 0, 1}) {
        Camera c;
        c.target = RenderTarget::to_image(target);
        c.clear_color = clear;
        return world().spawn(std::move(c), Projection::perspective(0.8f, 0.1f, 100.0f),
                             Transform::from_translation({0, 0, distance}), GlobalTransform{});
    }

    Handle<ColorMaterial> color(glm::vec4 c, AlphaMode alpha = AlphaMode::opaque()) {
        ColorMaterial m;
        m.color = c;
        m.alpha = alpha;
        return colors().add(std::move(m));
    }

    template <class M>
    Entity quad(Handle<M> material, glm::vec3 at, float half = 1.0f) {
        return world().spawn(Mesh3d{meshes().add(quad_mesh(half))}, MeshMaterial<M>{std::move(material)},
                             Transform::from_translation(at), GlobalTransform{});
    }

    // One frame: update, then draw, then read the target back.
    Rgba8Image frame() {
        app.update();
        renderer_->render(world(), {64, 64});
        auto img = renderer_->read_image(target.id());
        EXPECT_TRUE(img);
        return img ? *img : Rgba8Image{};
    }

    App app;
    Handle<Image> target;
    std::unique_ptr<PlatformWindow> window_;
    std::unique_ptr<GlRenderer> renderer_;
};

// Within `tolerance` per channel of the expected bytes.
inline ::testing::AssertionResult near_rgb(glm::u8vec4 got, int r, int g, int b, int tolerance = 3) {
    if (std::abs(int(got.r) - r) <= tolerance && std::abs(int(got.g) - g) <= tolerance &&
        std::abs(int(got.b) - b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b)
                                         << "), expected (" << r << ", " << g << ", " << b << ")";
}

}  // namespace wux::engine::testing
