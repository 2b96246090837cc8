// The in-game power menu: opening and closing steps, moving between held
// powers, switching one on and off, the names, and the drawing in the
// player's column.
#include <gtest/gtest.h>

#include <algorithm>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/power_menu/power_menu.hpp"

using namespace wux;
using namespace wux::power_menu;
using player_state::PlayerState;
using player_state::SlotState;

namespace {

// Puts the same power in each slot named: kind 9 with value 0x8, which the menu calls StopTime,
// switched on with 20 seconds left. The other slots stay Empty, and Empty is what the menu skips.
PlayerState holding(std::initializer_list<std::size_t> slots) {
    PlayerState r;
    for (std::size_t s : slots) r.powers[s] = {9, 0x8, 0.0f, 20.0f, SlotState::On};
    return r;
}

std::vector<std::string> names(const std::vector<audio::PlaySoundAt>& sounds) {
    std::vector<std::string> out;
    for (const auto& s : sounds) out.push_back(s.name);
    return out;
}

}  // namespace

TEST(PowerMenu, OpeningTakesSixteenTicksOfGrowthAndAChangeTick) {
    PlayerState hero = holding({2, 7});
    PowerMenu m;
    std::vector<audio::PlaySoundAt> sounds;
    // Up on a closed menu opens it and places the cursor by itself, since a new menu has none.
    run_menu(m, kUp, hero, sounds);
    EXPECT_EQ(m.cursor, 7u);  // the highest held slot
    EXPECT_EQ(m.state, State::Opening);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], audio::PlaySoundAt::centred("S_OPTMENUMOVVRT", 127));
    // Tick of the press: 8; then 16, 24, ... 128 on tick 16; Open on tick 17.
    // Down while opening changes nothing.
    struct Step {
        int tick;
        State state;
        float progress;
    };
    EXPECT_EQ(m.progress, 8.0f);
    // The press already counted as tick 1, so the loop starts there and runs the menu only as far
    // as each row's tick. Full growth is 16 steps of 8, which makes 128, and the change to Open
    // takes one tick more.
    int tick = 1;
    for (const Step& s :
         {Step{2, State::Opening, 16.0f}, Step{8, State::Opening, 64.0f}, Step{15, State::Opening, 120.0f},
          Step{16, State::Opening, 128.0f}, Step{17, State::Open, 128.0f}}) {
        while (tick < s.tick) {
            run_menu(m, kDown | kLeft | kRight, hero, sounds);
            ++tick;
        }
        EXPECT_EQ(m.state, s.state) << s.tick;
        EXPECT_EQ(m.progress, s.progress) << s.tick;
    }
    // Down, left and right were pressed on every tick of the opening, and neither the cursor nor
    // the sounds show a trace of them.
    EXPECT_EQ(m.cursor, 7u);
    EXPECT_EQ(sounds.size(), 1u);
    // Down while open closes it over the same steps; the cursor stays for next time.
    sounds.clear();
    run_menu(m, kDown, hero, sounds);
    EXPECT_EQ(names(sounds), std::vector<std::string>{"S_OPTMENUMOVVRT"});
    EXPECT_EQ(m.state, State::Closing);
    // With the press itself this makes 17 ticks, the same number as for opening.
    for (int i = 0; i < 16; ++i) run_menu(m, 0, hero, sounds);
    EXPECT_EQ(m.state, State::Closed);
    EXPECT_EQ(m.cursor, 7u);
}

TEST(PowerMenu, LeftAndRightStepThroughTheHeldPowersWrapping) {
    const PlayerState hero = holding({2, 7});
    // With slots 2 and 7 held, going on from 7 runs off the end and comes round to 2; going back
    // from 2 comes round to 7.
    EXPECT_EQ(next(hero, 7), 2u);
    EXPECT_EQ(next(hero, 2), 7u);
    EXPECT_EQ(previous(hero, 2), 7u);
    EXPECT_EQ(previous(hero, 7), 2u);
    EXPECT_EQ(previous(hero, std::nullopt), 7u);  // from the top
    EXPECT_EQ(next(hero, std::nullopt), 2u);      // from the bottom
    const PlayerState one = holding({4});
    EXPECT_EQ(next(one, 4), 4u);  // back to itself
    const PlayerState last = holding({10});
    // Slot 10 does hold a power here, so the search ends at slot 9 and finds nothing, whether it
    // starts from no cursor or from slot 3.
    EXPECT_FALSE(next(last, std::nullopt));  // slot 10 is never offered
    EXPECT_FALSE(previous(last, 3));

    PlayerState h = holding({2, 7});
    // Starts with the cursor on 7, full growth and the state Open, which spares the test the 17
    // ticks of opening.
    PowerMenu m{7, 128.0f, 0.0f, State::Open};
    std::vector<audio::PlaySoundAt> sounds;
    run_menu(m, kRight, h, sounds);
    EXPECT_EQ(m.cursor, 2u);
    run_menu(m, kLeft, h, sounds);
    EXPECT_EQ(m.cursor, 7u);
    EXPECT_EQ(names(sounds), (std::vector<std::string>{"S_OPTMENUMOVHRZ", "S_OPTMENUMOVHRZ"}));
}

