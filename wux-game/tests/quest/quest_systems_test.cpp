// The quest's systems on a bare app: the test variables, the tower's
// announcements and its exit pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/quest/systems.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;

namespace {

// A bare app with the quest plugin and a party filling the slots from 0 up. Nothing runs until a
// test calls for an Update, so each test decides what changes between two frames.
struct Tower {
    engine::App app;

    explicit Tower(std::size_t heroes = 1) {
        test::bare_world_messages(app.world());
        app.insert_resource(online::Lockstep{});
        app.add_plugin(quest::QuestPlugin{});
        party::Party party;
        for (std::size_t i = 0; i < heroes; ++i) {
            party::Member m;
            m.class_ = "WAR";
            m.name = "OSKIM";
            party.join(i, std::move(m));
        }
        app.insert_resource(std::move(party));
    }
    engine::World& world() { return app.world(); }
    // The slot must hold a hero, since the lookup is dereferenced unchecked; with a party of none,
    // join one first. The reference reaches the record inside the party resource, so writes to it
    // are what the systems see next.
    player_state::PlayerState& hero(std::size_t slot = 0) {
        return world().resource_mut<party::Party>().get(slot)->record;
    }
    // Enters a level by replacing the population resource and running one frame. The game clock
    // does not move here.
    void build(const std::string& name) {
        population::LevelPopulation level;
        level.name = name;
        world().insert_resource(std::move(level));
        world().run_schedule(engine::Update);
    }
    // Another frame at `seconds` of the game clock.
    void frame_at(double seconds) {
        // The clock only takes a step, so the time already elapsed is subtracted: going from 2.9
        // to 3.0 advances 0.1. Calls must therefore give times that never decrease.
        auto& t = world().resource_mut<engine::VirtualTime>();
        t.advance_by(engine::from_secs(seconds) - t.elapsed());
        world().run_schedule(engine::Update);
    }
    std::vector<message_box::ShowMessage> boxes() {
        std::vector<message_box::ShowMessage> out;
        // The reader is new on every call and keeps no place between calls, so the messages are
        // cleared after reading. Without that, a later call could return boxes that were already
        // checked.
        engine::MessageReader<message_box::ShowMessage> r;
        for (const auto& m : r.read(world())) out.push_back(m);
        world().resource_mut<engine::Messages<message_box::ShowMessage>>().clear();
        return out;
    }
};

}  // namespace

