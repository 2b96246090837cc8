// The start-up check of every level of a large copy read from an RVZ image,
// next to only reading (and so decompressing) the same files. The check also
// parses every file, builds each level's collision and decodes every texture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "game/level/level.hpp"
#include "level_copy.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;

namespace {

struct Fixture {
    testkit::TempDir dir;
    std::filesystem::path rvz_path;
    std::size_t levels = 0;
    std::uint64_t level_bytes = 0;
};

const Fixture& fixture() {
    static const Fixture* f = [] {
        auto* fx = new Fixture;
        const char* small = std::getenv("WUX_BENCH_SMALL");
        fx->levels = small && *small && std::string(small) != "0" ? 6 : 60;
        fx->rvz_path = fx->dir.path() / "bench.rvz";
        fx->level_bytes = bench::write_level_copy(fx->rvz_path, fx->levels);
        return fx;
    }();
    return *f;
}

std::optional<install::GameInstall> open_copy(benchmark::State& state) {
    auto g = install::GameInstall::locate(fixture().rvz_path);
    if (!g) {
        state.SkipWithError(g.error().text().c_str());
        return std::nullopt;
    }
    return std::move(*g);
}

void BM_StartupCheck(benchmark::State& state) {
    auto g = open_copy(state);
    if (!g) return;
    for (auto _ : state) {
        auto results = level::check_levels(*g, g->levels);
        for (const auto& r : results) {
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fixture().level_bytes));
    state.counters["levels"] = double(g->levels.size());
}
BENCHMARK(BM_StartupCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same check one level after the other.
void BM_StartupCheckOneThread(benchmark::State& state) {
    auto g = open_copy(state);
    if (!g) return;
    level::LevelBuffers buffers;
    for (auto _ : state) {
        for (const std::string& name : g->levels) {
            auto summary = level::check_level(*g, name, buffers);
            if (!summary) {
                state.SkipWithError(summary.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(summary->triangles);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fixture().level_bytes));
}
BENCHMARK(BM_StartupCheckOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the reads of the same files, as one batch (decoded on several cores).
void BM_ReadLevelFiles(benchmark::State& state) {
    auto g = open_copy(state);
    if (!g) return;
    for (auto _ : state) {
        const std::vector<level::LevelFiles> files = level::read_files(*g, g->levels);
        benchmark::DoNotOptimize(files.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fixture().level_bytes));
}
BENCHMARK(BM_ReadLevelFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
