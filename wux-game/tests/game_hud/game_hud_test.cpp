// The per-player HUD: the panels' texts per hero state, the runestone row's
// flash, the turbo meter's steps and where panels go in split views.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/time.hpp"
#include "game/critters/records.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/game_hud/game_hud.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "install/install.hpp"
#include "testkit/canvas.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_select_hud.hpp"
#include "testkit/temp_dir.hpp"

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

namespace {

// The panels over the sample copy's HUD pictures, two coin pictures beside
// them and a level whose item pictures hold the quest icon; a sixtieth of a
// second a frame.
struct PictureHud {
    testkit::TempDir dir;
    engine::App app;
    engine::ManualClock* clock = nullptr;
    std::vector<std::pair<engine::AssetId<engine::Image>, std::string>> names;

    // `decode_all`: every picture decoded at once, so that the tests can name them.
    explicit PictureHud(party::Party party, bool decode_all = true) {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_sample_select_hud(copy);
        testkit::paint::Folder coins, items;
        coins.add("16_KNICOIN", testkit::paint::Canvas(8, 8, testkit::paint::rgb(200, 160, 40)));
        coins.add("16_SUM", testkit::paint::Canvas(8, 8, testkit::paint::rgb(160, 160, 160)));
        coins.write(copy, "COINS");
        items.add("QUEST_ICON", testkit::paint::Canvas(8, 8, testkit::paint::rgb(250, 200, 40)));
        items.write(copy, "ITEMS/levelA1");
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install);
        app.add_plugin(engine::InputPlugin{});
        app.insert_resource(std::move(party));
        app.insert_resource(font::GameFonts{});
        app.init_resource<engine::Assets<engine::Image>>();
        font::UiTextures ui = font::UiTextures::load(*install, {"SELECT", "COINS"});
        std::vector<std::string> all;
        for (const auto& [name, at] : ui.names) all.push_back(name);
        if (decode_all)
            for (const std::string& name : all)
                if (auto img = ui.get(name, app.world().resource_mut<engine::Assets<engine::Image>>()))
                    names.emplace_back(img->image.id(), name);
        app.insert_resource(std::move(ui));
        app.init_resource<font::Draw2d>();
        app.insert_resource(level::LoadedGame{std::move(*install), {level::LevelSummary{"levelA1"}}, {}, 0});
        frontend::Frontend fe;
        fe.screen = frontend::Screen::Playing;
        app.insert_resource(std::move(fe));
        app.add_plugin(GameHudPlugin{});
        clock = &app.use_manual_clock();
    }
    engine::World& world() { return app.world(); }
    player_state::PlayerState& hero(std::size_t slot) { return world().resource_mut<party::Party>().get(slot)->record; }
    void frame() {
        world().resource_mut<font::Draw2d>().clear();
        clock->advance(std::chrono::nanoseconds(16'666'667));
        app.update();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A picture's place, size and tint by its name (the nth of that name).
    struct Pic {
        float x, y, w, h;
        font::Colour colour;
    };
    std::optional<Pic> pic(std::string_view name, std::size_t nth = 0) {
        for (const font::Quad& q : world().resource<font::Draw2d>().images) {
            const auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == q.image; });
            if (it != names.end() && it->second == name && nth-- == 0) return Pic{q.x, q.y, q.w, q.h, q.colour};
        }
        return std::nullopt;
    }
    std::optional<font::Quad> text(std::string_view t) {
        for (const font::Quad& q : world().resource<font::Draw2d>().texts)
            if (q.text == t) return q;
        return std::nullopt;
    }
    // How many image quads are not among the named pictures (the level's own).
    std::size_t unnamed() {
        std::size_t n = 0;
        for (const font::Quad& q : world().resource<font::Draw2d>().images)
            n += std::none_of(names.begin(), names.end(), [&](const auto& e) { return e.first == q.image; }) ? 1 : 0;
        return n;
    }
};

party::Party one_hero(std::size_t slot, std::string variant = "RED") {
    party::Party p;
    party::Member m = hero("ANN", 100, 0);
    m.class_ = "KNI";
    m.variant = std::move(variant);
    p.join(slot, m);
    return p;
}

}  // namespace

