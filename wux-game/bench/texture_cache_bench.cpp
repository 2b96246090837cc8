// The pixel work a level change hands the work pool for its textures: every
// binding of a level with 300 textures of 64x64 (the level change
// benchmark's) decoded and given its alpha mode, on one thread. The images
// are made by the main thread afterwards and are not part of it.
#include <benchmark/benchmark.h>

#include "formats/models/model.hpp"
#include "formats/models/texture.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "testkit/level_writer.hpp"

using namespace wux;

namespace {

struct LevelTextures {
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
};

const LevelTextures& level_textures() {
    static const LevelTextures* level = [] {
        testkit::LevelFileSet files =
            testkit::room_level({.colour = 0x9D5F, .texture_size = 64, .textures = 300, .scenery = true});
        auto model = formats::ModelFile::parse(files.objects);
        return new LevelTextures{std::move(*model), std::move(files.textures)};
    }();
    return *level;
}

void BM_DecodeLevelTextures(benchmark::State& state) {
    const LevelTextures& level = level_textures();
    std::size_t pixels = 0;
    for (auto _ : state) {
        for (const formats::MaterialBinding& b : level.model.bindings) {
            auto image = formats::texture::decode(level.textures, b);
            if (!image) continue;
            benchmark::DoNotOptimize(texture_cache::classify_alpha(*image, b.selector));
            pixels += image->pixels.size() / 4;
            benchmark::DoNotOptimize(image);
        }
    }
    state.counters["textures"] = double(level.model.bindings.size());
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeLevelTextures)->Unit(benchmark::kMillisecond);

// The alpha classification alone, over the same decoded images.
void BM_ClassifyLevelTextures(benchmark::State& state) {
    const LevelTextures& level = level_textures();
    std::vector<std::pair<formats::RgbaImage, std::uint8_t>> images;
    for (const formats::MaterialBinding& b : level.model.bindings)
        if (auto image = formats::texture::decode(level.textures, b))
            images.emplace_back(std::move(*image), b.selector);
    for (auto _ : state) {
        for (const auto& [image, selector] : images)
            benchmark::DoNotOptimize(texture_cache::classify_alpha(image, selector));
    }
    state.counters["textures"] = double(images.size());
}
BENCHMARK(BM_ClassifyLevelTextures)->Unit(benchmark::kMillisecond);

}  // namespace
