#include <gtest/gtest.h>

#include <atomic>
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
