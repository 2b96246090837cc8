// The hero-record plug-in in a headless app.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::player_state;

namespace {

party::Member hero(float health) {
    party::Member m{"WAR", "BLU", "H", PlayerState::fresh("WAR", {}), {}};
    m.record.health = health;
    return m;
}

void tick(App& app) {
    app.world().resource_mut<FixedTime>().run_ticks(1);
    app.update();
}

}  // namespace

TEST(PlayerStatePlugin, KeepsTheStartingPartyAndAppliesHurtsInTheTick) {
    App app;
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
    app.world().resource_mut<FixedTime>().set_held(true);
    party::Party start;
    start.join(0, hero(300.0f));
    app.insert_resource(start);
    app.add_plugin(PlayerStatePlugin{});
    // A hurt written by the hero tick lands before this tick's power timers:
    // the timers see the health it leaves and beep.
    int ticks = 0;
    app.add_systems(FixedUpdate, system("hero tick", [&](World& w) {
                                     if (ticks++ == 0) MessageWriter<HurtHero>(w).write({0, 120.0f, 0, Cry::Quiet});
                                 }).in_set(player::PlayerTick));
    tick(app);
    const PlayerState& r = app.world().resource<party::Party>().get(0)->record;
    EXPECT_EQ(r.health, 180.0f);
    EXPECT_EQ(r.warning_timer, 120);
    EXPECT_EQ(r.play_fields, 2u);
    EXPECT_TRUE(app.world().has_resource<TimeStop>());
    EXPECT_EQ(app.world().resource<EnemyScale>().value, 1.0f);

    // Party changes are applied in the frame.
    MessageWriter<PartyChange>(app.world())
        .write(PartyChange{PartyChange::Set{{"VAL", "REDval"}, "Bo", {}, 2, std::nullopt, false}});
    app.update();
    ASSERT_NE(app.world().resource<party::Party>().get(2), nullptr);
    EXPECT_EQ(app.world().resource<party::Party>().get(2)->record.class_, "VAL");
}

TEST(PlayerStatePlugin, InsertsAnEmptyParty) {
    App app;
    app.add_plugin(PlayerStatePlugin{});
    EXPECT_TRUE(app.world().resource<party::Party>().members().empty());
}
