// The screen machine through the engine's input: keyboard keys, a gamepad's
// buttons and stick, a mouse button in a binding capture, and WUX_MENU, from
// the title into play, the in-play menu's pause, and the game's end.
#include <gtest/gtest.h>

#include <algorithm>

#include <SDL_keycode.h>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "engine/window/window.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/message_box/message_box.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"
#include "testkit/scoped_env.hpp"
#include "front_end_game.hpp"

using namespace wux;
using namespace wux::frontend;
using engine::GamepadButton;
using engine::KeyCode;

namespace {

party::Party party_of(bool play_at_once) {
    party::Party party;
    if (play_at_once) {
        party::Member m;
        m.name = "BOB";
        m.controls.keyboard = true;
        party.join(0, std::move(m));
    }
    return party;
}

// The front end with a fixed loop whose ticks it counts, started on the
// title or straight into play with one hero on the keyboard.
struct Game : test::FrontEndGame {
    engine::MessageReader<player_state::PartyChange> changes;
    int ticks = 0;

    explicit Game(bool play_at_once, std::string_view level = "levelA1")
        : FrontEndGame({level}, party_of(play_at_once), play_at_once) {
        app.add_systems(engine::FixedUpdate, engine::system("count", [this](engine::World&) { ++ticks; }));
        app.world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        frame();
    }
};

}  // namespace

TEST(Frontend, TheKeyboardLeadsFromTheTitleIntoPlay) {
    Game g(false);
    EXPECT_EQ(g.fe().screen, Screen::Title);
    EXPECT_TRUE(g.fe().paused());
    g.key(SDLK_RETURN);  // accept and start: the title menu
    ASSERT_EQ(g.fe().menus.size(), 1u);
    EXPECT_EQ(g.fe().menus[0].def, &TITLE_MENU);
    g.key(SDLK_s);
    EXPECT_EQ(g.fe().menus[0].cursor, 1u);
    g.key(SDLK_UP);
    g.key(SDLK_SPACE);  // Start
    EXPECT_EQ(g.fe().menus.back().def, &PLAY_MENU);
    g.key(SDLK_ESCAPE);  // back closes the play menu only
    EXPECT_EQ(g.fe().menus.size(), 1u);
    g.key(SDLK_j);
    g.key(SDLK_j);  // Local Game
    EXPECT_TRUE(g.fe().menus.empty());
    EXPECT_EQ(g.fe().screen, Screen::LoadingSelect);
    for (int i = 0; i < 4; ++i) g.frame();
    ASSERT_EQ(g.fe().screen, Screen::Select);
    // The keyboard's player has the first column: a new hero, the default name.
    ASSERT_TRUE(g.fe().columns[0]);
    EXPECT_FALSE(g.fe().columns[1]);
    g.key(SDLK_RETURN);  // New
    ASSERT_EQ(g.fe().columns[0]->step, Step::Name);
    g.key(SDLK_w);  // A
    g.key(SDLK_SPACE);
    g.key(SDLK_SPACE);  // the end mark: the name is done
    EXPECT_EQ(g.fe().columns[0]->name, "A");
    for (int i = 0; i < 60; ++i) g.frame();  // a second later the class card
    ASSERT_EQ(g.fe().columns[0]->step, Step::Class);
    g.key(SDLK_d);
    g.key(SDLK_j);  // the jester, yellow
    EXPECT_EQ(g.fe().screen, Screen::LoadingGame);
    std::vector<player_state::PartyChange> changes;
    for (const auto& c : g.changes.read(g.world())) changes.push_back(c);
    ASSERT_EQ(changes.size(), 2u);  // the party emptied, then the hero
    EXPECT_TRUE(std::holds_alternative<player_state::PartyChange::Clear>(changes[0].change));
    const auto& set = std::get<player_state::PartyChange::Set>(changes[1].change);
    EXPECT_EQ(set.name, "A");
    EXPECT_EQ(set.choice, (player_state::PlayerChoice{"JES", "YEL"}));
    EXPECT_TRUE(set.controls.keyboard);
    for (int i = 0; i < 4; ++i) g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    EXPECT_EQ(g.requested(), (std::vector<std::string>{"levelL1", "levelL1"}));
    EXPECT_FALSE(g.fe().paused());
}

