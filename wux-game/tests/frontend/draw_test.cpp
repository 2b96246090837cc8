// The front end's drawing as the 2D layer records it: the control-style
// page's pad and labels, menus under a message box, the select screen's
// columns, name entry, class cards and online lines, and a menu's panel,
// lines, sliders, pointer and prompts. No font is loaded (but in the last
// test, which draws every scroll menu with the sample's own font), so every
// text is a fallback entry whose width is its characters times 0.6 of the
// slot's line height (font32 32, initials 25, font8x8 9), and the places
// below are worked from that.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/session.hpp"
#include "game/options/options.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_front_end.hpp"
#include "testkit/sample_select_hud.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::frontend;
using font::Colour;

namespace {

struct Pic {
    std::string name;
    float x, y, w, h;
    Colour colour;
};
struct Txt {
    std::string text;
    float x, y, size;
    Colour colour;
};

// The sample copy's front-end and select pictures, its text table, and no
// font unless asked for (then the copy's own, loaded as the game loads it).
struct Drawn {
    testkit::TempDir dir;
    engine::App app;
    std::vector<std::pair<engine::AssetId<engine::Image>, std::string>> names;

    explicit Drawn(bool fonts = false) {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_sample_front_end(copy);
        testkit::add_sample_select_hud(copy);
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install) << install.error().text();
        engine::World& w = app.world();
        w.init_resource<engine::Assets<engine::Image>>();
        font::UiTextures ui = font::UiTextures::load(*install, font::UI_FOLDERS);
        auto& images = w.resource_mut<engine::Assets<engine::Image>>();
        std::vector<std::string> all;
        for (const auto& [name, at] : ui.names) all.push_back(name);
        for (const std::string& name : all)
            if (auto img = ui.get(name, images)) names.emplace_back(img->image.id(), name);
        w.insert_resource(fonts ? font::load_fonts(*install, ui, images) : font::GameFonts{});
        w.insert_resource(std::move(ui));
        w.init_resource<font::Draw2d>();
        Strings strings;
        if (auto bytes = install->read("TEXT/ENGLISH.ROM"))
            if (auto rom = formats::TextRom::parse(*bytes)) strings.table = std::move(*rom);
        EXPECT_TRUE(strings.table);
        w.insert_resource(std::move(strings));
        w.insert_resource(options::GameOptions{});
        w.insert_resource(ClassStats{});
        w.insert_resource(Frontend{});
    }
    engine::World& world() { return app.world(); }
    Frontend& fe() { return world().resource_mut<Frontend>(); }
    Painter painter() {
        engine::World& w = world();
        return Painter{w.resource_mut<font::Draw2d>(), w.resource<font::GameFonts>(),
                       w.resource_mut<font::UiTextures>(), w.resource_mut<engine::Assets<engine::Image>>()};
    }
    // The system's frame, from a clear list.
    void frame() {
        world().resource_mut<font::Draw2d>().clear();
        frontend::draw(world());
    }
    std::vector<Pic> pics() {
        std::vector<Pic> out;
        for (const font::Quad& q : world().resource<font::Draw2d>().images) {
            const auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == q.image; });
            out.push_back(
                {it == names.end() ? std::string(q.kind == font::Quad::Kind::Fill ? "fill" : "?") : it->second, q.x,
                 q.y, q.w, q.h, q.colour});
        }
        return out;
    }
    std::vector<Txt> texts() {
        std::vector<Txt> out;
        for (const font::Quad& q : world().resource<font::Draw2d>().texts)
            out.push_back({q.text, q.x, q.y, q.size, q.colour});
        return out;
    }
    std::optional<Pic> pic(std::string_view name, std::size_t nth = 0) {
        for (const Pic& p : pics())
            if (p.name == name && nth-- == 0) return p;
        return std::nullopt;
    }
    std::optional<Txt> text(std::string_view t, std::size_t nth = 0) {
        for (const Txt& x : texts())
            if (x.text == t && nth-- == 0) return x;
        return std::nullopt;
    }
};

#define EXPECT_AT(found, X, Y)                \
    do {                                      \
        const auto f_ = (found);              \
        ASSERT_TRUE(f_) << #found;            \
        EXPECT_EQ(f_->x, float(X)) << #found; \
        EXPECT_EQ(f_->y, float(Y)) << #found; \
    } while (0)

