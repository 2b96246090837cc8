// The work pool as a level change uses it: about fifteen batches of 2 to 300
// small tasks in a row with this thread's own work between them, while one
// task handed aside runs through the whole of it. What the pool costs here is
// the hand-over and the helpers' wake-up, paid once a batch.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/work_pool.hpp"

using wux::formats::WorkPool;

namespace {

// A level change's batches (decoding, gathering, placing), in the order of one change.
constexpr std::array<std::size_t, 15> kBatchSizes{300, 2, 210, 40, 3, 120, 8, 64, 2, 250, 16, 5, 90, 30, 150};
// This thread's own work between two batches, in steps of `burn`.
constexpr std::uint32_t kBetweenSteps = 10000;

// A step of work (about two nanoseconds) the compiler cannot fold away.
std::uint32_t burn(std::uint32_t steps, std::uint32_t seed) {
    std::uint32_t x = seed | 1u;
    for (std::uint32_t i = 0; i < steps; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    return x;
}

// range(0): the steps of one task; 0 leaves only the pool's own cost.
void BM_PoolSmallBatches(benchmark::State& state) {
    WorkPool& pool = WorkPool::shared();
    const auto task_steps = std::uint32_t(state.range(0));
    std::size_t tasks = 0;
    for (auto _ : state) {
        std::uint32_t sink = 0;
        WorkPool::Ticket aside = pool.start_aside([&] { benchmark::DoNotOptimize(burn(kBetweenSteps, 7)); });
        for (std::size_t size : kBatchSizes) {
            pool.run(size, [&](std::size_t i) { benchmark::DoNotOptimize(burn(task_steps, std::uint32_t(i))); });
            sink += burn(kBetweenSteps, sink);
            tasks += size;
        }
        aside.finish();
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(std::int64_t(tasks));
}
BENCHMARK(BM_PoolSmallBatches)->Arg(0)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