TEST(Frontend, TheWindowNamesTheLevelOnlyWhileItIsPlayed) {
    Game g(false);
    g.world().insert_resource(engine::Window{});
    world::CurrentLevelStats stats;
    stats.name = "levelL1";
    g.world().insert_resource(stats);
    const auto title = [&] { return g.world().resource<engine::Window>().title; };
    g.frame();
    EXPECT_EQ(title(), "Quillmar: Emberwake");  // the tower built behind the title is not shown
    struct Case {
        Screen screen;
        bool over_game;
        const char* title;
    };
    for (const Case& c : {Case{Screen::Select, false, "Quillmar: Emberwake"},
                          Case{Screen::Playing, false, "Quillmar: Emberwake - levelL1"},
                          Case{Screen::Select, true, "Quillmar: Emberwake - levelL1"},
                          Case{Screen::Shop, false, "Quillmar: Emberwake - levelL1"},
                          Case{Screen::LoadingSelect, false, "Quillmar: Emberwake"}}) {
        g.fe().go(c.screen);
        g.fe().select_over_game = c.over_game;
        window_title(g.world());
        EXPECT_EQ(title(), c.title) << screen_name(c.screen);
    }
    // In play the window follows the level the build names.
    Game play(true);
    play.world().insert_resource(engine::Window{});
    stats.name = "levelA1";
    play.world().insert_resource(stats);
    play.frame();
    EXPECT_EQ(play.world().resource<engine::Window>().title, "Quillmar: Emberwake - levelA1");
}

TEST(Frontend, TheNameEntryKeysChangeTheNameAndNoSetting) {
    test::FrontEndGame g({"levelA1"}, party::Party{}, false, [](engine::App& app) {
        app.init_resource<options::VolumeKeysTaken>();
        app.add_systems(engine::Update,
                        engine::system("options::volume_keys", [](engine::World& w) { options::volume_keys(w); }));
    });
    const float volume = g.world().resource<options::GameOptions>().master_volume;
    g.frame();
    g.key(SDLK_RETURN);
    g.key(SDLK_SPACE);  // Start
    g.key(SDLK_j);      // Local Game
    g.frames(4);
    g.key(SDLK_RETURN);  // New
    const auto col = [&]() -> const Column& { return *g.fe().columns[0]; };
    ASSERT_EQ(col().step, Step::Name);
    // "+ -" as the prompt shows them: the letter moves, the volume stays.
    g.key(SDLK_EQUALS);
    EXPECT_EQ(col().letter, 'A');
    g.key(SDLK_EQUALS);
    g.key(SDLK_MINUS);
    g.key(SDLK_KP_PLUS);
    EXPECT_EQ(col().letter, 'B');
    g.key(SDLK_SPACE);
    g.key(SDLK_EQUALS);
    g.key(SDLK_SPACE);
    EXPECT_EQ(col().name, "BA");
    EXPECT_EQ(g.world().resource<options::GameOptions>().master_volume, volume);
    // Backspace takes one letter back, not the whole name.
    g.key(SDLK_BACKSPACE);
    EXPECT_EQ(col().step, Step::Name);
    EXPECT_EQ(col().name, "B");
    EXPECT_EQ(col().letter, 'A');
    g.key(SDLK_BACKSPACE);
    EXPECT_EQ(col().name, "");
    EXPECT_EQ(col().step, Step::Name);
    g.key(SDLK_BACKSPACE);  // nothing left to take back: the entry is left
    EXPECT_EQ(col().step, Step::NewLoad);
    // Off the name entry the minus key is the volume's again.
    g.key(SDLK_MINUS);
    EXPECT_LT(g.world().resource<options::GameOptions>().master_volume, volume);
}

TEST(Frontend, TheInPlayMenuPausesPlayAndClosesAgain) {
    Game g(true);
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    for (int i = 0; i < 6; ++i) g.frame();
    const int before = g.ticks;
    EXPECT_GT(before, 0);
    g.key(SDLK_ESCAPE);  // start: the game menu, as this is not the tower
    ASSERT_EQ(g.fe().menus.size(), 1u);
    EXPECT_EQ(g.fe().menus[0].def, &GAME_MENU);
    for (int i = 0; i < 10; ++i) g.frame();
    EXPECT_LE(g.ticks, before + 1);  // the tick counter stands
    const int held = g.ticks;
    for (int i = 0; i < 10; ++i) g.frame();
    EXPECT_EQ(g.ticks, held);
    g.world().resource_mut<party::InputGate>().armed = false;
    g.key(SDLK_BACKSPACE);  // back: closed
    EXPECT_TRUE(g.fe().menus.empty());
    EXPECT_TRUE(g.world().resource<party::InputGate>().armed);
    for (int i = 0; i < 10; ++i) g.frame();
    EXPECT_GT(g.ticks, held + 3);
}

