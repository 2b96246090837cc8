// One fixed tick of 100 monsters and four heroes on a level of realistic
// size (a 400 x 400 room whose floor is 20 000 collision triangles, 300 items:
// 150 gold pieces in a row and 150 blocking posts in a grid): the monster
// tick alone, and the heroes' tick with the whole monster chain after it;
// with the allocations a tick makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "formats/world/population.hpp"
#include "formats/world/world.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/generators/generators.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/monsters/tick.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"
#include "game_gate.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/world_writer.hpp"

std::uint64_t bench_allocations();

namespace {

using namespace wux;

constexpr float kHalf = 200.0f;

struct MonsterBench {
    engine::World world;
    std::vector<engine::Entity> heroes;
    std::uint64_t tick = 0;
    monsters::TickMonsters monster_tick;
    generators::TickGenerators generator_tick;
    generators::TickPlaced placed_tick;

    explicit MonsterBench(int count = 100) {
        testkit::RoomLevel room{.half = kHalf, .props = 1, .floor_cells = 100, .items = 150};
        room.populate = [](testkit::PopulationSpec& pop, float) {
            testkit::ItemTypeSpec post;
            post.class_code = 10;  // an obstacle
            post.name = "POST";
            post.flag_bytes = {1, 0, 0, 0};  // a cylinder
            post.floats = {1.0f, 2.0f, 1.0f, 1.0f};
            const auto type = std::uint16_t(pop.types.size());
            pop.types.push_back(post);
            for (int i = 0; i < 150; ++i) {
                testkit::PlacementSpec p;
                p.item_type = type;
                p.position = {-120.0f + 16.0f * float(i % 15), 0.0f, -90.0f + 18.0f * float(i / 15)};
                pop.placements.push_back(p);
            }
        };
        const auto files = testkit::room_level(room);
        auto file = formats::WorldFile::parse(files.world);
        auto level = std::make_shared<const formats::LevelCollision>(
            std::move(formats::LevelCollision::create(file.value()).value()));
        world.insert_resource(world::LevelGround{level});
        engine::FixedTime clock;
        clock.set_timestep_seconds(1.0 / 30.0);
        world.insert_resource(clock);

        party::Party party;
        for (std::size_t i = 0; i < 4; ++i) party.join(i, party::Member{});
        population::LevelPopulation pop{"levelb1", formats::Population::parse(files.world).value(), 0, 4};
        world.insert_resource(items::build(pop, level.get(), party));
        world.insert_resource(std::move(party));
        world.insert_resource(party::Inputs{});
        world.insert_resource(player::HeroPad{});

        play_camera::PlayCamera camera;
        camera.rig.target = {0.0f, 0.0f, 0.0f};
        camera.rig.distance = 150.0f;
        world.insert_resource(std::move(camera));

        for (auto* add :
             {&engine::register_message<combat::Hit>, &engine::register_message<monsters::MonsterHit>,
              &engine::register_message<monsters::DeathDrain>, &engine::register_message<audio::PlaySoundAt>,
              &engine::register_message<audio::LoopSoundAt>, &engine::register_message<effects::EffectOn>,
              &engine::register_message<effects::EffectAt>, &engine::register_message<effects::ExplosionAt>,
              &engine::register_message<hints::ShowHint>, &engine::register_message<projectiles::MonsterShot>,
              &engine::register_message<projectiles::HeroShot>})
            add(world);

        const auto tree = game_gate::action_clips();
        for (std::size_t i = 0; i < 4; ++i) {
            character::Animator a;
            a.clips = tree;
            a.play(0);
            player::Player::ClassValues v;
            v.speed = 9.0f;
            heroes.push_back(
                world.spawn(player::Player::spawned(i, {float(i) * 20.0f - 30.0f, 0, 0}, 0, v), std::move(a)));
        }

        monsters::MonsterLevel ml;
        ml.tuning = monsters::fixed_tuning(nullptr);
        ml.slots = std::max(200, count + 100);
        auto character = std::make_shared<const character::CharacterModel>();
        monsters::MonsterModel model{character, {}, {}};
        for (std::uint8_t code = 0; code < monsters::kActionCodes; ++code) model.clips[code] = code;
        for (std::int32_t e : {0, 1, 3}) ml.models[{e, 1}] = std::make_shared<const monsters::MonsterModel>(model);
        // 100 monsters in a ring round the heroes: chasers, side-steppers,
        // wanderers, unaware walkers and throwers.
        const std::pair<std::int32_t, std::int16_t> kinds[] = {{1, 9}, {1, 7}, {3, 2}, {1, 5}, {0, 16}};
        // Past a hundred the ring widens to the room's edge, ring after ring.
        const float step = count > 100 ? 0.0061359f : 0.0628f;
        const int rings = count > 100 ? 32 : 7;
        const float gap = count > 100 ? 5.0f : 8.0f;
        for (int i = 0; i < count; ++i) {
            const auto [s, c] = Det::dsin_cos(float(i) * step);
            monsters::SpawnRequest r;
            r.enemy = kinds[i % 5].first;
            r.ai = kinds[i % 5].second;
            const float radius = 30.0f + float(i % rings) * gap;
            r.position = {s * radius, 0.0f, c * radius};
            r.yaw = float(i);
            r.awareness = 80.0f;
            monsters::spawn_monster(ml, r, world.commands());
        }
        world.insert_resource(std::move(ml));
        world.apply_commands();
        world.query<monsters::Monster>().each([](monsters::Monster& m) { m.action = monsters::kActionWalk; });
        grow_messages<monsters::MonsterHit>();
        grow_messages<projectiles::MonsterShot>();
        grow_messages<combat::Hit>();
        grow_messages<projectiles::HeroShot>();
    }

