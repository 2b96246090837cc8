// The game camera's fixed tick: the shared rig framing four heroes along a
// path of camera points, with a shake running (every tick of every machine).
#include <benchmark/benchmark.h>

#include <vector>

#include "game/play_camera/play_camera.hpp"

// Counted by the allocation hooks of this benchmark program.
std::uint64_t bench_allocations();

namespace {

using namespace wux;
using namespace wux::play_camera;

formats::Population path_level(int points) {
    formats::Population p;
    for (int i = 0; i < points; ++i) {
        formats::Locator l;
        l.code = 2;
        l.position = {float(i % 8) * 20.0f, 0.0f, float(i / 8) * 20.0f};
        l.rotation = {0.4f, float(i) * 0.3f, 0.0f};
        p.locators.push_back(l);
    }
    return p;
}

void BM_CameraTick(benchmark::State& state) {
    const formats::Population population = path_level(int(state.range(0)));
    LevelStart s;
    s.population = &population;
    s.collision_bounds = {Vec3(-500.0f), Vec3(500.0f)};
    PlayCamera camera = make_camera(s);
    std::vector<HeroSeen> heroes;
    for (std::size_t slot = 0; slot < 4; ++slot)
        heroes.push_back({slot, Vec3(float(slot) * 6.0f, 0.0f, 0.0f), true, true});
    std::vector<Shake> shake{{0.1f, 0, 0.0f, 1e9f, 100}};
    int t = 0;
    auto tick = [&] {
        for (auto& h : heroes) h.feet += Vec3(0.2f, 0.0f, 0.1f);
        TickInput in;
        in.heroes = heroes;
        in.members = {true, true, true, true};
        if (t++ == 0) in.shakes = shake;
        step(camera, in);
        benchmark::DoNotOptimize(camera.rig.target);
    };
    // The first tick grows the camera's lists; later ones reuse them.
    tick();
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) tick();
    const std::uint64_t allocations = bench_allocations() - before;
    state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    if (allocations != 0) state.SkipWithError("the camera's tick allocated");
}
BENCHMARK(BM_CameraTick)->Arg(8)->Arg(64);

}  // namespace
