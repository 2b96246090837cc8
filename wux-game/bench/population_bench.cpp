// Placing the population of a level of realistic size: 600 placements
// (chests, doors, keys, food, gold, generators, levers, exits) from four
// banks in a 240-unit room. The spawn alone (reading the banks, building each
// model once, every entity and marker, the content models and the texture
// animations) as a level build after one that read the same banks (their
// parse kept) and as the first build that reads them, next to the whole
// level change of the same level.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/app.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/level/level.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/population_banks.hpp"
#include "written_copy.hpp"

using namespace wux;

namespace {

constexpr std::size_t kPlacements = 600;

// The sample room's things, repeated over a grid across the whole floor.
void crowd(testkit::PopulationSpec& population, float half) {
    testkit::populate_room(population, half);
    const std::vector<testkit::PlacementSpec> kinds = population.placements;
    population.placements.clear();
    const std::size_t side = 25;
    for (std::size_t i = 0; i < kPlacements; ++i) {
        testkit::PlacementSpec p = kinds[i % kinds.size()];
        p.position.x = -half * 0.9f + 1.8f * half * float(i % side) / float(side - 1);
        p.position.z = -half * 0.9f + 1.8f * half * float(i / side) / float(kPlacements / side);
        population.placements.push_back(p);
    }
}

const testkit::RoomLevel kCrowded{.half = 120.0f,
                                  .texture_size = 64,
                                  .textures = 40,
                                  .props = 100,
                                  .detail = 2,
                                  .floor_cells = 40,
                                  .items = 0,
                                  .prop_flags = 0,
                                  .scenery = true,
                                  .populate = crowd};

const bench::WrittenCopy& written() {
    static const auto* copy = [] {
        testkit::GameCopy c;
        testkit::add_population_banks(c);
        testkit::add_level_files(c, "levelL1", testkit::room_level(kCrowded));
        return new bench::WrittenCopy(c);
    }();
    return *copy;
}

install::GameInstall open_copy() { return written().open(); }

void spawn_population(benchmark::State& state, bool new_banks) {
    const install::GameInstall install = open_copy();
    auto level = level::load_level(install, "levelL1");
    if (!level) {
        state.SkipWithError(level.error().c_str());
        return;
    }
    population::Spawned spawned;
    std::size_t entities = 0;
    // New banks: a spawn without a shelf parses every folder it reads.
    population::SourceShelf shelf;
    population::SourceShelf* const kept = new_banks ? nullptr : &shelf;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<engine::World>();
        engine::World& w = *world;
        w.insert_resource(engine::Assets<engine::Mesh>{});
        w.insert_resource(engine::Assets<engine::Image>{});
        w.insert_resource(engine::Assets<level_material::LevelMaterial>{});
        w.insert_resource(engine::Assets<engine::StandardMaterial>{});
        state.ResumeTiming();
        population::Stores stores{w.resource_mut<engine::Assets<engine::Mesh>>(),
                                  w.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
                                  w.resource_mut<engine::Assets<engine::StandardMaterial>>(),
                                  w.resource_mut<engine::Assets<engine::Image>>()};
        spawned = population::spawn(*level, std::nullopt, install, population::PopulationView::All, w.commands(),
                                    stores, nullptr, 1, kept);
        w.apply_commands();
        entities = w.entity_count();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["placements"] = double(level->population.placements.size());
    state.counters["models"] = double(spawned.models);
    state.counters["entities"] = double(entities);
}

void BM_SpawnPopulation(benchmark::State& state) { spawn_population(state, false); }
BENCHMARK(BM_SpawnPopulation)->Unit(benchmark::kMillisecond);

void BM_SpawnPopulationNewBanks(benchmark::State& state) { spawn_population(state, true); }
BENCHMARK(BM_SpawnPopulationNewBanks)->Unit(benchmark::kMillisecond);

// The same level rebuilt whole (a step of 0) in one frame of a headless app.
void BM_ChangeLevelPopulated(benchmark::State& state) {
    auto app = bench::level_app(written(), "levelL1");
    if (!app) {
        state.SkipWithError("the copy's levels do not load");
        return;
    }
    app->add_plugin(population::PopulationPlugin{});
    app->update();  // the first build
    for (auto _ : state) {
        engine::MessageWriter<world::ChangeLevel>(app->world()).write({0});
        app->update();
    }
    state.counters["entities"] = double(app->world().entity_count());
}
BENCHMARK(BM_ChangeLevelPopulated)->Unit(benchmark::kMillisecond);

}  // namespace
