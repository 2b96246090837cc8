// The hazards' tick on a busy level: 64 damage tiles among 256 other items,
// every tile animated and in a hurting action, four heroes touching none of
// them (so every hero tests every tile), and each hero against a wall node
// at the end of a 32-deep parent chain that does not hurt.
#include <benchmark/benchmark.h>

#include <memory>

#include <spdlog/spdlog.h>

#include "engine/engine.hpp"
#include "formats/world/population.hpp"
#include "game/audio/audio.hpp"
#include "game/hazards/hazards.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/sample_hazards.hpp"

using namespace wux;

namespace {

// Sets up one world by hand, then times two systems on it, hazards::tiles followed by
// hazards::walls. A written course supplies the placements, and both the items and the hazards are
// built from that one level, so a tile can find its item by placement. Tiles are put into a
// started action before the items and hazards move into the world. Setup stays outside the timed
// loop, so iterations share the same world and heroes.
constexpr int kTiles = 64;
constexpr int kOthers = 256;
constexpr std::size_t kDepth = 32;

void BM_HazardsTick(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const auto course = testkit::hero_course([](testkit::PopulationSpec& p) {
        // The index the tile type is about to get, taken before the push; the gold type pushed
        // after it is therefore tile + 1.
        const auto tile = std::uint16_t(p.types.size());
        p.types.push_back(testkit::damage_tile_type({}));
        testkit::ItemTypeSpec gold;
        gold.class_code = 1;
        gold.name = "GOLD";
        p.types.push_back(gold);
        for (int i = 0; i < kOthers; ++i) {
            testkit::PlacementSpec g;
            g.item_type = std::uint16_t(tile + 1);
            g.position = {float(i % 16) * 2.0f - 30.0f, 0.0f, float(i / 16) * 2.0f - 30.0f};
            p.placements.push_back(g);
        }
        // Tiles fill x 0 to 21 and z -30 to -9, while the heroes spawn at z 20, so the nearest row
        // is 29 units away from them.
        for (int i = 0; i < kTiles; ++i)
            p.placements.push_back(
                testkit::damage_tile(tile, {float(i % 8) * 3.0f, 0.0f, float(i / 8) * 3.0f - 30.0f}));
    });
    auto population = formats::Population::parse(course.world);
    const population::LevelPopulation level{"levelA1", std::move(population.value()), 0, 4};

    engine::World world;
    world.insert_resource(engine::Messages<player_state::HurtHero>{});
    world.insert_resource(engine::Messages<player_state::DamagePlayer>{});
    world.insert_resource(engine::Messages<audio::PlaySoundAt>{});
    world.insert_resource(engine::Messages<hints::ShowHint>{});
    party::Party party;
    for (std::size_t s = 0; s < party::kSlots; ++s) party.join(s, party::Member{});
    items::LevelItems items = items::build(level, nullptr, party);
    auto tree = std::make_shared<formats::Atree>();
    // The tiles are set to action 2 below, which has to lie inside this list.
    tree->actions.resize(5);
    hazards::Hazards h = hazards::build(level);
    for (hazards::Tile& t : h.tiles) {
        items.find(t.placement)->anim = tree;
        t.started = true;
        t.action = 2;
    }
    world.insert_resource(std::move(items));
    world.insert_resource(std::move(h));
    world.insert_resource(party);
    std::vector<formats::WorldNode> nodes(kDepth);
    // Links 0 to 1, 1 to 2 and so on up to 30 to 31. Stopping one short leaves node 31, the one
    // the heroes hit, without a child.
    for (std::size_t i = 0; i + 1 < kDepth; ++i) nodes[i].first_child = i + 1;
    world.insert_resource(mechanics::LevelNodes::make(std::move(nodes)));
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        player::Player hero = player::Player::spawned(s, {10.0f + float(s), 0.0f, 20.0f}, 0.0f, {});
        hero.wall_hit = std::pair{kDepth - 1, player::Vec3{10.0f, 1.0f, 21.0f}};
        world.spawn(std::move(hero));
    }
    for (auto _ : state) {
        hazards::tiles(world);
        hazards::walls(world);
        benchmark::ClobberMemory();
    }
    // One item here is one pass of both systems, not one tile or hero.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HazardsTick);

}  // namespace
