// What the modules hand the online module when they build: the checksum's
// parts come in the table's order whatever order the modules were built in,
// and a module missing from the app has no entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "formats/siphash.hpp"
#include "game/critters/critters.hpp"
#include "game/items/items.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/session.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/shop/shop.hpp"

using namespace wux;

namespace {

// Walks the table from index 0 upward and keeps the indices whose hook is set, so the result is
// ascending whatever order the hooks came in. An empty slot tests false and is skipped.
std::vector<std::size_t> registered_parts(const engine::World& world) {
    std::vector<std::size_t> out;
    const auto& h = world.resource<online::SyncHooks>();
    for (std::size_t i = 0; i < online::kChecksumParts; ++i)
        if (h.parts[i]) out.push_back(i);
    return out;
}

// Does the same for the table of resets. Its indices are FreshPart values, not SyncPart values, so
// the two results must not be compared with each other.
std::vector<std::size_t> registered_resets(const engine::World& world) {
    std::vector<std::size_t> out;
    const auto& h = world.resource<online::SyncHooks>();
    for (std::size_t i = 0; i < online::kFreshParts; ++i)
        if (h.fresh[i]) out.push_back(i);
    return out;
}

}  // namespace

TEST(SyncHooks, ThePartsComeInTheTablesOrderWhateverOrderTheyWereRegisteredIn) {
    // Each part's hook gives a value of its own; they register back to front
    // and in a shuffle.
    std::array<std::size_t, online::kChecksumParts> order{};
    std::iota(order.begin(), order.end(), std::size_t(0));
    // A permutation of 0 to 14. If kChecksumParts grew, the array's missing tail would be filled
    // with 0: part 0 would be registered again and the new part not at all, so this list has to
    // grow with the table.
    std::array<std::size_t, online::kChecksumParts> shuffled = {7, 14, 0, 3, 11, 1, 9, 5, 13, 2, 12, 6, 10, 4, 8};
    std::reverse(order.begin(), order.end());
    for (const auto& sequence : {order, shuffled}) {
        engine::World world;
        // The hook captures i by value because checksum_parts calls it after this loop is over.
        // Part 3 yields 1003 wherever in the sequence it was registered.
        for (std::size_t i : sequence)
            online::add_checksum(world, online::SyncPart(i), [i](engine::World&) { return 1000 + i; });
        const online::ChecksumParts parts = online::checksum_parts(world);
        SyncHasher h;
        for (std::size_t i = 0; i < online::kChecksumParts; ++i) {
            EXPECT_EQ(parts[i].first, online::kSyncPartNames[i]);
            EXPECT_EQ(parts[i].second, 1000 + i) << parts[i].first;
            h.write_u64(1000 + i);
        }
        // The combined sum must equal a hash fed the bare values as 64-bit words in table order.
        // The names don't enter it, but the order of the table does.
        EXPECT_EQ(online::combine(parts), h.finish());
    }
}

TEST(SyncHooks, RealModulesBuiltInEitherOrderAgreeAndAMissingModuleHasNoEntry) {
    auto build = [](bool reversed) {
        auto app = std::make_unique<engine::App>();
        auto online = [&] { app->add_plugin(online::OnlinePlugin{}); };
        auto monsters = [&] { app->add_plugin(monsters::MonstersPlugin{}); };
        auto items = [&] { app->add_plugin(items::ItemsPlugin{}); };
        auto camera = [&] { app->add_plugin(play_camera::PlayCameraPlugin{}); };
        auto shop = [&] { app->add_plugin(shop::ShopPlugin{}); };
        if (reversed) {
            // The comma operator runs its operands left to right, so the build order is fixed.
            // Here the online plug-in comes last: the other modules' hooks must land without it
            // and survive its being added.
            shop(), camera(), items(), monsters(), online();
        } else {
            online(), monsters(), items(), camera(), shop();
        }
        return app;
    };
    using P = online::SyncPart;
    // Kept in ascending enum order, since the vectors are compared element by element with what
    // the table walk returns.
    const std::vector<std::size_t> parts = {std::size_t(P::Party),      std::size_t(P::Monsters),
                                            std::size_t(P::Generators), std::size_t(P::MonsterLevel),
                                            std::size_t(P::Items),      std::size_t(P::Camera)};
    using F = online::FreshPart;
    const std::vector<std::size_t> resets = {std::size_t(F::ShopScreen), std::size_t(F::TimeStop),
                                             std::size_t(F::EnemyScale), std::size_t(F::Inputs)};
    std::vector<online::ChecksumParts> sums;
    for (bool reversed : {false, true}) {
        const auto app = build(reversed);
        engine::World& world = app->world();
        EXPECT_EQ(registered_parts(world), parts) << reversed;
        EXPECT_EQ(registered_resets(world), resets) << reversed;
        const auto& hooks = world.resource<online::SyncHooks>();
        for (std::string_view word : {online::kDivergeKill, online::kDivergeChest, online::kDivergeDoor})
            EXPECT_TRUE(hooks.word(word)) << word;
        for (std::string_view word : {online::kDivergeCritter, online::kDivergeHero, online::kDivergeBox})
            EXPECT_FALSE(hooks.word(word)) << word;
        EXPECT_TRUE(hooks.departures.empty());

        // A monster counts; a critter does not, its module is not here.
        monsters::Monster m;
        m.number = 4;
        m.position = {1.0f, 2.0f, 3.0f};
        m.hit_points = 10.0f;
        world.spawn(m);
        critters::Critter c;
        c.hit_points = 5.0f;
        world.spawn(c);
        // Taken before the party goes in and before diverge touches its gold, so that the two
        // rounds' sums cover the same world and can be compared after the loop.
        sums.push_back(online::checksum_parts(world));
        EXPECT_NE(sums.back()[std::size_t(P::Monsters)].second, 0u);
        // The critter is in the world with hit points, yet its part reads 0: a slot without a hook
        // keeps its place in the result.
        EXPECT_EQ(sums.back()[std::size_t(P::Critters)].second, 0u);
        // The module's word with the module missing changes nothing; an
        // unknown word gives the first member a coin.
        party::Party party;
        party.join(1, party::Member{});
        world.insert_resource(std::move(party));
        online::diverge(world, online::kDivergeCritter);
        EXPECT_EQ(world.resource<party::Party>().get(1)->record.gold, 0u);
        online::diverge(world, "nothing");
        EXPECT_EQ(world.resource<party::Party>().get(1)->record.gold, 1u);
    }
    EXPECT_EQ(sums[0], sums[1]);
}
