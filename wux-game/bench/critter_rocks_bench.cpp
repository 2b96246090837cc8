// What runs after the critter tick on a busy boss level: 240 other items
// with the 16 safe rocks behind them, every tick a grab, a throw, four
// critter blasts and a shake to send, one aimed and one unaimed rock blow,
// and the rocks they threw pending; then a fallen statue critter's drops.
#include <benchmark/benchmark.h>

#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "game/critters/critters.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/play_camera/play_camera.hpp"

using namespace wux;

namespace {

// Gold items take the keys 0 to 239 and the rocks 240 to 255, so changing either count keeps the
// two ranges apart.
constexpr int kOthers = 240;
constexpr int kRocks = 16;

// Gold and rocks get the same name here. Only the class and the subtype tell them apart.
formats::ItemType type_of(formats::ItemClass::Kind kind, std::int32_t subtype) {
    formats::ItemType t;
    t.item_class.kind = kind;
    t.subtype = subtype;
    t.name = "ROCK";
    return t;
}

// Puts one tick's requests into the level. Grabs and throws are appended while the blasts and rock
// blows are set to a fixed count, so the first two lists stay at one entry only if they are
// emptied between calls.
void fill(engine::World& world) {
    critters::CritterLevel& level = world.resource_mut<critters::CritterLevel>();
    // These ids are written by hand and no hero or boss is spawned for them in the world.
    const engine::Entity hero{1, 0}, boss{2, 0};
    level.grabs.push_back({hero, boss, {}, {}});
    level.throws.push_back({hero, 10.0f, {0, 1, 0}});
    level.blasts.resize(4);
    level.shake = true;
    // The aimed target at x = 30 lies between two rocks of the row: rock 7 stands at 28 and rock 8
    // at 32. The second blow leaves its target and sounds at their defaults.
    critters::RockBlow aimed;
    aimed.target = critters::Vec3f{30.0f, 0.0f, 0.0f};
    aimed.frames = 31;
    aimed.sounds.resize(2);
    critters::RockBlow unaimed;
    unaimed.frames = 61;
    level.rock_blows = {aimed, unaimed};
}

void BM_CritterRockBlows(benchmark::State& state) {
    // Logging below warning level is turned off so that printing does not count in the measured
    // time.
    spdlog::set_level(spdlog::level::warn);
    engine::World world;
    engine::register_message<player::GrabHero>(world);
    engine::register_message<player::ThrowHero>(world);
    engine::register_message<effects::CritterBlast>(world);
    engine::register_message<play_camera::Shake>(world);
    engine::register_message<audio::PlaySoundAt>(world);
    world.insert_resource(critters::CritterLevel{});
    items::LevelItems items;
    const items::Rotation r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < kOthers; ++i)
        items.release_as(std::uint64_t(i), type_of(formats::ItemClass::Powerup, items::kGold), {float(i), 0, 5}, r,
                         false, 0, 0);
    // The rocks stand 4 apart on the line z = 0, from x = 0 to x = 60, while the gold lies along z
    // = 5.
    for (int i = 0; i < kRocks; ++i)
        items.release_as(std::uint64_t(kOthers + i), type_of(formats::ItemClass::Obstacle, items::kSafeRock),
                         {4.0f * float(i), 0, 0}, r, false, 0, 0);
    // This works on the local list, so it has to come before the list is moved into the world.
    critters::hide_safe_rocks(items);
    world.insert_resource(std::move(items));
    // The refill is inside the timed loop, so the figure includes building the requests as well as
    // handling them.
    for (auto _ : state) {
        fill(world);
        critters::rock_blows(world);
        world.apply_commands();
        engine::message_update_system(world);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CritterRockBlows);

void BM_CritterDrops(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    engine::World world;
    engine::register_message<hints::ShowHint>(world);
    engine::register_message<loot::BossLoot>(world);
    world.insert_resource(critters::CritterLevel{});
    items::LevelItems items;
    const items::Rotation r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < kOthers; ++i)
        items.release_as(std::uint64_t(i), type_of(formats::ItemClass::Powerup, items::kGold), {float(i), 0, 5}, r,
                         false, 0, 0);
    world.insert_resource(std::move(items));
    // The level is refilled with one fallen critter and one boss loot entry before each call, and
    // that refill is timed too.
    for (auto _ : state) {
        critters::CritterLevel& level = world.resource_mut<critters::CritterLevel>();
        // A statue's critter falls with the last gold item it held.
        level.fallen.push_back({std::uint64_t(kOthers - 1), 3, {1, 0, 1}, 8});
        level.boss_loot.resize(1);
        critters::drop_items(world);
        world.apply_commands();
        engine::message_update_system(world);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CritterDrops);

}  // namespace