formats::TextGroup group(std::string name, std::vector<std::string> strings) {
    formats::TextGroup g;
    g.name = std::move(name);
    g.strings = std::move(strings);
    return g;
}

}  // namespace

TEST(FrontEndDraw, TheControlStylePageShowsThePadAndTheChosenStylesLabels) {
    Drawn d;
    // Two styles whose labels differ; the second's are drawn while it is chosen.
    std::vector<std::string> first(16, "One"), second;
    for (int i = 0; i < 16; ++i) second.push_back(fmt::format("L{}", i));
    second[0] = "Magic";
    second[6] = "Menu";
    second[14] = "First  \nPerson ";  // trailing blanks are cut before measuring
    second[15] = "Own\nCamera";
    Strings& strings = d.world().resource_mut<Strings>();
    strings.table->groups.insert(strings.table->groups.begin(),
                                 {group("CONTROLS1", first), group("CONTROLS2", second)});
    d.fe().style_choice = 1;
    d.fe().open(Menu::dynamic(STYLE_MENU, kStylePage, 0, options::GameOptions{}, 0, 1));
    d.frame();

    EXPECT_AT(d.pic("CONTROLER_1"), 96, 104);
    EXPECT_AT(d.pic("CONTROLER_2"), 352, 104);
    EXPECT_AT(d.pic("CONTROLER_3"), 128, 232);
    EXPECT_EQ(d.pic("CONTROLER_3")->w, 256.0f);  // at its own size (the sample's 256 x 64)
    EXPECT_FALSE(d.text("One"));
    // Row height trunc(25 x 0.4) + 2 = 12; a character is 6 wide at 0.4.
    // Label 0 ends at -125 + 256 = 131: its 30 units are centred on 116.
    const auto magic = d.text("Magic");
    EXPECT_AT(magic, 101, 108 - 6);
    EXPECT_EQ(magic->colour, Colour::bytes(92, 26, 3));
    EXPECT_FLOAT_EQ(magic->size, 25.0f * 0.4f);
    // Label 6 is centred on 256 - 26.
    EXPECT_AT(d.text("Menu"), 230 - 12, 256 - 6);
    // Label 14 starts at 136 + 256 = 392; its widest line is 36, so the two
    // lines are centred on 410, 12 apart around 191.
    EXPECT_AT(d.text("First"), 410 - 15, 191 - 12);
    EXPECT_AT(d.text("Person"), 410 - 18, 191);
    // Label 15 starts at 416 and is centred on 416 + 18 at 222 - 12 and 222.
    EXPECT_AT(d.text("Own"), 434 - 9, 210);
    EXPECT_AT(d.text("Camera"), 434 - 18, 222);
    for (int i : {1, 5, 8, 9, 13}) EXPECT_TRUE(d.text("L" + std::to_string(i))) << i;

    // Another page draws no pad; without the table's group no labels.
    d.fe().menus.back() = Menu::make(OPTIONS_MENU);
    d.frame();
    EXPECT_FALSE(d.pic("CONTROLER_1"));
    d.fe().menus.back() = Menu::dynamic(STYLE_MENU, kStylePage, 0, options::GameOptions{}, 0, 2);
    d.fe().style_choice = 7;
    d.frame();
    EXPECT_TRUE(d.pic("CONTROLER_2"));
    EXPECT_FALSE(d.text("Magic"));
}

TEST(FrontEndDraw, AMessageBoxInPlayHidesTheOpenMenu) {
    Drawn d;
    d.world().insert_resource(message_box::MessageBox{});
    d.fe().screen = Screen::Playing;
    d.fe().open(Menu::make(GAME_MENU));
    d.frame();
    EXPECT_TRUE(d.text("Game Menu"));
    d.world().resource_mut<message_box::MessageBox>().open = message_box::Open{};
    d.frame();
    EXPECT_FALSE(d.text("Game Menu"));
    EXPECT_FALSE(d.pic("SCROLL_A"));
    EXPECT_EQ(d.fe().menus.size(), 1u);  // still open under the box
    // Off play, a box does not hide the menus.
    d.fe().screen = Screen::Title;
    d.frame();
    EXPECT_TRUE(d.text("Game Menu"));
}

