// The party status line.
#include <gtest/gtest.h>

#include "engine/ui/ui.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/status_hud/status_hud.hpp"

using namespace wux;
namespace ps = wux::player_state;

TEST(StatusHud, StatusLine) {
    ps::PlayerState r = ps::PlayerState::fresh("WAR", {});
    r.level = 1;
    r.health = 230.0f;
    r.gold = 12;
    r.keys = 2;
    r.potions = {1, 2};
    EXPECT_EQ(status_hud::status_line(r), "WAR  LEVEL 1 (XP 0)   HEALTH 230/500\nGOLD 12   KEYS 2   POTIONS 2");

    // Level 99 lifts the health limit from 500 to 9999, and parts that were empty in the first
    // line now show. Runestones are counted, not summed, so the single 3 prints as 1; the crystals
    // 5 and 2 make 7, with the -1 entries left out.
    ps::PlayerState top = r;
    top.level = 99;
    top.health = 9999.0f;
    top.runestones = {3};
    top.quest.crystals = {-1, 5, -1, 0, 0, 0, 0, 0, 2};
    top.quest.legendary = 0x1a;
    EXPECT_EQ(status_hud::status_line(top),
              "WAR  LEVEL 99 (XP 0)   HEALTH 9999/9999\nGOLD 12   KEYS 2   POTIONS 2   RUNES 1   CRYSTALS 7   "
              "LEGENDARY 0x1a");

    ps::PlayerState dead = r;
    // Health is still 230 here; the word DEAD comes from the alive flag and takes the place of
    // both numbers.
    dead.alive = false;
    dead.quest.crystals[1] = -1;  // a completed crystal adds nothing
    // The strength 3.0 prints as x3 and the time 12.4 as 12s; a strength of 0, as in the slots
    // below, prints no x part.
    dead.powers[0] = {5, 0x100000, 3.0f, 12.4f, ps::SlotState::On};
    dead.powers[1] = {6, 0x10000, 0.0f, 0.0f, ps::SlotState::On};  // time 0: not listed
    dead.powers[2] = {9, 0x80, 0.0f, -1.0f, ps::SlotState::Held};  // no time limit
    dead.powers[3] = {12, 0x1, 0.0f, 5.0f, ps::SlotState::Off};
    EXPECT_EQ(
        status_hud::status_line(dead),
        "WAR  LEVEL 1 (XP 0)   HEALTH DEAD\nGOLD 12   KEYS 2   POTIONS 2\nWEAPON 0x100000 on x3  12s\nSPECIAL 0x80 "
        "held\nPOWER 0x1 off  5s");
}

TEST(StatusHud, AHiddenBlockIsWrittenOnlyOnceItShows) {
    // Hidden unless asked for, the block is not rewritten with every change
    // (its text reaching a new length would allocate in play for nothing);
    // what changed meanwhile is there when it shows.
    engine::App app;
    app.add_plugin(status_hud::StatusHudPlugin{});
    app.world().insert_resource(options::GameOptions{});
    party::Party party;
    party.join(0, party::Member{"WAR", "red", "BRAM", ps::PlayerState::fresh("WAR", {}), {}});
    app.world().insert_resource(std::move(party));
    auto text = [&] {
        const auto node = app.world().query<const status_hud::StatusText>().single();
        return node ? app.world().get<engine::DebugText>(*node)->text : std::string("no block");
    };
    app.update();
    EXPECT_EQ(text(), "");
    app.world().resource_mut<party::Party>().get(0)->record.gold = 40;
    app.update();
    EXPECT_EQ(text(), "");

    app.world().resource_mut<options::GameOptions>().debug_overlay = true;
    // Two updates pass before the text is read, so the test does not demand it in the very frame
    // the option changes. The 40 gold was set while the block was hidden, and must appear now
    // without another change to the record.
    app.update();
    app.update();
    const ps::PlayerState& r = app.world().resource<party::Party>().get(0)->record;
    EXPECT_EQ(text(), "P1 " + status_hud::status_line(r) + "   TURBO 0");
    EXPECT_NE(text().find("GOLD 40"), std::string::npos);
}
