// Level changes through the exits' system on a small app: waiting for the
// voices, the quest progress and trail of a finished level, and whether the
// change is made at once or through the level intro.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "game/audio/sound.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/online/online.hpp"
#include "game/party/party.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;

namespace {

// A small app holding what the level change reads: six levels, a party, voice queues, the screen
// and the lockstep. A test writes requests, runs frames, then looks at the changes sent, the quest
// records, the intro and the lockstep flag.
struct Flow {
    engine::App app;
    engine::MessageReader<world::ChangeLevel> changes;

    // `current` indexes the level list below: 0 is levelL1, 1 levelA1, 3 levelE1, 5 levelB9.
    // `alive` makes one member per entry, its place being the slot.
    explicit Flow(std::size_t current = 1, std::vector<bool> alive = {true, true}) {
        level::LoadedGame game;
        for (const char* n : {"levelL1", "levelA1", "levelA2", "levelE1", "levelE2", "levelB9"})
            game.levels.push_back(level::LevelSummary{.name = n});
        game.current = current;
        app.insert_resource(std::move(game));
        party::Party party;
        for (std::size_t i = 0; i < alive.size(); ++i) {
            party::Member m;
            m.record.alive = alive[i];
            party.join(i, std::move(m));
        }
        app.insert_resource(std::move(party));
        app.init_resource<audio::VoiceQueues>();
        frontend::Frontend fe;
        fe.screen = frontend::Screen::Playing;
        app.insert_resource(std::move(fe));
        app.insert_resource(online::Lockstep{});
        app.add_message<world::ChangeLevel>();
        app.add_plugin(level_intro::LevelIntroPlugin{});
        app.add_plugin(exits::ExitsPlugin{});
        app.use_manual_clock();
        // One update runs with no request waiting. The level order goes in after it, so it is the
        // order in place when the first request is read.
        app.update();
        // The level order as the world data would give it.
        exits::LevelIds ids;
        // E2 stands before E1 on purpose, so that a finished bit taken from the listed place
        // differs from one taken from the number in the name. B9 is left out.
        const std::vector<std::string> names{"A1", "A2", "E2", "E1", "L1"};
        ids.order.add(names);
        world().insert_resource(std::move(ids));
    }
    engine::World& world() { return app.world(); }
    // Requests only queue here; those written before the same frame() are read together by its
    // update.
    void request(exits::ChangeLevelTo r) {
        world().resource_mut<engine::Messages<exits::ChangeLevelTo>>().write(std::move(r));
    }
    // Runs one update and returns the steps of the changes sent since the last call. A step is the
    // signed distance in the level list from the current level, so 0 means the same level again.
    std::vector<std::ptrdiff_t> frame() {
        app.update();
        std::vector<std::ptrdiff_t> out;
        for (const world::ChangeLevel& c : changes.read(world())) out.push_back(c.step);
        return out;
    }
    // A line waiting in queue 1 is what holds a change back. The queue is cleared first, so
    // repeated calls never pile up lines.
    void voice(bool playing) {
        auto& q = world().resource_mut<audio::VoiceQueues>().queues[1].waiting;
        q.clear();
        if (playing) q.push_back(audio::Line{"S_LASTWORDS", 60.0f, {}});
    }
    // The slot must have been filled by the constructor, since the member is used without a check.
    const quest::Quest& quest(std::size_t slot) { return world().resource<party::Party>().get(slot)->record.quest; }
    bool intro() { return world().resource<level_intro::LevelIntro>().active(); }
    bool unsettled() { return world().resource<online::Lockstep>().unsettle; }
};

}  // namespace

TEST(ChangeLevel, WaitsWhileAVoiceLinePlays) {
    testkit::LogCapture log("%v");
    Flow f;
    f.voice(true);
    f.request(exits::ChangeLevelTo::to("levelE1"));
    EXPECT_TRUE(f.frame().empty());
    f.request(exits::ChangeLevelTo::to("levelE2"));  // replaces the waiting one, without a second line
    EXPECT_TRUE(f.frame().empty());
    // A second frame shows that the wait lasts as long as the line does, not just one frame.
    EXPECT_TRUE(f.frame().empty());
    EXPECT_FALSE(f.unsettled());
    f.voice(false);
    // levelE2 is index 4 and the current level index 1, so the step is 3; the replaced levelE1
    // would have given 2.
    EXPECT_EQ(f.frame(), std::vector<std::ptrdiff_t>{3});
    EXPECT_TRUE(f.unsettled());
    EXPECT_TRUE(f.frame().empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("exits: levelE1 waits for the voices\n"), std::string::npos) << text;
    // First and last match at one place mean a single line; the check above rules out that both
    // searches found nothing.
    EXPECT_EQ(text.find("waits for the voices"), text.rfind("waits for the voices")) << text;
}

