#include "engine/disposal.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace wux::engine {

namespace {

struct Disposal {
    std::mutex mutex;
    std::condition_variable work;  // something handed, or the exit
    std::condition_variable done;  // a batch destroyed
    std::vector<std::unique_ptr<detail::Disposable>> waiting;
    std::uint64_t handed = 0;
    std::uint64_t destroyed = 0;
    bool closing = false;  // at exit: what is handed from now on is destroyed in place
    // A forked child has no disposal thread (and maybe a mutex held by it):
    // it neither hands off nor joins.
    pid_t owner = getpid();
    std::thread thread;

    void run() {
        std::vector<std::unique_ptr<detail::Disposable>> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return !waiting.empty() || closing; });
            if (waiting.empty()) return;
            batch.swap(waiting);
            lock.unlock();
            for (auto& value : batch) value.reset();
            const std::size_t n = batch.size();
            batch.clear();
            lock.lock();
            destroyed += n;
            done.notify_all();
        }
    }
};

void close_disposal();

// Started by the first hand-off and never freed: hand-offs from destructors
// that run after the exit's join still find it, closing.
Disposal* disposal() {
    static Disposal* const d = [] {
        auto* s = new Disposal;
        // Without a thread (or a join at exit) everything is destroyed in place.
        if (std::atexit(close_disposal) != 0) {
            s->closing = true;
            return s;
        }
        try {
            s->thread = std::thread([s] { s->run(); });
        } catch (const std::system_error&) {
            s->closing = true;
        }
        return s;
    }();
    return d;
}

void close_disposal() {
    Disposal* d = disposal();
    if (getpid() != d->owner || !d->thread.joinable()) return;
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->work.notify_one();
    d->thread.join();
}

}  // namespace

namespace detail {

void hand_to_disposal(std::unique_ptr<Disposable> value) {
    Disposal* d = disposal();
    if (getpid() != d->owner) return;  // destroyed here, as the pointer goes
    {
        std::lock_guard lock(d->mutex);
        if (d->closing) return;
        d->waiting.push_back(std::move(value));
        ++d->handed;
    }
    d->work.notify_one();
}

}  // namespace detail

void wait_for_disposal() {
    Disposal* d = disposal();
    if (getpid() != d->owner) return;
    std::unique_lock lock(d->mutex);
    const std::uint64_t target = d->handed;
    d->done.wait(lock, [&] { return d->destroyed >= target; });
}

}  // namespace wux::engine
