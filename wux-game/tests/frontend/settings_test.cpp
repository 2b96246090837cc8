// The settings menus: the lines of the generated pages from the options, and
// the settings step through the front end's input, down to options.txt and
// the controls that play reads.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <filesystem>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "game/exits/exits.hpp"
#include "game/files/files.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::frontend;
using engine::KeyCode;
namespace fs = std::filesystem;

namespace {

// Checks the settings menus at two depths. The SettingsLines tests call the functions that build
// page lines and read or write single settings, on options and parties made by hand. The
// SettingsMenus tests run the whole front end in an App: key presses go in through the input
// resource, and the results are read from the menu stack, the options resource and options.txt.
// Game is the fixture for these; its frame, key and choose build on one another, so a test reads
// as a walk through the menus.
std::vector<std::string> texts(const std::vector<std::pair<std::string, Item>>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.first);
    return out;
}

// Only for names that input_from_name knows, since the result is dereferenced without a check.
controls::Input key_named(std::string_view name) { return *controls::input_from_name(name); }

// The front end with the options plug-in, its options.txt in a temporary folder.
struct Game {
    // The order of the members matters: the folder comes before the path and the variable that use
    // it, and both variables are set before the app is made. Destruction runs the other way, so
    // the app is gone before its folder is.
    testkit::TempDir dir;
    fs::path file = dir.path() / "options.txt";
    testkit::ScopedEnv at{"WUX_ARTIFACTS", dir.path().c_str()};
    testkit::ScopedEnv mute{"WUX_MUTE", "1"};
    engine::App app;
    engine::ManualClock* clock = nullptr;

    Game() {
        app.add_plugin(engine::InputPlugin{});
        level::LoadedGame game;
        game.levels.push_back(level::LevelSummary{.name = "levelA1"});
        app.insert_resource(std::move(game));
        party::Party party;
        // One keyboard hero in slot 0. The menus opened by the keyboard therefore edit the first
        // player's options, which is why the tests read players[0].
        party::Member m;
        m.name = "BOB";
        m.controls.keyboard = true;
        party.join(0, std::move(m));
        app.insert_resource(std::move(party));
        app.add_plugin(options::OptionsPlugin{});
        app.init_resource<party::InputGate>();
        app.add_message<exits::ChangeLevelTo>();
        app.add_message<player_state::PartyChange>();
        app.add_plugin(FrontendPlugin{true});
        clock = &app.use_manual_clock();
        // The first update runs here, so that a test's first key press meets an app that has
        // already started.
        frame();
    }
    engine::World& world() { return app.world(); }
    Frontend& fe() { return world().resource_mut<Frontend>(); }
    const options::GameOptions& options() { return world().resource<options::GameOptions>(); }
    // Needs an open menu, as back() on an empty list is undefined. The reference is fetched anew
    // on each call because opening and closing menus changes the list.
    const Menu& top() { return fe().menus.back(); }
    // One sixtieth of a second by the manual clock. The input is cleared after the update, so the
    // front end sees a press before it is dropped.
    void frame() {
        clock->advance(std::chrono::microseconds(16667));
        app.update();
        world().resource_mut<engine::ButtonInput<KeyCode>>().clear();
    }
    // Two frames, one with the key down and one with it released, so that the same key can be
    // pressed again at once and count as a new press.
    void key(SDL_Keycode k) {
        world().resource_mut<engine::ButtonInput<KeyCode>>().press(engine::key_from_sdl(k));
        frame();
        world().resource_mut<engine::ButtonInput<KeyCode>>().release(engine::key_from_sdl(k));
        frame();
    }
    // Down to the line of that item on the top menu, then accept.
    void choose(Item it) {
        // The limit ends the search when the item is not on the menu; 20 is enough for the keys
        // page with its 17 lines.
        for (int i = 0; i < 20 && top().item(top().cursor) != it; ++i) key(SDLK_DOWN);
        // A failed ASSERT leaves only this function: accept is not pressed, but the calling test
        // goes on with the wrong menu open.
        ASSERT_EQ(top().item(top().cursor), it);
        key(SDLK_RETURN);
    }
};

}  // namespace

