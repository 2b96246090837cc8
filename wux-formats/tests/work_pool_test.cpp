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

// As wait_for, without sleeping: for waits that are usually a few microseconds.
template <class Done>
bool spin_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return done();
}

// A lone task stays with its caller: waking a helper for it would cost more
// than the task.
TEST(WorkPool, ALoneTaskRunsOnItsCaller) {
    WorkPool pool(4);
    for (int round = 0; round < 50; ++round) {
        std::thread::id on;
        pool.run(1, [&](std::size_t) { on = std::this_thread::get_id(); });
        ASSERT_EQ(on, std::this_thread::get_id()) << "round " << round;
    }
}

// Each of a batch's two tasks waits until the other is under way, so its
// caller (busy with one of them) cannot finish it alone: every batch needs a
// helper woken or joining by itself. Batches follow one another closely, so
// that helpers are often on their way to sleep when the next batch arrives;
// a wake lost there fails the wait. One caller alone is the strictest: with
// more, the next batch's wake would also find the stuck one.
TEST(WorkPool, EveryBatchOfTwoGetsItsHelper) {
    for (unsigned helpers = 1; helpers <= 8; ++helpers) {
        for (int ncallers : {1, 3}) {
            WorkPool pool(helpers);
            std::atomic<int> stuck{0};
            std::vector<std::thread> callers;
            for (int c = 0; c < ncallers; ++c) {
                callers.emplace_back([&] {
                    std::atomic<int> jitter{0};
                    for (int round = 0; round < 1000 && stuck.load() == 0; ++round) {
                        // Now and then long enough apart for every helper to
                        // sleep; otherwise a little later each time, to meet
                        // the helpers at every step of their way.
                        if (round % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                        for (int spin = round % 97; spin > 0; --spin) ++jitter;
                        std::atomic<int> inside{0};
                        pool.run(2, [&](std::size_t) {
                            ++inside;
                            if (!spin_until([&] { return inside.load() == 2; })) ++stuck;
                        });
                    }
                });
            }
            for (auto& t : callers) t.join();
            ASSERT_EQ(stuck.load(), 0) << helpers << " helpers, " << ncallers << " callers";
        }
    }
}

// The caller wakes one helper and each woken helper wakes the next ones, so
// a batch with a task for every thread must reach every sleeping helper,
// however many there are.
TEST(WorkPool, WakesSpreadToEveryHelper) {
    for (unsigned helpers = 1; helpers <= 8; ++helpers) {
        WorkPool pool(helpers);
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // every helper asleep
            std::atomic<unsigned> inside{0};
            std::atomic<unsigned> saw_all{0};
            pool.run(helpers + 1, [&](std::size_t) {
                ++inside;
                if (spin_until([&] { return inside.load() == helpers + 1; })) ++saw_all;
            });
            ASSERT_EQ(saw_all.load(), helpers + 1) << helpers << " helpers, round " << round;
        }
    }
}

// More batches under way at once than the pool offers its helpers: the ones
// left over are their callers' alone, and every task still runs once.
TEST(WorkPool, MoreBatchesAtOnceThanTheHelpersAreOffered) {
    WorkPool pool(3);
    constexpr std::size_t kBatches = 100;
    std::vector<std::vector<std::atomic<int>>> runs(kBatches);
    std::vector<WorkPool::Ticket> tickets;
    for (auto& r : runs) {
        r = std::vector<std::atomic<int>>(4);
        tickets.push_back(pool.start(r.size(), [&r](std::size_t i) { ++r[i]; }));
    }
    for (auto& t : tickets) t.finish();
    for (const auto& r : runs)
        for (const auto& n : r) ASSERT_EQ(n.load(), 1);
    // And the pool still helps afterwards.
    std::atomic<int> inside{0};
    std::atomic<int> saw_all{0};
    pool.run(4, [&](std::size_t) {
        ++inside;
        if (spin_until([&] { return inside.load() == 4; })) ++saw_all;
    });
    EXPECT_EQ(saw_all.load(), 4);
}

// Many tiny batches of every small size (none, a lone task, a few, more
// than there are threads), tickets kept, moved and dropped, tasks handed
// aside, tasks that hand over batches of their own and tasks that throw,
// from several callers at once: every task runs exactly once, every caller
// gets its exception back, and nobody waits for ever (the test would hang).
TEST(WorkPool, TinyBatchesFromManyCallersAllFinish) {
    constexpr int kCallers = 4;
    constexpr int kRounds = 2000;
    for (unsigned helpers = 0; helpers <= 8; ++helpers) {
        WorkPool pool(helpers);
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c) {
            callers.emplace_back([&, c] {
                for (int round = 0; round < kRounds; ++round) {
                    const std::size_t count = std::size_t(round * 7 + c) % 13;
                    std::vector<std::atomic<int>> runs(count);
                    std::atomic<int> inner{0};
                    std::atomic<bool> aside_ran{false};
                    auto task = [&](std::size_t i) {
                        ++runs[i];
                        if (i == 2) pool.run(3, [&](std::size_t) { ++inner; });
                        if (i == 4 && round % 3 == 0) throw std::runtime_error("task 4");
                    };
                    WorkPool::Ticket aside;
                    if (round % 5 == 0) aside = pool.start_aside([&] { aside_ran = true; });
                    bool threw = false;
                    try {
                        WorkPool::Ticket t = pool.start(count, task);
                        if (round % 2) {
                            WorkPool::Ticket moved = std::move(t);
                            moved.finish();
                        } else if (round % 4) {
                            t.finish();
                        }  // else dropped: waited for, its exception dropped with it
                    } catch (const std::runtime_error&) {
                        threw = true;
                    }
                    aside.finish();
                    for (const auto& n : runs) wrong += n.load() != 1;
                    wrong += inner.load() != (count > 2 ? 3 : 0);
                    wrong += round % 5 == 0 && !aside_ran.load();
                    wrong += threw != (count > 4 && round % 3 == 0 && round % 4 != 0);
                }
            });
        }
        for (auto& t : callers) t.join();
        ASSERT_EQ(wrong.load(), 0) << helpers << " helpers";
    }
}

// A pool whose helpers are asleep, busy or just woken ends promptly, and a
// ticket still held when its pool ends is finished by its caller.
TEST(WorkPool, EndsWhateverItsHelpersAreDoing) {
    for (unsigned helpers = 0; helpers <= 8; ++helpers) {
        std::atomic<int> ran{0};
        WorkPool::Ticket outliving;
        {
            WorkPool pool(helpers);
            pool.run(64, [&](std::size_t) { ++ran; });
            WorkPool::Ticket t = pool.start(16, [&](std::size_t) { ++ran; });
            outliving = pool.start(8, [&](std::size_t) { ++ran; });
        }
        outliving.finish();
        EXPECT_EQ(ran.load(), 64 + 16 + 8) << helpers << " helpers";
    }
}
