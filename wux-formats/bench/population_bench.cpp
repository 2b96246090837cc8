// Reading a level's population, done at start for every level and again at
// each level change, and resolving every placement's type.
#include <benchmark/benchmark.h>

#include <vector>

#include "formats/world/population.hpp"
#include "testkit/world_writer.hpp"

using namespace wux::formats;
using wux::testkit::ItemTypeSpec;
using wux::testkit::PlacementSpec;
using wux::testkit::PopulationSpec;

namespace {

// `placements` placements over 100 item types, a fifth of them random types
// picking from the others.
std::vector<std::uint8_t> populated_world(int placements) {
    // Types 0, 5, 10 and so on up to 95 are the random ones, with class code -1, so 20 of the 100
    // are random; type 7, for one, gets class code 8 and subtype 7.
    PopulationSpec spec;
    for (int i = 0; i < 100; ++i) {
        ItemTypeSpec t;
        t.class_code = i % 5 == 0 ? -1 : 1 + i % 13;
        t.subtype = i % 5 == 0 ? 3 : i % 50;
        // As i is a multiple of 5 here, i + 1 to i + 3 never are, so no pick lands on another
        // random type; the last, 95, picks 96 to 98, still inside the table.
        if (i % 5 == 0) t.picks = {std::uint16_t(i + 1), std::uint16_t(i + 2), std::uint16_t(i + 3)};
        t.name = "item";
        spec.types.push_back(t);
    }
    for (int i = 0; i < placements; ++i) {
        PlacementSpec p;
        // The index wraps at the number of types, so each placement names an existing one; 500
        // placements use each type five times, 100 of them random.
        p.item_type = std::uint16_t(i % 100);
        p.position = {float(i), 0.0f, float(i % 17)};
        p.i16(0, std::int16_t(i % 4));
        spec.placements.push_back(p);
    }
    spec.locators.resize(16);
    wux::testkit::WorldWriter w;
    w.section(wux::testkit::population_section(spec));
    return w.finish().bytes;
}

void BM_PopulationParse(benchmark::State& state) {
    const auto bytes = populated_world(int(state.range(0)));
    for (auto _ : state) {
        auto pop = Population::parse(bytes);
        benchmark::DoNotOptimize(pop);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_ResolvePlacements(benchmark::State& state) {
    // Parsed once ahead of the loop, so the timing holds only the resolving.
    const auto pop = Population::parse(populated_world(int(state.range(0)))).value();
    for (auto _ : state) {
        for (const Placement& p : pop.placements) benchmark::DoNotOptimize(pop.resolved_type(p));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(pop.placements.size()));
}

}  // namespace

BENCHMARK(BM_PopulationParse)->Arg(500)->Arg(5000);
BENCHMARK(BM_ResolvePlacements)->Arg(500);
