// One fixed tick of four heroes: the hero tick system on a level of realistic
// size (a 400 x 400 room whose floor is 20 000 collision triangles) with the
// heroes running, turning and swinging, and a tick of the determinism gate's
// session (the game's whole schedule on the hero course); with the
// allocations a tick makes.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "formats/world/world.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"
#include "game_gate.hpp"
#include "testkit/level_writer.hpp"

std::uint64_t bench_allocations();

namespace {

using namespace wux;

void BM_HeroTick4(benchmark::State& state) {
    const auto files = testkit::room_level({.half = 200.0f, .props = 1, .floor_cells = 100});
    auto file = formats::WorldFile::parse(files.world);
    auto level = std::make_shared<formats::LevelCollision>(std::move(formats::LevelCollision::create(file.value()).value()));
    engine::World world;
    world.insert_resource(world::LevelGround{level});
    engine::FixedTime clock;
    clock.set_timestep_seconds(1.0 / 30.0);
    world.insert_resource(clock);
    party::Party party;
    for (std::size_t i = 0; i < 4; ++i) party.join(i, party::Member{});
    world.insert_resource(std::move(party));
    world.insert_resource(party::Inputs{});
    world.insert_resource(player::HeroPad{});
    const auto tree = game_gate::action_clips();
    for (std::size_t i = 0; i < 4; ++i) {
        character::Animator a;
        a.clips = tree;
        a.play(0);
        player::Player::ClassValues v;
        v.speed = 9.0f;
        world.spawn(player::Player::spawned(i, {float(i) * 20.0f - 30.0f, 0, 0}, 0, v), std::move(a));
    }
    std::uint64_t tick = 0;
    const float dt = float(1.0 / 30.0);
    auto step = [&] {
        ++tick;
        auto& inputs = world.resource_mut<party::Inputs>();
        for (std::size_t i = 0; i < 4; ++i) {
            const auto [s, c] = Det::dsin_cos(float(tick + i * 40) * 0.02f);
            inputs.slots[i].move = {s, c};
            inputs.slots[i].buttons = (tick + i * 7) % 50 < 3 ? 0x200 : 0;
        }
        world.query<character::Animator>().each([&](character::Animator& a) {
            if (const formats::Action* clip = a.action()) character::advance_clip(a, *clip, dt);
        });
        player::tick(world);
    };
    for (int i = 0; i < 300; ++i) step();  // past the first clips
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) step();
    state.counters["allocations/tick"] =
        benchmark::Counter(double(bench_allocations() - before) / double(state.iterations()));
    state.counters["triangles"] = double(level->triangles().size());
}
BENCHMARK(BM_HeroTick4)->Unit(benchmark::kMicrosecond);

void BM_GameGateSession(benchmark::State& state) {
    game_gate::Session session;
    for (auto _ : state) {
        if (session.tick() >= game_gate::TICKS) {
            state.PauseTiming();
            session = game_gate::Session();
            state.ResumeTiming();
        }
        session.step();
    }
}
BENCHMARK(BM_GameGateSession)->Unit(benchmark::kMicrosecond);

}  // namespace
