// The heroes' sync hash of a party of four in the level (taken every 30th
// lockstep tick), and a sync point's save of them.
#include <benchmark/benchmark.h>

#include "engine/engine.hpp"
#include "game/player/sync.hpp"

namespace {

using namespace wux;

struct Party4 {
    engine::App app;
    Party4() {
        auto& w = app.world();
        w.init_resource<engine::FixedTime>();
        auto& party = w.init_resource<party::Party>();
        auto clips = std::make_shared<formats::Atree>();
        clips->actions.push_back({"READY", 10, 0, 1});
        for (std::size_t s = 0; s < 4; ++s) {
            party::Member m;
            m.record = player_state::PlayerState::fresh("WAR", {});
            m.record.level = 10 + std::uint32_t(s);
            m.record.potions = {1, 2, 3};
            m.record.powers[0] = {5, 1u << s, 2.5f, 30.0f, player_state::SlotState::On};
            party.join(s, std::move(m));
            character::Animator anim;
            anim.clips = clips;
            w.spawn(player::Player::spawned(s, {float(s), 0, 0}, 0.5f, {}), anim, engine::Visibility::Inherited);
        }
        // A level's worth of other entities around them.
        for (int i = 0; i < 2000; ++i) w.spawn(engine::Transform{});
    }
};

void BM_HeroSyncHash(benchmark::State& state) {
    Party4 p;
    for (auto _ : state) benchmark::DoNotOptimize(player::sync_hash(p.app.world()));
}
BENCHMARK(BM_HeroSyncHash);

void BM_HeroSaveSynced(benchmark::State& state) {
    Party4 p;
    for (auto _ : state) benchmark::DoNotOptimize(player::save_synced(p.app.world()));
}
BENCHMARK(BM_HeroSaveSynced);

}  // namespace