TEST(Frontend, QuitGameEndsInTheGameOverScreenAndTheTitle) {
    Game g(true, "LEVELL1");
    g.key(SDLK_ESCAPE);
    ASSERT_EQ(g.fe().menus.back().def, &TOWER_MENU);
    for (int i = 0; i < 4; ++i) g.key(SDLK_DOWN);
    g.key(SDLK_RETURN);  // Quit Game
    ASSERT_EQ(g.fe().menus.back().def, &QUIT_GAME);
    EXPECT_EQ(g.fe().menus.back().cursor, 0u);  // on No
    g.key(SDLK_RETURN);                         // No: back to the tower menu, its cursor where it was
    ASSERT_EQ(g.fe().menus.back().def, &TOWER_MENU);
    EXPECT_EQ(g.fe().menus.back().cursor, 4u);
    g.key(SDLK_RETURN);
    g.key(SDLK_DOWN);
    g.key(SDLK_RETURN);  // Yes
    EXPECT_EQ(g.fe().screen, Screen::GameOver);
    EXPECT_TRUE(g.fe().menus.empty());
    for (int i = 0; i < 238; ++i) g.frame();
    EXPECT_EQ(g.fe().screen, Screen::GameOver);
    for (int i = 0; i < 4; ++i) g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Title);
}

TEST(Frontend, APadMovesTheCursorAndChooses) {
    Game g(false);
    const engine::Entity pad = engine::gamepad_connected(g.world(), 7, "pad");
    auto button = [&](GamepadButton b) {
        g.world().get_mut<engine::Gamepad>(pad)->buttons.press(b);
        g.frame();
        g.world().get_mut<engine::Gamepad>(pad)->buttons.release(b);
    };
    auto stick_y = [&](float y) {
        g.world().get_mut<engine::Gamepad>(pad)->set_axis(engine::GamepadAxis::LeftY, y);
        g.frame();
    };
    button(GamepadButton::Start);
    ASSERT_EQ(g.fe().menus.size(), 1u);
    EXPECT_EQ(g.fe().lead_device, Device::gamepad(pad));
    stick_y(0.9f);  // SDL's y is down: the cursor goes down once
    stick_y(0.9f);  // still held: no second press
    EXPECT_EQ(g.fe().menus[0].cursor, 1u);
    stick_y(0.0f);
    button(GamepadButton::DPadDown);
    EXPECT_EQ(g.fe().menus[0].cursor, 0u);
    button(GamepadButton::South);  // Start
    button(GamepadButton::South);  // Local Game
    EXPECT_EQ(g.fe().screen, Screen::LoadingSelect);
    ASSERT_EQ(g.fe().presses.size(), 2u);  // the keyboard first, then the pad
    EXPECT_EQ(g.fe().presses[0].first, Device::keyboard());
    for (int i = 0; i < 5; ++i) g.frame();
    ASSERT_EQ(g.fe().screen, Screen::Select);
    // The pad that chose Local Game drives the first column, with the keyboard.
    ASSERT_TRUE(g.fe().columns[0]);
    EXPECT_EQ(g.fe().columns[0]->input.pad, pad);
    button(GamepadButton::South);  // New
    button(GamepadButton::South);  // the end mark: a default name
    for (int i = 0; i < 60; ++i) g.frame();
    button(GamepadButton::South);
    std::vector<player_state::PartyChange::Set> sets;
    for (const auto& c : g.changes.read(g.world()))
        if (const auto* set = std::get_if<player_state::PartyChange::Set>(&c.change)) sets.push_back(*set);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].controls.pad, pad);
    EXPECT_NE(std::find(DEFAULT_NAMES.begin(), DEFAULT_NAMES.end(), sets[0].name), DEFAULT_NAMES.end());
}

TEST(Frontend, ASecondPlayerJoinsWithAPadAndLeavesWithBack) {
    Game g(false);
    const engine::Entity pad = engine::gamepad_connected(g.world(), 4, "pad");
    auto button = [&](GamepadButton b) {
        g.world().get_mut<engine::Gamepad>(pad)->buttons.press(b);
        g.frame();
        g.world().get_mut<engine::Gamepad>(pad)->buttons.release(b);
    };
    g.fe().go(Screen::LoadingSelect);
    for (int i = 0; i < 4; ++i) g.frame();
    ASSERT_EQ(g.fe().screen, Screen::Select);
    button(GamepadButton::DPadDown);  // a pad without a column joins only with start or accept
    EXPECT_FALSE(g.fe().columns[1]);
    button(GamepadButton::Start);
    ASSERT_TRUE(g.fe().columns[1]);
    EXPECT_EQ(g.fe().columns[1]->input.pad, pad);
    EXPECT_EQ(g.fe().columns[1]->menu.shift, 128.0f);
    button(GamepadButton::East);  // back on the first menu: the player leaves
    EXPECT_FALSE(g.fe().columns[1]);
    EXPECT_EQ(g.fe().screen, Screen::Select);
    g.key(SDLK_ESCAPE);  // the last column leaves too: back to the title
    EXPECT_EQ(g.fe().screen, Screen::Title);
}