TEST(PowerMenu, UpSwitchesTheHighlightedPowerOffAndOn) {
    PlayerState hero = holding({3});
    PowerMenu m{3, 128.0f, 0.0f, State::Open};
    std::vector<audio::PlaySoundAt> sounds;
    run_menu(m, kUp, hero, sounds);
    // On is the one state that Up turns Off. From Off, and from Held further down, it leads to On,
    // so a held power starts with a single press.
    EXPECT_EQ(hero.powers[3].state, SlotState::Off);
    run_menu(m, kUp, hero, sounds);
    EXPECT_EQ(hero.powers[3].state, SlotState::On);
    hero.powers[3].state = SlotState::Held;
    run_menu(m, kUp, hero, sounds);
    EXPECT_EQ(hero.powers[3].state, SlotState::On);
    EXPECT_EQ(names(sounds), (std::vector<std::string>(3, "S_OPTMENUSEL")));
    EXPECT_EQ(m.state, State::Open);
    // An empty slot is left alone.
    toggle_power(hero, 5);
    EXPECT_EQ(hero.powers[5].state, SlotState::Empty);
}

TEST(PowerMenu, APowerRunningOutMovesTheCursorOrClosesTheMenu) {
    PlayerState hero = holding({2, 7});
    PowerMenu m{7, 128.0f, 0.0f, State::Open};
    std::vector<audio::PlaySoundAt> sounds;
    // Empties the slot under the cursor, as when its time runs out. The next tick has no button
    // pressed, so the move to slot 2 and its sound come from the menu's own check.
    hero.powers[7] = {};
    run_menu(m, 0, hero, sounds);
    EXPECT_EQ(m.cursor, 2u);
    EXPECT_EQ(names(sounds), std::vector<std::string>{"S_OPTMENUMOVHRZ"});
    hero.powers[2] = {};
    run_menu(m, 0, hero, sounds);
    // With no held slot left to move to, the menu closes instead. The cursor stays on the emptied
    // slot 2, so code that reads it while closing must expect an Empty power there.
    EXPECT_EQ(m.state, State::Closing);
    EXPECT_EQ(m.cursor, 2u);  // kept
    // Nothing held: up only sounds.
    PowerMenu closed;
    PlayerState only_last = holding({10});
    sounds.clear();
    run_menu(closed, kUp, only_last, sounds);
    // The one power held is in slot 10, which is never offered, so there is nothing to open on.
    // The menu stays closed without a cursor, yet the press still makes its sound.
    EXPECT_EQ(closed.state, State::Closed);
    EXPECT_FALSE(closed.cursor);
    EXPECT_EQ(sounds.size(), 1u);
}

TEST(PowerMenu, EveryKindAndBitHasItsName) {
    struct Case {
        std::int32_t kind;
        std::uint32_t value;
        std::optional<std::string_view> name;
    };
    // The kind chooses the set of names and the value is then looked up in it: 0x8 is StopTime for
    // kind 9 and Speed for kind 7. Kinds 8 and 0 have a name even for the values 0 and 0x1234. An
    // unknown kind gives no name at all, which differs from an empty one.
    for (const Case& c :
         {Case{9, 0x8, "StopTime"}, Case{9, 0x400, "Vimo"}, Case{9, 0x800, "Special"}, Case{9, 0x10000, "Speed"},
          Case{9, 0x400000, "HealthVamp"}, Case{6, 0x10001, "Fire Shield"}, Case{6, 0x1000000, "Armor Reflect"},
          Case{6, 0x20, "Armor"}, Case{5, 0x3, "Weapon"}, Case{5, 0x8000000, "Weapon Sticky"},
          Case{5, 0x40000000, "Weapon Low"}, Case{7, 0x8, "Speed"}, Case{8, 0, "Magic"}, Case{0, 0x1234, "Cheat"},
          Case{12, 0, std::nullopt}, Case{-1, 0x8, std::nullopt}})
        EXPECT_EQ(power_name(c.kind, c.value), c.name) << c.kind << " " << c.value;
}

