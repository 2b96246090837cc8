// Draw submission: the CPU cost of a frame of 5 000 meshes with 100
// materials (extraction, culling, sorting and the GL calls). The GL run needs
// a display (ctest runs under xvfb-run); GPU time under llvmpipe is kept out
// of the measure by finishing the frame with the timer paused. The message
// box's frame is the other way round: its fill is what it measures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <epoxy/gl.h>

#include "engine/engine.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/screen_layer.hpp"
#include "engine/window/window.hpp"

using namespace wux::engine;

namespace {

constexpr int kMeshes = 5000;
constexpr int kMaterials = 100;

Mesh small_quad() {
    Mesh m;
    m.positions = {{-0.4f, -0.4f, 0}, {0.4f, -0.4f, 0}, {0.4f, 0.4f, 0}, {-0.4f, 0.4f, 0}};
    m.normals.assign(4, {0, 0, 1});
    m.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// A 100 x 50 wall of quads in front of a camera drawing into a small image;
// one material in ten blends.
struct Wall {
    App app;
    Handle<Image> target;

    Wall() {
        app.use_manual_clock();
        app.add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
        World& w = app.world();
        target = w.resource_mut<Assets<Image>>().add(Image::render_target(64, 64));
        std::vector<Handle<ColorMaterial>> materials;
        for (int i = 0; i < kMaterials; ++i) {
            ColorMaterial m;
            m.color = {float(i % 10) / 10.0f, float(i / 10) / 10.0f, 0.5f, 0.5f};
            m.alpha = i % 10 == 0 ? AlphaMode::blend() : AlphaMode::opaque();
            materials.push_back(w.resource_mut<Assets<ColorMaterial>>().add(std::move(m)));
        }
        for (int i = 0; i < kMeshes; ++i) {
            Handle<Mesh> mesh = w.resource_mut<Assets<Mesh>>().add(small_quad());
            const glm::vec3 at(float(i % 100) - 50.0f, float(i / 100) - 25.0f, -float(i % 7));
            w.spawn(Mesh3d{mesh}, MeshMaterial<ColorMaterial>{materials[std::size_t(i * 37 % kMaterials)]},
                    Transform::from_translation(at), GlobalTransform{});
        }
        Camera c;
        c.target = RenderTarget::to_image(target);
        w.spawn(std::move(c), Projection::perspective(1.6f, 0.1f, 500.0f), Transform::from_translation({0, 0, 40}),
                GlobalTransform{});
        app.update();
    }
};

void BM_ExtractFrame(benchmark::State& state) {
    Wall wall;
    World& w = wall.app.world();
    std::size_t drawn = 0;
    for (auto _ : state) {
        RenderFrame f = extract_frame(w, {64, 64}, true);
        drawn = f.views[0].opaque.size() + f.views[0].transparent.size();
        benchmark::DoNotOptimize(f);
    }
    state.counters["draws"] = double(drawn);
}
BENCHMARK(BM_ExtractFrame)->Unit(benchmark::kMillisecond);

void BM_SubmitFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    std::string error;
    auto window = PlatformWindow::create(Window{}, false, error);
    std::unique_ptr<GlRenderer> renderer = window ? GlRenderer::create(error) : nullptr;
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    Wall wall;
    World& w = wall.app.world();
    renderer->render(w, {64, 64});  // uploads happen once, outside the measure
    glFinish();
    for (auto _ : state) {
        renderer->render(w, {64, 64});
        state.PauseTiming();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["draws"] = double(renderer->stats().draws);
    state.counters["programs"] = double(renderer->stats().program_switches);
    state.counters["materials"] = double(renderer->stats().material_binds);
    renderer.reset();
}
BENCHMARK(BM_SubmitFrame)->Unit(benchmark::kMillisecond);

// A message box over the window: a small picture stretched into a wide
// scroll with lines of glyphs on it, the way the game's 2D layer draws it.
// Here the fill is the cost, so the measure waits for the rasterizer.
Image scroll_picture(std::uint32_t w, std::uint32_t h) {
    Image img;
    img.width = w;
    img.height = h;
    img.data.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < img.data.size(); i += 4) {
        img.data[i] = std::uint8_t(i * 7);
        img.data[i + 1] = std::uint8_t(i * 3);
        img.data[i + 2] = std::uint8_t(i);
        img.data[i + 3] = 255;
    }
    img.sampler.linear = true;
    img.sampler.mipmaps = true;
    img.sampler.repeat = false;
    return img;
}

void BM_ScrollBoxFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run");
        return;
    }
    constexpr glm::uvec2 kWindow{1280, 720};
    std::string error;
    Window settings;
    settings.size = kWindow;
    auto window = PlatformWindow::create(settings, false, error);
    std::unique_ptr<GlRenderer> renderer = window ? GlRenderer::create(error) : nullptr;
    if (!renderer) {
        state.SkipWithError(error.c_str());
        return;
    }
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
    World& w = app.world();
    auto& images = w.resource_mut<Assets<Image>>();
    const Handle<Image> scroll = images.add(scroll_picture(256, 192));
    const Handle<Image> glyphs = images.add(scroll_picture(256, 256));
    w.init_resource<ScreenLayer>();
    auto& layer = w.resource_mut<ScreenLayer>();
    layer.image(scroll.id(), {225, 160}, {830, 280}, {0, 0}, {1, 1}, glm::vec4(1.0f));
    for (int line = 0; line < 3; ++line)
        for (int i = 0; i < 30; ++i)
            layer.image(glyphs.id(), {300.0f + 22.0f * float(i), 230.0f + 56.0f * float(line)}, {30, 60},
                        {float(i % 8) / 8.0f, 0.0f}, {float(i % 8 + 1) / 8.0f, 0.25f}, glm::vec4(0.1f, 0.05f, 0, 1));
    app.update();
    renderer->render(w, kWindow);  // uploads happen once, outside the measure
    glFinish();
    for (auto _ : state) {
        renderer->render(w, kWindow);
        glFinish();
    }
    state.counters["draws"] = double(renderer->stats().draws);
    renderer.reset();
}
BENCHMARK(BM_ScrollBoxFrame)->Unit(benchmark::kMillisecond);

}  // namespace
