// The autopilot's map build, its hottest loop: every place a hero can reach
// from the start, eight simulated walks each. On a level of 64 800 collision
// triangles (bumpy terrain with pillars, about 130 000 places;
// WUX_BENCH_SMALL: 4 050 triangles), and on each level of the sample copy
// with its items. Counters: places, ways, collision moves, and the distances over the
// map (Dijkstra) on their own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "formats/world/world.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/walker/walker.hpp"
#include "game/world/world.hpp"
#include "testkit/bumpy_terrain.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/world_writer.hpp"
#include "testkit/mechanism_room.hpp"
#include "testkit/sample_game.hpp"
#include "written_copy.hpp"

namespace {

using namespace wux;

bool small() { return std::getenv("WUX_BENCH_SMALL") != nullptr; }

struct Level {
    std::shared_ptr<formats::LevelCollision> collision;
    items::LevelItems items;
    mechanics::Mechanics mechanics;
    walker::Vec3 start{};
};

void counters(benchmark::State& state, const walker::Map& map, std::size_t triangles) {
    state.counters["places"] = double(map.nodes.size());
    state.counters["ways"] = double(map.ways.size());
    state.counters["moves"] = double(map.moves);
    state.counters["triangles"] = double(triangles);
    state.counters["places/s"] =
        benchmark::Counter(double(map.nodes.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void run(benchmark::State& state, const Level& level) {
    walker::Map map;
    for (auto _ : state) {
        map = walker::Map::build(level.start, formats::FloorMemory{0, 0, level.start[1]}, 1.5f, 2.5f, *level.collision,
                                 level.items, level.mechanics, 0);
        benchmark::DoNotOptimize(map.nodes.data());
    }
    counters(state, map, level.collision->triangles().size());
}

// The bumpy terrain with pillars of the collision benchmark: 180 x 180
// quads are 64 800 floor triangles over 360 x 360 units.
Level big_room() {
    constexpr float kQuad = testkit::kBumpyQuad;
    const int size = small() ? 45 : 180;
    const auto file = formats::WorldFile::parse(testkit::bumpy_terrain(size).bytes);
    Level l;
    l.collision =
        std::make_shared<formats::LevelCollision>(std::move(formats::LevelCollision::create(file.value()).value()));
    const float mid = float(size) * kQuad / 2.0f + 0.5f;
    l.start = {mid, l.collision->player_floor_height(formats::Vec3(mid, 1.0f, mid), 1.5f).value_or(0.0f), mid};
    return l;
}

void big_room_build(benchmark::State& state) {
    static const Level level = big_room();
    run(state, level);
}
BENCHMARK(big_room_build)->Unit(benchmark::kMillisecond)->Iterations(small() ? 1 : 3);

void big_room_routes(benchmark::State& state) {
    static const Level level = big_room();
    const walker::Map map = walker::Map::build(level.start, formats::FloorMemory{0, 0, 0.0f}, 1.5f, 2.5f,
                                               *level.collision, level.items, level.mechanics, 0);
    for (auto _ : state) {
        auto routes = map.routes(0);
        benchmark::DoNotOptimize(routes.first.data());
    }
    state.counters["places"] = double(map.nodes.size());
}
BENCHMARK(big_room_routes)->Unit(benchmark::kMillisecond);

const bench::WrittenCopy& sample() {
    static const bench::WrittenCopy copy(testkit::sample_game());
    return copy;
}

// A sample level as the game builds it: its collision, its items and its start.
std::optional<Level> sample_level(const std::string& name) {
    auto app = bench::level_app(sample(), name);
    if (!app) return std::nullopt;
    app->update();
    const auto* ground = app->world().get_resource<world::LevelGround>();
    const auto* population = app->world().get_resource<population::LevelPopulation>();
    if (!ground || !ground->collision || !population) return std::nullopt;
    Level l;
    l.collision = std::const_pointer_cast<formats::LevelCollision>(ground->collision);
    party::Party party;
    party.join(0, party::Member{});
    l.items = items::build(*population, ground->collision.get(), party);
    const player::Spot spot =
        player::level_start(population->population, std::int16_t(population->start), *l.collision);
    l.start = spot.position;
    return l;
}

void sample_build(benchmark::State& state, const std::string& name) {
    const auto level = sample_level(name);
    if (!level) {
        state.SkipWithError("the sample level does not build");
        return;
    }
    run(state, *level);
}

const bool registered = [] {
    for (const char* name : {"levelL1", "levelA1", "levelA2", "levelB1", "levelC1", "levelD1", "levelE1", "levelE2",
                             testkit::kMechanismRoom})
        benchmark::RegisterBenchmark((std::string("sample_build/") + name).c_str(), [n = std::string(name)](
                                                                                        benchmark::State& s) {
            sample_build(s, n);
        })->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
