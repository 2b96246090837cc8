/*
 * Runs asio handlers on two worker threads and provides the wake-up and fault-injection helpers
 * used around them. Runtime::create starts the threads in work(), which turns a handler's
 * exception into text, stores the first one, reports it and goes back to running the context. The
 * destructor joins both workers, so it must not run on one of them.
 */
#include "net/transport/runtime.hpp"

#include <pthread.h>

#include <system_error>

namespace wux::net::transport {

void name_thread(std::thread& t, const char* name) { pthread_setname_np(t.native_handle(), name); }

void Notify::notify() {
    {
        std::lock_guard lock(m_);
        permit_ = true;
    }
    cv_.notify_one();
}

bool Notify::wait_until(Time deadline) {
    std::unique_lock lock(m_);
    // A permit stored earlier ends the wait at once, even when the deadline has already passed.
    if (!cv_.wait_until(lock, deadline, [&] { return permit_; })) return false;
    permit_ = false;
    return true;
}

std::string current_exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown exception";
    }
}

namespace {

std::atomic<bool> g_hooked{false};
std::mutex g_hook_m;
std::function<void(std::string_view)> g_hook;

}  // namespace

void set_fault_hook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(g_hook_m);
    g_hooked = bool(hook);
    g_hook = std::move(hook);
}

void fault_point(std::string_view where) {
    if (!g_hooked) return;
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(g_hook_m);
        // The hook is called on a copy, outside the lock, so it may throw or call set_fault_hook
        // without a deadlock.
        hook = g_hook;
    }
    if (hook) hook(where);
}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create(std::function<void()> on_failure) {
    std::unique_ptr<Runtime> rt(new Runtime());
    rt->on_failure_ = std::move(on_failure);
    try {
        for (int i = 0; i < 2; ++i) {
            // Named from here, so that the name is there once `create` returns.
            rt->workers_.emplace_back([r = rt.get()] { r->work(); });
            name_thread(rt->workers_.back(), "wux-net-io");
        }
    } catch (const std::system_error& e) {
        // Returning destroys `rt`, whose destructor stops and joins a worker that had already
        // started.
        return Err(std::string(e.what()));
    }
    return rt;
}

void Runtime::work() {
    for (;;) {
        try {
            io_.run();
            // The work guard keeps run() from returning merely because no handler is queued.
            return;
        } catch (...) {
            {
                std::lock_guard lock(failure_m_);
                if (!failure_) failure_ = current_exception_text();
            }
            // Called after the lock is released, so the callback can call failure().
            if (on_failure_) on_failure_();
        }
    }
}

std::optional<std::string> Runtime::failure() const {
    std::lock_guard lock(failure_m_);
    return failure_;
}

Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
}

}  // namespace wux::net::transport
