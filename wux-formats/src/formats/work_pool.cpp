#include "formats/work_pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <exception>
#include <system_error>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

// A level change hands the pool some fifteen small batches in a row, so what
// a hand-over costs the caller is paid on its critical path every time. The
// helpers therefore share no lock: a batch on the board is a cell that
// helpers join with one compare-and-swap, a task is one increment, and each
// helper sleeps on a word of its own. The caller wakes one idle helper; a
// helper that finds tasks left wakes up to two more, so the wake-ups spread
// as a tree over the helpers instead of the caller paying a system call for
// each, and they stop as soon as the batch has none left to give.

namespace wux::formats {

namespace {

// A futex where there is one; the standard's wait elsewhere.
void sleep_while(std::atomic<std::uint32_t>& word, std::uint32_t value) {
#if defined(__linux__)
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
#else
    word.wait(value);
#endif
}

void wake_sleeper(std::atomic<std::uint32_t>& word) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
    word.notify_all();
#endif
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A cell's state word: whether a batch holds it, whether that batch may still
// have tasks to take (helpers join only then), whether its caller sleeps until
// the helpers inside have left, and how many are inside.
constexpr std::uint32_t kHeld = 1u << 31;
constexpr std::uint32_t kOpen = 1u << 30;
constexpr std::uint32_t kOwnerSleeps = 1u << 29;
constexpr std::uint32_t kInside = kOwnerSleeps - 1;

// Batches on the board at once; a caller that finds every cell taken does its
// batch alone.
constexpr std::size_t kCells = 32;
static_assert(kCells <= 32, "a bit a cell in the board's open word");
// Helpers a helper wakes when it finds tasks left.
constexpr std::size_t kFanOut = 2;
// How long a caller waits awake for the last tasks under way before it
// sleeps: they are usually about to end, and waking the caller again would
// cost it more than this on its critical path.
constexpr std::chrono::microseconds kOwnerSpin{20};

// A helper's wake word.
constexpr std::uint32_t kListening = 0;  // on the idle list, not yet in the kernel
constexpr std::uint32_t kWoken = 1;
constexpr std::uint32_t kAsleep = 2;
constexpr unsigned kIdleBits = 64;

constexpr std::size_t kLine = 64;

}  // namespace

struct WorkPool::Batch {
    std::function<void(std::size_t)> task;
    std::size_t count = 0;
    alignas(kLine) std::atomic<std::size_t> next{0};  // the next task to take
    std::atomic<std::ptrdiff_t> wakes{0};             // helpers that may still be woken for it
    std::atomic<bool> failed{false};
    std::exception_ptr error;  // the first exception, written by whoever set `failed`
    // Where it is offered, while it is.
    std::shared_ptr<Board> board;
    std::size_t cell = 0;
    // Takes and runs tasks until none are left to take.
    void work();
};

struct WorkPool::Board {
    struct alignas(kLine) Cell {
        std::atomic<std::uint32_t> state{0};
        Batch* batch = nullptr;  // written while held and closed, read by helpers inside
    };
    struct alignas(kLine) Sleeper {
        std::atomic<std::uint32_t> word{kWoken};
    };

    explicit Board(unsigned helpers) : idle((helpers + kIdleBits - 1) / kIdleBits), sleepers(helpers) {}

    std::array<Cell, kCells> cells;
    alignas(kLine) std::atomic<std::uint32_t> open{0};  // a bit a cell that may have tasks left
    alignas(kLine) std::atomic<bool> stop{false};
    std::vector<std::atomic<std::uint64_t>> idle;  // a bit a helper on the idle list
    std::vector<Sleeper> sleepers;

    // Puts `b` in a free cell; false when there is none.
    bool offer(Batch& b) {
        for (std::size_t c = 0; c < kCells; ++c) {
            std::uint32_t free = 0;
            if (!cells[c].state.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                                        std::memory_order_relaxed))
                continue;
            b.cell = c;
            cells[c].batch = &b;
            cells[c].state.store(kHeld | kOpen, std::memory_order_release);
            // Seen by every helper that goes idle after this (see `helper`).
            open.fetch_or(1u << c, std::memory_order_seq_cst);
            return true;
        }
        return false;
    }

