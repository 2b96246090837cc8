// The effects chain's fixed tick with 20 live blasts spread over a level of
// 100 monsters, 4 heroes and 400 items: every blast's blow is weak (no
// re-strike time), so each strikes everything in reach on every tick, the
// heaviest case, with the allocations a tick makes. And the blasts' key for
// the online checksum.
#include <benchmark/benchmark.h>

#include <cstring>

#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "game/combat/combat.hpp"
#include "bench_items.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"
#include "game/items/items.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

// Counted by the allocation hooks of this benchmark program.
std::uint64_t bench_allocations();

namespace {

using namespace wux;

void BM_EffectsChain(benchmark::State& state) {
    engine::App app;
    auto& world = app.world();
    world.resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
    world.init_resource<engine::Assets<engine::Mesh>>();
    world.init_resource<engine::Assets<level_material::LevelMaterial>>();
    world.init_resource<engine::Assets<engine::Image>>();
    app.add_plugin(combat::CombatPlugin{});
    app.add_message<player_state::HurtHero>();
    app.add_plugin(effects::EffectsPlugin{});
    for (std::size_t slot = 0; slot < 4; ++slot)
        world.spawn(player::Player::spawned(slot, {float(slot) * 10.0f, 0.0f, 20.0f}, 0.0f, {}));
    for (int i = 0; i < 100; ++i) {
        monsters::Monster m;
        m.enemy = 1;
        m.tier = 1;
        m.hit_points = 1e9f;
        m.position = {float(i % 10) * 4.0f, 0.0f, float(i / 10) * 4.0f};
        world.spawn(m, combat::Targetable{std::nullopt, 1.0f, 2.0f, 2.0f});
    }
    for (int i = 0; i < 20; ++i) {
        effects::Blast b;
        b.at = {float(i % 5) * 9.0f, 0.0f, float(i / 5) * 9.0f};
        b.damage = 1.0f;
        b.reach = 12.0f;
        b.duration = 1e9f;  // lives through the run
        b.heroes = effects::kHurtHeroes;
        if (i % 4 == 0) b.cone = effects::BlastCone{{0.0f, 1.0f}, effects::kBreathCone};
        world.spawn(engine::Transform{}, engine::GlobalTransform{}, std::move(b), effects::BlastColour{0, true});
    }
    items::LevelItems level;
    const items::Rotation identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 400; ++i)
        level.release_as(std::uint64_t(i + 1), bench::gold_piece(), {float(i % 20) * 2.0f, 0.0f, float(i / 20) * 2.0f},
                         identity, false, 0, 0);
    world.insert_resource(std::move(level));
    auto& fixed = world.resource_mut<engine::FixedTime>();
    fixed.set_held(true);
    app.update();
    // Every strike logs its line at info level; printed, they would be what
    // is measured.
    const auto level_before = spdlog::get_level();
    spdlog::set_level(spdlog::level::warn);
    // Messages written, by their sequence numbers (a queue holds two ticks' worth).
    auto hits_written = [&] { return world.resource<engine::Messages<combat::Hit>>().count(); };
    auto hurts_written = [&] { return world.resource<engine::Messages<player_state::HurtHero>>().count(); };
    auto tick = [&] {
        world.resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    };
    // The first ticks grow the lists the systems keep; later ones reuse them.
    for (int i = 0; i < 30; ++i) tick();
    const std::uint64_t hits = hits_written(), hurts = hurts_written();
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) tick();
    const double ticks = double(state.iterations());
    const std::uint64_t allocations = bench_allocations() - before;
    state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / ticks);
    if (allocations != 0) state.SkipWithError("the effects chain's tick allocated");
    spdlog::set_level(level_before);
    state.counters["hits_per_tick"] = double(hits_written() - hits) / ticks;
    state.counters["hurts_per_tick"] = double(hurts_written() - hurts) / ticks;
}
BENCHMARK(BM_EffectsChain);

// The wrapping sum of 20 blasts' keys, as the checksum takes it every 30th tick.
void BM_BlastsKey(benchmark::State& state) {
    engine::World world;
    for (int i = 0; i < 20; ++i) {
        effects::Blast b;
        b.at = {float(i), 0.0f, 0.0f};
        b.reach = 12.0f;
        world.spawn(std::move(b));
    }
    for (auto _ : state) benchmark::DoNotOptimize(effects::blasts_key(world));
}
BENCHMARK(BM_BlastsKey);

}  // namespace
