/*
 * Lets the game's thread work on a Core that it shares with a network thread. Hosting and joining
 * both wrap a new Core in a Shared, start the thread on it and keep the Driver that can stop it.
 * Calls that use the Core hold core_mutex, while the invite and the server problems have a mutex
 * of their own. Some calls also wake the network loop, so that it acts before its next timed pass.
 */
#include "net/session.hpp"

#include "net/invite.hpp"
#include "net/transport/event_loop.hpp"

namespace wux::net {

NetSession::NetSession(std::shared_ptr<transport::Shared> shared, std::unique_ptr<transport::Driver> driver)
    : shared_(std::move(shared)), driver_(std::move(driver)) {}

NetSession::NetSession(NetSession&&) noexcept = default;

NetSession& NetSession::operator=(NetSession&& o) noexcept {
    // Moving a session onto itself must not stop it. Otherwise the old thread is stopped and
    // joined before its state is replaced, and the source is left without state, fit only to be
    // destroyed or assigned to.
    if (this != &o) {
        shut_down();
        shared_ = std::move(o.shared_);
        driver_ = std::move(o.driver_);
    }
    return *this;
}

NetSession::~NetSession() { shut_down(); }

Result<NetSession::Hosted, NetError> NetSession::host(const NetConfig& config) {
    if (config.local_slots == 0) return Err(NetError::start_failed("the host must play at least one slot"));
    auto shared = std::make_shared<transport::Shared>(Core::new_host(config.core(), Clock::now()));
    // Set before the thread starts, because the loop reads it without a lock.
    shared->check_control = config.check_control;
    auto started = transport::spawn_host(config, shared);
    if (!started) return Err(std::move(started.error()));
    auto driver = std::make_unique<transport::Driver>(std::move(started.value().driver));
    return Hosted{NetSession(std::move(shared), std::move(driver)), std::move(started.value().invite),
                  std::move(started.value().relay_failures)};
}

Result<NetSession, NetError> NetSession::join(std::string_view invite_text, const NetConfig& config) {
    // A bad invite is returned as an error before any thread exists; once the thread runs,
    // failures reach the game through the Core instead.
    auto host = invite::decode(invite_text);
    if (!host) return Err(NetError::from(host.error()));
    auto shared = std::make_shared<transport::Shared>(Core::new_client(config.core(), Clock::now()));
    shared->check_control = config.check_control;
    auto driver = transport::spawn_client(config, shared, std::move(host.value()));
    if (!driver) return Err(std::move(driver.error()));
    return NetSession(std::move(shared), std::make_unique<transport::Driver>(std::move(driver.value())));
}

void NetSession::wake() { shared_->wake->notify(); }

// Runs one of the host's run controls under the lock, then wakes the loop.
static Result<Ok, NetError> control(transport::Shared& shared, Result<Ok, NetError> (Core::*op)()) {
    Result<Ok, NetError> r = Ok{};
    {
        std::lock_guard lock(shared.core_mutex);
        r = (shared.core.*op)();
    }
    // Woken after the lock is released, so that the loop does not wake only to wait for the mutex.
    // This happens on an error too.
    shared.wake->notify();
    return r;
}

Result<Ok, NetError> NetSession::start() { return control(*shared_, &Core::start); }
Result<Ok, NetError> NetSession::restart() { return control(*shared_, &Core::restart); }

std::vector<NetEvent> NetSession::poll_events() {
    std::lock_guard lock(shared_->core_mutex);
    return shared_->core.take_events();
}

std::optional<std::string> NetSession::invite() const {
    // The host's loop replaces this text when its address changes, checking about once a second,
    // so the copy is made under the mutex it writes with.
    std::lock_guard lock(shared_->invite_mutex);
    return shared_->invite;
}

std::vector<std::string> NetSession::server_problems() const {
    std::lock_guard lock(shared_->invite_mutex);
    return shared_->server_problems;
}

std::vector<PeerInfo> NetSession::roster() const {
    std::lock_guard lock(shared_->core_mutex);
    return shared_->core.roster();
}

Result<Ok, NetError> NetSession::send_control(Target target, std::vector<std::uint8_t> bytes) {
    Result<Ok, NetError> r = Ok{};
    {
        std::lock_guard lock(shared_->core_mutex);
        r = shared_->core.send_control(target, std::move(bytes));
    }
    if (r) wake();
    return r;
}

void NetSession::set_local_input(std::uint8_t slot, PlayerInput input) {
    if (slot >= kSlots) return;
    // No wake here: the input waits for the loop's next pass, which is timed every 5 ms.
    std::lock_guard lock(shared_->core_mutex);
    shared_->core.set_local_input(slot, input);
}

std::optional<TickInputs> NetSession::ready_inputs(std::uint32_t tick) {
    std::optional<TickInputs> r;
    {
        std::lock_guard lock(shared_->core_mutex);
        r = shared_->core.ready_inputs(tick);
    }
    // A tick that is not ready wakes nothing, so a game asking again and again does not keep the
    // loop busy.
    if (r) wake();
    return r;
}

void NetSession::report_checksum(std::uint32_t tick, std::uint64_t hash) {
    {
        std::lock_guard lock(shared_->core_mutex);
        shared_->core.report_checksum(tick, hash);
    }
    wake();
}

std::uint8_t NetSession::epoch() const {
    std::lock_guard lock(shared_->core_mutex);
    return shared_->core.epoch();
}

std::uint8_t NetSession::waiting_on() const {
    std::lock_guard lock(shared_->core_mutex);
    return shared_->core.waiting_on();
}

void NetSession::shut_down() {
    // Emptying driver_ first makes a second call, or one on a moved-from session, do nothing.
    // Stopping joins the thread, so this blocks while the loop says goodbye and closes its
    // endpoint. The shared state stays, so the getters still work afterwards.
    auto driver = std::move(driver_);
    if (driver) driver->stop();
}

}  // namespace wux::net
