// One mechanisms tick on a level of realistic size: 40 lifts and doors worked
// by their plates and switches (a third in chains), 12 turning platforms, 8
// animated parts (two of them bursting), four heroes walking over the plates
// and a hundred monster stand-ins standing on the moving parts; with the
// allocations a tick makes.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"
#include "testkit/sample_mechanisms.hpp"

std::uint64_t bench_allocations();

namespace {

using namespace wux;
using formats::Vec3;

constexpr int kMovers = 40;
constexpr int kRotators = 12;
constexpr int kAnimations = 8;
constexpr int kMonsters = 100;

// A touchable item at every placement: an upright cylinder of radius 1 and
// half height 2 standing on it.
items::LevelItems items_at(const formats::Population& population) {
    items::LevelItems out;
    for (std::size_t k = 0; k < population.placements.size(); ++k) {
        items::Item item;
        item.placement = k;
        const Vec3& p = population.placements[k].position;
        item.position = {p.x, p.y, p.z};
        item.shape.kind = items::Shape::kCylinder;
        item.shape.centre = item.position;
        item.shape.radius = 1.0f;
        item.shape.half_height = 2.0f;
        out.items.push_back(std::move(item));
    }
    return out;
}

void mechanics_tick(benchmark::State& state) {
    testkit::MechanismLevel level;
    const auto floor = level.add_node("floor", std::nullopt, Vec3(0.0f));
    std::vector<std::size_t> moving;
    for (int i = 0; i < kMovers; ++i) {
        const auto n = level.add_node("lift", floor, Vec3(float(i % 8) * 12.0f, 0.0f, float(i / 8) * 12.0f));
        moving.push_back(n);
        // Alternately latching on switches with loop sounds and plain plates;
        // every third one chained on from the one before.
        const std::int32_t kind = i % 2 ? 26 : 21;
        const std::uint8_t next = (i % 3 == 0 && i + 1 < kMovers) ? std::uint8_t(i + 2) : 0;
        level.add_trigger(kind, level.nodes[n].position,
                          {.node = std::uint16_t(n),
                           .from = 0,
                           .to = 40,
                           .radius = 8,
                           .extra = std::uint8_t(i % 6),
                           .id = std::uint8_t(i + 1),
                           .next = next});
    }
    for (int i = 0; i < kRotators; ++i) {
        const auto n = level.add_node("turner", floor, Vec3(float(i) * 7.0f, 0.0f, -20.0f));
        moving.push_back(n);
        level.add_rotator(i % 2 ? 2 : 0, level.nodes[n].position, std::int32_t(n), 0.02f, 3.0f);
    }
    for (int i = 0; i < kAnimations; ++i) {
        const auto n = level.add_node("part", floor, Vec3(float(i) * 9.0f, 0.0f, -40.0f), i < 2 ? 0x50000 : 0);
        moving.push_back(n);
        level.add_lift_animation(std::uint16_t(n), 30, 0.1f);
    }
    const auto nodes = mechanics::LevelNodes::make(level.nodes);

    engine::World world;
    world.insert_resource(mechanics::build(level.population, "levelC1", 4, nodes, {}));
    world.insert_resource(nodes);
    world.insert_resource(world::LevelGround{});
    items::LevelItems items = items_at(level.population);
    items.realm = 3;
    world.insert_resource(std::move(items));
    party::Party party;
    for (std::size_t s = 0; s < 4; ++s) party.join(s, party::Member{});
    world.insert_resource(std::move(party));
    engine::register_message<audio::PlaySoundAt>(world);
    engine::register_message<audio::LoopSoundAt>(world);
    engine::register_message<effects::WorldBurst>(world);
    std::vector<engine::Entity> heroes;
    for (std::size_t s = 0; s < 4; ++s) heroes.push_back(world.spawn(player::Player::spawned(s, {0, 0, 0}, 0.0f, {})));
    for (int i = 0; i < kMonsters; ++i) {
        monsters::Monster m;
        m.ground_node = moving[std::size_t(i) % moving.size()];
        m.position = {float(i), 0.0f, 0.0f};
        world.spawn(m);
    }

    std::uint64_t tick = 0;
    auto step = [&] {
        // The heroes walk from plate to plate, one plate every 40 ticks.
        for (std::size_t s = 0; s < 4; ++s) {
            const int plate = int((tick / 40 + s * 7) % kMovers);
            auto* p = world.get_mut<player::Player>(heroes[s]);
            p->mover.position = {float(plate % 8) * 12.0f, 0.0f, float(plate / 8) * 12.0f};
            p->ground.second = s == 0 ? std::optional<std::size_t>(moving[kMovers]) : std::nullopt;
        }
        mechanics::tick(world);
        world.resource_mut<engine::Messages<audio::PlaySoundAt>>().clear();
        world.resource_mut<engine::Messages<audio::LoopSoundAt>>().clear();
        world.resource_mut<engine::Messages<effects::WorldBurst>>().clear();
        ++tick;
    };
    // The heroes' whole round of the plates first: the kept lists grow to
    // what the level needs.
    for (int i = 0; i < 40 * kMovers; ++i) step();
    const std::uint64_t before = bench_allocations();
    for (auto _ : state) step();
    const std::uint64_t allocations = bench_allocations() - before;
    state.counters["allocs/tick"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    if (allocations != 0) state.SkipWithError("the mechanisms' tick allocated");
    state.counters["sync"] = double(world.resource<mechanics::Mechanics>().sync_hash() & 0xffff);
}
BENCHMARK(mechanics_tick);

}  // namespace