    // The message buffers the ticks write, grown to more than a tick of the
    // fight writes: kept lists that have grown.
    template <class T>
    void grow_messages(std::size_t n = 256) {
        auto& m = world.resource_mut<engine::Messages<T>>();
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < n; ++i) m.write(T{});
            m.update();
        }
        m.clear();
    }

    // The heroes run round in circles; the message buffers turn over as the
    // engine's first stage turns them.
    void move_heroes() {
        ++tick;
        for (std::size_t i = 0; i < heroes.size(); ++i) {
            const auto [s, c] = Det::dsin_cos(float(tick + i * 40) * 0.02f);
            world.get_mut<player::Player>(heroes[i])->mover.position = {s * 25.0f, 0.0f, c * 25.0f};
        }
        // Each step is a fixed tick: without the mark the buffers would never turn.
        world.resource_mut<engine::MessageRegistry>().ticked_since_swap = true;
        engine::message_update_system(world);
    }
    std::size_t monsters() { return world.query<const monsters::Monster>().count(); }

    // Runs `step` past the first thousand ticks, while the kept lists and
    // message buffers grow to the most a tick of the fight needs, then as
    // the benchmark's iterations, counting the allocations of those.
    template <class F>
    void measure(benchmark::State& state, F&& step, const char* what) {
        // The smoke run under the sanitizers keeps the warm-up short.
        const int warm = std::getenv("WUX_BENCH_SMALL") ? 200 : 1000;
        for (int i = 0; i < warm; ++i) step();
        const std::uint64_t before = bench_allocations();
        for (auto _ : state) step();
        const std::uint64_t allocations = bench_allocations() - before;
        state.counters["allocations/tick"] = benchmark::Counter(double(allocations) / double(state.iterations()));
        state.counters["monsters"] = double(monsters());
        if (allocations != 0) state.SkipWithError(what);
    }
};

void BM_MonsterTick100x4(benchmark::State& state) {
    MonsterBench b;
    auto step = [&] {
        b.move_heroes();
        b.monster_tick(b.world);
        b.world.apply_commands();
    };
    b.measure(state, step, "the monster tick allocated");
    state.counters["items"] = double(b.world.resource<items::LevelItems>().items.size());
}
BENCHMARK(BM_MonsterTick100x4)->Unit(benchmark::kMicrosecond);

// The most monsters a synced record allows: the cost should grow with the
// monsters, not with their pairs.
void BM_MonsterTick1024x4(benchmark::State& state) {
    MonsterBench b(1024);
    auto step = [&] {
        b.move_heroes();
        b.monster_tick(b.world);
        b.world.apply_commands();
    };
    b.measure(state, step, "the monster tick allocated");
}
BENCHMARK(BM_MonsterTick1024x4)->Unit(benchmark::kMicrosecond);

// The heroes' tick, then the monster chain (generators, placed monsters,
// monsters) as the fixed update runs them.
void BM_SimulationTick100x4(benchmark::State& state) {
    MonsterBench b;
    b.world.insert_resource(generators::PlacedMonsters{});
    const float dt = float(1.0 / 30.0);
    auto step = [&] {
        b.move_heroes();
        auto& inputs = b.world.resource_mut<party::Inputs>();
        for (std::size_t i = 0; i < 4; ++i) {
            const auto [s, c] = Det::dsin_cos(float(b.tick + i * 40) * 0.02f);
            inputs.slots[i].move = {s, c};
            inputs.slots[i].buttons = (b.tick + i * 7) % 50 < 3 ? 0x200 : 0;
        }
        b.world.query<character::Animator>().each([&](character::Animator& a) {
            if (const formats::Action* clip = a.action()) character::advance_clip(a, *clip, dt);
        });
        player::tick(b.world);
        b.world.apply_commands();
        b.generator_tick(b.world);
        b.world.apply_commands();
        b.placed_tick(b.world);
        b.world.apply_commands();
        b.monster_tick(b.world);
        b.world.apply_commands();
    };
    b.measure(state, step, "the simulation's tick allocated");
}
BENCHMARK(BM_SimulationTick100x4)->Unit(benchmark::kMicrosecond);

}  // namespace
