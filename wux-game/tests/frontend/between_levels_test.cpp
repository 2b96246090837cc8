// Between levels through the front end: a level left for the tower opens the
// after-level tally, a potion is bought on the shop list with the WUX_MENU
// script, and the select screen leads on to the next level; the shop's
// opening facts, the players' presses and playing on alone.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/shop/shop.hpp"
#include "testkit/sample_shop.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::frontend;

namespace {

shop::ShopData sample_data() {
    const auto file = testkit::shop_file(testkit::sample_shop_items());
    auto chunks = formats::ChunkFile::parse(file);
    shop::ShopData d;
    d.items = shop::parse_items(*chunks->records("ITEM", shop::kItemRecord));
    d.marks["levela1"] = {100, 10, 1000};
    return d;
}

party::Member member(std::string variant = "BLUWAR") {
    party::Member m;
    m.class_ = "WAR";
    m.variant = std::move(variant);
    m.name = "BOB";
    m.controls.keyboard = true;
    return m;
}

struct Game {
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::MessageReader<exits::ChangeLevelTo> levels;

    explicit Game(bool online = false) {
        app.add_plugin(engine::InputPlugin{});
        if (online) app.add_plugin(online::OnlinePlugin{});
        level::LoadedGame game;
        game.levels.push_back(level::LevelSummary{.name = "levelA1"});
        app.insert_resource(std::move(game));
        party::Party party;
        party.join(0, member());
        party.get(0)->record.gold = 100;
        app.insert_resource(std::move(party));
        app.insert_resource(options::GameOptions{});
        app.init_resource<party::InputGate>();
        app.init_resource<exits::LevelTrail>();
        app.add_message<exits::ChangeLevelTo>();
        app.add_message<player_state::PartyChange>();
        app.add_plugin(FrontendPlugin{true});
        app.add_plugin(shop::ShopPlugin{});
        clock = &app.use_manual_clock();
        frame();  // start-up: its own shop data, which the sample's replaces
        world().insert_resource(sample_data());
    }
    engine::World& world() { return app.world(); }
    Frontend& fe() { return world().resource_mut<Frontend>(); }
    party::Member& hero() { return *world().resource_mut<party::Party>().get(0); }
    void frame() {
        clock->advance(std::chrono::microseconds(16667));
        app.update();
    }
    void arrive(std::string level) {
        population::LevelPopulation pop;
        pop.name = std::move(level);
        world().insert_resource(std::move(pop));
        frame();
    }
    std::vector<std::string> requested() {
        std::vector<std::string> out;
        for (const auto& m : levels.read(world())) out.push_back(m.level);
        return out;
    }
    // One press: down for a frame, then up.
    void key(SDL_Keycode k) {
        world().resource_mut<engine::ButtonInput<engine::KeyCode>>().press(engine::key_from_sdl(k));
        frame();
        auto& keys = world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
        keys.release(engine::key_from_sdl(k));
        keys.clear();
        frame();
    }
    // One lockstep tick with slot 0's buttons and stick, as online::run_net_tick runs it.
    void net_tick(std::uint32_t buttons, float y = 0.0f) {
        world().init_resource<party::Inputs>().slots[0] = {{0.0f, y}, {}, buttons};
        world().resource_mut<online::LockstepRun>().present = {true, false, false, false};
        world().run_schedule(online::NetTick);
        world().resource_mut<online::LockstepRun>().last_buttons[0] = buttons;
        ++world().resource_mut<online::Lockstep>().tick;
    }
};

}  // namespace

