// The host's merges of the machines' reports at a sync point, each with the
// largest report its record's caps allow against a host record as large:
// loot in flight, the heroes' progress, the boss critters and their statues,
// the monsters' summary, the breakables and the level items. Each merge runs
// in n log n at most, so a report as large as a peer may send stays cheap.
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include "game/breakables/breakables.hpp"
#include "game/critters/save.hpp"
#include "game/critters/sync.hpp"
#include "game/items/sync.hpp"
#include "game/loot/loot.hpp"
#include "game/monsters/sync.hpp"
#include "game/party/party.hpp"
#include "game/player/sync.hpp"

using namespace wux;

namespace {

void BM_MergeLoot(benchmark::State& state) {
    loot::LootSave host, report;
    for (std::uint64_t k = 0; k < loot::kMostFlung; ++k) {
        host.flung.emplace_back(items::kBossLoot | k, loot::Vec3{}, loot::Vec3{}, false);
        report.flung.emplace_back(items::kBossLoot | (k + loot::kMostFlung / 2), loot::Vec3{}, loot::Vec3{}, true);
    }
    for (auto _ : state) {
        loot::LootSave merged = host;
        benchmark::DoNotOptimize(merged.keep_progress(report));
    }
}
BENCHMARK(BM_MergeLoot);

// Every slot's hero holds half the runestones a record may, half of them
// new to the host.
void BM_MergeHeroes(benchmark::State& state) {
    constexpr auto kHalf = std::int32_t(player_state::PlayerState::kMostRunestones / 2);
    auto heroes_from = [](std::int32_t first) {
        std::vector<player::HeroSave> list;
        for (std::uint8_t slot = 0; slot < party::kSlots; ++slot) {
            player::HeroSave s{slot, player_state::PlayerState::fresh("WAR", {}), {false, 0.0f}, player::HeroBody{}};
            for (std::int32_t r = 0; r < kHalf; ++r) s.record.runestones.push_back(first + r);
            list.push_back(std::move(s));
        }
        return list;
    };
    const std::vector<player::HeroSave> host = heroes_from(0);
    const std::vector<resync::HeroReport> reports{{1, heroes_from(kHalf / 2)}, {2, heroes_from(kHalf)}};
    const resync::Owners owners{{1, {1}}, {2, {2, 3}}};
    for (auto _ : state) {
        std::vector<player::HeroSave> merged = host;
        resync::merge_heroes(merged, reports, owners);
        benchmark::DoNotOptimize(merged.data());
    }
}
BENCHMARK(BM_MergeHeroes);

// As many critters and statues as a snapshot lists: half the report's
// critters are the host's, the rest statue critters new to it.
void BM_MergeCritters(benchmark::State& state) {
    critters::CrittersSave host, report;
    for (std::uint32_t k = 0; k < critters::kMostSynced; ++k) {
        host.statues.emplace_back(k, false, k % 2 == 0);
        report.statues.emplace_back(k, true, false);
        critters::CritterSave mine;
        mine.made_at = {k, 0, 0};
        mine.hit_points = 50.0f;
        host.critters.push_back(mine);
        critters::CritterSave theirs;
        theirs.made_at = {std::uint32_t(k % 2 == 0 ? k : k + critters::kMostSynced), 0, 0};
        theirs.hit_points = 40.0f;
        theirs.statue = k;
        report.critters.push_back(theirs);
    }
    for (auto _ : state) {
        critters::CrittersSave merged = host;
        benchmark::DoNotOptimize(merged.keep_progress(report));
    }
}
BENCHMARK(BM_MergeCritters);

void BM_MergeMonsters(benchmark::State& state) {
    monsters::MonstersSave host;
    monsters::MonstersSeen report;
    report.created = monsters::kMostSyncedMonsters;
    for (std::uint32_t k = 1; k <= monsters::kMostSyncedMonsters; ++k) {
        monsters::MonsterSave m;
        m.number = k;
        host.monsters.push_back(m);
        if (k % 2 == 0) report.alive.push_back(k);
    }
    for (std::uint64_t p = 0; p < monsters::kMostSyncedPlacements; ++p) {
        monsters::GeneratorSave g;
        g.placement = p;
        host.generators.push_back(g);
        report.generators.push_back(p + 1);
        host.placed_out.push_back(2 * p);
        report.placed_out.push_back(p);
    }
    for (auto _ : state) {
        monsters::MonstersSave merged = host;
        benchmark::DoNotOptimize(merged.keep_progress(report));
    }
}
BENCHMARK(BM_MergeMonsters)->Unit(benchmark::kMillisecond);

void BM_MergeBreakables(benchmark::State& state) {
    breakables::BreakablesSave host, report;
    for (std::uint64_t p = 0; p < breakables::kMostStanding; ++p) {
        host.standing.emplace_back(p, 10);
        report.standing.emplace_back(p + 1, 5);
    }
    for (auto _ : state) {
        breakables::BreakablesSave merged = host;
        benchmark::DoNotOptimize(merged.keep_progress(report));
    }
}
BENCHMARK(BM_MergeBreakables)->Unit(benchmark::kMillisecond);

void BM_MergeItems(benchmark::State& state) {
    items::ItemsSave host, report;
    for (std::uint64_t p = 0; p < items::kMostSyncedItems - items::kMostRunTimeItems; ++p) {
        items::ItemSave i;
        i.placement = p;
        i.name = "GOLD";
        i.kind = items::sync_kind::kTreasure;
        host.items.push_back(i);
        i.gone = p % 2 == 0;
        report.items.push_back(i);
    }
    // The report's run-time items are all new to the host.
    for (std::uint64_t k = 0; k < items::kMostRunTimeItems; ++k) {
        items::ItemSave i;
        i.placement = items::kBossLoot + k;
        i.name = "COIN_GOLD";
        report.items.push_back(i);
    }
    for (auto _ : state) {
        items::ItemsSave merged = host;
        benchmark::DoNotOptimize(merged.keep_progress(report));
    }
}
BENCHMARK(BM_MergeItems)->Unit(benchmark::kMillisecond);

// The merges' warnings are not what is timed.
const bool kQuiet = [] {
    spdlog::set_level(spdlog::level::off);
    return true;
}();

}  // namespace
