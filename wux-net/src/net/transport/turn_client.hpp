#pragma once
// The endpoint's dealings with one server of the public preset, free of
// sockets and clocks: an address lookup (STUN Binding, repeated so that the
// router keeps its mapping) or a relayed address (TURN Allocate with the
// long-term credential, kept alive by Refresh, with permissions for the
// peers' addresses). The endpoint feeds it the server's datagrams and sends
// what it asks for; it answers with the addresses it learnt and the data that
// peers sent through the relay.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "net/endpoint.hpp"
#include "net/net.hpp"
#include "net/transport/stun.hpp"

namespace wux::net::transport {

class ServerClient {
public:
    enum class Kind : std::uint8_t { Lookup, Relay };
    enum class State : std::uint8_t { Working, Ready, Failed };

    ServerClient(Kind kind, SocketAddr server, std::string user = {}, std::string password = {});
    ~ServerClient();
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    // Datagrams for the server that are due by `now`.
    std::vector<std::vector<std::uint8_t>> poll(Time now);
    // When `poll` has something to do next.
    Time next_due() const { return due_; }

    struct Relayed {
        SocketAddr peer;
        Bytes data;  // points into the datagram
    };
    // A datagram from the server: a peer's data, relayed, or nothing (an
    // answer, which may change the state, or bytes of no use).
    std::optional<Relayed> on_datagram(Bytes datagram, Time now);

    // A relay only: the datagram that makes the server pass `data` to `peer`.
    std::vector<std::uint8_t> wrap(const SocketAddr& peer, Bytes data) const;
    // A relay only: lets datagrams from the peer's IP address through.
    void permit(const SocketAddr& peer);
    // A relay only: the datagram that gives the allocation up (a best effort).
    std::optional<std::vector<std::uint8_t>> release();

    Kind kind() const { return kind_; }
    State state() const { return state_; }
    const SocketAddr& server() const { return server_; }
    // This endpoint's address as the server sees it.
    const std::optional<SocketAddr>& mapped() const { return mapped_; }
    // A relay: where peers reach this endpoint through it.
    const std::optional<SocketAddr>& relayed() const { return relayed_; }
    // Why it failed (never holds the credentials).
    const std::string& failure() const { return failure_; }

private:
    enum class Job : std::uint8_t { Lookup, Allocate, Permit, Refresh };
    struct Pending {
        Job job = Job::Lookup;
        stun::TxId tx{};
        std::vector<std::uint8_t> bytes;
        Time next{};
        int sent = 0;
    };

    std::vector<std::uint8_t> request(Job job, const stun::TxId& tx, std::uint32_t lifetime = 0) const;
    void start(Job job, Time now);
    void fail(std::string why);
    // The server as failure texts name it.
    std::string who() const;
    void answered(const stun::Message& m, Time now);

    Kind kind_;
    SocketAddr server_;
    std::string user_;
    std::string password_;
    std::string realm_, nonce_;
    std::optional<std::array<std::uint8_t, 16>> key_;
    bool retried_auth_ = false;
    State state_ = State::Working;
    std::string failure_;
    std::optional<SocketAddr> mapped_, relayed_;
    std::optional<Pending> pending_;
    std::set<SocketAddr> permits_;  // port 0: the permission is per IP address
    bool permits_changed_ = false;
    Time due_{};
    Time refresh_at_{}, permit_at_{}, lookup_at_{}, keepalive_at_{};
};

}  // namespace wux::net::transport