TEST(Frontend, AnOpenMessageBoxPausesPlayAndHoldsTheMenus) {
    Game g(true);
    g.app.init_resource<message_box::MessageBox>();
    for (int i = 0; i < 3; ++i) g.frame();
    EXPECT_FALSE(g.fe().paused());
    auto& box = g.world().resource_mut<message_box::MessageBox>();
    box.open = message_box::Open{};
    g.key(SDLK_ESCAPE);  // start opens no menu while a box shows
    EXPECT_TRUE(g.fe().menus.empty());
    EXPECT_TRUE(g.fe().paused());
    EXPECT_TRUE(g.fe().covered);
    g.world().resource_mut<party::InputGate>().armed = false;
    g.world().resource_mut<message_box::MessageBox>().open.reset();
    g.frame();
    EXPECT_FALSE(g.fe().paused());
    EXPECT_TRUE(g.world().resource<party::InputGate>().armed);
}

TEST(Frontend, AMouseButtonIsCapturedForABinding) {
    Game g(false);
    g.fe().capture.kind = 0;
    g.fe().capture.action = controls::Action::Attack;
    const std::uint64_t frames = g.fe().frames;
    g.world().resource_mut<engine::ButtonInput<engine::MouseButton>>().press(engine::MouseButton::Middle);
    g.frame();
    EXPECT_EQ(g.fe().capture.kind, 255);  // captured and bound
    EXPECT_EQ(g.fe().frames, frames);     // a capture frame is not counted
    EXPECT_NE(g.world().resource<options::GameOptions>().bindings, controls::Bindings::defaults());
    // Escape cancels a capture and binds nothing.
    g.fe().capture.kind = 0;
    const auto bindings = g.world().resource<options::GameOptions>().bindings;
    g.key(SDLK_ESCAPE);
    EXPECT_EQ(g.fe().capture.kind, 255);
    EXPECT_EQ(g.world().resource<options::GameOptions>().bindings, bindings);
    EXPECT_TRUE(g.fe().menus.empty());
}

TEST(Frontend, WuxMenuPressesTheSameButtons) {
    testkit::ScopedEnv script("WUX_MENU", "a@2,down@3,a@4,down@5,bogus@6,right@7,right@8");
    Game g(false);  // its first frame is frame 1
    g.frame();
    ASSERT_EQ(g.fe().menus.size(), 1u);
    g.frame();
    g.frame();  // Options
    ASSERT_EQ(g.fe().menus.back().def, &OPTIONS_MENU);
    g.fe().menus.back().cursor = 0;
    g.frame();
    g.frame();
    EXPECT_EQ(g.fe().menus.back().cursor, 1u);
    // Audio's volume line follows a held right.
    g.fe().open(Menu::make(AUDIO_MENU));
    const float before = g.world().resource<options::GameOptions>().master_volume;
    g.frame();
    g.frame();
    EXPECT_GT(g.world().resource<options::GameOptions>().master_volume, before);
}

// A pad that plays no hero presses start during play: its player takes the
// free slot and waits for the tower, or gets the select screen at once
// there; at the tower the heroes already playing are ready beside the new
// player's column.
TEST(Frontend, APlayerWhoJoinsDuringALevelGetsTheSelectScreenAtTheTower) {
    for (const bool at_tower : {false, true}) {
        SCOPED_TRACE(at_tower);
        Game g(true, at_tower ? "levelL1" : "levelA1");
        const engine::Entity pad = engine::gamepad_connected(g.world(), 4, "pad");
        auto start = [&] {
            g.world().get_mut<engine::Gamepad>(pad)->buttons.press(GamepadButton::Start);
            g.frame();
            g.world().get_mut<engine::Gamepad>(pad)->buttons.release(GamepadButton::Start);
            g.frame();
        };
        start();
        if (!at_tower) {
            EXPECT_EQ(g.fe().screen, Screen::Playing);
            EXPECT_TRUE(g.fe().waiting(1));
            EXPECT_FALSE(g.fe().menu_open());
            start();  // the same pad again: nothing more
            EXPECT_TRUE(g.fe().waiting(1));
            EXPECT_FALSE(g.fe().waiting(2));
            EXPECT_EQ(g.fe().screen, Screen::Playing);
            g.world().insert_resource(population::LevelPopulation{"levelL1", {}, 0, 1});
            g.frame();
        }
        ASSERT_EQ(g.fe().screen, Screen::Select);
        EXPECT_FALSE(g.fe().any_waiting());
        ASSERT_TRUE(g.fe().columns[0] && g.fe().columns[1]);
        EXPECT_TRUE(g.fe().columns[0]->ready);
        EXPECT_EQ(g.fe().columns[1]->step, Step::NewLoad);
        EXPECT_EQ(g.fe().columns[1]->input.pad, pad);
        EXPECT_FALSE(g.fe().columns[1]->input.keyboard);
        EXPECT_EQ(g.fe().columns[1]->menu.shift, 128.0f);
    }
}
