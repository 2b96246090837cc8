// The lockstep's duties through the online plug-in: a player whose machine
// sent no input leaves on that tick, the host's quit command takes everybody
// to the tower once, and a fresh game forgets what the last one left up.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/online/session.hpp"
#include "game/party/party.hpp"
#include "game/frontend/frontend.hpp"
#include "game/player/player.hpp"
#include "game/player/sync.hpp"
#include "game/population/population.hpp"
#include "game/shop/shop.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;

namespace {

struct Duties {
    engine::App app;
    engine::MessageReader<exits::ChangeLevelTo> levels;

    Duties() {
        app.add_message<exits::ChangeLevelTo>();
        app.add_plugin(online::OnlinePlugin{});
        // What the hero and front-end modules hand the online module.
        online::add_departure(app, &player::leave_online);
        online::add_fresh(app, online::FreshPart::Snapshot, &frontend::reset_snapshot);
        app.use_manual_clock();
        party::Party party;
        party.join(0, party::Member{"KNI", "BLU", "ANN", {}, party::Controls{std::nullopt, true, false}});
        party.join(1, party::Member{"WIZ", "RED", "BO", {}, party::Controls{std::nullopt, false, true}});
        app.insert_resource(std::move(party));
        app.init_resource<party::Inputs>();
        for (std::size_t slot : {0u, 1u}) {
            player::Player hero;
            hero.slot = slot;
            world().spawn(std::move(hero));
        }
        online::begin(world());
        run().present = {true, true, false, false};
    }
    engine::World& world() { return app.world(); }
    online::LockstepRun& run() { return world().resource_mut<online::LockstepRun>(); }
    // One lockstep tick of `tick` with slot 0's button word; the word of the
    // tick before is `last`.
    void tick(std::uint32_t tick, std::uint32_t slot0, std::uint32_t last = 0) {
        world().resource_mut<online::Lockstep>().tick = tick;
        world().resource_mut<party::Inputs>().slots[0].buttons = slot0;
        run().last_buttons[0] = last;
        world().run_schedule(online::NetTick);
    }
    std::vector<std::string> requested() {
        std::vector<std::string> out;
        for (const auto& m : levels.read(world())) out.push_back(m.level);
        return out;
    }
    void on_level(std::string name) {
        population::LevelPopulation pop;
        pop.name = std::move(name);
        world().insert_resource(std::move(pop));
    }
    std::vector<std::size_t> hero_slots() {
        std::vector<std::size_t> out;
        world().query<const player::Player>().each([&](const player::Player& p) { out.push_back(p.slot); });
        return out;
    }
};

}  // namespace

TEST(LockstepDuties, APlayerWithoutInputLeavesOnThatTick) {
    testkit::LogCapture log("%v");
    Duties d;
    d.tick(499, 0);
    EXPECT_TRUE(d.world().resource<party::Party>().get(1));
    d.run().present = {true, false, false, false};
    d.tick(500, 0);
    const party::Party& party = d.world().resource<party::Party>();
    EXPECT_TRUE(party.get(0));
    EXPECT_FALSE(party.get(1));
    EXPECT_EQ(d.hero_slots(), std::vector<std::size_t>{0});
    EXPECT_NE(log.text().find("online: player 2 (BO) left at tick 500"), std::string::npos) << log.text();
    // An empty slot without input is left alone.
    d.tick(501, 0);
    EXPECT_EQ(log.text().find("left at tick 501"), std::string::npos);
}

TEST(LockstepDuties, TheHostsQuitGoesToTheTowerOnceAndNotFromTheTower) {
    Duties d;
    d.on_level("levelA1");
    d.tick(10, online::kQuitBit);
    EXPECT_EQ(d.requested(), std::vector<std::string>{"levelL1"});
    // Held for the next ticks: acted on at its rising edge only.
    d.tick(11, online::kQuitBit, online::kQuitBit);
    EXPECT_TRUE(d.requested().empty());
    // From another slot: nothing.
    d.world().resource_mut<party::Inputs>().slots[1].buttons = online::kQuitBit;
    d.tick(12, 0);
    EXPECT_TRUE(d.requested().empty());
    // In the tower: nothing.
    d.on_level("levelL1");
    d.tick(13, online::kQuitBit);
    EXPECT_TRUE(d.requested().empty());
}

TEST(LockstepDuties, AFreshGameTakesDownTheShopScreenAndTheSnapshot) {
    Duties d;
    shop::ShopScreen screen;
    screen.kind = shop::ShopKind::Shop;
    screen.slots[0] = shop::Slot{};
    d.world().insert_resource(std::move(screen));
    frontend::Snapshot snapshot;
    snapshot.records[0] = player_state::PlayerState{};
    d.world().insert_resource(std::move(snapshot));
    d.world().resource_mut<party::Inputs>().slots[0].buttons = online::kShopBit;
    d.app.update();
    EXPECT_TRUE(d.world().resource<shop::ShopScreen>().is_open());
    d.world().resource_mut<engine::Messages<online::NewGame>>().write({});
    d.world().resource_mut<engine::Messages<online::NewGame>>().write({});
    d.app.update();
    EXPECT_FALSE(d.world().resource<shop::ShopScreen>().is_open());
    EXPECT_FALSE(d.world().resource<shop::ShopScreen>().slots[0]);
    EXPECT_FALSE(d.world().resource<frontend::Snapshot>().records[0]);
    EXPECT_EQ(d.world().resource<party::Inputs>().slots[0].buttons, 0u);
}