// Slot 1's player joined at the front end and waits for the tower: its slot
// says so in its own colours; the invitation goes to the next free slot.
TEST(GameHud, AWaitingPlayersSlotSaysInTowerAndTheInvitationMovesOn) {
    PictureHud h(one_hero(0));
    h.world().resource_mut<frontend::Frontend>().devices[1] = frontend::PlayerDevices{};
    engine::gamepad_connected(h.world(), 5, "pad");
    h.frame();
    const auto in_tower = h.text("IN TOWER");
    ASSERT_TRUE(in_tower);
    EXPECT_EQ(in_tower->y, 340.0f);
    EXPECT_EQ(in_tower->colour, font::Colour::bytes(135, 206, 235));
    // Centred on 192: 8 characters of 0.6 x 8 x 1.2.
    EXPECT_EQ(in_tower->x, 192.0f - std::trunc(8 * 8 * 0.6f * 1.2f / 2.0f));
    EXPECT_EQ(h.pic("S4", 0)->colour, font::Colour::bytes(30, 30, 120));  // slot 1's dark B
    EXPECT_EQ(h.pic("S4", 0)->x, 128.0f);
    EXPECT_EQ(h.pic("S4", 1)->colour, font::Colour::bytes(100, 40, 40));  // slot 2's dark A
    const auto invite = h.text("PRESS START");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->x, 320.0f - std::trunc(11 * 8 * 0.6f * 1.2f / 2.0f));  // slot 2
    EXPECT_EQ(invite->colour, font::Colour::bytes(255, 192, 224));
}

// A notice shows its picture and its count out of the total: crystals and
// gargoyle pieces for 3 seconds, coins (the level's total from the secret
// realm's count) for 60; a flash holds it back until it ends.
TEST(GameHud, NoticesShowTheirPictureAndCountOutOfTheTotal) {
    struct Case {
        std::uint16_t id;
        const char* picture;
        const char* count;
        int frames;  // how long it shows
    };
    for (const Case& c : {Case{2, "SM_CRYSTAL_RED", "100/100", 180}, Case{257, "SM_FEATHERS", "5/20", 180},
                          Case{exits::secret_realm::kCoinPopup + 5, "16_KNICOIN", "3/7", 3600},
                          Case{exits::secret_realm::kCoinPopup + 0x15, "16_SUM", "3/7", 3600}}) {
        PictureHud h(one_hero(1));
        h.world().insert_resource(exits::secret_realm::SecretCoins{7, std::nullopt});
        player_state::PlayerState& r = h.hero(1);
        r.quest.crystals[2] = -1;  // complete: shown as the total
        r.quest.gargoyle[1] = 5;
        r.coins = 3;
        r.popup = std::pair{c.id, 1.0f};
        h.frame();
        const auto pic = h.pic(c.picture);
        ASSERT_TRUE(pic) << c.picture;
        EXPECT_EQ(pic->x, 128.0f + 28.0f);
        EXPECT_EQ(pic->y, 288.0f);
        EXPECT_EQ(pic->w, 16.0f);
        const auto count = h.text(c.count);
        ASSERT_TRUE(count) << c.count;
        EXPECT_EQ(count->x, 128.0f + 48.0f);
        EXPECT_EQ(count->y, 292.0f);
        h.frames(c.frames - 10);
        EXPECT_TRUE(h.text(c.count)) << c.id;
        h.frames(20);
        EXPECT_FALSE(h.text(c.count)) << c.id;
    }
    // Without the secret realm's count the total is 0; a runestone's flash
    // holds the notice until it is over.
    PictureHud h(one_hero(1));
    h.hero(1).coins = 2;
    h.hero(1).popup = std::pair{std::uint16_t(exits::secret_realm::kCoinPopup + 5), 1.0f};
    h.hero(1).runestones = {4};
    h.frame();
    EXPECT_FALSE(h.text("2/0"));
    h.frames(305);
    EXPECT_TRUE(h.text("2/0"));
}

