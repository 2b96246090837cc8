// One fixed tick of four heroes: the hero tick system on a level of realistic
// size (a 400 x 400 room whose floor is 20 000 collision triangles) with the
// heroes running, turning and swinging, alone or with their blows landing on
// monsters, and a tick of the determinism gate's session (the game's whole
// schedule on the hero course); with the allocations a tick makes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "formats/world/world.hpp"
#include "game/combat/combat.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"
#include "game_gate.hpp"
#include "testkit/level_writer.hpp"

std::uint64_t bench_allocations();

namespace {

using namespace wux;

// Four heroes running, turning and swinging, throwing now and then. With
// `strikes`, a monster stands before each hero every tick, near enough for
// melee blows to land or, for every other hero, farther off and shot at; the
// hits and shots sent are counted.
void hero_tick(benchmark::State& state, bool strikes) {
    const auto files = testkit::room_level({.half = 200.0f, .props = 1, .floor_cells = 100});
    auto file = formats::WorldFile::parse(files.world);
    auto level =
        std::make_shared<formats::LevelCollision>(std::move(formats::LevelCollision::create(file.value()).value()));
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
    std::vector<engine::Entity> heroes, monsters;
    for (std::size_t i = 0; i < 4; ++i) {
        character::Animator a;
        a.clips = tree;
        a.play(0);
        player::Player::ClassValues v;
        v.speed = 9.0f;
        heroes.push_back(world.spawn(player::Player::spawned(i, {float(i) * 20.0f - 30.0f, 0, 0}, 0, v), std::move(a)));
        if (strikes) {
            monsters.push_back(world.spawn(
                engine::GlobalTransform{},
                combat::Targetable{.radius = 0.5f, .height = 2.0f, .top = 2.0f, .kind = combat::TargetKind::Monster}));
        }
    }
    if (strikes) {
        world.insert_resource(engine::Messages<combat::Hit>{});
        world.insert_resource(engine::Messages<projectiles::HeroShot>{});
    }
    std::uint64_t tick = 0, hits = 0, shots = 0;
    const float dt = float(1.0 / 30.0);
    auto step = [&] {
        ++tick;
        auto& inputs = world.resource_mut<party::Inputs>();
        for (std::size_t i = 0; i < 4; ++i) {
            const auto [s, c] = Det::dsin_cos(float(tick + i * 40) * 0.02f);
            inputs.slots[i].move = {s, c};
            inputs.slots[i].buttons = (tick + i * 7) % 50 < 3 ? 0x200 : 0;
        }
        for (std::size_t i = 0; i < monsters.size(); ++i) {
            const locomotion::Mover& m = world.get<player::Player>(heroes[i])->mover;
            const auto [s, c] = Det::dsin_cos(m.facing);
            const float d = i % 2 ? 12.0f : 2.0f;  // out of reach of every other hero: a shot at it
            world.get_mut<engine::GlobalTransform>(monsters[i])->matrix[3] =
                glm::vec4(m.position[0] + s * d, m.position[1], m.position[2] + c * d, 1.0f);
        }
        world.query<character::Animator>().each([&](character::Animator& a) {
            if (const formats::Action* clip = a.action()) character::advance_clip(a, *clip, dt);
        });
        player::tick(world);
        if (strikes) {
            auto& h = world.resource_mut<engine::Messages<combat::Hit>>();
            auto& m = world.resource_mut<engine::Messages<projectiles::HeroShot>>();
            hits += h.len();
            shots += m.len();
            h.clear();
            m.clear();
        }
    };
    // Past the first clips, once each of them has been decoded.
    for (int i = 0; i < 3000; ++i) step();
    const std::uint64_t before = bench_allocations();
    hits = shots = 0;
    for (auto _ : state) step();
    const double ticks = double(state.iterations());
    const std::uint64_t allocations = bench_allocations() - before;
    state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / ticks);
    if (allocations != 0) state.SkipWithError("the heroes' tick allocated");
    state.counters["triangles"] = double(level->triangles().size());
    if (strikes) {
        state.counters["hits/tick"] = double(hits) / ticks;
        state.counters["shots/tick"] = double(shots) / ticks;
    }
}

void BM_HeroTick4(benchmark::State& state) { hero_tick(state, false); }
BENCHMARK(BM_HeroTick4)->Unit(benchmark::kMicrosecond);

void BM_HeroTick4Strikes(benchmark::State& state) { hero_tick(state, true); }
BENCHMARK(BM_HeroTick4Strikes)->Unit(benchmark::kMicrosecond);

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
