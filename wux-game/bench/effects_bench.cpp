// The effects chain's fixed tick with 20 live blasts spread over a level of
// 100 monsters and 4 heroes: every blast's blow is weak (no re-strike time),
// so each strikes everything in reach on every tick, the heaviest case.
#include <benchmark/benchmark.h>

#include "engine/engine.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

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
        b.heroes = effects::HURT_HEROES;
        if (i % 4 == 0) b.cone = effects::BlastCone{{0.0f, 1.0f}, effects::kBreathCone};
        world.spawn(engine::Transform{}, engine::GlobalTransform{}, std::move(b), effects::BlastColour{0, true});
    }
    auto& fixed = world.resource_mut<engine::FixedTime>();
    fixed.set_held(true);
    app.update();
    std::size_t hits = 0;
    for (auto _ : state) {
        world.resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
        hits += world.resource<engine::Messages<combat::Hit>>().len();
    }
    state.counters["hits_per_tick"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_EffectsChain);

}  // namespace
