#pragma once
// The asynchronous runtime of a network session and the small primitives its
// threads talk through: a notification with one stored permit, a one-shot stop
// signal, and unbounded multi-producer channels whose receiver learns when the
// last sender has gone.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "net/net.hpp"
#include "formats/result.hpp"

namespace wux::net::transport {

using Strand = asio::strand<asio::io_context::executor_type>;

// Names a thread (at most 15 characters show).
void name_thread(std::thread& t, const char* name);

// A wake-up that keeps one permit while nobody waits, so none is lost.
class Notify {
public:
    void notify();
    // Takes the permit, waiting for one until the deadline. False on time-out.
    bool wait_until(Time deadline);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool permit_ = false;
};

// An io_context with exactly two worker threads named "wux-net-io". Dropping
// it stops the workers and discards every handler still pending. A handler
// that throws does not end the process: the workers keep running, the first
// such failure is kept, and `on_failure` runs (on the worker) for each.
class Runtime {
public:
    static Result<std::unique_ptr<Runtime>, std::string> create(std::function<void()> on_failure = {});
    ~Runtime();
    asio::io_context& io() { return io_; }
    // What the first handler that threw said, if one did.
    std::optional<std::string> failure() const;

private:
    Runtime() : work_(asio::make_work_guard(io_)) {}
    void work();
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    std::function<void()> on_failure_;
    mutable std::mutex failure_m_;
    std::optional<std::string> failure_;
};

// The text of the exception being handled (inside a catch block).
std::string current_exception_text();

// Tests only: runs at named points of a session's threads ("start", "loop",
// "link"), where an exception it throws stands for a fault of that code.
void set_fault_hook(std::function<void(std::string_view where)> hook);
void fault_point(std::string_view where);

// The stop signal of an event loop: `send`, or dropping the sender, stops it.
class StopSignal {
public:
    explicit StopSignal(std::shared_ptr<Notify> wake) : wake_(std::move(wake)) {}
    void send() {
        stopped_ = true;
        wake_->notify();
    }
    bool stopped() const { return stopped_; }

private:
    std::shared_ptr<Notify> wake_;
    std::atomic<bool> stopped_{false};
};

class StopSender {
public:
    explicit StopSender(std::shared_ptr<StopSignal> s) : s_(std::move(s)) {}
    StopSender(StopSender&& o) noexcept : s_(std::move(o.s_)) {}
    StopSender& operator=(StopSender&& o) noexcept {
        if (this != &o) {
            fire();
            s_ = std::move(o.s_);
        }
        return *this;
    }
    ~StopSender() { fire(); }
    void fire() {
        if (s_) s_->send();
        s_.reset();
    }

private:
    std::shared_ptr<StopSignal> s_;
};

// An unbounded first-in-first-out channel. `on_change` runs (outside the lock)
// after every send and when the last sender goes.
template <class T>
struct ChannelState {
    std::mutex m;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver = true;
    std::shared_ptr<const std::function<void()>> on_change;
};

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) { add(); }
    Sender(const Sender& o) : s_(o.s_) { add(); }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // False once the receiver has gone.
    bool send(T item) const {
        if (!s_) return false;
        std::shared_ptr<const std::function<void()>> hook;
        {
            std::lock_guard lock(s_->m);
            if (!s_->receiver) return false;
            s_->items.push_back(std::move(item));
            hook = s_->on_change;
        }
        if (hook) (*hook)();
        return true;
    }
    void reset() {
        if (!s_) return;
        std::shared_ptr<const std::function<void()>> hook;
        {
            std::lock_guard lock(s_->m);
            if (--s_->senders == 0) hook = s_->on_change;
        }
        if (hook) (*hook)();
        s_.reset();
    }
    explicit operator bool() const { return s_ != nullptr; }

private:
    void add() {
        if (!s_) return;
        std::lock_guard lock(s_->m);
        ++s_->senders;
    }
    std::shared_ptr<ChannelState<T>> s_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> try_recv() {
        if (!s_) return std::nullopt;
        std::lock_guard lock(s_->m);
        if (s_->items.empty()) return std::nullopt;
        T item = std::move(s_->items.front());
        s_->items.pop_front();
        return item;
    }
    // True when every sender has gone and nothing is left to take.
    bool finished() const {
        if (!s_) return true;
        std::lock_guard lock(s_->m);
        return s_->items.empty() && s_->senders == 0;
    }
    void close() {
        if (!s_) return;
        // The items go after the lock: their destructors may reach other channels.
        std::deque<T> left;
        std::lock_guard lock(s_->m);
        s_->receiver = false;
        s_->on_change.reset();
        left.swap(s_->items);
    }

private:
    std::shared_ptr<ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::function<void()> on_change = {}) {
    auto s = std::make_shared<ChannelState<T>>();
    if (on_change) s->on_change = std::make_shared<const std::function<void()>>(std::move(on_change));
    Sender<T> tx(s);
    return {std::move(tx), Receiver<T>(std::move(s))};
}

}  // namespace wux::net::transport
