#pragma once
// QUIC over one UDP socket: ngtcp2 for the protocol, GnuTLS for TLS 1.3, asio
// for the socket and the timers. An endpoint's identity is a fresh Ed25519 key
// pair, presented in a self-signed certificate; a dialler names the key it
// expects and refuses any other, and the accepting side learns each peer's key
// from its handshake. Both sides must prove their key: nothing else of the
// certificates is checked.
//
// The same socket talks to the public preset's servers (address lookup and
// TURN relays, turn_client.hpp): datagrams from a server's address are the
// server's, and a relay's Data indications are taken as packets from the
// peer that sent them, on a path whose local end is the relayed address.
//
// Everything of one endpoint and its connections runs on the endpoint's
// strand. The methods marked "any thread" may be called from elsewhere; the
// others only from the strand (that is, from within a callback of this layer
// or a handler posted to the strand). Callbacks always run on the strand.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "net/endpoint.hpp"
#include "net/servers.hpp"
#include "formats/result.hpp"
#include "net/transport/runtime.hpp"

namespace wux::net::transport {

class EndpointImpl;

// What an endpoint has put on the wire and taken from it: UDP datagrams and
// their payload bytes (without the IP and UDP headers).
struct Traffic {
    std::uint64_t packets_sent = 0, bytes_sent = 0;
    std::uint64_t packets_received = 0, bytes_received = 0;
};

// Every open endpoint of this process, by its local address, with its traffic
// so far: the wire cost of sessions measured from outside them.
std::vector<std::pair<SocketAddr, Traffic>> endpoint_traffic();

class Connection : public std::enable_shared_from_this<Connection> {
public:
    struct Impl;
    explicit Connection(std::unique_ptr<Impl> impl);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Any thread.
    const Strand& strand() const;
    // The largest datagram the connection can send now; none when the peer
    // takes no datagrams or the handshake is not done.
    std::optional<std::size_t> max_datagram_size() const;
    // Queues one datagram. False when it is too large, the peer takes no
    // datagrams, or the connection is gone. A nonzero `replaces` names a kind
    // of datagram of which only the newest matters: it takes the place of
    // one of that kind still waiting to go.
    bool send_datagram(std::vector<std::uint8_t> bytes, std::uint32_t replaces = 0);
    // Closes with an application error code and reason (a no-op once closed);
    // `here` is the reason this side's close watcher reports.
    void close(std::uint64_t code, std::string reason, std::string here = "closed");
    // Turns the connection away, also during its handshake (when an
    // application close would lose its reason): the peer reads `reason` as
    // the text of its failure.
    void refuse(std::string reason);
    // Accepting side: the address the connection came from.
    SocketAddr remote() const;
    // The peer's key, once its handshake has proven it.
    std::optional<EndpointId> peer_id() const;
    bool closed() const;

    // Strand only.
    // Once: nullopt when the handshake completed, else why it failed.
    void when_handshake(std::function<void(std::optional<std::string>)> done);
    // The ALPN both sides agreed on (empty when none).
    std::string alpn() const;
    // Accepting side: once, true when the peer opened its bidirectional
    // stream, false when the connection ended first.
    void when_peer_stream(std::function<void(bool)> done);
    // Dialling side: opens the bidirectional stream; the error text on failure.
    std::optional<std::string> open_stream();
    // Stream bytes as they arrive, in order; `end` once the stream finished,
    // was reset or the connection went. Bytes received before are handed over.
    void read_stream(std::function<void(Bytes)> data, std::function<void()> end);
    // Received datagrams; `end` once the connection went.
    void read_datagrams(std::function<void(Bytes)> data, std::function<void()> end);
    // Once: the reason text when the connection has closed, for any reason.
    void when_closed(std::function<void(std::string)> done);
    // Appends to the stream. False when the stream or connection is gone.
    // `until_acked` is kept until the peer has acknowledged these bytes (or
    // the stream or connection has gone).
    bool stream_write(std::vector<std::uint8_t> bytes, std::shared_ptr<void> until_acked = {});
    // While held, stream bytes that arrive wait unread, and the peer may
    // send no more than the flow-control window allows (any thread).
    void hold_reading(bool held);
    // Stream bytes written and not yet acknowledged by the peer.
    std::size_t stream_backlog() const;
    // Finishes the stream; `acked` runs once the peer acknowledged all of it
    // or stopped it, or the connection went.
    bool stream_finish(std::function<void()> acked);
    // Forgets the connection without telling the peer.
    void drop();
    // Keeps a task's state alive for as long as the connection is open.
    void keep(std::shared_ptr<void> state);

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class Endpoint {
public:
    // Binds a UDP socket (at `at`, or any IPv4 address with a free port) and
    // makes the key pair. `accept_alpns` empty: the endpoint only dials.
    // Errors: {true, text} when the socket address was refused, {false, text}
    // for any other failure.
    struct BindError {
        bool address = false;
        std::string text;
    };
    static Result<std::shared_ptr<Endpoint>, BindError> bind(asio::io_context& io, std::optional<SocketAddr> at,
                                                             std::vector<std::string> accept_alpns);
    ~Endpoint();

    // Any thread.
    const Strand& strand() const;
    EndpointId id() const;
    // The key and the direct addresses at which the endpoint can be reached.
    EndpointAddr addr() const;
    SocketAddr local_addr() const;
    // Incoming connections, as their first packet arrives (accepting side).
    void on_incoming(std::function<void(std::shared_ptr<Connection>)> f);
    // Starts the public preset's work on this endpoint's socket: address
    // lookups and relay allocations at these servers (names are resolved
    // first). What they give joins `addr` as it comes: the address the
    // servers see, and a relay entry per relay that works. Once per endpoint.
    void use_servers(const NetServers& servers);
    // Waits until every server has answered or failed (at once without
    // servers), at most `limit`, checking `give_up` now and then; true when
    // that is done.
    bool wait_online(Duration limit, const std::function<bool()>& give_up = {});
    // Why servers of the preset gave nothing: one text per server that
    // failed (no answer, refused credentials), naming the server.
    std::vector<std::string> server_problems() const;
    // Why this endpoint has no relayed address (yet), one text per relay:
    // which server refused and with what error, or that it has not answered.
    // Empty once one relay gives an address, and without servers. Never the credentials.
    std::vector<std::string> relay_failures() const;
    // Closes every connection (code 0, "closed"), then the socket; waits at
    // most `wait` for that to be done.
    void close(Duration wait);
    Traffic traffic() const;

    // Strand only. Dials an endpoint at its direct addresses and, through
    // this endpoint's own relay, at its relayed address on that same relay,
    // expecting its key; the first path that answers is kept. The error text
    // when it has no address this endpoint can use.
    Result<std::shared_ptr<Connection>, std::string> connect(const EndpointAddr& to, std::string alpn);

    std::shared_ptr<EndpointImpl> impl_;
};

}  // namespace wux::net::transport
