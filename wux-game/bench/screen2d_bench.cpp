// One frame of the 2D layer: 2,000 glyphs in 100 texts and 100 pictures
// appended to Draw2d, flushed into the engine's screen layer and turned into
// the vertex buffer and its draw calls. Counters: the draw calls of the frame
// and the heap allocations of a frame after the first (0 is the aim).
#include <benchmark/benchmark.h>

#include "engine/app.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/screen_layer.hpp"
#include "engine/window/window.hpp"
#include "game/font/font.hpp"
#include "testkit/font_writer.hpp"

// Counted by the allocation counter of the character benchmark (this program's).
std::uint64_t bench_allocations();

namespace {

using namespace wux;

void BM_Screen2dFrame(benchmark::State& state) {
    engine::App app;
    app.add_plugin(engine::RenderPlugin{});
    app.add_plugin(font::Screen2dPlugin{});
    engine::Window window;
    window.physical_size = {1920, 1080};
    app.insert_resource(window);
    engine::World& world = app.world();
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();

    // A font of the 95 printable characters, 12 pixels wide in 16-pixel cells.
    testkit::FontSpec spec;
    spec.icon_width = 16;
    for (std::uint32_t c = 32; c < 127; ++c) spec.glyphs.push_back({c, 12, {(c - 32) % 16 * 16, (c - 32) / 16 * 16}});
    font::GameFonts fonts;
    fonts.fonts[6] = font::LoadedFont{*formats::FontFile::parse(testkit::font_file(spec)),
                                      {images.add(engine::Image::solid(256, 128, {255, 255, 255, 255})), {256, 128}},
                                      16};
    std::vector<font::UiImage> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back({images.add(engine::Image::solid(32, 32, {200, 100, 50, 255})), {32, 32}});
    const std::string line = "Twenty glyphs a line";  // 20 glyphs: the font draws its space too
    engine::ScreenBatch batch;

    auto frame = [&] {
        auto& draw = world.resource_mut<font::Draw2d>();
        draw.clear();
        for (int i = 0; i < 100; ++i)
            draw.image(pictures[std::size_t(i / 20)], font::Colour::white(), float(i % 10) * 50, float(i / 10) * 38, 32,
                       32);
        std::size_t glyphs = 0;
        for (int i = 0; i < 100; ++i) {
            draw.text(fonts, font::TextStyle::make(6, font::Colour::white(), 0.5f), line, float(i % 2) * 256,
                      float(i / 2) * 6);
            glyphs = draw.texts.size();
        }
        font::flush(world);
        batch.build(
            world.resource<engine::ScreenLayer>(), [](engine::AssetId<engine::Image>) { return 1; }, nullptr);
        return glyphs;
    };
    const std::size_t glyphs = frame();
    std::uint64_t allocations = 0, frames = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench_allocations();
        benchmark::DoNotOptimize(frame());
        allocations += bench_allocations() - before;
        ++frames;
    }
    state.counters["glyphs"] = double(glyphs);
    state.counters["pictures"] = 100;
    state.counters["draw_calls"] = double(batch.runs.size());
    state.counters["allocations_per_frame"] = frames ? double(allocations) / double(frames) : 0.0;
}
BENCHMARK(BM_Screen2dFrame);

}  // namespace