// Column 0 absent, 1 entering a name, 2 ready with its class, 3 with its name
// finished; then the other steps in column 0.
TEST(SelectDraw, ColumnsShowTheirStepsBetweenPlatesBannersAndBorders) {
    Drawn d;
    Frontend& fe = d.fe();
    fe.screen = Screen::Select;
    Column naming = Column::make({}, false);
    naming.step = Step::Name;
    naming.name = "AB";
    naming.letter = 'C';
    naming.wait = 16.0f;  // bit 4: the blink is on
    fe.columns[1] = naming;
    Column ready = Column::make({}, false);
    ready.step = Step::Class;
    ready.class_ = 0;
    ready.ready = true;
    fe.columns[2] = ready;
    Column named = naming;
    named.step = Step::Named;
    named.name = "ZED";
    named.wait = 15.0f;
    fe.columns[3] = named;
    d.frame();

    // Plates: the absent column's darker; banners and borders for all four.
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_AT(d.pic("S3", k), 128 * k, 304);
        EXPECT_AT(d.pic("S4", k), 128 * k, 320);
        EXPECT_EQ(d.pic("S4", k)->h, 64.0f);
        EXPECT_AT(d.pic("S4_FRAME", k), 128 * k, 320);
        EXPECT_AT(d.pic("S1_PLYR" + std::to_string(k + 1)), 128 * k, 0);
        EXPECT_AT(d.pic("S2_PLYR" + std::to_string(k + 1)), 128 * k, 256);
        EXPECT_AT(d.pic("S1_BORDER", k), 128 * k, 0);
        EXPECT_AT(d.pic("S2_BORDER", k), 128 * k, 256);
    }
    EXPECT_EQ(d.pic("S4", 0)->colour, Colour::bytes(90, 90, 30));
    EXPECT_EQ(d.pic("S4", 1)->colour, Colour::bytes(30, 30, 120));
    EXPECT_EQ(d.pic("S4", 3)->colour, Colour::bytes(0, 100, 0));
    // The borders lie over the columns' pictures.
    const auto pics = d.pics();
    const auto at = [&](std::string_view n) {
        return std::find_if(pics.begin(), pics.end(), [&](const Pic& p) { return p.name == n; }) - pics.begin();
    };
    EXPECT_LT(at("BUTTON_U"), at("S1_BORDER"));
    EXPECT_LT(at("S2_PLYR4"), at("BUTTON_U"));

    // Name entry in column 1 (x 128): the headings centred on 192, the legend.
    for (const auto& [word, y] : {std::pair{"Enter", 64}, {"Your", 90}, {"Name", 116}}) {
        const auto t = d.text(word);
        ASSERT_TRUE(t) << word;
        EXPECT_EQ(t->y, float(y));
        EXPECT_FLOAT_EQ(t->size, 32.0f * 0.8f);
        EXPECT_NEAR(t->x + std::string_view(word).size() * 32.0f * 0.6f * 0.8f / 2.0f, 192.0f, 1.0f) << word;
    }
    EXPECT_AT(d.pic("BUTTON_U"), 138, 180);
    EXPECT_AT(d.pic("BUTTON_D"), 157, 180);
    EXPECT_EQ(d.pic("BUTTON_D")->w, 19.0f);
    EXPECT_AT(d.pic("BUTTON_L"), 138, 200);
    EXPECT_AT(d.pic("BUTTON_R"), 157, 200);
    EXPECT_AT(d.pic("BUTTON_X"), 157, 220);
    EXPECT_AT(d.pic("BUTTON_TRI"), 157, 240);
    EXPECT_AT(d.text("Change"), 184, 184);
    EXPECT_AT(d.text("Edit"), 184, 204);
    EXPECT_AT(d.text("Accept"), 184, 224);
    EXPECT_AT(d.text("Cancel"), 184, 244);
    EXPECT_FLOAT_EQ(d.text("Change")->size, 9.0f * 1.2f);
    // The typed name from 138, the offered letter in white, three underscores.
    const Colour sky = Colour::bytes(135, 206, 235);
    EXPECT_AT(d.text("A"), 138, 340);
    EXPECT_AT(d.text("B"), 156, 340);
    EXPECT_EQ(d.text("B")->colour, sky);
    EXPECT_FLOAT_EQ(d.text("B")->size, 25.0f * 0.9f);
    EXPECT_AT(d.text("C"), 174, 340);
    EXPECT_EQ(d.text("C")->colour, Colour::white());
    for (std::size_t j = 0; j < 3; ++j) EXPECT_AT(d.text("_", j), 192 + 18 * j, 340);
    EXPECT_FALSE(d.text("_", 3));
    // Column 3's finished name is off at wait 15 (bit 4 clear).
    EXPECT_FALSE(d.text("ZED"));
    // The ready column: its card without buttons.
    EXPECT_AT(d.pic("S12_WEAP_WAR"), 256, 0);
    EXPECT_AT(d.pic("S12_WAR_YEL"), 256, 28);
    // (the next of these is column 3's legend: the card has none)
    EXPECT_AT(d.pic("BUTTON_L", 1), 384 + 10, 200);
    EXPECT_AT(d.text("Change", 1), 384 + 56, 184);
    EXPECT_AT(d.text("NEW"), 320 - 9, 292);  // 3 x 6.48 wide

    // The blink: the offered letter dark grey, the finished name shown
    // centred on 448 in its player's colour; five letters typed leave no
    // underscore, six no offered letter.
    fe.columns[1]->wait = 15.0f;
    fe.columns[3]->wait = 48.0f;
    d.frame();
    EXPECT_EQ(d.text("C")->colour, Colour::bytes(64, 64, 64));
    const auto zed = d.text("ZED");
    ASSERT_TRUE(zed);
    EXPECT_EQ(zed->y, 340.0f);
    EXPECT_EQ(zed->colour, Colour::bytes(0, 255, 0));
    EXPECT_FLOAT_EQ(zed->size, 25.0f * 0.75f);
    EXPECT_EQ(zed->x, 448.0f - std::trunc(3 * 25.0f * 0.6f * 0.75f / 2.0f));
    fe.columns[1]->name = "ABCDE";
    d.frame();
    EXPECT_AT(d.text("C", 1), 138 + 90, 340);  // the first C is typed
    EXPECT_FALSE(d.text("_"));
    fe.columns[1]->name = "ABCDEF";
    d.frame();
    EXPECT_FALSE(d.text("C", 1));

    // Choosing a class (column 2 not ready): the card's buttons.
    fe.columns[2]->ready = false;
    d.frame();
    EXPECT_AT(d.pic("BUTTON_L", 1), 266, 232);
    EXPECT_AT(d.pic("BUTTON_R", 1), 285, 232);
    EXPECT_AT(d.text("Change", 1), 312, 236);
    EXPECT_AT(d.pic("BUTTON_X", 1), 276, 252);
    EXPECT_AT(d.text("Select"), 303, 256);

    // Column 0 asking whether to quit unsaved, then its load list.
    fe.columns[0] = Column::make({}, false);
    fe.columns[0]->step = Step::QuitAsk;
    fe.columns[0]->menu = character_menu(false);
    d.frame();
    for (const auto& [line, y] : {std::pair{"Character", 100}, {"Not Saved", 110}, {"Quit Anyway?", 120}}) {
        const auto t = d.text(line);
        ASSERT_TRUE(t) << line;
        EXPECT_EQ(t->y, float(y));
        EXPECT_NEAR(t->x + std::string_view(line).size() * 9.0f * 0.6f * 1.2f / 2.0f, 64.0f, 1.0f) << line;
    }
    EXPECT_TRUE(d.text("Save"));  // its menu
    EXPECT_AT(d.pic("BUTTON_X"), 20, 252);
    EXPECT_AT(d.text("Select"), 47, 256);
    EXPECT_AT(d.pic("BUTTON_TRI"), 20, 272);
    EXPECT_AT(d.text("Back"), 47, 276);
    EXPECT_EQ(d.pic("S4", 0)->colour, Colour::bytes(120, 120, 0));
    fe.columns[0]->step = Step::LoadList;
    d.frame();
    EXPECT_EQ(d.text("Load Character")->y, 60.0f);
    EXPECT_FALSE(d.text("Not Saved"));
}