TEST(BetweenLevels, ALevelsTallyThenAPotionBoughtThenTheNextLevel) {
    // Frames of the front end: the tally's bars are full within 300 frames;
    // accept there, then down to the potion, buy it, back to the first row,
    // leave the list by it, accept the page, open and close the inventory.
    testkit::ScopedEnv script("WUX_MENU", "a@400,down@410,a@450,b@480,a@520,a@560,a@570");
    Game g;
    g.arrive("levelA1");  // the record the tally counts from
    g.hero().record.gold = 300;
    g.hero().record.kills = 3;
    g.world().resource_mut<exits::LevelTrail>().level = "levelA1";
    g.arrive("levelL1");
    ASSERT_EQ(g.fe().screen, Screen::Shop);
    const auto& screen = g.world().resource<shop::ShopScreen>();
    ASSERT_EQ(screen.kind, shop::ShopKind::AfterLevel);
    EXPECT_EQ(screen.slots[0]->tally.counts, (std::array<std::int64_t, 3>{200, 3, 0}));
    // Gold 200 of a mark of 100 fills its bar; 3 kills of 10 stand 56, so 64.
    EXPECT_EQ(screen.slots[0]->tally.heights, (std::array<float, 3>{208, 64, 64}));
    while (g.fe().frames < 412) g.frame();
    EXPECT_EQ(screen.slots[0]->stage, shop::stage::kList);
    EXPECT_EQ(screen.slots[0]->list.cursor, 1u);
    while (g.fe().frames < 452) g.frame();
    EXPECT_EQ(g.hero().record.gold, 250u);
    ASSERT_EQ(g.hero().record.potions.size(), 1u);
    EXPECT_GE(g.hero().record.potions[0], 1);
    EXPECT_LE(g.hero().record.potions[0], 4);
    while (g.fe().screen == Screen::Shop && g.fe().frames < 800) g.frame();
    // After the screen: the select screen (Save, Done), then the level.
    ASSERT_EQ(g.fe().screen, Screen::Select);
    g.requested();
    auto& keys = g.world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
    keys.press(engine::key_from_sdl(SDLK_RETURN));
    g.frame();
    keys.release(engine::key_from_sdl(SDLK_RETURN));
    for (int i = 0; i < 10; ++i) g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    EXPECT_EQ(g.requested(), std::vector<std::string>{"levelL1"});
    EXPECT_EQ(g.hero().record.gold, 250u);
    // Back at the tower from the same level: no second tally.
    g.arrive("levelL1");
    EXPECT_EQ(g.fe().screen, Screen::Playing);
}

TEST(BetweenLevels, OpeningTheShopRemembersLevelH4AndNeedsTheData) {
    struct Case {
        std::optional<std::string> level;
        bool h4;
    };
    for (const Case& c : {Case{"levelH4", true}, Case{"LEVELh4", true}, Case{"levelH3", false}, Case{{}, false}}) {
        Frontend fe;
        fe.after_h4 = !c.h4;
        party::Party party;
        party.join(0, member());
        shop::ShopScreen screen;
        const shop::ShopData data = sample_data();
        shop::ShopOpen r;
        r.level = c.level;
        open_shop(fe, screen, &data, party, r);
        EXPECT_EQ(fe.after_h4, c.h4);
        EXPECT_EQ(fe.screen, Screen::Shop);
        EXPECT_TRUE(screen.is_open());
    }
    Frontend fe;
    fe.screen = Screen::Playing;
    shop::ShopScreen screen;
    open_shop(fe, screen, nullptr, party::Party{}, shop::ShopOpen{});
    EXPECT_EQ(fe.screen, Screen::Playing);
    EXPECT_FALSE(screen.is_open());
}

TEST(BetweenLevels, PressesGoToTheSlotThatUsesTheDevice) {
    Frontend fe;
    Pressed down;
    down.down = true;
    fe.presses = {{Device::keyboard(), down}};
    party::Party one;
    party::Member padded = member();
    padded.controls = {engine::Entity{}, false, false};
    one.join(2, padded);
    // A device no slot uses: the only hero's.
    EXPECT_TRUE(shop_presses(fe, one)[2].down);
    party::Party two = one;
    two.join(1, member());
    const auto p = shop_presses(fe, two);
    EXPECT_TRUE(p[1].down);
    EXPECT_FALSE(p[2].down);
    party::Party pads;
    pads.join(0, padded);
    pads.join(1, padded);
    EXPECT_FALSE(shop_presses(fe, pads)[0].down || shop_presses(fe, pads)[1].down);
}

