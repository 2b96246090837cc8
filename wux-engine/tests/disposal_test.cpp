/*
 * Checks that values given to dispose_later are destroyed once, in order and away from the calling
 * thread, and that process exit does not drop waiting ones. The test values report from their
 * destructors, either into a shared record or on standard error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/disposal.hpp"

using namespace wux::engine;

namespace {

struct Seen {
    // Destructors run on another thread than the test, so both vectors are touched only under this
    // lock.
    std::mutex mutex;
    std::vector<int> numbers;
    std::vector<std::thread::id> threads;
};

struct Numbered {
    Seen* seen;
    int number;
    Numbered(Seen* s, int n) : seen(s), number(n) {}
    // Clears the source, so moved-from shells stay silent and only the final holder records its
    // number.
    Numbered(Numbered&& o) noexcept : seen(std::exchange(o.seen, nullptr)), number(o.number) {}
    ~Numbered() {
        if (!seen) return;
        std::lock_guard lock(seen->mutex);
        seen->numbers.push_back(number);
        seen->threads.push_back(std::this_thread::get_id());
    }
};

}  // namespace

TEST(Disposal, DestroysEachValueOnceInTheOrderHandedOnItsOwnThread) {
    Seen seen;
    std::vector<int> handed;
    for (int n = 0; n < 64; ++n) {
        dispose_later(Numbered(&seen, n));
        handed.push_back(n);
    }
    // Without this wait the comparison could run while values are still queued.
    wait_for_disposal();
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.numbers, handed);
    for (std::thread::id t : seen.threads) {
        EXPECT_EQ(t, seen.threads[0]);
        EXPECT_NE(t, std::this_thread::get_id());
    }
}

namespace {

// Slow to destroy, and says so on standard error once it is.
struct Slow {
    const char* said;
    explicit Slow(const char* s) : said(s) {}
    Slow(Slow&& o) noexcept : said(std::exchange(o.said, nullptr)) {}
    ~Slow() {
        if (!said) return;
        // The delay makes it likely that exit begins while values are still waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fputs(said, stderr);
    }
};

void hand_off_late() { dispose_later(Slow("destroyed in place\n")); }

}  // namespace

TEST(DisposalDeathTest, WhatIsStillWaitingAtExitIsDestroyedBeforeTheProcessEnds) {
    // This style starts the child by running the test binary anew, so it does not inherit a fork
    // of a process that may already have a disposal thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Handlers given to atexit run in reverse order of registration, hence hand_off_late goes
    // first. The pattern spans all three lines, so it checks their order too.
    EXPECT_EXIT(
        {
            // Runs after the disposal thread's join: handed then, a value is destroyed at once.
            std::atexit(hand_off_late);
            dispose_later(Slow("first destroyed\n"));
            dispose_later(Slow("second destroyed\n"));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "first destroyed\nsecond destroyed\ndestroyed in place\n");
}