// The lobby's two lines under the columns, by machine and readiness.
TEST(SelectDraw, OnlineLinesSayWhatEveryoneWaitsFor) {
    Drawn d;
    d.fe().screen = Screen::Select;
    online::Online o;
    o.host = true;
    o.invite = "WUX2-AB:CD";
    d.world().insert_resource(std::move(o));
    auto lines = [&] {
        d.frame();
        std::vector<std::pair<std::string, float>> out;
        for (const Txt& t : d.texts())
            if (t.y >= 320.0f) out.emplace_back(t.text, t.y);  // below the columns' own texts
        return out;
    };
    using Lines = std::vector<std::pair<std::string, float>>;
    // No column: everyone is ready. The code goes through the big font's signs.
    EXPECT_EQ(lines(), (Lines{{"Invite code WUX2 AB,CD", 328}, {"Everyone's ready, press Start to begin", 358}}));
    const auto second = d.texts().back();
    EXPECT_EQ(second.colour, Colour::bytes(130, 0, 234));
    EXPECT_FLOAT_EQ(second.size, 32.0f * 0.5f);
    // Centred on 256: 38 characters of 9.6 units.
    EXPECT_EQ(second.x, 256.0f - std::trunc(38 * 9.6f / 2.0f));

    online::Online& on = d.world().resource_mut<online::Online>();
    on.copied = true;
    d.fe().columns[0] = Column::make({}, false);
    EXPECT_EQ(lines(), (Lines{{"Invite code copied, paste it to your friends (C", 328},
                              {"copies it again)", 342},
                              {"Waiting for everyone to be ready", 358}}));
    on.invite.reset();
    EXPECT_EQ(lines().front().first, "Getting the invite code...");
    on.host = false;
    on.joined_late = true;
    EXPECT_EQ(lines(), (Lines{{"The game is under way, you join at the tower", 328}, {"Pick your hero", 358}}));
    d.fe().columns[0]->ready = true;
    d.fe().columns[0]->class_ = 0;
    EXPECT_EQ(lines().back(), (std::pair<std::string, float>{"Waiting for the party to reach the tower", 358}));
    on.joined_late = false;
    EXPECT_EQ(lines().back(), (std::pair<std::string, float>{"Waiting for the host to start", 358}));
    d.fe().columns[0]->ready = false;
    const auto offline_joiner = lines();
    EXPECT_EQ(offline_joiner.size(), 2u);
    EXPECT_EQ(offline_joiner[0], (std::pair<std::string, float>{"Online game", 328}));
}

