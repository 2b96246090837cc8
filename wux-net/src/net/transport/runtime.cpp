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
    if (!cv_.wait_until(lock, deadline, [&] { return permit_; })) return false;
    permit_ = false;
    return true;
}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create() {
    std::unique_ptr<Runtime> rt(new Runtime());
    try {
        for (int i = 0; i < 2; ++i) {
            // Named from here, so that the name is there once `create` returns.
            rt->workers_.emplace_back([io = &rt->io_] { io->run(); });
            name_thread(rt->workers_.back(), "wux-net-io");
        }
    } catch (const std::system_error& e) {
        return Err(std::string(e.what()));
    }
    return rt;
}

Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : workers_) t.join();
}

}  // namespace wux::net::transport
