// The menu model and the front end's small text helpers.
#include <gtest/gtest.h>

#include "game/frontend/screens.hpp"

using namespace wux::frontend;
using K = ItemKind;

namespace {

Pressed press(bool up, bool down, bool accept, bool back) {
    Pressed p;
    p.up = up, p.down = down, p.accept = accept, p.back = back;
    return p;
}

}  // namespace

TEST(Menu, CursorWrapsSkipsDisabledLinesAndChooses) {
    struct Case {
        const char* what;
        const MenuDef* def;
        std::vector<Item> disabled;
        std::size_t from;
        Pressed p;
        std::size_t cursor;
        std::optional<Item> chosen;
    };
    const std::vector<Case> cases = {
        {"down on the last line wraps", &TITLE_MENU, {}, 1, press(false, true, false, false), 0, std::nullopt},
        {"up on the first line wraps", &TITLE_MENU, {}, 0, press(true, false, false, false), 1, std::nullopt},
        {"up and down cancel out", &TOWER_MENU, {}, 2, press(true, true, false, false), 2, std::nullopt},
        {"back wins over accept", &TITLE_MENU, {}, 0, press(false, false, true, true), 0, Item{K::No}},
        {"accept chooses the cursor line", &PLAY_MENU, {}, 1, press(false, false, true, false), 1, Item{K::OnlineGame}},
        {"a disabled line is skipped down",
         &CHARACTER_MENU,
         {Item{K::Change}},
         0,
         press(false, true, false, false),
         2,
         std::nullopt},
        {"and up", &CHARACTER_MENU, {Item{K::Change}}, 2, press(true, false, false, false), 0, std::nullopt},
        {"with every other line disabled the cursor stays",
         &NEW_LOAD,
         {Item{K::Load}},
         0,
         press(false, true, true, false),
         0,
         Item{K::New}},
        {"a disabled cursor line chooses nothing",
         &NEW_LOAD,
         {Item{K::New}, Item{K::Load}},
         0,
         press(false, false, true, false),
         0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        Menu m = Menu::make(*c.def);
        m.disabled = c.disabled;
        m.cursor = c.from;
        EXPECT_EQ(m.update(c.p), c.chosen) << c.what;
        EXPECT_EQ(m.cursor, c.cursor) << c.what;
    }
    // With no lines accept has nothing to choose, back still answers No, and item() past the end
    // gives No too, not a read out of range.
    Menu empty = Menu::make(LOAD_LIST);
    EXPECT_EQ(empty.update(press(false, false, true, false)), std::nullopt);
    EXPECT_EQ(empty.update(press(false, false, false, true)), Item{K::No});
    EXPECT_EQ(empty.item(3), Item{K::No});
}

TEST(Menu, ItemsCompareTheirArgumentsAndMenusStartWhereAsked) {
    // The kind decides which arguments count: Volume compares its first, Unavailable ignores it,
    // LoadEntry ignores the first two of its three, and SettingChoice tells two items apart by the
    // second.
    EXPECT_NE((Item{K::Volume, 0}), (Item{K::Volume, 1}));
    EXPECT_EQ((Item{K::Unavailable, 1}), (Item{K::Unavailable, 2}));
    EXPECT_EQ((Item{K::LoadEntry, 9, 9, 4}), (Item{K::LoadEntry, 0, 0, 4}));
    EXPECT_NE((Item{K::SettingChoice, 1, 0}), (Item{K::SettingChoice, 1, 1}));
    EXPECT_EQ(Menu::make(PC_MENU).selecting(Item{K::Page, 2}).cursor, 3u);
    EXPECT_EQ(Menu::make(PC_MENU).selecting(Item{K::Start}).cursor, 0u);
    EXPECT_EQ(Menu::make(CHARACTER_MENU).disabling({Item{K::Load}}).cursor, 0u);
    EXPECT_EQ(Menu::make(CHARACTER_MENU).disabling({Item{K::Save}}).cursor, 1u);

    std::vector<Menu> stack;
    // Only Audio and PcSettings open a menu here; Compass and Players leave the stack as it is.
    for (K k : {K::Compass, K::Players, K::Audio, K::PcSettings}) open_submenu(stack, Item{k});
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].def, &AUDIO_MENU);
    EXPECT_EQ(stack[1].def, &PC_MENU);
    EXPECT_EQ(CONTROLS_MENU.lines[0].text, "Style ");
    EXPECT_EQ(AUDIO_MENU.lines[2].extra, 40.0f);
}

TEST(Menu, TheArrowGlidesToTheCursor) {
    Menu m = Menu::make(TITLE_MENU);
    m.step_arrow(1.0f / 60);  // a new menu: at the cursor line at once
    EXPECT_EQ(m.arrow_time, 0.0f);
    m.cursor = 1;
    m.step_arrow(1.0f / 60);
    EXPECT_EQ(m.arrow_time, 1.0f);
    // arrow_time counts sixtieths of a second: one step made it 1, these make it 15 with the old
    // line still shown, and the sixteenth step ends the glide and resets it to 0.
    for (int i = 0; i < 14; ++i) m.step_arrow(1.0f / 60);
    EXPECT_EQ(m.shown, 0u);
    m.step_arrow(1.0f / 60);
    EXPECT_EQ(m.shown, 1u);
    EXPECT_EQ(m.arrow_time, 0.0f);
}

TEST(MenuScript, EntriesParseOrAreDropped) {
    // Blanks round an entry and a plus sign are accepted; y@-4 and the bare z are dropped without
    // losing the entries before them.
    const auto script = parse_script("a@1,  down@2 ,x@+3,y@-4,z");
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0], (std::pair<std::string, std::uint64_t>{"a", 1}));
    EXPECT_EQ(script[1], (std::pair<std::string, std::uint64_t>{"down", 2}));
    EXPECT_EQ(script[2], (std::pair<std::string, std::uint64_t>{"x", 3}));
    // The twenty nines exceed the largest 64-bit value, 18446744073709551615, and the entry is
    // dropped, not wrapped.
    for (const char* bad : {"a@", "a@+", "a@-", "a@1x", "a@99999999999999999999", "a"})
        EXPECT_FALSE(menu_script(bad)) << bad;
}

TEST(FrontEndText, WrapFont32AndPulse) {
    // The first line is 47 characters long; the next word and its blank would make it 54, over 52.
    const auto lines = wrap("Invite code copied, paste it to your friends (C copies it again)", 52);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invite code copied, paste it to your friends (C");
    EXPECT_EQ(lines[1], "copies it again)");
    // A word longer than the width stays whole on its own line, with no empty line before it.
    EXPECT_EQ(wrap(std::string(60, 'w') + " end", 52), (std::vector<std::string>{std::string(60, 'w'), "end"}));
    EXPECT_EQ(wrap("   ", 52), std::vector<std::string>{""});
    EXPECT_EQ(font32_text("a-b:c;d\"e 9!"), "a b,c,d'e 9!");
    // A round lasts 85: 105 and -65 both land on 20, halfway up from 0.5 at 0 to 1.0 at 40, hence
    // 0.75.
    EXPECT_EQ(pulse(0), 0.5f);
    EXPECT_EQ(pulse(40), 1.0f);
    EXPECT_EQ(pulse(82), 0.5f);
    EXPECT_EQ(pulse(85 + 20), 0.75f);
    EXPECT_EQ(pulse(-65), 0.75f);
}
