// The between-levels screen as the 2D layer records it, over the sample
// copy's shop and select pictures with no font loaded (a fallback text of
// font32 is 19.2 units a character at scale 1): the columns' frames, the
// tally, the final statistics and their times, the shop list's fading rows,
// and the inventory's pictures circling in, standing and flying out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "formats/detmath.hpp"
#include "game/font/font.hpp"
#include "game/party/party.hpp"
#include "game/shop/shop.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_front_end.hpp"
#include "testkit/sample_select_hud.hpp"
#include "testkit/sample_shop.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::shop;
using font::Colour;

namespace {

party::Member member(std::string variant, std::uint32_t gold = 0) {
    party::Member m;
    m.name = "ANN";
    m.class_ = "WAR";
    m.variant = std::move(variant);
    m.record.health = 100.0f;
    m.record.gold = gold;
    return m;
}

struct ShopDrawn {
    testkit::TempDir dir;
    engine::App app;
    std::vector<std::pair<engine::AssetId<engine::Image>, std::string>> names;

    explicit ShopDrawn(party::Party party) {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_sample_shop(copy);
        testkit::add_sample_select_hud(copy);
        testkit::add_sample_front_end(copy);
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install);
        engine::World& w = app.world();
        w.init_resource<engine::Assets<engine::Image>>();
        auto& images = w.resource_mut<engine::Assets<engine::Image>>();
        ShopTextures shop{font::UiTextures::load(*install, {"INVENTORY"})};
        font::UiTextures ui = font::UiTextures::load(*install, font::UI_FOLDERS);
        for (font::UiTextures* t : {&shop.ui, &ui}) {
            std::vector<std::string> all;
            for (const auto& [name, at] : t->names) all.push_back(name);
            for (const std::string& name : all)
                if (auto img = t->get(name, images)) names.emplace_back(img->image.id(), name);
        }
        w.insert_resource(std::move(shop));
        w.insert_resource(std::move(ui));
        w.insert_resource(font::GameFonts{});
        w.init_resource<font::Draw2d>();
        w.insert_resource(std::move(party));
        ShopScreen screen;
        screen.kind = ShopKind::Shop;
        w.insert_resource(std::move(screen));
    }
    ShopScreen& screen() { return app.world().resource_mut<ShopScreen>(); }
    Slot& slot(std::size_t k) {
        if (!screen().slots[k]) screen().slots[k] = Slot{};
        return *screen().slots[k];
    }
    void frame() {
        app.world().resource_mut<font::Draw2d>().clear();
        draw_screen(app.world());
    }
    struct Pic {
        float x, y, w, h;
        Colour colour;
    };
    std::optional<Pic> pic(std::string_view name, std::size_t nth = 0) {
        for (const font::Quad& q : app.world().resource<font::Draw2d>().images) {
            const auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == q.image; });
            if (it != names.end() && it->second == name && nth-- == 0) return Pic{q.x, q.y, q.w, q.h, q.colour};
        }
        return std::nullopt;
    }
    // The texts of that content, in order (a glowing text is two: its glow and its face).
    std::vector<font::Quad> texts(std::string_view t) {
        std::vector<font::Quad> out;
        for (const font::Quad& q : app.world().resource<font::Draw2d>().texts)
            if (q.text == t) out.push_back(q);
        return out;
    }
};

#define EXPECT_AT(found, X, Y)                \
    do {                                      \
        const auto f_ = (found);              \
        ASSERT_TRUE(f_) << #found;            \
        EXPECT_EQ(f_->x, float(X)) << #found; \
        EXPECT_EQ(f_->y, float(Y)) << #found; \
    } while (0)

float width(std::size_t chars, float scale) { return float(chars) * 32.0f * 0.6f * scale; }

}  // namespace