TEST(BetweenLevels, PlayingOnAloneTakesTheRightRecord) {
    party::Party party;
    party::Member m = member("GREWAR");
    m.controls = {engine::Entity{}, false, true};
    m.record.gold = 900;
    m.record.alive = false;
    m.record.health = 0.0f;
    party.join(2, m);
    std::array<std::optional<player_state::PlayerState>, 4> snapshot{};
    snapshot[2] = player_state::PlayerState{};
    snapshot[2]->gold = 100;
    struct Case {
        bool tower;
        std::uint32_t gold;
    };
    for (const Case& c : {Case{false, 100}, Case{true, 900}}) {
        Frontend fe;
        fe.open(Menu::make(GAME_MENU));
        std::vector<player_state::PartyChange> changes;
        ASSERT_TRUE(play_on_alone(fe, 2, party, snapshot, c.tower, changes));
        EXPECT_TRUE(fe.menus.empty());
        EXPECT_EQ(fe.screen, Screen::LoadingGame);
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<player_state::PartyChange::Clear>(changes[0].change));
        const auto& set = std::get<player_state::PartyChange::Set>(changes[1].change);
        EXPECT_EQ(set.slot, 0u);
        EXPECT_TRUE(set.controls.keyboard);
        EXPECT_FALSE(set.controls.pad || set.controls.skip_input);
        EXPECT_EQ(set.choice.variant, "GREWAR");
        ASSERT_TRUE(set.saved);
        EXPECT_EQ(set.saved->gold, c.gold);
        EXPECT_GE(set.saved->health, 1.0f);
    }
    // The guide goes on as "SUM" in its own colours.
    party::Member guide = member();
    guide.record.become_olbrey("REDWAR", std::nullopt);
    EXPECT_EQ(hero_form(guide), (std::pair<std::string, std::string>{"SUM", "REDWAR"}));
    // No local hero: game over.
    Frontend fe;
    std::vector<player_state::PartyChange> changes;
    EXPECT_FALSE(play_on_alone(fe, 1, party, snapshot, true, changes));
    EXPECT_FALSE(play_on_alone(fe, 7, party, snapshot, true, changes));
    EXPECT_EQ(fe.screen, Screen::GameOver);
    EXPECT_TRUE(changes.empty());
}

// Accept, again and again, through the after-level screen of levelH4 (the
// last level) and of another level: after levelH4 the select screen that
// follows lets the hero be saved and nothing else; Done still leads on.
TEST(BetweenLevels, AfterLevelH4TheSelectScreenOffersSaveAndDoneOnly) {
    for (const bool h4 : {true, false}) {
        SCOPED_TRACE(h4);
        const std::string level = h4 ? "levelH4" : "levelA1";
        Game g;
        g.arrive(level);
        g.world().resource_mut<exits::LevelTrail>().level = level;
        g.arrive("levelL1");
        ASSERT_EQ(g.fe().screen, Screen::Shop);
        EXPECT_EQ(g.fe().after_h4, h4);
        for (int i = 0; i < 4000 && g.fe().screen == Screen::Shop; ++i) {
            if (i % 20 == 19)
                g.key(SDLK_RETURN);
            else
                g.frame();
        }
        ASSERT_EQ(g.fe().screen, Screen::Select);
        ASSERT_TRUE(g.fe().columns[0]);
        const Menu& menu = g.fe().columns[0]->menu;
        EXPECT_EQ(menu.item(menu.cursor).kind, ItemKind::Done);
        for (std::size_t i = 0; i < menu.len(); ++i) {
            const ItemKind k = menu.item(i).kind;
            const bool offered = k == ItemKind::Save || k == ItemKind::Done || (!h4 && k != ItemKind::Load);
            EXPECT_EQ(menu.enabled(i), offered) << menu.label(i);
        }
        // Up from Done passes over the lines that are off.
        g.key(SDLK_UP);
        EXPECT_EQ(menu.item(menu.cursor).kind, h4 ? ItemKind::Save : ItemKind::Quit);
        g.key(SDLK_DOWN);
        g.key(SDLK_RETURN);
        EXPECT_EQ(g.fe().screen, Screen::LoadingGame);
    }
}

