// The party through the levels: the Snapshot a level start takes, fallen
// heroes out of the level or standing up in the tower, the party sent back
// to the tower once, and the after-level screen there.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/transform.hpp"
#include "game/character/character.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/shop/shop.hpp"

using namespace wux;
using namespace wux::frontend;

namespace {

constexpr int kFall = 240;  // frames of a sixtieth: the four seconds of a fall without a DEATH clip

struct Game {
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::MessageReader<exits::ChangeLevelTo> levels;
    std::array<engine::Entity, 4> heroes{};
    std::vector<std::string> sent;  // the levels asked for, gathered every frame

    explicit Game(std::size_t count) {
        level::LoadedGame game;
        for (const char* name : {"levelA1", "levelL1", "levelL2", "levelS1", "levelB1"})
            game.levels.push_back(level::LevelSummary{.name = name});
        app.insert_resource(std::move(game));
        party::Party party;
        for (std::size_t k = 0; k < count; ++k) {
            party::Member m;
            m.name = "HERO";
            m.record.gold = 10;
            party.join(k, std::move(m));
            player::Player body;
            body.slot = k;
            heroes[k] = app.world().spawn(std::move(body), character::Animator{}, engine::Visibility::Inherited);
        }
        app.insert_resource(std::move(party));
        app.init_resource<party::InputGate>();
        app.add_message<exits::ChangeLevelTo>();
        app.add_message<player_state::PartyChange>();
        app.add_plugin(FrontendPlugin{true});
        clock = &app.use_manual_clock();
        frame();
    }
    engine::World& world() { return app.world(); }
    Frontend& fe() { return world().resource_mut<Frontend>(); }
    player_state::PlayerState& record(std::size_t k) { return world().resource_mut<party::Party>().get(k)->record; }
    const Snapshot& snapshot() { return world().resource<Snapshot>(); }
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock->advance(std::chrono::microseconds(16667));
            app.update();
            for (const auto& m : levels.read(world())) sent.push_back(m.level);
        }
    }
    // The level is current and its population is ready.
    void start(std::string_view name) {
        auto& game = world().resource_mut<level::LoadedGame>();
        for (std::size_t i = 0; i < game.levels.size(); ++i)
            if (game.levels[i].name == name) game.current = i;
        world().insert_resource(population::LevelPopulation{std::string(name), {}, 0, 1});
        frame();
    }
    void fall(std::size_t k) {
        record(k).alive = false;
        record(k).health = 0.0f;
    }
    bool hidden(std::size_t k) { return *world().get<engine::Visibility>(heroes[k]) == engine::Visibility::Hidden; }
    std::vector<std::string> requested() { return std::exchange(sent, {}); }
};

}  // namespace

// Which level starts take a new Snapshot record and which continue from the
// record of the level before.
TEST(LevelStart, WhichLevelsContinueTheSnapshot) {
    struct Case {
        const char* level;
        bool continues;
    };
    for (const Case& c : {Case{"levelL1", true}, Case{"LEVELL3", true}, Case{"levelS1", true}, Case{"levels", true},
                          Case{"levelE2", true}, Case{"LEVELF2", true}, Case{"levelE1", false}, Case{"levelF3", false},
                          Case{"levelA1", false}, Case{"level", false}, Case{"tower", false}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(continues_snapshot(c.level), c.continues);
    }
}

TEST(FallenHeroes, OutOfTheLevelThenBackAtTheTowerWithTheStartRecord) {
    Game g(2);
    g.start("levelA1");
    ASSERT_TRUE(g.snapshot().records[0]);
    EXPECT_EQ(g.snapshot().records[0]->gold, 10u);
    g.record(0).gold = 60;  // found in the level, lost with the fall
    g.fall(0);
    g.frame(kFall - 2);
    EXPECT_FALSE(g.fe().hero_out(0));
    EXPECT_FALSE(g.hidden(0));
    g.frame(2);
    EXPECT_TRUE(g.fe().hero_out(0));
    EXPECT_TRUE(g.hidden(0));
    EXPECT_TRUE(g.requested().empty());  // one hero still stands

    g.fall(1);
    g.frame(kFall / 2);
    EXPECT_TRUE(g.requested().empty());  // one out, one still falling
    g.frame(kFall / 2 + 1);
    EXPECT_TRUE(g.fe().hero_out(1));
    g.frame(10);
    EXPECT_EQ(g.requested(), std::vector<std::string>{"levelL1"});  // once, not every frame
    EXPECT_TRUE(g.fe().tower_sent);

    g.start("levelL1");
    EXPECT_FALSE(g.fe().tower_sent);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(g.fe().hero_out(k));
        EXPECT_TRUE(g.record(k).alive);
        EXPECT_EQ(g.record(k).gold, 10u);
        EXPECT_EQ(g.record(k).health, 500.0f);
    }
}

