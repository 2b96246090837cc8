#pragma once
// The one handle through which the game uses the network library: host or
// join a session, hand over this machine's inputs, take each tick's complete
// inputs, carry control payloads and checksums, and collect what happened.
// Every call is short and runs under the session's one lock; only `host`
// waits for the network. Dropping the handle shuts the session down.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/net.hpp"
#include "formats/result.hpp"

namespace wux::net {

namespace transport {
struct Shared;
struct Driver;
}  // namespace transport

class NetSession {
public:
    struct Hosted;
    // Blocks until the host endpoint is up and its invite exists.
    static Result<Hosted, NetError> host(const NetConfig& config);
    // Returns at once; admission, refusal or failure arrive as events.
    static Result<NetSession, NetError> join(std::string_view invite, const NetConfig& config);

    NetSession(NetSession&&) noexcept;
    NetSession& operator=(NetSession&&) noexcept;
    ~NetSession();

    Result<Ok, NetError> start();
    Result<Ok, NetError> restart();
    std::vector<NetEvent> poll_events();
    std::optional<std::string> invite() const;
    // Host: why servers of the public preset gave the invite nothing (one
    // text per failed server, as hosting found them); empty when all worked.
    std::vector<std::string> server_problems() const;
    std::vector<PeerInfo> roster() const;
    // A payload over kMaxControlPayload is refused with NetError::TooLarge.
    Result<Ok, NetError> send_control(Target target, std::vector<std::uint8_t> bytes);
    void set_local_input(std::uint8_t slot, PlayerInput input);
    std::optional<TickInputs> ready_inputs(std::uint32_t tick);
    void report_checksum(std::uint32_t tick, std::uint64_t hash);
    std::uint8_t epoch() const;
    // The machines the next tick waits for, one bit per machine id.
    std::uint8_t waiting_on() const;
    // Leaves the session and stops the network thread; idempotent.
    void shut_down();

private:
    NetSession(std::shared_ptr<transport::Shared> shared, std::unique_ptr<transport::Driver> driver);
    void wake();

    std::shared_ptr<transport::Shared> shared_;
    std::unique_ptr<transport::Driver> driver_;
};

struct NetSession::Hosted {
    NetSession session;
    std::string invite;
    // With the public preset, when the invite holds no relayed address: why
    // each relay gave none (which server refused, with its error code).
    std::vector<std::string> relay_failures;
};

}  // namespace wux::net