// The audio page at 128, 108 (row trunc(0.8 x 32) = 25, each line 40 more
// below it) with its panel, title, pointer, sliders and prompts, half faded in.
TEST(MenuDraw, PanelLinesSlidersPointerAndPromptsStandWhereTheyShould) {
    Drawn d;
    options::GameOptions& o = d.world().resource_mut<options::GameOptions>();
    o.master_volume = 0.0f;
    o.music = 1.0f;
    o.sfx = 0.5f;
    Menu m = Menu::make(AUDIO_MENU);
    m.age = 15.0f;  // M = 0.5
    d.fe().open(m);
    d.frame();

    const auto panel = d.pic("SCROLL_A");
    EXPECT_AT(panel, 16, 8);
    EXPECT_EQ(panel->w, 480.0f);
    EXPECT_EQ(panel->h, 360.0f);
    EXPECT_EQ(panel->colour, Colour::white(0.5f));
    const auto title = d.text("Audio");
    EXPECT_AT(title, 256 - std::trunc(5 * 32 * 0.6f * 1.2f / 2.0f), 66);
    EXPECT_FLOAT_EQ(title->size, 32.0f * 1.2f);
    // The pointer (no 3D arrow: the marker) 16 left of the lines, on the
    // middle of the cursor line, faded with the menu.
    const auto marker = d.pic("MENU_MARKER");
    EXPECT_AT(marker, 112 - 12, 108 + 12 - 12);
    EXPECT_EQ(marker->colour, Colour::white(0.5f));
    // The cursor line's glow layer, then its plain layer; the others in white
    // on parchment.
    const auto glow = d.text("Master Volume");
    EXPECT_AT(glow, 128, 108);
    EXPECT_EQ(glow->colour, Colour::bytes(130, 0, 234, (0.5f + 0.5f * 15.0f / 40.0f) * 0.5f));
    EXPECT_EQ(d.text("Master Volume", 1)->colour, Colour::white(0.5f));
    EXPECT_AT(d.text("Music Volume"), 128, 108 + 65);
    EXPECT_AT(d.text("Sfx Volume"), 128, 108 + 130);
    EXPECT_EQ(d.text("Music Volume")->colour, Colour::white(0.5f));
    // Sliders a row below each line: at 0 a bar 1 wide, at 1 all 264 with
    // the knob 20 left of its end, at 0.5 half; the cursor line's at M, the
    // others at 0.6 M.
    for (std::size_t k = 0; k < 3; ++k) {
        const float ys = 108.0f + 65.0f * float(k) + 25.0f;
        const float fill = k == 0 ? 1.0f : k == 1 ? 264.0f : 132.0f;
        EXPECT_AT(d.pic("MARKER_LEFT", k), 76, ys);
        EXPECT_AT(d.pic("MARKER_RIGHT", k), 368, ys);
        EXPECT_AT(d.pic("EMPTY_BAR", k), 128, ys + 11);
        EXPECT_EQ(d.pic("EMPTY_BAR", k)->w, 264.0f);
        EXPECT_AT(d.pic("PINK_BAR", k), 128, ys + 15);
        EXPECT_EQ(d.pic("PINK_BAR", k)->w, fill) << k;
        EXPECT_AT(d.pic("SLIDER", k), 128 + fill - 20, ys + 2);
        EXPECT_EQ(d.pic("SLIDER", k)->colour, Colour::white(k == 0 ? 0.5f : 0.3f)) << k;
    }
    // The prompts: each word centred on its place, its button 25 left of it.
    const float wb = 4 * 32 * 0.6f * 0.667f, ws = 6 * 32 * 0.6f * 0.667f;
    EXPECT_AT(d.text("Back"), 170 - std::trunc(wb / 2.0f), 304);
    EXPECT_AT(d.pic("BUTTON_TRI"), 170 - std::trunc(wb / 2.0f) - 25, 304);
    EXPECT_EQ(d.pic("BUTTON_TRI")->w, 21.0f);
    EXPECT_AT(d.text("Select"), 340 - std::trunc(ws / 2.0f), 304);
    EXPECT_AT(d.pic("BUTTON_X"), 340 - std::trunc(ws / 2.0f) - 25, 304);

    // Fully faded in from age 30.
    d.fe().menus.back().age = 45.0f;
    d.frame();
    EXPECT_EQ(d.pic("SCROLL_A")->colour, Colour::white());
    // The pointer glides from line 0 to line 1 (middles 120 and 185) over
    // 14 steps of arrow_time: half way at 7.5, still on line 0 at 1.
    Menu& top = d.fe().menus.back();
    top.cursor = 1;
    top.shown = 0;
    for (const auto& [t, y] : {std::pair{7.5f, 120 + 32}, {1.0f, 120}, {15.0f, 185}, {0.0f, 185}}) {
        d.fe().menus.back().arrow_time = t;
        d.frame();
        EXPECT_EQ(d.pic("MENU_MARKER")->y, float(y - 12)) << t;
    }
}