TEST(QuestSeeds, TheTestVariablesSeedTheFirstHeroOnce) {
    // Entries are split at commas and spaces around the numbers are ignored. The unreadable "x"
    // and the slot 9, past the last slot 8, are dropped without spoiling their neighbours.
    testkit::ScopedEnv crystals("WUX_CRYSTALS", " 4:999, 9:5 ,x, 2 : -1");
    testkit::ScopedEnv beaten("WUX_BEATEN", " 0x9FE ");
    testkit::ScopedEnv gold("WUX_GOLD", "+250");
    testkit::ScopedEnv runes("WUX_RUNES", "0x1fff");
    testkit::ScopedEnv announced("WUX_ANNOUNCED", "3:zz");
    testkit::ScopedEnv experience("WUX_EXPERIENCE", "nope");
    testkit::LogCapture log;
    Tower t{2};
    t.build("levelA1");
    const player_state::PlayerState& h = t.hero();
    EXPECT_EQ(h.quest.crystals[4], 150);  // blue, held at its goal
    EXPECT_EQ(h.quest.crystals[2], -1);   // red, announced
    EXPECT_EQ(h.quest.crystals[5], 0);    // slot 9 is no slot
    // 0x9FE is 2558 in decimal; the spaces around the value do no harm.
    EXPECT_EQ(h.realms_beaten, 2558u);
    EXPECT_EQ(h.gold, 250u);
    // 0x1fff has bits 0 to 12 set, and each set bit n becomes runestone n.
    EXPECT_EQ(h.runestones, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The two halves of "3:zz" are read apart: the shards take 3, and the unreadable stones stay
    // at 0.
    EXPECT_EQ(h.quest.shards_announced, 3u);
    EXPECT_EQ(h.quest.runes_announced, 0u);
    EXPECT_EQ(h.level, 1u);  // the experience did not read as a number
    EXPECT_EQ(t.hero(1), player_state::PlayerState{});
    for (const char* line :
         {"the quest test variables change OSKIM for good", "WUX_CRYSTALS: BLUE 150", "WUX_CRYSTALS: RED -1",
          "WUX_BEATEN: 0x9fe", "WUX_GOLD: 250", "WUX_RUNES: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]",
          "WUX_ANNOUNCED: shards 0x3, stones 0x0"})
        EXPECT_NE(log.text().find(line), std::string::npos) << line << "\n" << log.text();

    // Once per run: the next level leaves the hero alone.
    t.hero().gold = 1;
    t.build("levelA2");
    EXPECT_EQ(t.hero().gold, 1u);
}

TEST(QuestSeeds, NumbersAndTheExperienceJump) {
    EXPECT_EQ(quest::parse_number("2558"), 2558u);
    EXPECT_EQ(quest::parse_number(" 0x9fe\t"), 2558u);
    // A sign may follow the prefix, and the prefix and digits may be in either case.
    EXPECT_EQ(quest::parse_number("0X+9FE"), 2558u);
    EXPECT_EQ(quest::parse_number("-1"), std::nullopt);
    // This is 2^32, one more than 32 bits hold; it is refused, not wrapped to 0.
    EXPECT_EQ(quest::parse_number("4294967296"), std::nullopt);
    EXPECT_EQ(quest::parse_number(""), std::nullopt);

    testkit::ScopedEnv experience("WUX_EXPERIENCE", "1000000");
    testkit::LogCapture log;
    Tower t;
    t.build("levelA1");
    EXPECT_EQ(t.hero().quest.rank_level, 1u);  // the jump announces no skipped rank
    EXPECT_GT(t.hero().level, 1u);
    // The level reached is taken from the hero, so the check holds whatever the experience table
    // gives.
    EXPECT_NE(log.text().find(fmt::format("WUX_EXPERIENCE: level 1 \u2192 {}", t.hero().level)), std::string::npos);
}

TEST(QuestSeeds, WaitForAHeroInTheFirstSlot) {
    testkit::ScopedEnv gold("WUX_GOLD", "99");
    Tower t{0};
    // With slot 0 empty, this level must not use up the one seeding of the run, or the hero who
    // joins next would get no gold.
    t.build("levelA1");
    t.world().resource_mut<party::Party>().join(0, party::Member{});
    t.build("levelA2");
    EXPECT_EQ(t.hero().gold, 99u);
}

TEST(QuestAnnouncements, InTheTowerAtMostOneBatchEveryThreeSeconds) {
    testkit::LogCapture log;
    Tower t{2};
    t.hero(0).quest.crystals[5] = 175;  // green complete
    t.hero(1).quest.crystals[5] = 175;  // by both heroes
    t.hero(1).quest.crystals[2] = 100;  // red
    t.hero(0).quest.gargoyle = {12, 0, 28};
    // Hero 0 has 0 in this section and hero 1 has -1. The merge keeps the announced mark, so
    // section 1 is missing from the boxes below.
    t.hero(1).quest.gargoyle[1] = -1;  // merged in announced: not again
    t.build("levelA1");
    EXPECT_TRUE(t.boxes().empty());  // not in the tower
    t.build("levelL1");
    using M = message_box::ShowMessage;
    // One batch holds everything complete: sections first, then crystals, each in rising order.
    // Green was complete for both heroes but shows one box.
    EXPECT_EQ(t.boxes(), (std::vector<M>{{"UNLOCKSECTION", 0, "S_FNGS4WST", true},
                                         {"UNLOCKSECTION", 2, "S_CLWS4BTL", true},
                                         {"UNLOCKLEVEL", 2, "S_CRYS4MNT", true},
                                         {"UNLOCKLEVEL", 5, "S_CRYS4FOR", true}}));
    // The mark is written to both records, so neither hero's copy can bring the announcement back.
    EXPECT_EQ(t.hero(0).quest.crystals[5], -1);
    EXPECT_EQ(t.hero(1).quest.crystals[5], -1);
    EXPECT_NE(log.text().find("the tower opens: crystals [2, 5], sections [0, 2]"), std::string::npos);

    // Crystal 1 reaches its goal of 15 just after a batch shown at time 0. It has to wait, and the
    // wait ends at exactly 3.0 seconds, not after it.
    t.hero(0).quest.crystals[1] = 15;
    t.frame_at(2.9);
    EXPECT_TRUE(t.boxes().empty());
    t.frame_at(3.0);
    EXPECT_EQ(t.boxes(), (std::vector<M>{{"UNLOCKLEVEL", 1, "S_CRYS4TWN", true}}));
}

TEST(QuestTowerPieces, ShownAsThePartyOpensTheirExits) {
    Tower t;
    // Pieces start as Visible, a value the checks below never expect, so each Hidden or Inherited
    // must have been set by the quest's systems.
    const auto piece = [&](quest::TowerPiece p) { return t.world().spawn(std::move(p), engine::Visibility::Visible); };
    const engine::Entity ray = piece({quest::TowerPiece::Ray{}});
    const engine::Entity first = piece({quest::TowerPiece::Exit{1, 0}});
    const engine::Entity second = piece({quest::TowerPiece::Exit{1, 1}});
    const auto vis = [&](engine::Entity e) { return *t.world().get<engine::Visibility>(e); };
    t.world().run_schedule(engine::Update);
    EXPECT_EQ(vis(ray), engine::Visibility::Hidden);
    // Level 0 of realm 1 is open to any hero, while level 1 needs bit 0 of that realm's finished
    // levels.
    EXPECT_EQ(vis(first), engine::Visibility::Inherited);
    EXPECT_EQ(vis(second), engine::Visibility::Hidden);
    // Finishing level 0 sets bit 0 and so opens the second exit. The ray depends on the shard
    // light instead, which is switched on separately.
    t.hero().quest.finish_level(1, 0);
    t.world().resource_mut<quest::ShardLight>().on = true;
    t.world().run_schedule(engine::Update);
    EXPECT_EQ(vis(ray), engine::Visibility::Inherited);
    EXPECT_EQ(vis(second), engine::Visibility::Inherited);
}
