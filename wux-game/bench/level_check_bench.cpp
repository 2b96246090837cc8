// The start-up check of every level of a large copy read from an RVZ image,
// next to only reading (and so decompressing) the same files. The check also
// parses every file, builds each level's collision and decodes every texture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "game/level/level.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;

namespace {

struct Fixture {
    testkit::TempDir dir;
    std::filesystem::path rvz_path;
    std::size_t levels = 0;
    std::uint64_t level_bytes = 0;
};

// 60 levels of about 1.6 MB each (40 to 46 textured props placed 25 times
// each, thirty 128 x 128 textures, a 3 200-triangle collision floor, 150
// placements); WUX_BENCH_SMALL=1 makes it 6 levels for quick runs.
const Fixture& fixture() {
    static const Fixture* f = [] {
        auto* fx = new Fixture;
        const char* small = std::getenv("WUX_BENCH_SMALL");
        fx->levels = small && *small && std::string(small) != "0" ? 6 : 60;
        testkit::GameCopy copy;
        for (std::size_t i = 0; i < fx->levels; ++i) {
            const testkit::RoomLevel spec{.half = 120.0f,
                                          .colour = std::uint16_t(0x8000 | (i * 2654435761u & 0x7FFF)),
                                          .texture_size = 128,
                                          .textures = 30,
                                          .props = 40 + std::uint32_t(i % 7),
                                          .copies = 25,
                                          .detail = 8,
                                          .floor_cells = 40,
                                          .items = 150};
            const auto files = testkit::room_level(spec);
            fx->level_bytes += files.objects.size() + files.textures.size() + files.world.size() + files.anim->size();
            testkit::add_level_files(copy, "level" + std::string(1, char('A' + i / 10)) + std::to_string(i % 10), files);
        }
        fx->rvz_path = fx->dir.write("bench.rvz", testkit::rvz_from_iso(testkit::disc_image(copy).bytes));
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
    for (auto _ : state) {
        for (const std::string& name : g->levels) {
            auto data = level::load_level(*g, name);
            if (!data) {
                state.SkipWithError(data.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(level::summarize(*data));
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
