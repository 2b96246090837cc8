// The gate's session, on the hero course and through the boss fight: at
// every sampled tick the machine's snapshot and report go to their texts and
// back unchanged, and the snapshot applied to the machine that took it is
// refused by no module and leaves every synced record as it was; a snapshot
// whose clock no game reaches is refused whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/time.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/resync/resync.hpp"
#include "game_gate.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;

TEST(SyncPoint, EverySnapshotOfTheGateSessionRoundTripsAndAppliesToItselfUnchanged) {
    game_gate::Session session;
    // Two ticks on the course, five across the boss fight (the arena's
    // critters stand from its first sample to the victory) and one on the
    // level after it.
    const std::uint64_t at[] = {900,
                                3300,
                                game_gate::kArenaAt + 30,
                                game_gate::kArenaAt + 300,
                                game_gate::kArenaAt + 600,
                                game_gate::kArenaAt + 900,
                                game_gate::kArenaAt + 1140,
                                game_gate::TICKS - 60};
    std::string with_critters;
    for (const std::uint64_t tick : at) {
        while (session.tick() < tick) session.step();
        engine::World& world = session.world();
        const std::string level = world.resource<level::LoadedGame>().current_name();
        const resync::GameState state = resync::take_state(world, level);
        if (state.critters && !state.critters->critters.empty()) with_critters += std::to_string(tick) + " ";

        const auto text = resync::write_text(state);
        ASSERT_TRUE(text) << "tick " << tick;
        auto back = resync::read_state(*text);
        ASSERT_TRUE(back) << "tick " << tick << ": " << back.error();
        ASSERT_EQ(*back, state) << "tick " << tick;
        const resync::Report report = resync::take_report(world, level, 0);
        const auto report_text = resync::write_text(report);
        ASSERT_TRUE(report_text) << "tick " << tick;
        const auto report_back = resync::read_report(*report_text);
        ASSERT_TRUE(report_back) << "tick " << tick << ": " << report_back.error();
        EXPECT_EQ(*report_back, report) << "tick " << tick;

        testkit::LogCapture capture("%l %v");
        resync::apply(world, std::move(*back));
        capture.restore();
        EXPECT_EQ(capture.text().find("refused"), std::string::npos) << "tick " << tick << ":\n" << capture.text();
        EXPECT_EQ(capture.text().find("warning"), std::string::npos) << "tick " << tick << ":\n" << capture.text();
        EXPECT_TRUE(resync::take_state(world, level) == state) << "tick " << tick;
    }
    // The boss and its critters stood through the samples in the arena.
    EXPECT_EQ(with_critters, "4530 4800 5100 5400 5640 ");
}

// The fixed clock counts signed nanoseconds: a snapshot past them is no
// game's, and nothing of it is applied.
TEST(SyncPoint, ASnapshotWhoseClockNoGameReachesIsRefusedWhole) {
    game_gate::Session session;
    for (int t = 0; t < 60; ++t) session.step();
    engine::World& world = session.world();
    const std::string level = world.resource<level::LoadedGame>().current_name();
    resync::GameState state = resync::take_state(world, level);
    ASSERT_FALSE(state.heroes.empty());
    const auto before = world.resource<engine::FixedTime>().elapsed();
    const std::uint32_t gold = state.heroes[0].record.gold;
    state.heroes[0].record.gold = gold + 7;
    state.clock = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
    testkit::LogCapture capture("%l %v");
    resync::apply(world, state);
    capture.restore();
    EXPECT_EQ(capture.text(),
              "warning sync point: the snapshot's clock at 9223372036854775808 ns is past any game's; the snapshot "
              "is refused\n");
    EXPECT_EQ(world.resource<engine::FixedTime>().elapsed(), before);
    EXPECT_EQ(world.resource<party::Party>().get(state.heroes[0].slot)->record.gold, gold);
    // The same snapshot at the machine's own clock is taken.
    state.clock = std::uint64_t(before.count());
    resync::apply(world, state);
    EXPECT_EQ(world.resource<party::Party>().get(state.heroes[0].slot)->record.gold, gold + 7);
}
