// A party of four hero records through RON (records per second) and the sync hash.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/player_state/player_state.hpp"
#include "formats/ron/ron.hpp"

namespace {

using wux::player_state::PlayerState;

// The heroes differ only in level (10 to 13) and in the second value of their first power, one bit
// each: 1, 2, 4, 8. Everything else is the same for all four.
std::vector<PlayerState> party() {
    std::vector<PlayerState> heroes(4);
    for (int n = 0; n < 4; ++n) {
        PlayerState& s = heroes[std::size_t(n)];
        s.class_ = "WAR";
        s.health = 812.25f;
        s.level = 10u + unsigned(n);
        s.experience = 123456;
        s.potions = {1, 2, 3};
        s.runestones = {0, 5, 12};
        s.powers[0] = {5, 1u << n, 2.5f, -1.0f, wux::player_state::SlotState::On};
        s.quest.crystals = {0, 15, -1, 3, 0, 0, 0, 0, 0};
        s.quest.rank_level = 20;
        s.popup = std::pair<std::uint16_t, float>{256, 12.5f};
        s.bought.strength = 0.5f;
        s.kills = 321;
        s.play_fields = 1728000;
        s.others.push_back({"VAL", 4, 900, 700.0f, 10, 0, {}, {}, 0, {}, 3, 0, 40, 3600});
    }
    return heroes;
}

// Timing covers the text conversion alone, since the party is built once before the loop.
void BM_WriteParty(benchmark::State& state) {
    const auto heroes = party();
    // Argument 0 picks Compact and any other value Pretty, so the two registered runs time one
    // style each.
    const auto style = state.range(0) ? wux::ron::Style::Pretty : wux::ron::Style::Compact;
    for (auto _ : state) {
        auto text = wux::ron::to_text(heroes, style);
        benchmark::DoNotOptimize(text);
    }
    // The 4 is the party's size and must follow it, or the records per second come out wrong.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_WriteParty)->Arg(0)->Arg(1);

void BM_ReadParty(benchmark::State& state) {
    // Written once in the default style and dereferenced unchecked, so the loop times only
    // parsing.
    const auto text = *wux::ron::to_text(party());
    for (auto _ : state) {
        auto heroes = wux::ron::from_text<std::vector<PlayerState>>(text);
        benchmark::DoNotOptimize(heroes);
    }
    state.SetItemsProcessed(state.iterations() * 4);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_ReadParty);

void BM_SyncHashParty(benchmark::State& state) {
    const auto heroes = party();
    for (auto _ : state) {
        std::uint64_t h = 0;
        // XOR makes the combined value independent of hero order, but equal hashes cancel in
        // pairs.
        for (const auto& s : heroes) h ^= s.sync_hash();
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SyncHashParty);

}  // namespace