    // No helper joins the cell any more; idempotent.
    void close(std::size_t c) {
        if (cells[c].state.fetch_and(~kOpen, std::memory_order_relaxed) & kOpen)
            open.fetch_and(~(1u << c), std::memory_order_relaxed);
    }

    bool join(Cell& cell) {
        std::uint32_t s = cell.state.load(std::memory_order_relaxed);
        while (s & kOpen) {
            if (cell.state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    // The batch may be gone once this returns; the cell is the board's.
    void leave(Cell& cell) {
        const std::uint32_t was = cell.state.fetch_sub(1, std::memory_order_release);
        if ((was & kOwnerSleeps) && (was & kInside) == 1) wake_sleeper(cell.state);
    }

    // The caller's side of a batch it offered: no more helpers join, and the
    // ones inside have left, when this returns; then the cell is free.
    void withdraw(Batch& b) {
        Cell& cell = cells[b.cell];
        close(b.cell);
        std::uint32_t s = cell.state.load(std::memory_order_acquire);
        if (s & kInside) {
            const auto until = std::chrono::steady_clock::now() + kOwnerSpin;
            for (int i = 1; (s & kInside); ++i) {
                relax();
                if (i % 16 == 0 && std::chrono::steady_clock::now() > until) break;
                s = cell.state.load(std::memory_order_acquire);
            }
        }
        while (s & kInside) {
            if (!(s & kOwnerSleeps)) {
                if (!cell.state.compare_exchange_weak(s, s | kOwnerSleeps, std::memory_order_acquire)) continue;
                s |= kOwnerSleeps;
            }
            sleep_while(cell.state, s);
            s = cell.state.load(std::memory_order_acquire);
        }
        cell.batch = nullptr;
        cell.state.store(0, std::memory_order_release);
    }

    // Takes a helper off the idle list and wakes it; false when none is idle.
    bool wake_one() {
        for (std::size_t w = 0; w < idle.size(); ++w) {
            std::uint64_t bits = idle[w].load(std::memory_order_seq_cst);
            while (bits) {
                const std::uint64_t bit = bits & (~bits + 1);
                const std::uint64_t was = idle[w].fetch_and(~bit, std::memory_order_seq_cst);
                if (was & bit) {
                    wake(sleepers[w * kIdleBits + std::size_t(std::countr_zero(bit))]);
                    return true;
                }
                bits = was & ~bit;
            }
        }
        return false;
    }

    static void wake(Sleeper& s) {
        if (s.word.exchange(kWoken, std::memory_order_release) == kAsleep) wake_sleeper(s.word);
    }

    // Wakes up to `n` idle helpers for `b`, within what it may still wake.
    void wake_for(Batch& b, std::size_t n) {
        for (; n > 0; --n) {
            if (b.wakes.fetch_sub(1, std::memory_order_relaxed) <= 0 || !wake_one()) return;
        }
    }

    // Joins one batch on the board and works on it; false when there was none.
    bool help() {
        for (std::uint32_t m = open.load(std::memory_order_acquire); m; m &= m - 1) {
            const auto c = std::size_t(std::countr_zero(m));
            Cell& cell = cells[c];
            if (!join(cell)) continue;
            Batch& b = *cell.batch;
            const std::size_t next = b.next.load(std::memory_order_relaxed);
            if (next < b.count) {
                wake_for(b, std::min(kFanOut, b.count - next - 1));
                b.work();
            }
            close(c);
            leave(cell);
            return true;
        }
        return false;
    }

    // Whether some batch on the board may have tasks left, or the pool stops.
    bool wanted() const {
        if (stop.load(std::memory_order_seq_cst)) return true;
        for (std::uint32_t m = open.load(std::memory_order_seq_cst); m; m &= m - 1)
            if (cells[std::size_t(std::countr_zero(m))].state.load(std::memory_order_relaxed) & kOpen) return true;
        return false;
    }

    void helper(std::size_t index) {
        Sleeper& me = sleepers[index];
        std::atomic<std::uint64_t>& list = idle[index / kIdleBits];
        const std::uint64_t bit = std::uint64_t{1} << (index % kIdleBits);
        for (;;) {
            if (stop.load(std::memory_order_acquire)) return;
            if (help()) continue;
            me.word.store(kListening, std::memory_order_relaxed);
            list.fetch_or(bit, std::memory_order_seq_cst);
            // A batch offered, or the stop, before this helper was on the list
            // found nobody to wake: look again. One offered after it finds it.
            if (wanted() && (list.fetch_and(~bit, std::memory_order_seq_cst) & bit)) continue;
            // On the list, or taken off it by a waker whose wake is on its way.
            std::uint32_t w = kListening;
            if (me.word.compare_exchange_strong(w, kAsleep, std::memory_order_acquire)) {
                do sleep_while(me.word, kAsleep);
                while (me.word.load(std::memory_order_acquire) == kAsleep);
            }
        }
    }

    // At the pool's end: every helper on the idle list is woken to see `stop`.
    void wake_all() {
        for (std::size_t w = 0; w < idle.size(); ++w) {
            std::uint64_t bits = idle[w].exchange(0, std::memory_order_seq_cst);
            for (; bits; bits &= bits - 1) wake(sleepers[w * kIdleBits + std::size_t(std::countr_zero(bits))]);
        }
    }
};

void WorkPool::Batch::work() {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        // The last task taken: helpers that come later would find nothing.
        if (i + 1 == count && board) board->close(cell);
        try {
            task(i);
        } catch (...) {
            if (!failed.exchange(true, std::memory_order_relaxed)) error = std::current_exception();
        }
    }
}

WorkPool::Ticket& WorkPool::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        wait();
        batch_ = std::move(other.batch_);
    }
    return *this;
}