// Slots 0 and 2 play: their frames in the players' colours, the empty ones
// darker; slot 0 counts its tally, slot 2 reads its final statistics.
TEST(ShopDraw, FramesTheTallyAndTheFinalStatisticsInTheirTimes) {
    party::Party party;
    party.join(0, member("BLUE"));
    party.join(2, member("PUR"));
    ShopDrawn d(std::move(party));
    Slot& tally = d.slot(0);
    tally.stage = stage::kTally;
    tally.tally.counts = {5, 3, 40};
    tally.tally.shown = {20.0f, 12.0f, 30.0f};
    Slot& final = d.slot(2);
    final.stage = stage::kFinal;
    final.timer = 100.0f;
    final.totals = Totals{12, 4, 300, 3725.5f};
    d.frame();

    const std::array<Colour, 4> plates = {Colour::bytes(120, 120, 0), Colour::bytes(30, 30, 105),
                                          Colour::bytes(120, 0, 0), Colour::bytes(30, 75, 30)};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_AT(d.pic("S4", k), 128 * k, 320);
        EXPECT_EQ(d.pic("S4", k)->colour, plates[k]) << k;
        EXPECT_AT(d.pic("S1_BORDER", k), 128 * k, 0);
    }
    EXPECT_AT(d.pic("SHOP_TOP_BLU"), 32, 0);
    EXPECT_AT(d.pic("SHOP_TOP_YEL"), 256 + 32, 0);  // an unknown colour shows yellow
    // The heaps fill up from 320, in the rising order gold, experience, kills.
    EXPECT_AT(d.pic("SHP_GOLD"), 0, 300);
    EXPECT_EQ(d.pic("SHP_GOLD")->h, 20.0f);
    EXPECT_AT(d.pic("SHP_EXP"), 0, 290);
    EXPECT_AT(d.pic("SHP_BONES"), 0, 308);
    // The tally's rows, plain with no bar rising, and the prompt under them.
    EXPECT_AT(std::optional(d.texts("Gold: 5").at(0)), 16, 32);
    EXPECT_AT(std::optional(d.texts("Kills: 3").at(0)), 16, 52);
    EXPECT_AT(std::optional(d.texts("Exp.: 40").at(0)), 16, 72);
    EXPECT_EQ(d.texts("Gold: 5").size(), 1u);
    EXPECT_AT(d.pic("BUTTON_X"), 16, 89);
    EXPECT_EQ(d.pic("BUTTON_X")->w, 20.0f);
    ASSERT_EQ(d.texts(" Continue").size(), 2u);
    EXPECT_AT(std::optional(d.texts(" Continue")[1]), 32, 92);
    const auto title = d.texts("Stats");
    ASSERT_EQ(title.size(), 2u);
    EXPECT_AT(std::optional(title[0]), 64 - std::trunc(width(5, 0.45f) / 2.0f), 8);
    EXPECT_EQ(title[0].colour, Colour::bytes(0, 0, 0));
    // A rising bar's row glows and holds back the prompt.
    tally.tally.rising = 1;  // the second in the order: experience
    d.frame();
    EXPECT_EQ(d.texts("Exp.: 40").size(), 2u);
    EXPECT_EQ(d.texts("Gold: 5").size(), 1u);
    EXPECT_FALSE(d.pic("SHP_BONES"));
    EXPECT_FALSE(d.pic("BUTTON_X"));

    // The final statistics at 100: the kills' group glows (90 to 150) and
    // shows its number; the later groups show only their labels.
    const float centre = 320.0f;
    auto centred = [&](std::string_view t, float scale) { return centre - std::trunc(width(t.size(), scale) / 2.0f); };
    EXPECT_EQ(d.texts("Final Stats").size(), 2u);
    EXPECT_EQ(d.texts("Final Stats")[1].y, 32.0f);
    ASSERT_EQ(d.texts("Enemies Killed").size(), 2u);
    EXPECT_AT(std::optional(d.texts("Enemies Killed")[1]), centred("Enemies Killed", 0.48f), 60);
    EXPECT_EQ(d.texts("12").at(1).y, 78.0f);
    EXPECT_EQ(d.texts("Generators").size(), 1u);
    EXPECT_EQ(d.texts("Destroyed").at(0).y, 116.0f);
    EXPECT_TRUE(d.texts("4").empty());
    EXPECT_EQ(d.texts("Total Playtime").at(0).y, 192.0f);
    // At 300 every value shows: 3725.5 seconds are 0 days, 1 hour, 2 minutes.
    final.timer = 300.0f;
    d.frame();
    EXPECT_EQ(d.texts("Enemies Killed").size(), 1u);
    EXPECT_EQ(d.texts("4").at(0).y, 134.0f);
    EXPECT_EQ(d.texts("Gold Found").at(0).y, 154.0f);
    EXPECT_EQ(d.texts("300").at(0).y, 172.0f);
    EXPECT_AT(std::optional(d.texts("0 Days").at(0)), centred("0 Days", 0.48f), 210);
    EXPECT_EQ(d.texts("1 Hours").at(0).y, 228.0f);
    EXPECT_EQ(d.texts("2 Minutes").at(0).y, 246.0f);
    EXPECT_FALSE(d.pic("BUTTON_X"));  // no prompt before 330 (the tally's waits for its bar)
    final.timer = 330.0f;
    d.frame();
    EXPECT_AT(d.pic("BUTTON_X"), 256 + 16, 280);
    EXPECT_EQ(d.pic("BUTTON_X")->w, 16.0f);
    EXPECT_AT(std::optional(d.texts("Continue").at(1)), 256 + 40, 280);
}

