// The level look's hot paths: building a level's meshes and materials, and
// the light push over a level's materials with and without a light change.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/app.hpp"
#include "game/level_material/level_material.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "testkit/texture_writer.hpp"

namespace {

using namespace wux;

// A level-sized model: `textures` 16 x 16 textures (a tenth with lightmaps),
// `objects` objects of two 24-triangle strips each, placed `copies` times
// with a few different render flags.
struct Level {
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
    std::vector<model_mesh::Placement> placements;
    std::size_t triangles = 0;
};

Level make_level(std::size_t textures, std::size_t objects, std::size_t copies) {
    Level l;
    for (std::size_t t = 0; t < textures; ++t) {
        formats::MaterialBinding b;
        b.offset = std::uint32_t(l.textures.size());
        b.width = 16;
        b.height = 16;
        l.model.bindings.push_back(b);
        std::vector<std::uint16_t> texels(256, std::uint16_t(0x8000 | (t * 37 % 0x7FFF)));
        if (t % 7 == 0) texels[3] = 0x0000;  // some with holes: Mask
        const auto tiles = testkit::tiles_rgb5a3(16, 16, texels);
        l.textures.insert(l.textures.end(), tiles.begin(), tiles.end());
    }
    for (std::size_t o = 0; o < objects; ++o) {
        formats::ModelObject obj;
        for (int s = 0; s < 2; ++s) {
            formats::Submesh sub;
            sub.descriptor.binding = std::uint16_t((o * 2 + std::size_t(s)) % textures);
            sub.descriptor.second_binding = o % 10 == 0 ? std::uint16_t(1 + o % (textures - 1)) : 0;
            for (int v = 0; v < 26; ++v) {
                formats::Vertex vx;
                vx.position = {float(v / 2), float(v % 2), float(s)};
                vx.normal = {0, 1, 0};
                vx.uv = {float(v / 2) / 4.0f, float(v % 2)};
                if (o % 5 != 0) vx.color = std::array<std::uint8_t, 3>{120, 130, 140};
                if (sub.descriptor.second_binding) vx.uv2 = std::array<float, 2>{0.5f, 0.5f};
                sub.vertices.push_back(vx);
            }
            for (std::uint32_t t = 0; t < 24; ++t) sub.triangles.push_back({t, t + 1, t + 2});
            obj.submeshes.push_back(std::move(sub));
        }
        l.model.objects.push_back(std::move(obj));
    }
    const std::uint32_t flags[] = {0, 0, 0, model_mesh::kNoDepthWrite, model_mesh::kNoLightmap};
    for (std::size_t c = 0; c < copies; ++c) {
        for (std::size_t o = 0; o < objects; ++o) {
            l.placements.push_back({o, {float(c) * 10.0f, 0.0f, float(o)}, flags[(o + c) % 5]});
            l.triangles += 48;
        }
    }
    return l;
}

void BM_BuildLevelMeshes(benchmark::State& state) {
    const Level level = make_level(300, 400, std::size_t(state.range(0)));
    std::size_t built = 0;
    struct Stores {
        engine::Assets<engine::Mesh> meshes;
        engine::Assets<level_material::LevelMaterial> materials;
        engine::Assets<engine::Image> images;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto stores = std::make_unique<Stores>();
        state.ResumeTiming();
        // A fresh cache each time: every texture is decoded again, as at a level change.
        texture_cache::TextureCache cache =
            texture_cache::TextureCache(level.model, level.textures).sharing_materials();
        auto bounds = model_mesh::Bounds::empty();
        auto out = model_mesh::build_flagged(level.model, cache, level.placements, stores->meshes, stores->materials,
                                             stores->images, bounds);
        built = out.size();
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        out.clear();
        stores.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(level.triangles);
    state.counters["meshes"] = double(built);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(level.triangles));
}
// 400 objects x 48 triangles per copy: about 19 000, 38 000 and 77 000 triangles.
BENCHMARK(BM_BuildLevelMeshes)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// One frame of an app holding `range(0)` level materials, half of them lit at
// run time; with range(1) the light changes every frame.
void BM_LightPush(benchmark::State& state) {
    engine::App app;
    app.use_manual_clock();
    app.set_fixed_loop(false);
    app.add_plugin(level_material::LevelMaterialPlugin{});
    std::vector<engine::Handle<level_material::LevelMaterial>> held;
    auto& store = app.world().resource_mut<engine::Assets<level_material::LevelMaterial>>();
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        auto m = level_material::LevelMaterial::make({}, {}, engine::AlphaMode::opaque());
        m.dynamic(i % 2 == 0);
        held.push_back(store.add(m));
    }
    for (int i = 0; i < 3; ++i) app.update();
    const level_material::SceneLight lights[2] = {
        level_material::SceneLight::make({0, -1, 0}, 0.5f, {1, 0.9f, 0.8f}, 1.0f),
        level_material::SceneLight::make({1, -1, 0}, 0.6f, {0.8f, 0.9f, 1.0f}, 1.0f)};
    const bool changing = state.range(1) != 0;
    std::size_t frame = 0;
    for (auto _ : state) {
        if (changing) app.world().insert_resource(lights[frame++ % 2]);
        app.update();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LightPush)
    ->ArgNames({"materials", "light_changes"})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