WorkPool::Ticket::~Ticket() { wait(); }

void WorkPool::Ticket::wait() noexcept {
    if (!batch_) return;
    batch_->work();
    if (batch_->board) {
        batch_->board->withdraw(*batch_);
        batch_->board.reset();
    }
}

void WorkPool::Ticket::finish() {
    if (!batch_) return;
    wait();
    std::exception_ptr e = std::move(batch_->error);
    batch_.reset();
    if (e) std::rethrow_exception(e);
}

WorkPool::WorkPool(unsigned helpers) : board_(std::make_shared<Board>(helpers)) {
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads_.emplace_back([board = board_.get(), i] { board->helper(i); });
        } catch (const std::system_error&) {
            break;  // fewer helpers: the callers do more themselves
        }
    }
}

WorkPool::~WorkPool() {
    board_->stop.store(true, std::memory_order_seq_cst);
    board_->wake_all();
    for (std::thread& t : threads_) t.join();
}

WorkPool& WorkPool::shared() {
    static WorkPool pool(std::min(7u, std::max(1u, std::thread::hardware_concurrency()) - 1));
    return pool;
}

WorkPool::Ticket WorkPool::start(std::size_t count, std::function<void(std::size_t)> task) {
    // Never more helpers than tasks the caller leaves them.
    return hand_over(count, std::move(task), count == 0 ? 0 : count - 1);
}

WorkPool::Ticket WorkPool::start_aside(std::function<void()> task) {
    return hand_over(
        1, [task = std::move(task)](std::size_t) { task(); }, 1);
}

WorkPool::Ticket WorkPool::hand_over(std::size_t count, std::function<void(std::size_t)> task, std::size_t helpers) {
    auto b = std::make_shared<Batch>();
    b->task = std::move(task);
    b->count = count;
    if (helpers > 0 && !threads_.empty()) {
        b->wakes.store(std::ptrdiff_t(std::min(threads_.size(), helpers)), std::memory_order_relaxed);
        b->board = board_;
        if (board_->offer(*b)) {
            board_->wake_for(*b, 1);
        } else {
            b->board.reset();  // the board is full: this batch is its caller's alone
        }
    }
    return Ticket(std::move(b));
}

void WorkPool::run(std::size_t count, std::function<void(std::size_t)> task) { start(count, std::move(task)).finish(); }

}  // namespace wux::formats