// Slot 1's shop list: rows inside 72..224 opaque, fading outside it, gone
// above 8 and below 288; owned items show both prices; the heap of the
// hero's gold.
TEST(ShopDraw, ListRowsFadeOutsideTheirBand) {
    party::Party party;
    party.join(1, member("RED", 50));
    ShopDrawn d(std::move(party));
    ShopScreen& screen = d.screen();
    for (int i = 0; i < 7; ++i) screen.items.push_back(ShopItem{"", "Item" + std::to_string(i), 1.0f, 1, 10 + i, 1});
    screen.items[1].icon = "SHP_STRENGTH";
    screen.has_icon = {false, true, false, false, false, false, false};
    Slot& s = d.slot(1);
    s.stage = stage::kList;
    List& l = s.list;
    l.positions = {100, 150, 240, 260, 290, 4, 208};
    l.flash = {0, 0, 0, 0, 0, 0, 5};
    l.marks = {0, kOwned, 0, 0, 0, 0, 0};
    l.skip = {false, false, false, false, false, false, false};
    l.count = 7;
    l.cursor = 0;
    l.heap = 30.0f;
    d.frame();

    const float left = 128.0f, centre = 192.0f;
    // Row 0 (the cursor's) glows its price; row 1 is owned: both prices.
    EXPECT_EQ(d.texts("B:10").size(), 2u);
    EXPECT_AT(std::optional(d.texts("B:10")[1]), left + 58, 112);
    EXPECT_AT(std::optional(d.texts("B:11").at(0)), left + 58, 150 - 6);
    EXPECT_AT(std::optional(d.texts("S:8").at(0)), left + 58, 162);  // 11 x 3 / 4
    EXPECT_AT(d.pic("SHP_STRENGTH"), left + 20, 150);
    // The name below the icon, centred; without an icon 12 below the row.
    const auto named = d.texts("Item1").at(0);
    EXPECT_AT(std::optional(named), centre - std::trunc(width(5, 0.5f) / 2.0f), 182);
    EXPECT_EQ(d.texts("Item3").at(0).y, 272.0f);
    // 16 outside the band: alpha 1 - 127/256; 36 outside: 1/256; in it, 1.
    EXPECT_EQ(d.texts("B:12").at(0).colour, Colour::bytes(0, 0, 0, 1.0f - 127.0f / 256.0f));
    EXPECT_EQ(d.texts("B:13").at(0).colour, Colour::bytes(0, 0, 0, 1.0f / 256.0f));
    EXPECT_EQ(d.texts("B:11").at(0).colour, Colour::bytes(0, 0, 0));
    EXPECT_TRUE(d.texts("B:14").empty());                               // at 290
    EXPECT_TRUE(d.texts("B:15").empty());                               // at 4
    EXPECT_EQ(d.texts("B:16").at(0).colour, Colour::bytes(255, 0, 0));  // just bought
    // More above (the row at 4) and below (the faded rows).
    EXPECT_AT(d.pic("MORE_UP"), centre - 32, 32);
    EXPECT_AT(d.pic("MORE_DOWN"), centre - 32, 280);
    // The gold heap, 30 high, on the scroll's foot.
    EXPECT_AT(d.pic("SHP_GOLD"), left, 290);
    EXPECT_EQ(d.pic("SHP_GOLD")->h, 30.0f);
    EXPECT_AT(d.pic("SHOP_SCROLL_1"), left, 0);
    EXPECT_AT(d.pic("SHOP_SCROLL_2"), left, 256);

    // A row the cursor passes over dims to 1 - 160/256 inside the band; a
    // price of 0 shows no price; with no row outside, no arrows.
    l.skip[6] = true;
    l.positions = {100, 150, 200, 210, 220, 80, 208};
    screen.items[2].price = 0;
    d.frame();
    EXPECT_EQ(d.texts("B:16").at(0).colour, Colour::bytes(255, 0, 0, 1.0f - 160.0f / 256.0f));
    EXPECT_TRUE(d.texts("B:0").empty());
    EXPECT_EQ(d.texts("Item2").size(), 1u);
    EXPECT_FALSE(d.pic("MORE_UP"));
    EXPECT_FALSE(d.pic("MORE_DOWN"));
}