// Online, the tower menu's Shop line holds the shop command in this
// machine's controls; when a tick brings it (any slot's rising edge) every
// machine opens the screen at the tower, the front end shows it, and it
// steps with the ticks' presses (a stick held down moves the cursor once)
// until it closes, and play goes on.
TEST(BetweenLevels, OnlineTheShopOpensWithTheTicksCommandAndStepsWithTheTicks) {
    Game g(true);
    g.arrive("levelL1");
    online::begin(g.world());
    g.frame();
    g.fe().edited_player = 0;
    g.fe().open(Menu::make(ONLINE_TOWER_MENU));
    g.key(SDLK_DOWN);
    ASSERT_EQ(g.fe().menus.back().item(g.fe().menus.back().cursor).kind, ItemKind::Shop);
    g.key(SDLK_RETURN);
    EXPECT_FALSE(g.fe().menu_open());
    EXPECT_EQ(g.world().resource<online::LocalControls>().hold,
              (std::optional<std::pair<std::uint32_t, std::uint8_t>>{{online::kShopBit, online::kHoldSamples}}));
    const auto& screen = g.world().resource<shop::ShopScreen>();
    // Away from the tower the command does nothing.
    g.world().resource_mut<population::LevelPopulation>().name = "levelA1";
    g.net_tick(online::kShopBit);
    EXPECT_FALSE(screen.is_open());
    g.net_tick(0);
    g.world().resource_mut<population::LevelPopulation>().name = "levelL1";
    g.net_tick(online::kShopBit);
    g.net_tick(online::kShopBit);  // held: no second opening
    ASSERT_TRUE(screen.is_open());
    EXPECT_EQ(screen.kind, shop::ShopKind::Shop);
    g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Shop);
    ASSERT_EQ(screen.slots[0]->stage, shop::stage::kList);
    for (int i = 0; i < 30; ++i) g.net_tick(0);  // the list settles
    for (int i = 0; i < 3; ++i) g.net_tick(0, -0.8f);
    EXPECT_EQ(screen.slots[0]->list.cursor, 1u);
    g.net_tick(0);
    g.net_tick(party::buttons::UP);
    EXPECT_EQ(screen.slots[0]->list.cursor, 0u);
    for (int i = 0; i < 400 && screen.is_open(); ++i) g.net_tick(i % 20 == 0 ? party::buttons::kAttack : 0);
    EXPECT_FALSE(screen.is_open());
    g.frame();
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    EXPECT_FALSE(g.fe().shop_kind);
}

// Leave Game? answered Yes in a level: this machine leaves the online game
// and its hero plays on alone from the tower, with the record the level
// began with; a new game is announced.
TEST(BetweenLevels, LeavingAnOnlineGameInALevelPlaysOnAloneWithTheStartRecord) {
    Game g(true);
    g.arrive("levelA1");  // the record the level began with: 100 gold
    g.hero().record.gold = 300;
    online::begin(g.world());
    online::Online online;
    online.my_slot = 0;
    g.world().insert_resource(std::move(online));
    engine::MessageReader<player_state::PartyChange> changes;
    engine::MessageReader<online::NewGame> news;
    changes.skip(g.world());
    g.key(SDLK_ESCAPE);
    ASSERT_TRUE(g.fe().menu_open());
    ASSERT_EQ(g.fe().menus.back().def, &ONLINE_GAME_MENU);
    while (g.fe().menus.back().item(g.fe().menus.back().cursor).kind != ItemKind::LeaveGame) g.key(SDLK_DOWN);
    g.key(SDLK_RETURN);
    g.key(SDLK_DOWN);  // from No to Yes
    g.key(SDLK_RETURN);
    EXPECT_FALSE(g.world().has_resource<online::Online>());
    EXPECT_FALSE(online::lockstep_running(g.world()));
    EXPECT_FALSE(g.fe().menu_open());
    EXPECT_EQ(news.read(g.world()).size(), 1u);
    std::vector<player_state::PartyChange> made;
    for (const auto& c : changes.read(g.world())) made.push_back(c);
    ASSERT_EQ(made.size(), 2u);
    const auto& set = std::get<player_state::PartyChange::Set>(made[1].change);
    ASSERT_TRUE(set.saved);
    EXPECT_EQ(set.saved->gold, 100u);
    EXPECT_EQ(g.fe().renew_snapshot, (std::array<bool, 4>{true, true, true, true}));
    // The loading screen asks for the tower after its first frames.
    std::vector<std::string> asked;
    for (int i = 0; i < 4; ++i) {
        g.frame();
        for (std::string& l : g.requested()) asked.push_back(std::move(l));
    }
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    EXPECT_EQ(asked, std::vector<std::string>{"levelL1"});
}
