// The monsters at a sync point with 100 monsters from 10 generators and four
// heroes, every monster after a hero: the record taken from the world with
// the checksum part, the record written as RON, and the record applied
// (every monster despawned and spawned anew).
#include <benchmark/benchmark.h>

#include <memory>

#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/generators/generators.hpp"
#include "game/monsters/sync.hpp"
#include "game/player/player.hpp"

using namespace wux;

namespace {

// Kept a multiple of kGenerators: each generator's live count is the whole quotient, 100 / 10 =
// 10, and the monsters are dealt out to them in turn.
constexpr int kMonsters = 100;
constexpr int kGenerators = 10;

// Builds the level all three benchmarks start from and hands it to the caller. Heroes and
// generators are spawned before the monsters, which hold their entities as targets and as origin.
std::unique_ptr<engine::World> busy_level() {
    auto world = std::make_unique<engine::World>();
    monsters::MonsterLevel level;
    level.tuning = monsters::fixed_tuning(nullptr);
    level.slots = kMonsters;
    auto character = std::make_shared<const character::CharacterModel>();
    // The key is enemy 3, tier 1, the same pair the generators and the spawn requests below use; a
    // change to one has to be made in all of them.
    level.models[{3, 1}] = std::make_shared<const monsters::MonsterModel>(monsters::MonsterModel{character, {}, {}});
    world->insert_resource(std::move(level));
    std::vector<engine::Entity> heroes, generators;
    for (std::size_t s = 0; s < 4; ++s)
        heroes.push_back(world->spawn(player::Player::spawned(s, {float(s), 0.0f, -20.0f}, 0.0f, {})));
    for (int g = 0; g < kGenerators; ++g) {
        generators::Generator gen;
        // Placements fall as the generators are spawned, 30 for the first and 3 for the last, so
        // spawn order and placement order are opposite.
        gen.placement = std::uint64_t(kGenerators - g) * 3;
        gen.enemy = 3;
        gen.tier = 1;
        gen.hit_points = 10.0f;
        gen.live = kMonsters / kGenerators;
        generators.push_back(world->spawn(gen));
    }
    for (int i = 0; i < kMonsters; ++i) {
        monsters::SpawnRequest r;
        r.enemy = 3;
        r.tier = 1;
        r.position = {float(i % 10) * 2.0f, 0.0f, float(i / 10) * 2.0f};
        r.generator = generators[std::size_t(i % kGenerators)];
        const auto e = monsters::spawn_monster(world->resource_mut<monsters::MonsterLevel>(), r, world->commands());
        // Applied for each monster at once, since the spawn is queued and the next line needs the
        // entity's component.
        world->apply_commands();
        auto& m = *world->get_mut<monsters::Monster>(*e);
        // Heroes are shared out in turn, 25 monsters to each; monster 37 goes after hero 1.
        m.target = m.strike = heroes[std::size_t(i) % heroes.size()];
    }
    return world;
}

void BM_MonstersSaveAndHash(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const auto world = busy_level();
    for (auto _ : state) {
        auto save = monsters::save_synced(*world);
        benchmark::DoNotOptimize(save);
        benchmark::DoNotOptimize(monsters::sync_hash(*world));
    }
    // The rate is in monsters, so one iteration counts as 100 items.
    state.SetItemsProcessed(state.iterations() * kMonsters);
}
BENCHMARK(BM_MonstersSaveAndHash);

void BM_MonstersSaveAsText(benchmark::State& state) {
    const auto world = busy_level();
    // Taken once ahead of the loop, so that only the writing of the text is timed.
    const auto save = *monsters::save_synced(*world);
    for (auto _ : state) {
        auto text = ron::to_text(save);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * kMonsters);
}
BENCHMARK(BM_MonstersSaveAsText);

void BM_MonstersLoad(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const auto world = busy_level();
    const auto save = *monsters::save_synced(*world);
    // The same record goes into the same world each time, so from the second iteration on it
    // replaces what the previous load left.
    for (auto _ : state) {
        benchmark::DoNotOptimize(monsters::load_synced(*world, save));
    }
    state.SetItemsProcessed(state.iterations() * kMonsters);
}
BENCHMARK(BM_MonstersLoad);

}  // namespace
