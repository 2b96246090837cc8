#include "formats/work_pool.hpp"

#include <algorithm>
#include <system_error>

namespace wux::formats {

void WorkPool::Batch::work() {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        try {
            task(i);
        } catch (...) {
            std::lock_guard lock(m);
            if (!error) error = std::current_exception();
        }
        if (done.fetch_add(1) + 1 == count) {
            std::lock_guard lock(m);  // so that a waiter cannot miss the call
            finished.notify_all();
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
    std::unique_lock lock(batch_->m);
    batch_->finished.wait(lock, [&] { return batch_->done.load() == batch_->count; });
}

void WorkPool::Ticket::finish() {
    if (!batch_) return;
    wait();
    std::exception_ptr e = std::move(batch_->error);
    batch_.reset();
    if (e) std::rethrow_exception(e);
}

WorkPool::WorkPool(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads_.emplace_back([this] { helper(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers: the callers do more themselves
        }
    }
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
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
        {
            std::lock_guard lock(m_);
            batches_.push_back(b);
        }
        const std::size_t wanted = std::min<std::size_t>(threads_.size(), helpers);
        if (wanted == threads_.size()) {
            wake_.notify_all();
        } else {
            for (std::size_t i = 0; i < wanted; ++i) wake_.notify_one();
        }
    }
    return Ticket(std::move(b));
}

void WorkPool::run(std::size_t count, std::function<void(std::size_t)> task) { start(count, std::move(task)).finish(); }

void WorkPool::helper() {
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !batches_.empty(); });
        if (stop_) return;
        std::shared_ptr<Batch> b = batches_.front();
        if (b->next.load() >= b->count) {
            // Every task taken: the batch leaves the queue.
            batches_.pop_front();
            continue;
        }
        lock.unlock();
        b->work();
        lock.lock();
        if (!batches_.empty() && batches_.front() == b) batches_.pop_front();
    }
}

}  // namespace wux::formats