// A centred menu's pointer stands left of its widest line; the logo flips
// its five frames every 8 sixtieths; a menu without a panel has no title.
TEST(MenuDraw, CentredLinesTheLogosFramesAndNoPanel) {
    Drawn d;
    d.fe().open(Menu::make(TITLE_MENU));
    d.frame();
    // "Options", 7 x 19.2 wide, is the wider: the tip at 256 - 67 - 16, on
    // the middle of line 0 (304 + 16).
    EXPECT_AT(d.pic("MENU_MARKER"), 173 - 12, 320 - 12);
    EXPECT_AT(d.text("Start", 1), 256 - 48, 304);

    d.fe().menus.back() = Menu::make(GAME_MENU);
    auto logo = [&](float age) {
        d.fe().menus.back().age = age;
        d.frame();
        for (const Pic& p : d.pics())
            if (p.x == 290.0f && p.y == 142.0f && p.w == 224.0f && p.h == 172.0f) return p.name;
        return std::string("none");
    };
    EXPECT_EQ(logo(0.0f), "LOGO_BURN1");
    EXPECT_EQ(logo(7.9f), "LOGO_BURN1");
    EXPECT_EQ(logo(8.0f), "?");            // frame 1, an unnamed binding after it
    EXPECT_EQ(logo(40.0f), "LOGO_BURN1");  // frame 5 mod 5

    // The select screen's hero menu has no panel: neither title nor scroll.
    d.fe().menus.back() = Menu::make(CHARACTER_MENU);
    d.frame();
    EXPECT_FALSE(d.pic("SCROLL_A"));
    EXPECT_TRUE(d.text("Save"));
}