TEST(SettingsLines, GeneratedPagesShowTheOptions) {
    using K = ItemKind;
    options::GameOptions o;
    // Slots 0 and 1 are moved off the defaults, so that a case can tell a slot's own value from
    // the one shown for slots above 3.
    o.players[0].rumble = false;
    o.players[1].scheme = 2;
    o.online_cameras = true;
    // Move Up is the only bound action, so every other line of the keys page has to show a dash.
    o.bindings.keys = {{controls::Action::MoveUp, {key_named("W"), key_named("Up Arrow")}}};
    struct Case {
        const char* what;
        std::uint8_t kind, arg;
        std::size_t slot;
        // The action whose key is being waited for, or kNoAction.
        std::uint8_t capturing;
        std::vector<std::string> first;  // the first lines, as many as given
    };
    const std::vector<Case> cases = {
        {"the rumble choice marks Off", kChoicePage, std::uint8_t(Setting::Rumble), 0, kNoAction, {"Off ~", "On"}},
        {"a slot above 3 reads rumble on", kChoicePage, std::uint8_t(Setting::Rumble), 5, kNoAction, {"Off", "On ~"}},
        {"the online camera",
         kChoicePage,
         std::uint8_t(Setting::OnlineCamera),
         0,
         kNoAction,
         {"Each Player ~", "Overhead"}},
        {"bound keys in their order, none as -",
         kPcPage,
         kKeysPage,
         0,
         kNoAction,
         {"Move Up\tW, Up Arrow", "Move Down\t-"}},
        {"the key under capture",
         kPcPage,
         kKeysPage,
         0,
         std::uint8_t(controls::Action::MoveDown),
         {"Move Up\tW, Up Arrow", "Move Down\tPress a key", "Move Left\t-"}},
        {"the pad page begins with the slot's style", kPcPage, kPadPage, 1, kNoAction, {"Style\tVexlane"}},
        {"a pad page above slot 3 shows style 0", kPcPage, kPadPage, 7, kNoAction, {"Style\tDefault"}},
        {"the video page", kPcPage, kVideoPage, 0, kNoAction, {"Full Screen\tOff", "VSync\tOn"}},
        {"any other page is the debug page",
         kPcPage,
         7,
         0,
         kNoAction,
         {"Developer Keys\tOff", "Debug Overlay\tOff", "Frame Rate\tOff", "Collision Overlay\tOff"}},
        {"the style choice names the highlighted style", kStylePage, 0, 0, kNoAction, {"Default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0 before the last argument is the highlighted style, which only the style page's
        // case depends on.
        const auto lines = dynamic_lines(c.kind, c.arg, o, c.slot, 0, c.capturing);
        // Checked before the resize below, which would otherwise fill a page that is too short
        // with empty lines and hide its true length in the failure.
        ASSERT_GE(lines.size(), c.first.size());
        std::vector<std::string> shown = texts(lines);
        shown.resize(c.first.size());
        EXPECT_EQ(shown, c.first);
    }
    const auto keys = dynamic_lines(kPcPage, kKeysPage, o, 0, 0, kNoAction);
    // Sixteen actions and the reset line.
    ASSERT_EQ(keys.size(), 17u);
    EXPECT_EQ(keys.back(), (std::pair<std::string, Item>{"Reset Defaults", Item{K::ResetBindings}}));
    const auto pads = dynamic_lines(kPcPage, kPadPage, o, 0, 0, kNoAction);
    ASSERT_EQ(pads.size(), 13u);  // Style, the eleven actions from Attack on, the reset
    EXPECT_TRUE(pads[1].first.starts_with("Attack\t"));
    EXPECT_EQ(pads.back().first, "Reset to Style");
    const auto choice = dynamic_lines(kChoicePage, std::uint8_t(Setting::AutoAim), o, 0, 0, kNoAction);
    EXPECT_EQ(choice[1].second, (Item{K::SettingChoice, std::uint8_t(Setting::AutoAim), 0}));
}

TEST(SettingsLines, SlotsAbove3AndSharedSettings) {
    options::GameOptions o;
    // Auto aim is now off for all four players, so the true read at slot 5 cannot have come from
    // slot 3.
    for (auto& p : o.players) p = {0, false, false, false, true};
    // Above slot 3 a per-player setting reads the table's value and writes slot 3's.
    EXPECT_TRUE(setting_get(Setting::AutoAim, o, 5));
    EXPECT_FALSE(setting_get(Setting::FirstPerson, o, 5));
    setting_set(Setting::AutoAim, o, 5, true);
    EXPECT_TRUE(o.players[3].auto_aim);
    EXPECT_FALSE(o.players[2].auto_aim);
    // The value written goes true, false, true, so each write has to change what the other slots
    // read. A setting kept per player would fail at slot 2.
    for (std::size_t slot : {0u, 3u, 9u}) {
        setting_set(Setting::Compass, o, slot, slot != 3);
        for (std::size_t other : {0u, 2u, 6u}) EXPECT_EQ(setting_get(Setting::Compass, o, other), slot != 3);
    }
    setting_set(Setting::Collision, o, 1, true);
    EXPECT_TRUE(o.collision);
}

TEST(SettingsLines, PlayersPageNamesHeroesAndOffersOneStart) {
    party::Party party;
    // A pad is numbered by its place in the list of pads, not by its entity: the hero holds the
    // second one, shown as Pad 2.
    const engine::Entity first = engine::Entity{3, 0}, second = engine::Entity{9, 0};
    party::Member a;
    a.name = "SIR_X";
    a.controls.keyboard = true;
    a.controls.pad = second;
    party.join(0, a);
    party::Member b;
    b.name = "NET2";
    // Input that is skipped marks a hero played from elsewhere: it is shown as Online and its flag
    // is false, as for an empty slot.
    b.controls.skip_input = true;
    party.join(2, b);
    const std::vector<engine::Entity> pads = {first, second};
    const auto lines = player_lines(party, pads);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::pair<std::string, bool>{"Player 1\tSIR X (Keyboard + Pad 2)", true}));
    // The first pad has no hero, so the first empty slot invites; the next empty slot does not,
    // even though that pad is still free.
    EXPECT_EQ(lines[1], (std::pair<std::string, bool>{"Player 2\tPress Start", false}));
    EXPECT_EQ(lines[2], (std::pair<std::string, bool>{"Player 3\tNET2 (Online)", false}));
    EXPECT_EQ(lines[3], (std::pair<std::string, bool>{"Player 4\tNot in", false}));
    // The one pad left is the first hero's, so nobody could press Start and the invitation goes.
    const std::vector<engine::Entity> taken = {second};
    EXPECT_EQ(player_lines(party, taken)[1].first, "Player 2\tNot in");
}

