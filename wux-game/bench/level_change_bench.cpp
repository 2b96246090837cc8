// A level change on a level of realistic size (about 64 000 triangles in 400
// placed props, 300 textures, 400 world nodes, a 3 200-triangle collision
// floor) from an extracted folder: the whole change (despawning the old
// level, reading and parsing the files again, building meshes, materials,
// images, billboards, the overlay and the resources) next to only reading the
// level's files, and reading with parsing, alone and right after a change.
// The GPU upload that follows in the game's next frame is not part of it. The parse and the build share
// their work with the work pool's threads: their figures are wall-clock time.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/app.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/flash/flash.hpp"
#include "game/level/level.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "written_copy.hpp"

using namespace wux;

namespace {

const testkit::RoomLevel kBig{.half = 120.0f,
                              .colour = 0x9D5F,
                              .texture_size = 64,
                              .textures = 300,
                              .props = 200,
                              .copies = 2,
                              .detail = 4,
                              .floor_cells = 40,
                              .items = 150,
                              .prop_flags = 0,
                              .scenery = true};

const bench::WrittenCopy& written() {
    static const auto* copy = [] {
        testkit::GameCopy c;
        testkit::add_level_files(c, "levelA1", testkit::room_level(kBig));
        return new bench::WrittenCopy(c);
    }();
    return *copy;
}

install::GameInstall open_copy() { return written().open(); }

void BM_ReadLevelFiles(benchmark::State& state) {
    const install::GameInstall install = open_copy();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto files = level::read_files(install, "levelA1");
        bytes = files.objects->size() + files.textures->size() + files.world->size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ReadLevelFiles)->Unit(benchmark::kMillisecond);

// A headless app with the level built once, or none when the copy's levels do not load.
std::unique_ptr<engine::App> built_app() {
    auto app = bench::level_app(written(), "levelA1");
    if (!app) return nullptr;
    app->add_plugin(flash::FlashPlugin{});
    app->add_plugin(collision_debug::CollisionDebugPlugin{});
    app->update();  // the first build
    return app;
}

// The level rebuilt (a step of 0) in one frame.
void change(engine::App& app) {
    engine::MessageWriter<world::ChangeLevel>(app.world()).write({0});
    app.update();
}

void BM_LoadLevel(benchmark::State& state) {
    const install::GameInstall install = open_copy();
    for (auto _ : state) {
        auto level = level::load_level(install, "levelA1");
        if (!level) state.SkipWithError(level.error().c_str());
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_LoadLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading with parsing as a change meets them: a whole change (not timed)
// before each read and parse. Back to back, as above, the last parse's
// lists are still in every core's caches and the next parse writes into
// them; a change writes megabytes of meshes and images in between, so its
// parse finds them cold.
void BM_LoadLevelAfterChange(benchmark::State& state) {
    auto app = built_app();
    if (!app) {
        state.SkipWithError("the copy's levels do not load");
        return;
    }
    const install::GameInstall install = open_copy();
    for (auto _ : state) {
        state.PauseTiming();
        change(*app);
        state.ResumeTiming();
        auto level = level::load_level(install, "levelA1");
        if (!level) state.SkipWithError(level.error().c_str());
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_LoadLevelAfterChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each iteration rebuilds the level in one frame of a headless app.
void BM_ChangeLevel(benchmark::State& state) {
    auto app = built_app();
    if (!app) {
        state.SkipWithError("the copy's levels do not load");
        return;
    }
    for (auto _ : state) change(*app);
    const auto& stats = app->world().resource<world::CurrentLevelStats>();
    state.counters["triangles"] = double(stats.triangles);
    state.counters["meshes"] = double(stats.meshes);
    state.counters["images"] = double(app->world().resource<engine::Assets<engine::Image>>().len());
    state.counters["entities"] = double(app->world().entity_count());
}
BENCHMARK(BM_ChangeLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
