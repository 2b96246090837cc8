#pragma once
// A few threads kept for the whole run that help with batches of independent
// tasks (decoding images, gathering meshes, parsing files). The thread that
// hands over a batch works on it too and only ever waits for tasks already
// under way, so a busy machine that runs the helpers late makes a batch no
// slower than doing it alone.
//
//   auto batch = WorkPool::shared().start(images.size(), [&](std::size_t i) { decode(i); });
//   ... other work on this thread ...
//   batch.finish();  // the tasks left run here; rethrows the first exception
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace wux::formats {

class WorkPool {
    struct Batch;
    struct Board;

public:
    // A batch handed over; finished (waited for) at the latest when dropped.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&&) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();
        // Runs the tasks nobody has taken on this thread, waits for the ones
        // under way, and rethrows the first exception a task threw.
        void finish();

    private:
        friend class WorkPool;
        explicit Ticket(std::shared_ptr<Batch> b) : batch_(std::move(b)) {}
        void wait() noexcept;
        std::shared_ptr<Batch> batch_;
    };

    // `helpers` threads besides the callers.
    explicit WorkPool(unsigned helpers);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // One helper per core but one, at most seven; made on first use.
    static WorkPool& shared();

    // Hands over `count` tasks, `task(i)` for i in 0..count-1, in any order
    // and on any thread. `task` must stay valid until the ticket is finished.
    [[nodiscard]] Ticket start(std::size_t count, std::function<void(std::size_t)> task);
    // start, then finish.
    void run(std::size_t count, std::function<void(std::size_t)> task);
    // Hands one task to a helper while the caller goes on with other work
    // (`start` keeps a lone task for its caller). Finishing the ticket runs
    // the task on the caller when no helper has taken it yet.
    [[nodiscard]] Ticket start_aside(std::function<void()> task);

private:
    // Offers a batch to at most `helpers` helpers.
    Ticket hand_over(std::size_t count, std::function<void(std::size_t)> task, std::size_t helpers);

    // What the helpers and the callers share; it outlives the pool while a
    // ticket still holds a batch on it.
    std::shared_ptr<Board> board_;
    std::vector<std::thread> threads_;
};

}  // namespace wux::formats
