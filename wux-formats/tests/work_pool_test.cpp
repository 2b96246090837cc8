#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "formats/work_pool.hpp"

using wux::formats::WorkPool;

// Every task runs exactly once, whichever thread takes it, also when several
// threads hand over batches at once and when a batch is left to its ticket's end.
TEST(WorkPool, RunsEveryTaskOnce) {
    for (unsigned helpers : {0u, 3u}) {
        WorkPool pool(helpers);
        std::vector<std::thread> callers;
        std::vector<std::vector<std::atomic<int>>> runs(4);
        for (auto& r : runs) r = std::vector<std::atomic<int>>(500);
        for (std::size_t c = 0; c < runs.size(); ++c) {
            callers.emplace_back([&, c] {
                auto& mine = runs[c];
                if (c % 2) {
                    pool.run(mine.size(), [&](std::size_t i) { ++mine[i]; });
                } else {
                    WorkPool::Ticket t = pool.start(mine.size(), [&](std::size_t i) { ++mine[i]; });
                }  // dropped: waited for
            });
        }
        for (auto& t : callers) t.join();
        for (const auto& r : runs)
            for (const auto& n : r) ASSERT_EQ(n.load(), 1) << helpers << " helpers";
    }
}

TEST(WorkPool, FinishRethrowsAfterEveryTaskEnded) {
    WorkPool pool(2);
    std::atomic<int> ran{0};
    WorkPool::Ticket t = pool.start(64, [&](std::size_t i) {
        ++ran;
        if (i == 5) throw std::runtime_error("task 5");
    });
    EXPECT_THROW(t.finish(), std::runtime_error);
    EXPECT_EQ(ran.load(), 64);
    EXPECT_NO_THROW(t.finish());  // finished once
}

// Waits (at most ten seconds, so that a fault fails rather than hangs) until `done` holds.
template <class Done>
bool wait_for(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// A batch with a task for each thread brings every helper in: each task
// waits until all are under way, which only happens when the helpers that
// were asleep woke one another.
TEST(WorkPool, EveryHelperJoinsALargeEnoughBatch) {
    WorkPool pool(3);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> inside{0};
        std::atomic<int> saw_all{0};
        pool.run(4, [&](std::size_t) {
            ++inside;
            if (wait_for([&] { return inside.load() == 4; })) ++saw_all;
        });
        EXPECT_EQ(saw_all.load(), 4) << "round " << round;
        // Let the helpers fall asleep again before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A task handed aside runs on a helper while its caller does other work;
// without helpers it runs when the ticket is finished.
TEST(WorkPool, AsideTaskRunsOnAHelperOrAtFinish) {
    for (unsigned helpers : {0u, 1u}) {
        WorkPool pool(helpers);
        std::atomic<bool> ran{false};
        std::thread::id on;
        WorkPool::Ticket t = pool.start_aside([&] {
            on = std::this_thread::get_id();
            ran = true;
        });
        if (helpers > 0) {
            EXPECT_TRUE(wait_for([&] { return ran.load(); }));
            t.finish();
            EXPECT_NE(on, std::this_thread::get_id());
        } else {
            EXPECT_FALSE(ran.load());
            t.finish();
            EXPECT_TRUE(ran.load());
            EXPECT_EQ(on, std::this_thread::get_id());
        }
    }
}