// A new runestone starts the flash: the runestone row stays and the realm
// keys show for 300 sixtieths while the hero is alive, whatever its health.
TEST(GameHud, TheFlashShowsTheRealmKeysOfALivingHeroFor300Sixtieths) {
    PictureHud h(one_hero(2));
    player_state::PlayerState& r = h.hero(2);
    r.realms_beaten = 0x80 | 0x200;  // red (column 1) and blue (column 7)
    h.frame();
    EXPECT_FALSE(h.pic("SM_KEY_RED"));
    h.hero(2).runestones = {4};
    h.frame();
    const auto rune = h.pic("SM_RUNE_RED_02");
    ASSERT_TRUE(rune);
    EXPECT_EQ(rune->x, 256.0f + 8 * 4 + 1 + 15);
    EXPECT_EQ(rune->y, 306.0f);
    const auto red = h.pic("SM_KEY_RED");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->x, 256.0f + 12 + 12 * 1);
    EXPECT_EQ(red->y, 300.0f);
    EXPECT_EQ(h.pic("SM_KEY_BLU")->x, 256.0f + 12 + 12 * 7);
    // Health 0 but still alive (the fall is not yet taken): the keys stay.
    h.hero(2).health = 0.0f;
    h.frame();
    EXPECT_TRUE(h.pic("SM_KEY_RED"));
    h.hero(2).health = 50.0f;
    h.hero(2).alive = false;
    h.frame();
    EXPECT_FALSE(h.pic("SM_KEY_RED"));
    h.hero(2).alive = true;
    h.frames(290);
    EXPECT_TRUE(h.pic("SM_KEY_RED"));
    h.frames(10);
    EXPECT_FALSE(h.pic("SM_KEY_RED"));
    EXPECT_TRUE(h.pic("SM_RUNE_RED_02"));  // the runestones themselves stay
}

// The quest icon: from the level's item pictures while the boss's intro is
// to come and the hero has a legendary item.
TEST(GameHud, TheQuestIconComesFromTheLevelsItemPictures) {
    PictureHud h(one_hero(3));
    population::LevelPopulation pop;
    pop.name = "levelA1";
    h.world().insert_resource(std::move(pop));
    critters::CritterLevel critters;
    critters.intro.first = 1;
    h.world().insert_resource(std::move(critters));
    h.frame();
    EXPECT_EQ(h.unnamed(), 0u);
    h.hero(3).quest.legendary = 0x2;
    h.frame();
    ASSERT_EQ(h.unnamed(), 1u);
    const auto& images = h.world().resource<font::Draw2d>().images;
    const auto icon = std::find_if(images.begin(), images.end(), [&](const font::Quad& q) {
        return std::none_of(h.names.begin(), h.names.end(), [&](const auto& e) { return e.first == q.image; });
    });
    EXPECT_EQ(icon->x, 384.0f + 104.0f);
    EXPECT_EQ(icon->y, 338.0f);
    EXPECT_EQ(icon->w, 16.0f);
    // Once the intro has run the icon goes.
    h.world().resource_mut<critters::CritterLevel>().intro.first = 2;
    h.frame();
    EXPECT_EQ(h.unnamed(), 0u);
}

// Entering a level decodes the panels' pictures, potions' icons among them,
// before any is drawn: their first showing in a fight decodes nothing.
TEST(GameHud, EnteringALevelReadiesThePanelPictures) {
    PictureHud h(one_hero(3), false);
    auto decoded = [&](std::string_view name) {
        const auto& ui = h.world().resource<font::UiTextures>();
        const auto at = ui.names.find(name);
        return at != ui.names.end() && ui.frames.count(at->second) == 1;
    };
    h.frame();
    EXPECT_FALSE(decoded("POTION_ICON_BLU"));
    population::LevelPopulation pop;
    pop.name = "levelA1";
    h.world().insert_resource(std::move(pop));
    h.frame();
    for (std::string_view name : {"S4_FRAME", "COIN", "HEART", "KEY_ICON", "POTION_ICON_RED", "POTION_ICON_BLU",
                                  "POTION_ICON_YEL", "POTION_ICON_GRE"})
        EXPECT_TRUE(decoded(name)) << name;
}