TEST(PowerMenu, TheGlowPulsesOverEightyFiveClockUnits) {
    // The value rises from 0.5 to 1 over 40 units, falls back over the next 40 and rests at 0.5
    // until 85. A clock of 105 is 20 into the second round, hence 0.75. A clock of -65 also lands
    // on 20 once 85 is added; mirrored to 65 it would give 0.6875 instead, so this row catches a
    // wrong wrap below zero.
    for (const auto& [clock, alpha] : std::initializer_list<std::pair<float, float>>{{0.0f, 0.5f},
                                                                                     {20.0f, 0.75f},
                                                                                     {40.0f, 1.0f},
                                                                                     {60.0f, 0.75f},
                                                                                     {80.0f, 0.5f},
                                                                                     {84.0f, 0.5f},
                                                                                     {105.0f, 0.75f},
                                                                                     {-65.0f, 0.75f}})
        EXPECT_FLOAT_EQ(glow_alpha(clock), alpha) << clock;
}

namespace {

// Runs the menu as a plugin in a small app with one member in slot 1 and nobody in slot 0. The
// member holds slot 2 without it being on and slot 7 switched on, which gives the drawing both of
// its cases.
struct MenuApp {
    engine::App app;
    engine::MessageReader<audio::PlaySoundAt> sounds;
    MenuApp() {
        auto& w = app.world();
        w.resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        // Holds the fixed clock, so the game steps only when tick() asks for it and the counts in
        // the test do not depend on real time.
        w.resource_mut<engine::FixedTime>().set_held(true);
        party::Party party;
        party::Member m;
        m.name = "ANN";
        m.class_ = "WAR";
        m.record = holding({2, 7});
        m.record.powers[2].state = SlotState::Held;
        party.join(1, std::move(m));
        app.insert_resource(std::move(party));
        app.insert_resource(player::HeroPad{});
        app.insert_resource(font::GameFonts{});  // no font: fallback texts we can read
        app.init_resource<font::Draw2d>();
        app.add_plugin(PowerMenuPlugin{});
        wux::test::bare_world_messages(w);
        app.use_manual_clock();
    }
    // One fixed step and one update. The presses are added to the pad and not assigned, so a press
    // that the plugin failed to use up would still be there on the next call. The drawing list is
    // emptied first, so texts() holds what this update drew and nothing older.
    void tick(std::uint32_t slot1 = 0, std::uint32_t slot0 = 0) {
        auto& pad = app.world().resource_mut<player::HeroPad>();
        pad.pressed[0] |= slot0;
        pad.pressed[1] |= slot1;
        app.world().resource_mut<font::Draw2d>().clear();
        app.world().resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    }
    const std::vector<font::Quad>& texts() { return app.world().resource<font::Draw2d>().texts; }
};

}  // namespace

TEST(PowerMenu, TheOpenMenuNamesTheHeldPowerInItsPlayersColumn) {
    MenuApp a;
    // The first argument is for slot 1 and the second for slot 0, so the slot without a member
    // gets presses as well.
    a.tick(kUp, kUp | kRight);
    const auto& pads = a.app.world().resource<player::HeroPad>();
    EXPECT_EQ(pads.pressed[0], 0u);  // used up, also without a member
    EXPECT_EQ(pads.pressed[1], 0u);
    const auto& menus = a.app.world().resource<PowerMenus>().menus;
    EXPECT_EQ(menus[0], PowerMenu{});  // no member: nothing moves, not even the clock
    EXPECT_EQ(menus[1].state, State::Opening);
    // The clock moves by 2 per tick, so one tick takes it from 0 to 2. The same clock drives the
    // glow.
    EXPECT_EQ(menus[1].clock, 2.0f);
    std::vector<audio::PlaySoundAt> played;
    for (const auto& s : a.sounds.read(a.app.world())) played.push_back(s);
    EXPECT_EQ(played, std::vector<audio::PlaySoundAt>{audio::PlaySoundAt::centred("S_OPTMENUMOVVRT", 127)});
    EXPECT_TRUE(a.texts().empty());
    // Sixteen more ticks bring the count to 17, the first on which the menu is Open. Nothing was
    // drawn on the first tick, while it was still growing.
    for (int i = 0; i < 16; ++i) a.tick();
    // Slot 7's StopTime is on: its name glows (a glow pass under the white one).
    ASSERT_EQ(a.texts().size(), 2u);
    EXPECT_EQ(a.texts()[1].text, "StopTime");
    // The column of slot 1 starts at 128, and the text is set in by 24.
    EXPECT_EQ(a.texts()[1].x, 128.0f + 24.0f);
    EXPECT_EQ(a.texts()[1].y, 310.0f);
    a.tick(kRight);  // to slot 2, held but not on: plain white
    // One text and not two: the glow pass is left out for a power that is not on.
    ASSERT_EQ(a.texts().size(), 1u);
    EXPECT_EQ(a.texts()[0].colour, font::Colour::white());
    frontend::Frontend fe;
    // The screen is still Playing, so it is the menu opened on top that must keep the power's name
    // from being drawn.
    fe.screen = frontend::Screen::Playing;
    fe.open(frontend::Menu::make(frontend::GAME_MENU));
    a.app.insert_resource(std::move(fe));
    a.tick();
    EXPECT_TRUE(a.texts().empty());
}