TEST(SettingsMenus, TheControlStyleTurnsAndIsChosen) {
    Game g;
    g.key(SDLK_ESCAPE);  // the game menu
    g.choose(Item{ItemKind::Settings});
    // Menus are told apart by the address of their definition, so this names the exact menu that
    // is open.
    ASSERT_EQ(g.top().def, &LEVEL_SETTINGS);
    g.choose(Item{ItemKind::Controls});
    ASSERT_EQ(g.top().def, &CONTROLS_MENU);
    g.choose(Item{ItemKind::Style});
    ASSERT_EQ(g.top().def, &STYLE_MENU);
    EXPECT_EQ(g.top().label(0), "Default");
    for (int i = 0; i < 3; ++i) g.key(SDLK_RIGHT);
    EXPECT_EQ(g.fe().style_choice, 0u);  // three styles round
    // Left from style 0 goes round to the last, 2.
    g.key(SDLK_LEFT);
    EXPECT_EQ(g.fe().style_choice, 2u);
    EXPECT_EQ(g.top().label(0), "Vexlane");
    EXPECT_EQ(g.options().players[0].scheme, 0);  // only turned, not chosen
    g.key(SDLK_RETURN);
    EXPECT_EQ(g.options().players[0].scheme, 2);
    ASSERT_EQ(g.top().def, &CONTROLS_MENU);  // only the style choice closed
    // The game menu, the settings and the controls are still open beneath.
    EXPECT_EQ(g.fe().menus.size(), 3u);
    // The file counts players from 1, so slot 0 is written as p1.
    EXPECT_NE(files::read_text(g.file).value_or("").find("p1.scheme=2"), std::string::npos);
}

TEST(SettingsMenus, SwitchesFlipOnEveryPressAndChoicesMarkTheValue) {
    Game g;
    g.key(SDLK_ESCAPE);
    g.choose(Item{ItemKind::Settings});
    g.choose(Item{ItemKind::PcSettings});
    g.choose(Item{ItemKind::Page, kDebugPage});
    ASSERT_EQ(g.top().def, &DEBUG_PAGE);
    EXPECT_EQ(g.top().label(0), "Developer Keys\tOff");
    g.key(SDLK_DOWN);  // Debug Overlay
    g.key(SDLK_RIGHT);
    EXPECT_TRUE(g.options().debug_overlay);
    g.key(SDLK_LEFT);
    EXPECT_FALSE(g.options().debug_overlay);
    g.key(SDLK_RETURN);
    EXPECT_TRUE(g.options().debug_overlay);
    EXPECT_EQ(g.top().label(1), "Debug Overlay\tOn");
    EXPECT_EQ(g.top().def, &DEBUG_PAGE);  // accept flipped it and opened nothing

    // Back to Controls: the rumble choice starts on the current value and closes once chosen.
    for (int i = 0; i < 2; ++i) g.key(SDLK_ESCAPE);
    g.choose(Item{ItemKind::Controls});
    g.choose(Item{ItemKind::Rumble});
    ASSERT_EQ(g.top().def, &RUMBLE_MENU);
    EXPECT_EQ(g.top().cursor, 1u);  // on: the second line
    EXPECT_EQ(g.top().label(1), "On ~");
    g.key(SDLK_UP);
    g.key(SDLK_RETURN);  // Off
    EXPECT_FALSE(g.options().players[0].rumble);
    EXPECT_EQ(g.top().def, &CONTROLS_MENU);
}