// With the sample copy's font and scroll, every menu drawn on the scroll keeps
// its title, lines, values and prompts on the parchment between the rollers,
// and a settings page's dark box stands on it too. The longest page,
// Keyboard & Mouse, ends with "Reset Defaults" on the 17th row from y 96,
// above the bottom roller.
TEST(MenuDraw, EveryScrollMenuStandsOnTheSampleParchment) {
    if (testkit::sample_font32().spec.glyphs.empty()) GTEST_SKIP() << "no system font to draw the sample's glyphs";
    Drawn d(true);
    const font::GameFonts& fonts = d.world().resource<font::GameFonts>();
    ASSERT_TRUE(fonts.get(6));
    const options::GameOptions options;
    std::vector<std::pair<std::string, Menu>> menus;
    for (const MenuDef* def : ALL_MENUS)
        if (def->panel && !def->lines.empty()) menus.emplace_back(std::string(def->name), Menu::make(*def));
    const std::array<const MenuDef*, 4> pages = {&KEYS_PAGE, &PAD_PAGE, &VIDEO_PAGE, &DEBUG_PAGE};
    for (std::uint8_t page = 0; page < pages.size(); ++page)
        menus.emplace_back(std::string(pages[page]->name), Menu::dynamic(*pages[page], 2, page, options, 0, 0));
    for (auto& [name, menu] : menus) {
        SCOPED_TRACE(name);
        menu.age = 45.0f;
        font::Draw2d& draw = d.world().resource_mut<font::Draw2d>();
        draw.clear();
        Painter p = d.painter();
        draw_menu(p, menu, options);
        const auto panel = d.pic("SCROLL_A");
        ASSERT_TRUE(panel);
        const testkit::ScrollArt art = testkit::kScrollArt;
        const float roller = panel->h * art.roller / art.height, margin = panel->w * art.margin / art.width;
        const float left = panel->x + margin, right = panel->x + panel->w - margin;
        const float top = panel->y + roller, bottom = panel->y + panel->h - roller;
        auto on_parchment = [&](const font::Quad& q) {
            return q.x >= left && q.x + q.w <= right && q.y >= top && q.y + q.h <= bottom;
        };
        ASSERT_FALSE(draw.texts.empty());
        for (const font::Quad& q : draw.texts)
            EXPECT_TRUE(on_parchment(q)) << q.x << "," << q.y << " " << q.w << "x" << q.h << " on " << left << ".."
                                         << right << " x " << top << ".." << bottom;
        for (const font::Quad& q : draw.images) {
            if (q.kind == font::Quad::Kind::Fill) {
                EXPECT_TRUE(on_parchment(q)) << "dark box to " << q.y + q.h;
            }
        }
    }

    // The Keyboard & Mouse page: 16 actions and "Reset Defaults", a row of
    // trunc(0.5 x the font's line height) each from y 96. Its last glyphs are
    // the last line's, all on that row.
    Menu keys = Menu::dynamic(KEYS_PAGE, 2, 0, options, 0, 0);
    ASSERT_EQ(keys.len(), 17u);
    ASSERT_EQ(keys.label(16), "Reset Defaults");
    font::Draw2d& draw = d.world().resource_mut<font::Draw2d>();
    draw.clear();
    Painter p = d.painter();
    draw_menu(p, keys, options);
    const float row = std::trunc(0.5f * float(fonts.line_height(6)));
    const std::size_t glyphs = 13;  // "Reset Defaults" without its blank
    ASSERT_GT(draw.texts.size(), glyphs);
    const float last = 96.0f + 16.0f * row;
    for (std::size_t i = draw.texts.size() - glyphs; i < draw.texts.size(); ++i) EXPECT_EQ(draw.texts[i].y, last);
    EXPECT_NE(draw.texts[draw.texts.size() - glyphs - 1].y, last);
    float lowest = 0.0f;
    for (const font::Quad& q : draw.texts) lowest = std::max(lowest, q.y + q.h);
    EXPECT_FLOAT_EQ(lowest, last + 0.5f * float(fonts.line_height(6)));
}