// The level left (aborted from the game menu) while a hero's fall still
// plays: at the tower the hero is back with the record the level began with,
// not standing there with no health.
TEST(FallenHeroes, AHeroStillFallingWhenTheLevelIsLeftIsBackAtTheTower) {
    Game g(2);
    g.start("levelA1");
    g.record(0).gold = 60;
    g.fall(0);
    g.frame(kFall / 2);
    ASSERT_FALSE(g.fe().hero_out(0));
    g.start("levelL1");
    EXPECT_FALSE(g.fe().hero_out(0));
    EXPECT_TRUE(g.record(0).alive);
    EXPECT_EQ(g.record(0).health, 500.0f);
    EXPECT_EQ(g.record(0).gold, 10u);
    EXPECT_TRUE(g.record(1).alive);
    g.frame(kFall);
    EXPECT_FALSE(g.fe().hero_out(0));  // its fall does not go on in the tower
}

TEST(FallenHeroes, InTheTowerRealmAFallenHeroStandsUpAgain) {
    Game g(1);
    g.start("levelL2");
    g.record(0).gold = 35;
    g.fall(0);
    g.frame(kFall + 5);
    EXPECT_FALSE(g.fe().hero_out(0));
    EXPECT_FALSE(g.hidden(0));
    EXPECT_TRUE(g.record(0).alive);
    EXPECT_EQ(g.record(0).gold, 10u);  // the record the level began with
    g.frame(kFall);
    EXPECT_TRUE(g.requested().empty());  // nobody is ever out here
}

// A secret level continues from the ordinary level's record: a hero who falls
// there comes back with that older record. Without any record a returning
// hero keeps its own, alive with at least 1.0 health.
TEST(FallenHeroes, ASecretLevelKeepsTheRecordOfTheLevelBefore) {
    Game g(2);
    g.start("levelA1");
    g.record(0).gold = 20;
    g.start("levelS1");
    EXPECT_EQ(g.snapshot().records[0]->gold, 10u);
    g.fe().renew_snapshot[1] = true;
    g.start("levelB1");  // slot 1's record is dropped and taken anew: gold 10 as it is now
    g.record(1).gold = 77;
    g.fe().renew_snapshot[1] = true;
    g.fe().deaths[1].fallen = true;
    g.fall(1);
    g.start("levelS1");  // dropped first, then back with its own record
    EXPECT_TRUE(g.record(1).alive);
    EXPECT_EQ(g.record(1).health, 1.0f);
    EXPECT_EQ(g.record(1).gold, 77u);

    g.record(0).gold = 99;
    g.fall(0);
    g.fe().deaths[0].fallen = true;
    g.start("levelL1");
    EXPECT_EQ(g.record(0).gold, 20u);  // levelB1's start record, kept through levelS1
}

TEST(LevelStart, TheAfterLevelScreenOpensOnceForTheLevelLeft) {
    Game g(2);
    g.start("levelA1");
    g.record(0).kills = 3;
    g.start("levelB1");
    g.record(0).kills = 7;
    g.record(0).generators = 1;
    g.record(0).play_fields = 600;
    g.record(0).bought.strength = 10.0f;
    g.fe().deaths[1].fallen = true;
    const auto request = after_level_request(g.fe(), g.world().resource<party::Party>(), g.snapshot(), "levelB1");
    EXPECT_EQ(request.kind, shop::ShopKind::AfterLevel);
    EXPECT_EQ(request.level, "levelB1");
    EXPECT_EQ(request.kills[0], 5u);  // (7 + 1) - (3 + 0)
    EXPECT_EQ(request.totals[0], (shop::Totals{7, 1, 0, 10.0f}));
    EXPECT_EQ(request.bought[0].strength, 10.0f);
    EXPECT_EQ(request.skip, (std::array<bool, 4>{false, true, false, false}));
    ASSERT_TRUE(request.start[0]);
    EXPECT_EQ(request.start[0]->kills, 3u);
    EXPECT_FALSE(request.start[2]);

    g.world().insert_resource(exits::LevelTrail{"levelB1"});
    g.world().insert_resource(shop::ShopData{});
    g.world().insert_resource(shop::ShopScreen{});
    g.start("levelL1");
    EXPECT_EQ(g.fe().screen, Screen::Shop);
    EXPECT_EQ(g.fe().after_level, "levelB1");
    EXPECT_EQ(g.fe().screen_sounds(), (ScreenSounds{ScreenSounds::Kind::Shop, 'B'}));
    EXPECT_EQ(g.world().resource<shop::ShopScreen>().kind, shop::ShopKind::AfterLevel);
    g.fe().go(Screen::Playing);  // the screen closed
    g.start("levelL1");          // the tower built again with no level in between: no second screen
    EXPECT_EQ(g.fe().screen, Screen::Playing);
    EXPECT_EQ(g.fe().after_level, "levelB1");
    g.start("levelA1");
    EXPECT_FALSE(g.fe().after_level);
}