// A key captured on the Keyboard & Mouse page is bound, shown, written to
// options.txt whole and read by the controls at once; the resets touch only
// their own page's bindings.
TEST(SettingsMenus, AReboundKeyIsSavedAndPlaysAtOnce) {
    Game g;
    // A pad binding made up front, so that the reset of the keys page has something it must leave
    // alone.
    g.world().resource_mut<options::GameOptions>().bindings.bind_pad(controls::Action::Magic,
                                                                     {controls::PadButton::RB});
    g.frame();
    g.key(SDLK_ESCAPE);
    g.choose(Item{ItemKind::Settings});
    g.choose(Item{ItemKind::PcSettings});
    g.choose(Item{ItemKind::Page, kKeysPage});
    ASSERT_EQ(g.top().def, &KEYS_PAGE);
    g.choose(Item{ItemKind::Bind, std::uint8_t(controls::Action::Attack)});
    // 0 while a key is awaited and 255 when idle. The Return that chose the line has been pressed
    // and released by now and was not taken as the new key.
    EXPECT_EQ(g.fe().capture.kind, 0);
    EXPECT_EQ(g.top().label(g.top().cursor), "Attack\tPress a key");
    g.key(SDLK_k);
    EXPECT_EQ(g.fe().capture.kind, 255);
    EXPECT_EQ(g.top().label(g.top().cursor), "Attack\tK");
    const options::GameOptions& o = g.options();
    // In play: K now attacks, J no longer does.
    controls::Keys keys;
    controls::Mouse mouse;
    keys.press(engine::key_from_sdl(SDLK_k));
    EXPECT_NE(controls::held_keys(keys, mouse, o.bindings) & controls::action_bit(controls::Action::Attack), 0u);
    // K has to be let go first, or it would still count as Attack and hide what J does.
    keys.release(engine::key_from_sdl(SDLK_k));
    keys.press(engine::key_from_sdl(SDLK_j));
    EXPECT_EQ(controls::held_keys(keys, mouse, o.bindings) & controls::action_bit(controls::Action::Attack), 0u);
    // options.txt holds the options whole, and no temporary file is left beside it.
    EXPECT_EQ(files::read_text(g.file).value_or(""), o.text());
    std::size_t entries = 0;
    // Adds 1 for each entry with another name, so anything left behind by the write shows up.
    for (const auto& e : fs::directory_iterator(g.dir.path())) entries += e.path().filename() != "options.txt";
    EXPECT_EQ(entries, 0u);

    g.choose(Item{ItemKind::ResetBindings});
    EXPECT_EQ(g.options().bindings.keys, controls::Bindings::defaults().keys);
    EXPECT_EQ(g.options().bindings.pads.size(), 1u);  // the pad binding stays
    EXPECT_EQ(g.top().label(5), "Attack\tJ, Mouse Left");
    g.key(SDLK_ESCAPE);
    g.choose(Item{ItemKind::Page, kPadPage});
    EXPECT_EQ(g.top().label(4), "Magic\tRB");
    g.choose(Item{ItemKind::ResetBindings});
    // Without bindings of its own the pad follows the chosen style, so this reset empties the list
    // where the keys' reset fills in the defaults.
    EXPECT_TRUE(g.options().bindings.pads.empty());
    EXPECT_EQ(g.options().bindings.keys, controls::Bindings::defaults().keys);
}

TEST(SettingsMenus, AHeldVolumeChangesAndIsWritten) {
    Game g;
    g.key(SDLK_ESCAPE);
    g.choose(Item{ItemKind::Settings});
    g.choose(Item{ItemKind::Audio});
    g.key(SDLK_DOWN);  // Music Volume
    const float before = g.options().music;
    auto& keys = g.world().resource_mut<engine::ButtonInput<KeyCode>>();
    keys.press(engine::key_from_sdl(SDLK_RIGHT));
    // Updates the app directly, since frame would clear the input after each step; the key stays
    // down for all 20 updates.
    for (int i = 0; i < 20; ++i) {
        g.clock->advance(std::chrono::microseconds(16667));
        g.app.update();
    }
    g.world().resource_mut<engine::ButtonInput<KeyCode>>().release(engine::key_from_sdl(SDLK_RIGHT));
    // The release needs updates of its own before the file is read, because the write follows the
    // letting go.
    g.frame();
    g.frame();
    // Each sixtieth of a second held adds 1/255, about 0.078 over 20 frames. The tolerance of a
    // step and a half allows one frame more or less at either end.
    EXPECT_NEAR(g.options().music, before + 20.0f / 255.0f, 1.5f / 255.0f);
    // Master Volume, the line above, must not move along with it.
    EXPECT_EQ(g.options().master_volume, options::GameOptions{}.master_volume);
    // Let go: the last value is written.
    EXPECT_EQ(files::read_text(g.file).value_or(""), g.options().text());
}