TEST(ChangeLevel, OnlyTheLastRequestOfAFrameAndKnownLevels) {
    testkit::LogCapture log("%l %v");
    Flow f;
    f.request(exits::ChangeLevelTo::to("levelE1"));
    // Names match whatever their case. Index 1 from index 1 gives step 0, while levelE1 would have
    // given 2.
    f.request(exits::ChangeLevelTo::to("LEVELA1"));  // the current level: rebuilt
    EXPECT_EQ(f.frame(), std::vector<std::ptrdiff_t>{0});
    Flow g;
    // An unknown target drops the whole request, so the current level is not counted as finished
    // either.
    g.request(exits::ChangeLevelTo::finishing_at("levelZ9"));
    EXPECT_TRUE(g.frame().empty());
    EXPECT_FALSE(g.unsettled());
    EXPECT_EQ(g.quest(0), quest::Quest{});
    EXPECT_NE(log.text().find("warning exits: no level named levelZ9 to go to"), std::string::npos);
}

// A finished level counts for the living heroes and becomes the trail;
// leaving the tower, an unknown id or a party of the fallen records nothing.
TEST(ChangeLevel, AFinishedLevelCountsForTheLivingHeroes) {
    struct Case {
        const char* what;
        std::size_t from;
        std::vector<bool> alive;
        std::optional<std::string> trail;
        std::array<std::uint8_t, 2> bits;  // finished[realm] of slots 0 and 1
        std::uint32_t realm;
    };
    // The bit is 1 shifted by the level's place in its realm: A1 is first, giving 0x01, and E1
    // follows E2, giving 0x02. Index 8 would be 0x100, which does not fit in the byte.
    const Case cases[] = {
        {"levelA1, both alive", 1, {true, true}, "levelA1", {0x01, 0x01}, 1},
        {"levelE1 is realm 5's second listed", 3, {true, false}, "levelE1", {0x02, 0x00}, 5},
        {"levelB9 is index 8: a trail, no bit", 5, {true, true}, "levelB9", {0, 0}, 2},
        {"every hero fallen", 1, {false, false}, std::nullopt, {0, 0}, 1},
        {"leaving the tower", 0, {true, true}, std::nullopt, {0, 0}, 13},
    };
    for (const Case& c : cases) {
        // A new app for each case keeps the trail and quest bits of one row out of the next.
        Flow f(c.from, c.alive);
        f.request(exits::ChangeLevelTo::finishing_at("levelA2"));
        f.frame();
        EXPECT_EQ(f.world().resource<exits::LevelTrail>().level, c.trail) << c.what;
        EXPECT_EQ(f.quest(0).finished[c.realm], c.bits[0]) << c.what;
        EXPECT_EQ(f.quest(1).finished[c.realm], c.bits[1]) << c.what;
        // The lockstep is unsettled even in the rows that record nothing.
        EXPECT_TRUE(f.unsettled()) << c.what;
    }
    // A jump that is not finishing records nothing.
    Flow f;
    f.request(exits::ChangeLevelTo::to("levelA2"));
    f.frame();
    EXPECT_EQ(f.quest(0), quest::Quest{});
    EXPECT_FALSE(f.world().resource<exits::LevelTrail>().level);
}

TEST(ChangeLevel, AtOnceOrThroughTheIntro) {
    struct Case {
        const char* what;
        exits::ChangeLevelTo request;
        const char* skip;
        frontend::Screen screen;
        bool intro;
    };
    // The intro needs a finishing request, a target other than the tower, the Playing screen and
    // no skip. Each row without an intro breaks just one of these, and only the exact text 1
    // skips.
    const Case cases[] = {
        {"a finished level", exits::ChangeLevelTo::finishing_at("levelE1"), nullptr, frontend::Screen::Playing, true},
        {"a jump", exits::ChangeLevelTo::to("levelE1"), nullptr, frontend::Screen::Playing, false},
        {"into the tower", exits::ChangeLevelTo::finishing_at("LEVELL1"), nullptr, frontend::Screen::Playing, false},
        {"from the shop", exits::ChangeLevelTo::finishing_at("levelE1"), nullptr, frontend::Screen::Shop, false},
        {"skipped", exits::ChangeLevelTo::finishing_at("levelE1"), "1", frontend::Screen::Playing, false},
        {"not skipped by true", exits::ChangeLevelTo::finishing_at("levelE1"), "true", frontend::Screen::Playing, true},
        {"not skipped by 01", exits::ChangeLevelTo::finishing_at("levelE1"), "01", frontend::Screen::Playing, true},
        {"not skipped by '1 '", exits::ChangeLevelTo::finishing_at("levelE1"), "1 ", frontend::Screen::Playing, true},
    };
    for (const Case& c : cases) {
        // Declared before the app, so the variable is set while the app is built and run, and
        // outlives it.
        testkit::ScopedEnv env("WUX_SKIP_INTRO", c.skip);
        Flow f;
        // Set after construction, because the constructor puts the screen to Playing.
        f.world().resource_mut<frontend::Frontend>().screen = c.screen;
        f.request(c.request);
        const auto now = f.frame();
        EXPECT_EQ(f.intro(), c.intro) << c.what;
        // Exactly one of the two happens in the frame: the intro starts and no change is sent yet,
        // or the change is sent at once.
        EXPECT_EQ(now.empty(), c.intro) << c.what;
        EXPECT_TRUE(f.unsettled()) << c.what;
    }
}