// Slot 3's inventory: a picture circles in over 120 frames from a ring of
// 60 units, stands at its place, and flies out over 15; the counters stand
// still and fade with the page.
TEST(ShopDraw, TheInventoryCirclesInStandsAndFliesOut) {
    party::Party party;
    party.join(3, member("GRE"));
    party.get(3)->record.quest.gargoyle = {3, 25, -1};
    ShopDrawn d(std::move(party));
    Slot& s = d.slot(3);
    s.stage = stage::kInventory;
    s.inventory_shown = true;
    d.frame();
    const float left = 384.0f;
    const auto standing = d.pic("FANGS");
    EXPECT_AT(standing, left + 56, 116);
    EXPECT_EQ(standing->colour, Colour::white());
    EXPECT_AT(d.pic("WINDOW_EMPTY"), left, 0);
    EXPECT_AT(d.pic("BLACK_CRYSTLE"), left + 64, 248);
    // Capped at the needed number; complete (-1) shows it too.
    EXPECT_AT(std::optional(d.texts("20").at(0)), left + 86 - width(2, 0.5f), 142);
    EXPECT_AT(std::optional(d.texts("/20").at(0)), left + 86, 142);
    EXPECT_EQ(d.texts("28").size(), 1u);
    EXPECT_AT(std::optional(d.texts("/15").at(0)), left + 6 + 28, 202);  // the orange crystal's, at 0.35
    EXPECT_EQ(d.texts("/15").at(0).colour, Colour::white());
    EXPECT_AT(d.pic("BUTTON_X"), left + 16, 280);
    EXPECT_EQ(d.texts("Inv").size(), 1u);

    // Half way in (60 of 120): turned by (22 + 56 + 116) mod 60 = 14 steps
    // of 6 degrees on a ring of 30, at 1.75 times its size.
    s.inventory_shown = false;
    s.inventory_timer = 60.0f;
    d.frame();
    const float angle = 84.0f * 3.14159265358979f / 180.0f;
    const auto coming = d.pic("FANGS");
    EXPECT_AT(coming, std::trunc(left + 56 + Det::dcos(angle) * 30.0f), std::trunc(116 + Det::dsin(angle) * 30.0f));
    EXPECT_EQ(coming->x, left + 59);  // cos 84 degrees x 30 is about 3.1
    EXPECT_FLOAT_EQ(coming->w, standing->w * 1.75f);
    EXPECT_EQ(coming->colour, Colour::white(1.0f - 191.0f / 256.0f));
    EXPECT_EQ(d.texts("/20").at(0).colour, Colour::white(1.0f - 127.0f / 256.0f));

    // Half way out (7.5 of 15): 10 x 0.5 times its offset from (64, 180)
    // further on, 3.5 times its size, without the prompt.
    s.stage = stage::kClosing;
    s.closing = true;
    s.inventory_timer = 7.5f;
    d.frame();
    const auto going = d.pic("FANGS");
    EXPECT_AT(going, left + (56 - 64) * 5 + 56, (116 - 180) * 5 + 116);
    EXPECT_FLOAT_EQ(going->w, standing->w * 3.5f);
    EXPECT_EQ(going->colour, Colour::white(1.0f - 127.0f / 256.0f));
    EXPECT_EQ(d.texts("/20").at(0).colour, Colour::white(1.0f - 127.0f / 256.0f));
    EXPECT_FALSE(d.pic("BUTTON_X"));
}
