// The sync point's rules: the host's back-off, its wait after a desync, the
// furthest level, and the point on a host alone and on a client whose host
// never answers.
#include <gtest/gtest.h>

#include <chrono>

#include "../bare_world.hpp"
#include "engine/time.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"
#include "game/resync/resync.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;

TEST(SyncPoint, TheBackOffDoublesFromSixtyToNineHundredTicks) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0},   {1, 60},  {2, 120}, {3, 240},
                                                             {4, 480}, {5, 900}, {6, 900}, {40, 900}};
    for (const auto& [tries, wait] : cases) {
        resync::Resync r;
        r.tries = tries;
        EXPECT_EQ(r.wait(), wait) << tries;
    }
}

TEST(SyncPoint, TheWaitAfterADesyncIsADecimalNumberOrNothing) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"90", 90}, {"+90", 90}, {"", 0}, {"-5", 0}, {" 90", 0}, {"4294967295", ~0u}, {"4294967296", 0}, {"9x", 0}};
    for (const auto& [text, n] : cases) EXPECT_EQ(resync::parse_after(text), n) << text;
    EXPECT_EQ(resync::parse_after(std::nullopt), 0u);
}

TEST(SyncPoint, TheFurthestLevelIsTheOneEnteredLastAmongTheListedLevels) {
    const std::vector<std::string> known = {"levelA1", "levelD1", "levelE1"};
    using Reports = std::vector<std::pair<std::string, std::uint32_t>>;
    // A client that entered later wins; a tie keeps the host's.
    EXPECT_EQ(resync::furthest_level("levelA1", 100, Reports{{"levelD1", 300}, {"levelE1", 200}}, known), "levelD1");
    EXPECT_EQ(resync::furthest_level("levelA1", 300, Reports{{"levelD1", 300}}, known), "levelA1");
    // A name the level list lacks is never chosen, however late.
    EXPECT_EQ(resync::furthest_level("levelA1", 100, Reports{{"../../etc", 900}, {"levelE1", 150}}, known), "levelE1");
}

namespace {

struct Machine {
    engine::World world;
    explicit Machine(bool host) {
        test::bare_world_messages(world);
        auto& online = world.insert_resource(online::Online{});
        online.host = host;
        online.started = true;
        world.insert_resource(online::Lockstep{.running = true, .tick = 240});
        world.init_resource<online::LockstepRun>();
        world.init_resource<online::LocalControls>();
        world.init_resource<resync::Resync>();
        world.init_resource<engine::FixedTime>();
        world.init_resource<engine::RealTime>();
    }
    void frame(std::chrono::milliseconds real) {
        auto& clock = world.resource_mut<engine::RealTime>();
        clock.advance_by(real);
        resync::sync_point(world);
    }
};

}  // namespace

TEST(SyncPoint, AHostAsksThroughItsInputAndAloneFinishesOnTheFrameThePointOpens) {
    Machine host(true);
    host.world.resource_mut<online::Online>().desync = 210;
    host.frame(std::chrono::milliseconds(16));
    auto hold = host.world.resource<online::LocalControls>().hold;
    ASSERT_TRUE(hold);
    EXPECT_EQ(*hold, (std::pair<std::uint32_t, std::uint8_t>{resync::kSyncBit, resync::kRequestHold}));
    EXPECT_TRUE(host.world.resource<resync::Resync>().want);

    // The lockstep met the request at tick 240.
    host.world.resource_mut<online::LocalControls>().hold = std::pair{resync::kSyncBit | 0x40u, std::uint8_t(5)};
    host.world.resource_mut<online::LockstepRun>().sync_at = 240;
    host.frame(std::chrono::milliseconds(16));
    const auto& run = host.world.resource<online::LockstepRun>();
    EXPECT_FALSE(run.sync_at);
    EXPECT_EQ(run.last_sync, 240u);
    EXPECT_FALSE(host.world.resource<online::Online>().desync);
    const auto& r = host.world.resource<resync::Resync>();
    EXPECT_FALSE(r.want);
    EXPECT_FALSE(r.point);
    EXPECT_EQ(r.last, 240u);
    // Only the request bit left the hold.
    EXPECT_EQ(host.world.resource<online::LocalControls>().hold, (std::pair{0x40u, std::uint8_t(5)}));
}

TEST(SyncPoint, AClientWhoseHostSendsNothingGivesThePointUpAfterItsTimeLimit) {
    Machine client(false);
    client.world.resource_mut<online::LockstepRun>().sync_at = 240;
    client.frame(std::chrono::milliseconds(16));
    EXPECT_TRUE(client.world.resource<resync::Resync>().point);
    EXPECT_EQ(client.world.resource<online::LockstepRun>().sync_at, 240u);
    client.frame(std::chrono::milliseconds(int(resync::kStateWait * 1000.0f)));
    EXPECT_FALSE(client.world.resource<online::LockstepRun>().sync_at);
    EXPECT_EQ(client.world.resource<online::LockstepRun>().last_sync, 240u);
}

TEST(SyncPoint, AHostKeepsOnlyEachMachinesLatestReport) {
    online::Online o;
    o.host = true;
    o.machines = {{0, {0}}, {1, {1}}};
    online::handle_message(o, 1, online::msg::SyncReport{240, "first"}, nullptr);
    online::handle_message(o, 1, online::msg::SyncReport{240, "second"}, nullptr);
    ASSERT_EQ(o.sync_reports.size(), 1u);
    EXPECT_EQ(std::get<2>(o.sync_reports[0]), "second");
}

// The host's point with a client's report from another level of the list:
// the point is dropped, the machines' heroes kept, and every machine is sent
// to the level entered last; a report naming a level the list lacks counts
// as the host's own level and the point ends as usual.
TEST(SyncPoint, AHostFindingTheMachinesOnDifferentLevelsSendsAllToTheFurthest) {
    struct Case {
        const char* level;  // the client's report
        std::optional<std::string> sent_to;
    };
    const Case cases[] = {{"levelD1", "levelD1"}, {"../../etc", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        testkit::LogCapture log("%v");
        Machine host(true), client(false);
        level::LoadedGame game;
        for (const char* name : {"levelL1", "levelA1", "levelD1"})
            game.levels.push_back(level::LevelSummary{.name = name});
        game.current = 1;  // levelA1
        host.world.insert_resource(std::move(game));
        auto& online = host.world.resource_mut<online::Online>();
        online.my_slot = 0;
        online.machines = {{0, {0}}, {1, {1}}};
        // The client reports from its level, entered at tick 300, after the host's at 240.
        const auto report = resync::write_text(resync::take_report(client.world, c.level, 300));
        ASSERT_TRUE(report) << report.error();
        online.sync_reports.emplace_back(1, 240, *report);
        auto& run = host.world.resource_mut<online::LockstepRun>();
        run.sync_at = 240;
        run.held = net::TickInputs{net::PlayerInput{}, net::PlayerInput{}, std::nullopt, std::nullopt};
        host.frame(std::chrono::milliseconds(16));
        EXPECT_EQ(host.world.resource<online::Online>().resync_level, c.sent_to) << log.text();
        const auto& after = host.world.resource<online::LockstepRun>();
        EXPECT_FALSE(after.sync_at);
        if (c.sent_to) {
            EXPECT_FALSE(after.held);
            EXPECT_FALSE(after.last_sync);
            EXPECT_NE(log.text().find("online: sync point: the machines aren't on the same level; all go to levelD1"),
                      std::string::npos)
                << log.text();
        } else {
            EXPECT_EQ(after.last_sync, 240u);
        }
    }
}
