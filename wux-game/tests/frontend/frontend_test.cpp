// The front end's stand-in: play starts at once, with the default first hero
// when the command line named none.
#include <gtest/gtest.h>

#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"

using namespace wux;

// Both passes read the resources straight after add_plugin, with no app.update(), so the screen
// and the party have to be settled while the plug-in is built. The party goes in first because
// that build may join a hero to it.
TEST(FrontendStandIn, PlayStartsAtOnce) {
    for (bool play_at_once : {false, true}) {
        engine::App app;
        app.insert_resource(level::LoadedGame{});
        party::Party party;
        if (play_at_once) {
            party::Member bob;
            bob.class_ = "kni";
            bob.variant = "RED";
            bob.name = "BOB";
            party.join(0, std::move(bob));
        }
        app.insert_resource(std::move(party));
        app.add_plugin(frontend::FrontendPlugin{play_at_once});
        EXPECT_EQ(app.world().resource<frontend::Frontend>().screen, frontend::Screen::Playing);
        const party::Party& p = app.world().resource<party::Party>();
        ASSERT_EQ(p.members().size(), 1u);
        const party::Member& m = *p.get(0);
        EXPECT_EQ(m.name, play_at_once ? "BOB" : "OSKIM");
        EXPECT_EQ(m.class_, play_at_once ? "kni" : "WAR");
        EXPECT_EQ(m.variant, play_at_once ? "RED" : "BLU");
        // BOB joined without any controls set and keeps them so; the hero the plug-in adds itself
        // gets the keyboard.
        EXPECT_EQ(m.controls.keyboard, !play_at_once);
    }
}
