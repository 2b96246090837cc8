/*
 * Runs the I/O context on two worker threads and provides a one-permit wake-up between threads.
 */
#include "transport/runtime.hpp"

#include <pthread.h>

#include <system_error>

namespace wux::net::transport {

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

void Notify::notify() {
    {
        std::lock_guard lock(m_);
        permit_ = true;
    }
    cv_.notify_one();
}

// The permit is a flag, not a count: it survives until a wait takes it, but several notifies
// before that release just one wait.
bool Notify::wait_until(Time deadline) {
    std::unique_lock lock(m_);
    if (!cv_.wait_until(lock, deadline, [&] { return permit_; })) return false;
    permit_ = false;
    return true;
}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create() {
    std::unique_ptr<Runtime> rt(new Runtime());
    try {
        for (int i = 0; i < 2; ++i) {
            rt->workers_.emplace_back([io = &rt->io_] {
                name_this_thread("wux-net-io");
                io->run();
            });
        }
    } catch (const std::system_error& e) {
        return Err(std::string(e.what()));
    }
    return rt;
}

// This also runs when create() fails midway, joining whichever worker had started. Joining before
// stop() could block forever.
Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
}

}  // namespace wux::net::transport
