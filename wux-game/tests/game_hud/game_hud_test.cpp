// The per-player HUD: the panels' texts per hero state, the runestone row's
// flash, the turbo meter's steps and where panels go in split views.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/game_hud/game_hud.hpp"
#include "game/party/party.hpp"

using namespace wux;
using namespace wux::game_hud;

namespace {

struct Hud {
    engine::App app;
    explicit Hud(party::Party party) {
        app.add_plugin(engine::InputPlugin{});
        app.insert_resource(std::move(party));
        app.insert_resource(font::GameFonts{});  // no font: every text is a fallback text we can read
        app.insert_resource(font::UiTextures{});
        app.init_resource<font::Draw2d>();
        app.init_resource<engine::Assets<engine::Image>>();
        app.add_plugin(GameHudPlugin{});
        app.use_manual_clock();
    }
    std::vector<std::pair<std::string, glm::vec2>> texts() {
        app.world().resource_mut<font::Draw2d>().clear();
        app.update();
        std::vector<std::pair<std::string, glm::vec2>> out;
        for (const font::Quad& q : app.world().resource<font::Draw2d>().texts)
            out.emplace_back(q.text, glm::vec2(q.x, q.y));
        return out;
    }
};

bool has(const std::vector<std::pair<std::string, glm::vec2>>& texts, std::string_view t) {
    return std::any_of(texts.begin(), texts.end(), [&](const auto& e) { return e.first == t; });
}

party::Member hero(std::string name, float health, std::uint32_t gold) {
    party::Member m;
    m.name = std::move(name);
    m.class_ = "WAR";
    m.variant = "RED";
    m.record.health = health;
    m.record.gold = gold;
    return m;
}

}  // namespace

TEST(GameHud, CountersAreCappedAndNamesShowBlanks) {
    struct Case {
        float health;
        std::uint32_t gold;
        const char* hp;
        const char* shown_gold;
    };
    for (const Case& c :
         {Case{10000.5f, 123456, "9999", "99999"}, Case{-3.0f, 7, "0", "7"}, Case{250.9f, 0, "250", "0"}}) {
        party::Party p;
        p.join(1, hero("SIR_X", c.health, c.gold));
        Hud h(std::move(p));
        const auto t = h.texts();
        EXPECT_TRUE(has(t, c.hp)) << c.health;
        EXPECT_TRUE(has(t, c.shown_gold)) << c.gold;
        EXPECT_TRUE(has(t, "SIR X"));
        EXPECT_TRUE(has(t, "LV 1"));
    }
}

TEST(GameHud, EmptySlotsInviteOnlyWhileAPadIsFree) {
    party::Party p;
    party::Member m = hero("ANN", 100, 0);
    p.join(0, m);
    Hud h(std::move(p));
    EXPECT_FALSE(has(h.texts(), "PRESS START"));
    const engine::Entity pad = engine::gamepad_connected(h.app.world(), 3, "pad");
    auto t = h.texts();
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const auto& e) { return e.first == "PRESS START"; }), 1);
    h.app.world().resource_mut<party::Party>().get(0)->controls.pad = pad;
    EXPECT_FALSE(has(h.texts(), "PRESS START"));
}

TEST(GameHud, AFallenHeroWaitsInTheTowerAndMenusHideThePanels) {
    party::Party p;
    p.join(0, hero("ANN", 0, 0));
    Hud h(std::move(p));
    frontend::Frontend fe;
    fe.screen = frontend::Screen::Playing;
    fe.deaths[0].fallen = true;
    h.app.insert_resource(std::move(fe));
    auto t = h.texts();
    EXPECT_TRUE(has(t, "IN TOWER"));
    EXPECT_FALSE(has(t, "ANN"));
    h.app.world().resource_mut<frontend::Frontend>().open(frontend::Menu::make(frontend::GAME_MENU));
    EXPECT_TRUE(h.texts().empty());
}

TEST(GameHud, TheTurboMeterRisesFallsTwiceAsFastAndGleamsAtItsBands) {
    PanelShow s;
    TurboLook look;
    for (int i = 0; i < 39; ++i) look = turbo_meter(s, 100.0f, 1.0f);
    EXPECT_EQ(s.turbo_shown, 39.0f);
    EXPECT_FALSE(look.gleam);
    look = turbo_meter(s, 100.0f, 1.0f);  // 40: the second band
    EXPECT_EQ(look.gleam, 1);
    std::vector<int> gleams;
    for (int i = 0; i < 44; ++i) {
        look = turbo_meter(s, 100.0f, 1.0f);
        gleams.push_back(look.gleam.value_or(0));
    }
    EXPECT_EQ(gleams[4], 2);   // every 4 steps the next frame
    EXPECT_EQ(gleams[19], 5);  // up to 5 and back
    EXPECT_EQ(gleams[23], 4);
    EXPECT_EQ(s.turbo_shown, 84.0f);
    for (int i = 0; i < 15; ++i) look = turbo_meter(s, 100.0f, 1.0f);
    EXPECT_EQ(s.turbo_phase, 2);  // full from 99: the glow pulses
    ASSERT_TRUE(look.glow);
    EXPECT_EQ(look.fill, (std::array<std::uint8_t, 3>{255, 0, 0}));
    look = turbo_meter(s, 50.0f, 1.0f);
    EXPECT_EQ(s.turbo_shown, 97.0f);  // falling at twice the step
    EXPECT_EQ(turbo_band(0.39f), 1);
    EXPECT_EQ(turbo_band(0.4f), 2);
    EXPECT_EQ(turbo_band(0.99f), 3);
}

TEST(PanelPlace, SplitViewsMoveAndScaleThePanels) {
    const std::vector<std::size_t> three = {0, 1, 3};
    const auto second = PanelPlace::of(1, three, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->scale, 0.75f);
    EXPECT_EQ(second->x, 336.0f);  // 256 + (256 - 96) / 2, in the top-right quadrant
    EXPECT_EQ(second->y + 384.0f * second->scale, 192.0f);
    EXPECT_FALSE(PanelPlace::of(2, three, true));
    const auto own = PanelPlace::of(3, three, false);
    EXPECT_EQ(own->x, 384.0f);
    EXPECT_EQ(own->scale, 1.0f);
    const std::vector<std::size_t> two = {0, 2};
    EXPECT_EQ(PanelPlace::of(2, two, true)->x, 256.0f + 64.0f);

    font::Draw2d d;
    d.fill(128 + 10, 320, 20, 8, font::Colour::white());
    PanelPlace::apply(*second, d, 0, 0);
    EXPECT_EQ(d.images[0].x, 10.0f * 0.75f + 336.0f);
    EXPECT_EQ(d.images[0].y, 320.0f * 0.75f + second->y);
    EXPECT_EQ(d.images[0].w, 15.0f);
}

TEST(GameHud, ColourIndexFromTheVariant) {
    for (const auto& [v, i] : {std::pair{"YEL", 0u}, std::pair{"blu", 1u}, std::pair{"REDx", 2u}, std::pair{"GRE", 3u},
                               std::pair{"GR", 0u}, std::pair{"PUR", 0u}})
        EXPECT_EQ(colour_index(v), i) << v;
}
