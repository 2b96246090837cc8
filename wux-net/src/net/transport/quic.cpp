/*
 * Runs QUIC over one UDP socket with ngtcp2 and GnuTLS. `EndpointImpl` owns the socket, the strand
 * and the table from connection ids to connections; `Connection::Impl` wraps one ngtcp2 connection
 * and its TLS session. A datagram goes from `receive` to the servers' clients or to
 * `Impl::packet`, where ngtcp2's callbacks record state and post the waiting handlers; `flush`
 * then writes what is due and `arm_timer` sets the next wake-up. State belongs to the strand,
 * except for the atomics and the fields under a mutex. Every ending passes through `finish`, which
 * tells those waiting before the connection is forgotten.
 */
#include "net/transport/quic.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <net/if.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <set>

#include <asio/bind_executor.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "net/transport/turn_client.hpp"

namespace wux::net::transport {

using asio::ip::udp;

namespace {

// Connection ids of 8 bytes for the accepting side: enough to tell its
// connections apart, and every packet sent to it carries one. A dialling
// endpoint has a single connection and goes without (see empty_cid).
constexpr std::size_t kCidLen = 8;
// Every packet is built in a buffer of this size (above ngtcp2's default
// largest UDP payload).
constexpr std::size_t kPacketBuffer = 1500;
// Paths are assumed to carry 1200-byte UDP payloads, the least QUIC allows.
constexpr std::size_t kPathPayload = 1200;
// Short header (flags, connection id, packet number), AEAD tag, DATAGRAM frame
// type and length.
constexpr std::size_t kDatagramOverhead = 1 + kCidLen + 4 + 16 + 1 + 8;
// A session sends a few small messages a tick each way, and every packet
// costs some 75 bytes of headers, tag and acknowledgement before the first
// byte of them. So application data waits until this long after the
// connection's last packet of it; then everything waiting leaves packed into
// one packet, with the acknowledgement of what came in meanwhile: at 30 ticks
// a second, two packets for every three ticks, for at most one period of
// latency each way. More than a packet's worth waiting goes at once.
constexpr Duration kPace = std::chrono::milliseconds(50);
// Acknowledgements ride on that packet: the peer is told they may take two
// periods, and one goes early only once this many packets came in
// unacknowledged.
constexpr Duration kAckDelay = 2 * kPace;
// Used twice: ngtcp2 is given it as its own threshold, and `flush` lets a packet out within the
// pacing period once this many have come in.
constexpr std::size_t kAckThreshold = 4;
// How far the peer may send ahead of the reader. `deliver_rx` opens the window only by what it
// hands over, so this also bounds what piles up in `rx`.
constexpr std::uint64_t kStreamWindow = 4u << 20;
// Twice the stream's window, so that the single stream is held back by its own limit and not by
// the connection's.
constexpr std::uint64_t kConnWindow = 8u << 20;
// Each probe brought forward (see arm_timer) doubles the transport's own
// wait for the next one, and a probe may be brought forward only from before
// the idle time-out: this one leaves room for a probe a second through the
// lockstep's silence time-out (10 s), which ends a silent link long before.
constexpr Duration kIdleTimeout = std::chrono::minutes(5);
// The longest wait for a probe while packets go unacknowledged (see arm_timer).
constexpr Duration kProbeEvery = std::chrono::seconds(1);
// ngtcp2's own limit. It is longer than the 20 s the link layer waits for a handshake, so that the
// link layer normally gives up first.
constexpr Duration kHandshakeLimit = std::chrono::seconds(25);
// A closed connection stays known this long, to answer late packets.
constexpr Duration kLinger = std::chrono::seconds(1);
// Bounds the datagrams waiting in either direction; when a queue is full the oldest one is
// dropped, as the newer ones matter more.
constexpr std::size_t kHeldDatagrams = 256;
// How long the token of a Retry stays good: the client answers at once.
constexpr Duration kRetryTokenLife = std::chrono::seconds(10);
// QUIC requires TLS 1.3 and forbids its middlebox compatibility mode, so both are settled here for
// each session.
constexpr const char* kPriority = "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3";

// Counts from the same clock as the asio timers, which is what lets `arm_timer` turn an ngtcp2
// expiry straight into a `Time`.
ngtcp2_tstamp timestamp() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

std::uint64_t nanos(Duration d) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

void random_bytes(std::uint8_t* out, std::size_t n) { gnutls_rnd(GNUTLS_RND_RANDOM, out, n); }

ngtcp2_cid random_cid() {
    std::array<std::uint8_t, kCidLen> b;
    random_bytes(b.data(), b.size());
    ngtcp2_cid cid;
    ngtcp2_cid_init(&cid, b.data(), b.size());
    return cid;
}

// A dialling endpoint has exactly one connection: it needs no id to find it,
// and the packets it receives carry none.
ngtcp2_cid empty_cid() {
    ngtcp2_cid cid;
    ngtcp2_cid_init(&cid, nullptr, 0);
    return cid;
}

// The raw bytes, zeros included, serve as the map key. A zero-length id gives the empty key, under
// which a dialling endpoint finds its only connection.
std::string cid_key(const std::uint8_t* data, std::size_t len) {
    return std::string(reinterpret_cast<const char*>(data), len);
}
std::string cid_key(const ngtcp2_cid& c) { return cid_key(c.data, c.datalen); }

udp::endpoint to_udp(const SocketAddr& a) {
    // A V4 address uses just the first four bytes of `ip`. V6 also carries the scope id, without
    // which a link-local address does not say which interface it is on.
    if (a.family == SocketAddr::Family::V4) {
        asio::ip::address_v4::bytes_type b;
        std::copy_n(a.ip.begin(), 4, b.begin());
        return {asio::ip::address_v4(b), a.port};
    }
    asio::ip::address_v6::bytes_type b;
    std::copy_n(a.ip.begin(), 16, b.begin());
    return {asio::ip::address_v6(b, a.scope_id), a.port};
}

SocketAddr from_udp(const udp::endpoint& e) {
    if (e.address().is_v4()) {
        auto b = e.address().to_v4().to_bytes();
        return SocketAddr::v4({b[0], b[1], b[2], b[3]}, e.port());
    }
    auto v6 = e.address().to_v6();
    auto b = v6.to_bytes();
    std::array<std::uint8_t, 16> ip;
    std::copy(b.begin(), b.end(), ip.begin());
    SocketAddr s = SocketAddr::v6(ip, e.port());
    s.scope_id = v6.scope_id();
    return s;
}

udp::endpoint from_sockaddr(const ngtcp2_addr& a) {
    udp::endpoint e;
    // The copy stops at the size of a `sockaddr_in6`, the larger of the two address kinds used
    // here; `resize` then sets the real length.
    std::memcpy(e.data(), a.addr, std::min<std::size_t>(a.addrlen, sizeof(sockaddr_in6)));
    e.resize(a.addrlen);
    return e;
}

// Where a datagram comes from or goes to: a UDP address, reached directly or
// through one of the endpoint's relays (its index among the servers).
struct Route {
    udp::endpoint addr;
    int via = -1;
    // The relay is part of the comparison, so one address reached directly and through a relay
    // makes two routes. `Impl::packet` relies on this when the dialler picks its route.
    bool operator==(const Route&) const = default;
};

// The Ed25519 key of the one certificate the peer presented.
std::optional<EndpointId> presented_key(gnutls_session_t s) {
    unsigned n = 0;
    // The list belongs to the session and is not freed here. Its first entry is the peer's own
    // certificate; no chain, name or date is looked at, as the key itself is the identity.
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(s, &n);
    if (!certs || n == 0) return std::nullopt;
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0) return std::nullopt;
    std::optional<EndpointId> out;
    gnutls_pubkey_t pub;
    if (gnutls_x509_crt_import(crt, &certs[0], GNUTLS_X509_FMT_DER) >= 0 &&
        gnutls_x509_crt_get_pk_algorithm(crt, nullptr) == GNUTLS_PK_EDDSA_ED25519 && gnutls_pubkey_init(&pub) >= 0) {
        // GnuTLS allocates both coordinates and the caller frees them. An Ed25519 key has no y,
        // which then stays null, and `gnutls_free` accepts that.
        gnutls_datum_t x{}, y{};
        gnutls_ecc_curve_t curve{};
        if (gnutls_pubkey_import_x509(pub, crt, 0) >= 0 && gnutls_pubkey_export_ecc_raw(pub, &curve, &x, &y) >= 0) {
            if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == 32) {
                EndpointId id;
                std::copy_n(x.data, 32, id.begin());
                out = id;
            }
            gnutls_free(x.data);
            gnutls_free(y.data);
        }
        gnutls_pubkey_deinit(pub);
    }
    gnutls_x509_crt_deinit(crt);
    return out;
}

// Declared ahead because `Identity::create` registers it, while its body needs the complete
// `Connection::Impl`.
int verify_peer(gnutls_session_t s);

// A fresh Ed25519 key pair in a self-signed certificate.
struct Identity {
    gnutls_certificate_credentials_t cred = nullptr;
    // The public key itself, which is what the other side compares or reports.
    EndpointId id{};
    ~Identity() {
        if (cred) gnutls_certificate_free_credentials(cred);
    }

    static Result<std::unique_ptr<Identity>, std::string> create() {
        auto out = std::make_unique<Identity>();
        gnutls_x509_privkey_t key = nullptr;
        gnutls_x509_crt_t crt = nullptr;
        // Frees whatever exists so far. The credentials are not listed because `out` owns them and
        // its destructor releases them.
        auto fail = [&](int rv) {
            if (crt) gnutls_x509_crt_deinit(crt);
            if (key) gnutls_x509_privkey_deinit(key);
            return Err(fmt::format("key pair: {}", gnutls_strerror(rv)));
        };
        int rv;
        if ((rv = gnutls_x509_privkey_init(&key)) < 0) return fail(rv);
        if ((rv = gnutls_x509_privkey_generate(key, GNUTLS_PK_EDDSA_ED25519, 256, 0)) < 0) return fail(rv);
        gnutls_datum_t x{}, y{}, k{};
        gnutls_ecc_curve_t curve{};
        if ((rv = gnutls_x509_privkey_export_ecc_raw(key, &curve, &x, &y, &k)) < 0) return fail(rv);
        bool good = x.size == 32;
        if (good) std::copy_n(x.data, 32, out->id.begin());
        gnutls_free(x.data);
        gnutls_free(y.data);
        // The export hands out the private key as well, though just x is wanted; this copy is
        // wiped before its memory goes back.
        gnutls_memset(k.data, 0, k.size);
        gnutls_free(k.data);
        // Checked after the buffers are released, so that the failing path leaks none of them.
        if (!good) return fail(GNUTLS_E_INTERNAL_ERROR);

        std::array<std::uint8_t, 8> serial;
        random_bytes(serial.data(), serial.size());
        // A certificate's serial is a signed integer, so the top bit is cleared to keep it
        // positive: a first byte of 0xC3 becomes 0x43.
        serial[0] &= 0x7F;
        auto now = std::time(nullptr);
        // The chain of `||` stops at the first failing step with its code in `rv`. Validity runs
        // from a day back to about ten years on, but `Impl::verify` goes by the key and reads
        // neither dates nor name.
        if ((rv = gnutls_x509_crt_init(&crt)) < 0 || (rv = gnutls_x509_crt_set_version(crt, 3)) < 0 ||
            (rv = gnutls_x509_crt_set_serial(crt, serial.data(), serial.size())) < 0 ||
            (rv = gnutls_x509_crt_set_activation_time(crt, now - 24 * 3600)) < 0 ||
            (rv = gnutls_x509_crt_set_expiration_time(crt, now + 10 * 365 * 24 * 3600)) < 0 ||
            (rv = gnutls_x509_crt_set_dn(crt, "CN=wux", nullptr)) < 0 || (rv = gnutls_x509_crt_set_key(crt, key)) < 0 ||
            (rv = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA512, 0)) < 0)
            return fail(rv);
        if ((rv = gnutls_certificate_allocate_credentials(&out->cred)) < 0) return fail(rv);
        if ((rv = gnutls_certificate_set_x509_key(out->cred, &crt, 1, key)) < 0) return fail(rv);
        // GnuTLS calls this during the handshake of each session that uses these credentials.
        gnutls_certificate_set_verify_function(out->cred, verify_peer);
        // The credentials hold their own copies of certificate and key, so both handles can go.
        gnutls_x509_crt_deinit(crt);
        gnutls_x509_privkey_deinit(key);
        return out;
    }
};

}  // namespace

class EndpointImpl : public std::enable_shared_from_this<EndpointImpl> {
public:
    EndpointImpl(asio::io_context& io) : io(io), strand(asio::make_strand(io)), sock(io) {}

    asio::io_context& io;
    Strand strand;
    udp::socket sock;
    udp::endpoint local;
    std::unique_ptr<Identity> identity;
    // Empty on a dialling endpoint. That also decides the id length expected in incoming packets
    // and whether newcomers are accepted at all.
    std::vector<std::string> alpns;
    // One connection stands here under several ids: its own, the one from the Retry and the spare
    // ones ngtcp2 hands to the peer.
    std::map<std::string, std::shared_ptr<Connection>> by_cid;
    std::set<std::shared_ptr<Connection>> conns;
    // Holds one datagram at a time, of any size UDP allows. The next receive starts once this one
    // has been handled, so nothing may keep pointers into it afterwards.
    std::array<std::uint8_t, 65536> rxbuf{};
    udp::endpoint from;
    // The public preset's servers (strand only) and their timer.
    struct Server {
        std::unique_ptr<ServerClient> client;
        udp::endpoint at;
    };
    // `Route::via` is an index into this list, so entries are appended and not removed or
    // reordered while the endpoint lives.
    std::vector<Server> servers;
    asio::steady_timer servers_timer{io};
    int resolving = 0;  // server names still being looked up
    // What the servers gave, for addr() and wait_online() on any thread.
    std::mutex public_m;
    std::condition_variable public_cv;
    // True from the start because an endpoint without servers has nothing to wait for.
    // `use_servers` clears it and `publish` sets it again.
    bool online = true;
    std::vector<TransportAddr> public_addrs;
    std::vector<std::string> public_problems;
    // While no relay gives a relayed address: why each gives none.
    std::vector<std::string> relay_failures;
    // The handler is set from other threads and called on the strand.
    std::mutex incoming_m;
    std::function<void(std::shared_ptr<Connection>)> incoming;
    std::atomic<std::uint64_t> packets_sent{0}, sent{0}, packets_received{0}, received{0};
    std::atomic<bool> closed{false};
    // Keys the tokens of this endpoint's Retry packets.
    std::array<std::uint8_t, 32> token_secret{};

    // What the first packets of an incoming connection proved: the client
    // answered a Retry from its address.
    struct Validated {
        ngtcp2_cid original_dcid;
        ngtcp2_cid retry_scid;
        // Points into the packet being read and owns nothing, so it is good only until that packet
        // has been handled.
        ngtcp2_vec token;
    };

    void receive();
    void packet(const Route& route, const std::uint8_t* data, std::size_t len);
    void retry(const ngtcp2_pkt_hd& hd, const Route& route);
    void send(const std::uint8_t* data, std::size_t len, const Route& to) {
        if (to.via < 0) return send_raw(data, len, to.addr);
        // A datagram for a relay that has no relayed address (any more) is dropped without an
        // error; to QUIC it looks like ordinary loss.
        if (std::size_t(to.via) >= servers.size()) return;
        const auto& s = servers[std::size_t(to.via)];
        if (!s.client->relayed()) return;
        auto wrapped = s.client->wrap(from_udp(to.addr), Bytes(data, len));
        send_raw(wrapped.data(), wrapped.size(), s.at);
    }
    // The local end of a route: the relayed address for one through a relay.
    udp::endpoint local_of(const Route& r) const {
        // ngtcp2 tells paths apart by their two addresses. Using the relayed address as the local
        // end makes a route through a relay its own path, and lets `via_of` find the relay again
        // when ngtcp2 names the path to send on.
        if (r.via >= 0 && std::size_t(r.via) < servers.size())
            if (const auto& relayed = servers[std::size_t(r.via)].client->relayed()) return to_udp(*relayed);
        return local;
    }
    // The relay whose relayed address is `local_end`, or -1.
    int via_of(const udp::endpoint& local_end) const {
        if (local_end == local) return -1;
        for (std::size_t i = 0; i < servers.size(); ++i)
            if (const auto& relayed = servers[i].client->relayed(); relayed && to_udp(*relayed) == local_end)
                return int(i);
        return -1;
    }
    // The relay at `server` that works, or -1.
    int relay_at(const SocketAddr& server) const {
        // Asks for a relay that is ready and holds a relayed address, since a route through any
        // other could carry nothing.
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const auto& c = *servers[i].client;
            if (c.kind() == ServerClient::Kind::Relay && c.state() == ServerClient::State::Ready && c.relayed() &&
                to_udp(c.server()) == to_udp(server))
                return int(i);
        }
        return -1;
    }
    void service();
    bool server_datagram(const udp::endpoint& from, const std::uint8_t* data, std::size_t len);
    void publish();
    void send_raw(const std::uint8_t* data, std::size_t len, const udp::endpoint& to) {
        if (closed) return;
        asio::error_code ec;
        // The socket does not block, so a full send buffer loses the datagram rather than stopping
        // the strand. Errors are left to QUIC's retransmission, and the counters take in only what
        // went out.
        sock.send_to(asio::buffer(data, len), to, 0, ec);
        if (!ec) {
            ++packets_sent;
            sent += len;
        }
    }
    void forget(const std::shared_ptr<Connection>& c);
    std::shared_ptr<Connection> make(bool server, const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                     const ngtcp2_path& path, std::uint32_t version, const Validated* validated);
};

// One connection's state. Unless a field is atomic or guarded by `id_m`, it may be touched on the
// strand only; the public methods either post to it or must be called there.
struct Connection::Impl {
    Impl(std::shared_ptr<EndpointImpl> ep, bool server)
        : ep(ep), strand(ep->strand), server(server), timer(ep->io), linger(ep->io), pace(ep->io) {}
    ~Impl() {
        // Either pointer can be null, when `make` gave up halfway.
        if (conn) ngtcp2_conn_del(conn);
        if (tls) gnutls_deinit(tls);
    }

    // Weak because the endpoint's tables own the connections. Code on the strand locks it and does
    // nothing once the endpoint is gone.
    std::weak_ptr<EndpointImpl> ep;
    std::weak_ptr<Connection> self;
    Strand strand;
    bool server;
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    ngtcp2_crypto_conn_ref ref{};
    ngtcp2_path_storage path{};  // the dialler's nominal path
    // Dialler only: the routes its packets are sent to until one of them answers. That one becomes
    // `peer`, and the rest are ignored from then on.
    std::vector<Route> candidates;
    std::optional<Route> peer;
    SocketAddr remote;  // accepting side: where the connection came from
    std::optional<EndpointId> expected;
    std::string verify_error;
    // The keys this connection has in `by_cid`, so that `forget` can remove them without searching
    // the map.
    std::vector<std::string> cids;
    asio::steady_timer timer;
    asio::steady_timer linger;
    asio::steady_timer pace;
    std::size_t rx_since_tx = 0;         // packets received since the last one went
    Time last_rx = Clock::now();         // when the last packet came in
    ngtcp2_tstamp probe_as = 0;          // the probe time the timer stands in for (0: none)
    Duration idle_limit = kIdleTimeout;  // the idle time-out both sides agreed on
    Time last_app_tx{};                  // when the last packet with stream data or datagrams went
    Time pace_at{};                      // when application data may go again

    // Set while the certificate is checked, when the handshake can still fail. It is copied to
    // `proven`, which other threads may read, after the handshake has finished.
    std::optional<EndpointId> presented;
    mutable std::mutex id_m;
    std::optional<EndpointId> proven;  // once the handshake has finished
    // Zero before the handshake, after the end, and when the peer takes no datagrams;
    // `send_datagram` refuses in all three cases.
    std::atomic<std::size_t> max_dgram{0};
    // The same as `closed`, for threads that are not on the strand.
    std::atomic<bool> gone{false};

    bool handshake_done = false;
    bool closed = false;
    std::string close_reason;
    std::vector<std::uint8_t> close_pkt;
    Time close_sent{};
    std::vector<std::function<void(std::optional<std::string>)>> on_handshake;
    std::function<void(bool)> on_peer_stream;
    std::vector<std::function<void(std::string)>> on_closed;

    // The connection's one stream, or -1 before it is opened. The callbacks ignore data and events
    // of any other stream.
    std::int64_t stream = -1;
    // Receiving.
    std::vector<std::uint8_t> rx;
    // `rx_fin` is the peer's regular end of the stream, `rx_ended` any other end. `rx_posted`
    // marks a delivery already waiting on the strand, so that a burst of packets posts just one.
    bool rx_fin = false, rx_ended = false, rx_posted = false;
    std::function<void(Bytes)> rx_data;
    std::function<void()> rx_end;
    std::deque<std::vector<std::uint8_t>> dg_rx;
    bool dg_posted = false, dg_ended = false;
    std::function<void(Bytes)> dg_data;
    std::function<void()> dg_end;
    // Sending: chunks from stream offset tx_base on, kept until acknowledged.
    std::deque<std::vector<std::uint8_t>> tx;
    // The order tx_base <= tx_acked <= tx_sent <= tx_end holds. After writing chunks of 100 and 50
    // bytes, with 120 sent and 60 acknowledged, they are 0, 60, 120 and 150: the base moves only
    // when a whole chunk is acknowledged.
    std::uint64_t tx_base = 0, tx_sent = 0, tx_end = 0, tx_acked = 0;
    // Kept until the stream is acknowledged up to the offset.
    std::deque<std::pair<std::uint64_t, std::shared_ptr<void>>> tx_kept;
    bool rx_held = false;
    bool fin_wanted = false, fin_sent = false, tx_stopped = false;
    std::function<void()> on_fin_acked;
    // Datagrams waiting to go; a nonzero key replaces the waiting one of the same key.
    struct OutDatagram {
        std::vector<std::uint8_t> bytes;
        std::uint32_t key = 0;
    };
    std::deque<OutDatagram> dg_tx;
    std::size_t dg_tx_bytes = 0;
    // Objects that live as long as the connection is open, such as a link's writer.
    std::vector<std::shared_ptr<void>> kept;

    template <class F>
    void post(F f) {
        // The function does not run inside this call. Callers include ngtcp2 callbacks, and a
        // handler run from there could re-enter the connection.
        asio::post(strand, std::move(f));
    }

    // Runs inside `ngtcp2_conn_read_pkt`. The accepting side expects no particular key: it takes
    // any Ed25519 key and reports it through `peer_id`. The text left in `verify_error` is what
    // `fail` later shows instead of the bare TLS alert.
    bool verify(gnutls_session_t s) {
        auto key = presented_key(s);
        if (!key) {
            verify_error = "the peer's certificate carries no Ed25519 key";
            return false;
        }
        if (expected && *expected != *key) {
            verify_error = "the host's key is not the one in the invite";
            return false;
        }
        presented = key;
        return true;
    }

    void packet(const Route& from, const std::uint8_t* data, std::size_t len) {
        auto e = ep.lock();
        if (!e) return;
        if (closed) {
            // Answer a peer that missed our close, at most every 50 ms.
            if (!close_pkt.empty() && Clock::now() - close_sent > std::chrono::milliseconds(50)) {
                close_sent = Clock::now();
                e->send(close_pkt.data(), close_pkt.size(), from);
            }
            return;
        }
        ngtcp2_path p;
        ngtcp2_path_storage ps;
        if (server) {
            // The path is built anew for each packet from where it came, so that ngtcp2 notices
            // when a client's address changes.
            const auto local_end = e->local_of(from);
            ngtcp2_path_storage_init(&ps, local_end.data(), local_end.size(), from.addr.data(), from.addr.size(),
                                     nullptr);
            p = ps.path;
        } else {
            if (!peer) {
                // The first candidate to answer becomes the route for good. ngtcp2 is shown one
                // nominal path whichever route that is, so the choice does not look like a change
                // of address to it.
                if (std::find(candidates.begin(), candidates.end(), from) == candidates.end()) return;
                peer = from;
            } else if (from != *peer) {
                return;
            }
            p = path.path;
        }
        ngtcp2_pkt_info pi{};
        // The callback merely sets `handshake_done`; comparing before and after lets the rest of
        // the work wait until ngtcp2 has returned.
        bool was_done = handshake_done;
        int rv = ngtcp2_conn_read_pkt(conn, &p, &pi, data, len, timestamp());
        if (rv != 0) return fail(rv);
        // Counted once the packet has been read without error. `flush` compares the number with
        // `kAckThreshold`, and each packet sent sets it back to zero.
        ++rx_since_tx;
        last_rx = Clock::now();
        if (handshake_done && !was_done) handshake_completed();
        flush();
    }

    void handshake_completed() {
        {
            std::lock_guard lock(id_m);
            proven = presented;
        }
        // The 9 is the DATAGRAM frame's type and length. The overhead adds up to 38 bytes, so a
        // peer announcing 65535 gives min(65526, 1162) = 1162. One that announces 9 or less leaves
        // the limit at zero.
        if (auto rp = ngtcp2_conn_get_remote_transport_params(conn); rp && rp->max_datagram_frame_size > 9)
            max_dgram = std::min<std::uint64_t>(rp->max_datagram_frame_size - 9, kPathPayload - kDatagramOverhead);
        // An older peer may ask for less.
        if (auto rp = ngtcp2_conn_get_remote_transport_params(conn); rp && rp->max_idle_timeout > 0)
            idle_limit = std::min(idle_limit, Duration(std::chrono::nanoseconds(rp->max_idle_timeout)));
        // The list is emptied before anything is posted, so no waiter hears twice.
        auto waiters = std::exchange(on_handshake, {});
        for (auto& w : waiters) post([w = std::move(w)] { w(std::nullopt); });
    }

    std::string peer_close_text() {
        ngtcp2_connection_close_error cc;
        ngtcp2_conn_get_connection_close_error(conn, &cc);
        // The reason points into memory of the ngtcp2 connection and may be null, so it is copied
        // here with that case guarded.
        std::string reason(reinterpret_cast<const char*>(cc.reason), cc.reason ? cc.reasonlen : 0);
        if (cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION)
            return fmt::format("closed by peer: {} (code {})", reason.empty() ? "no reason" : reason, cc.error_code);
        if (cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT_IDLE_CLOSE) return "timed out";
        // A refusal, which can come during the handshake: its reason says why.
        if (cc.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_TRANSPORT &&
            cc.error_code == NGTCP2_CONNECTION_REFUSED && !reason.empty())
            return reason;
        // An application close before the handshake is done travels without its code and reason.
        if (cc.error_code == NGTCP2_APPLICATION_ERROR) return "closed by peer during the handshake";
        return fmt::format("the peer ended the connection with transport error {:#x}{}{}", cc.error_code,
                           reason.empty() ? "" : ": ", reason);
    }

    // Turns an ngtcp2 error into the text people read and ends the connection. When the peer
    // closed, or time ran out, no close packet is sent; a TLS failure or any other error tells the
    // peer first.
    void fail(int rv) {
        ngtcp2_connection_close_error cc;
        ngtcp2_connection_close_error_default(&cc);
        switch (rv) {
            case NGTCP2_ERR_DRAINING: return finish(peer_close_text());
            case NGTCP2_ERR_DROP_CONN: return finish("the connection was dropped");
            case NGTCP2_ERR_IDLE_CLOSE:
            case NGTCP2_ERR_HANDSHAKE_TIMEOUT: return finish("timed out");
            case NGTCP2_ERR_CRYPTO: {
                // The alert alone names just a broad class of failure, so a reason noted by
                // `verify` takes its place in the text.
                auto alert = ngtcp2_conn_get_tls_alert(conn);
                ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, alert, nullptr, 0);
                std::string text =
                    verify_error.empty()
                        ? fmt::format("TLS handshake failed ({})",
                                      gnutls_alert_get_name(gnutls_alert_description_t(alert)) ?: "unknown alert")
                        : verify_error;
                write_close(cc);
                return finish(text);
            }
            default:
                ngtcp2_connection_close_error_set_transport_error_liberr(&cc, rv, nullptr, 0);
                write_close(cc);
                return finish(fmt::format("connection error: {}", ngtcp2_strerror(rv)));
        }
    }

    // Closes with an application or transport error code and reason.
    void close_with(bool application, std::uint64_t code, const std::string& reason, std::string here) {
        // The first ending stands: a later close changes neither the reason nor the packet already
        // sent.
        if (closed) return;
        ngtcp2_connection_close_error cc;
        auto text = reinterpret_cast<const std::uint8_t*>(reason.data());
        if (application)
            ngtcp2_connection_close_error_set_application_error(&cc, code, text, reason.size());
        else
            ngtcp2_connection_close_error_set_transport_error(&cc, code, text, reason.size());
        write_close(cc);
        // `reason` travels to the peer, `here` is what this side's own waiters are told.
        finish(std::move(here));
    }

    void write_close(const ngtcp2_connection_close_error& cc) {
        auto e = ep.lock();
        if (!e || !conn) return;
        std::array<std::uint8_t, kPacketBuffer> buf;
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        auto n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buf.data(), buf.size(), &cc, timestamp());
        // With nothing written, `close_pkt` stays empty, and `packet` then gives late arrivals no
        // answer.
        if (n <= 0) return;
        close_pkt.assign(buf.begin(), buf.begin() + n);
        close_sent = Clock::now();
        send_packet(buf.data(), std::size_t(n), ps.path);
    }

    void send_packet(const std::uint8_t* data, std::size_t len, const ngtcp2_path& p) {
        auto e = ep.lock();
        if (!e) return;
        // Whatever leaves may carry the pending acknowledgements, so the count towards an early
        // one starts over.
        rx_since_tx = 0;
        // The accepting side follows the path ngtcp2 chose and gets the relay back from its local
        // end. The dialler uses the route that answered; before that every candidate gets a copy,
        // so that the first reachable one wins.
        if (server)
            e->send(data, len, Route{from_sockaddr(p.remote), e->via_of(from_sockaddr(p.local))});
        else if (peer)
            e->send(data, len, *peer);
        else
            for (const auto& c : candidates) e->send(data, len, c);
    }

    // The connection is over: tell everyone waiting, then forget it.
    void finish(std::string reason, bool silently_now = false) {
        // Everything below happens once per connection, however many paths lead here.
        if (closed) return;
        closed = true;
        gone = true;
        max_dgram = 0;
        close_reason = reason;
        timer.cancel();
        pace.cancel();
        // If the handshake had finished, these waiters were already told of its success.
        if (!handshake_done) {
            for (auto& w : std::exchange(on_handshake, {})) post([w = std::move(w), reason] { w(reason); });
        }
        if (auto w = std::exchange(on_peer_stream, {})) post([w = std::move(w)] { w(false); });
        // The last stream bytes are posted before the `on_closed` handlers further down, so a
        // reader gets what had arrived before it hears that the link is down.
        rx_ended = true;
        schedule_rx();
        end_datagrams();
        // Also told without an acknowledgement, since none can come any more; otherwise the caller
        // would sit out its own time limit.
        if (auto w = std::exchange(on_fin_acked, {})) post([w = std::move(w)] { w(); });
        for (auto& w : std::exchange(on_closed, {})) post([w = std::move(w), reason] { w(reason); });
        dg_tx.clear();
        dg_tx_bytes = 0;
        // Gives back the charges of relayed messages at once, so that a lost recipient stops
        // counting against their senders.
        tx_kept.clear();
        // Released on the strand later: a task may be running right now.
        post([kept = std::exchange(kept, {})] {});
        auto me = self.lock();
        if (!me) return;
        // `drop` and the endpoint's own closing take this way: the ids go at once, and late
        // packets find no connection.
        if (silently_now) {
            if (auto e = ep.lock()) e->forget(me);
            return;
        }
        linger.expires_after(kLinger);
        // The handler ignores the error code on purpose: when the endpoint cancels this timer, the
        // connection is forgotten early in the same way. Until then the captured pointer keeps it
        // alive.
        linger.async_wait(asio::bind_executor(strand, [me](const asio::error_code&) {
            if (auto e = me->impl().ep.lock()) e->forget(me);
        }));
    }

    void end_datagrams() {
        // Without a reader there is nobody to tell yet; `read_datagrams` calls this again when one
        // comes after the end.
        if (dg_ended || !dg_end) return;
        dg_ended = true;
        auto end = std::exchange(dg_end, {});
        dg_data = nullptr;
        post([end = std::move(end)] { end(); });
    }

    void schedule_rx() {
        // With no reader attached the bytes stay in `rx`, and `read_stream` schedules their
        // delivery.
        if (rx_posted || !rx_data) return;
        rx_posted = true;
        post([me = self.lock()] {
            if (me) me->impl().deliver_rx();
        });
    }

    // Hands buffered stream bytes to the reader, opening the flow-control
    // window by as much as it took.
    void deliver_rx() {
        rx_posted = false;
        // While reading is held the window stays shut too, so the peer comes to a stop after at
        // most `kStreamWindow` bytes. An ended stream is delivered regardless, or the reader would
        // miss its end.
        if (!rx_data || (rx_held && !closed && !rx_ended)) return;
        if (!rx.empty()) {
            auto bytes = std::exchange(rx, {});
            if (!closed && stream >= 0) {
                // The stream's window and the connection's count the same bytes separately, so
                // both must grow; with one left out the transfer would stall when it ran dry.
                ngtcp2_conn_extend_max_stream_offset(conn, stream, bytes.size());
                ngtcp2_conn_extend_max_offset(conn, bytes.size());
            }
            rx_data(Bytes(bytes.data(), bytes.size()));
            // Sends the window updates just allowed, subject to pacing.
            if (!closed) flush();
        }
        // The end comes after the last bytes, which were handed over above. Clearing `rx_data`
        // first makes any later delivery do nothing.
        if ((rx_fin || rx_ended) && rx_data) {
            rx_data = nullptr;
            if (auto end = std::exchange(rx_end, {})) end();
        }
    }

    void deliver_dg() {
        dg_posted = false;
        // `dg_data` is tested on each round because the reader may be detached while the queue is
        // being emptied.
        while (dg_data && !dg_rx.empty()) {
            auto d = std::move(dg_rx.front());
            dg_rx.pop_front();
            dg_data(Bytes(d.data(), d.size()));
        }
    }

    void fin_check() {
        if (!on_fin_acked) return;
        // Satisfied once the FIN has been sent and every byte before it is acknowledged. A stopped
        // stream counts as well, as no further acknowledgement will come.
        if ((fin_sent && tx_acked >= tx_end) || tx_stopped) {
            auto w = std::exchange(on_fin_acked, {});
            post([w = std::move(w)] { w(); });
        }
    }

    // `not_before`: while sending is held back, the connection's timers wait
    // for the end of the pacing period too (so that an acknowledgement the
    // transport would send at once does not wake it over and over).
    void arm_timer(Time not_before = Time{}) {
        if (closed) return;
        auto expiry = ngtcp2_conn_get_expiry(conn);
        // ngtcp2 returns this value when it has nothing to wait for.
        if (expiry == UINT64_MAX) {
            timer.cancel();
            return;
        }
        // While nothing comes back, each probe waits twice as long as the
        // one before: after a few seconds of a dead network the next one is
        // due many seconds after it has come back, and with the congestion
        // window full nothing else may go. So a probe waits at most
        // kProbeEvery (or one probe time-out, if that is longer) after the
        // last packet that asked for an acknowledgement.
        probe_as = 0;
        if (handshake_done) {
            ngtcp2_conn_stat st;
            ngtcp2_conn_get_conn_stat(conn, &st);
            auto last = st.last_tx_pkt_ts[NGTCP2_PKTNS_ID_APPLICATION];
            // Say the last such packet left at 10 s, the probe time-out is 0.2 s and ngtcp2 wants
            // its probe at 18 s: the cap is 11 s. The timer then fires at 11 s, and ngtcp2 is told
            // that it is 18 s.
            auto cap = last + std::max(ngtcp2_conn_get_pto(conn), nanos(kProbeEvery));
            // Applies only when the expiry is that of loss detection and such a packet was sent at
            // all; an acknowledgement's delay or the idle time-out keeps its own time.
            if (st.loss_detection_timer == expiry && last != UINT64_MAX && cap < expiry &&
                // Standing in for a time that lies past the idle time-out would close the connection.
                Time(std::chrono::nanoseconds(expiry)) < last_rx + idle_limit - std::chrono::seconds(1)) {
                probe_as = expiry;
                expiry = cap;
            }
        }
        auto at = std::max(Time(std::chrono::nanoseconds(expiry)), not_before);
        // Setting a new time cancels the previous wait, whose handler then sees an error and
        // returns. So one wait is in force at a time.
        timer.expires_at(at);
        timer.async_wait(asio::bind_executor(strand, [me = self.lock()](const asio::error_code& ec) {
            if (ec || !me) return;
            auto& i = me->impl();
            // `finish` may have run after this handler was already queued, too late for its
            // cancel.
            if (i.closed) return;
            // A probe brought forward: the transport is told its time has come.
            int rv = ngtcp2_conn_handle_expiry(i.conn, std::max(timestamp(), i.probe_as));
            // The idle and handshake time-outs surface here, as errors that `fail` turns into
            // "timed out".
            if (rv != 0) return i.fail(rv);
            i.flush();
        }));
    }

    std::size_t app_waiting() const {
        // A wanted FIN carries no bytes, so it counts as one to show that something waits. With
        // 300 bytes of datagrams and 200 unsent stream bytes the sum is 500, less than a packet,
        // so it waits for the pace.
        std::size_t stream_bytes = stream >= 0 && !tx_stopped ? std::size_t(tx_end - tx_sent) : 0;
        return dg_tx_bytes + stream_bytes + (fin_wanted && !fin_sent ? 1 : 0);
    }

    void pop_datagram() {
        // The count of waiting bytes must follow the queue, since `app_waiting` relies on it. The
        // queue must not be empty.
        dg_tx_bytes -= dg_tx.front().bytes.size();
        dg_tx.pop_front();
    }

    // Writes every packet ngtcp2 has ready: datagrams, then stream data, all
    // packed into as few packets as it takes, with whatever the connection
    // needs to say (acknowledgements, window updates, retransmissions)
    // riding along. Within the pacing period after a packet of application
    // data, nothing goes: not while less than a packet's worth waits, and
    // not before kAckThreshold packets came in unacknowledged.
    void flush() {
        if (closed || !conn) return;
        auto now = Clock::now();
        // With a data packet sent at 0 ms, `pace_at` is 50 ms. A 100-byte message at 20 ms waits
        // until then, while 1,300 bytes go at once. The handshake is not paced.
        bool app = !handshake_done || now >= pace_at || app_waiting() > kPathPayload;
        if (!app && rx_since_tx < kAckThreshold) {
            arm_pace();
            arm_timer(pace_at);
            return;
        }
        std::array<std::uint8_t, kPacketBuffer> buf;
        // Set when the stream has nothing more to give in this call, or may give nothing. The
        // rounds after that pass stream id -1, which lets ngtcp2 finish the packet with its own
        // frames.
        bool stream_blocked = false;
        bool wrote_app = false;
        ngtcp2_path_storage ps;
        ngtcp2_path_storage_zero(&ps);
        ngtcp2_pkt_info pi{};
        auto ts = timestamp();
        // Limits the rounds of one call, so that a single connection cannot hold the strand
        // without end.
        for (int n = 0; n < 4096; ++n) {
            ngtcp2_ssize nwrite;
            if (app && handshake_done && !dg_tx.empty()) {
                int accepted = 0;
                ngtcp2_vec v{dg_tx.front().bytes.data(), dg_tx.front().bytes.size()};
                nwrite = ngtcp2_conn_writev_datagram(conn, &ps.path, &pi, buf.data(), buf.size(), &accepted,
                                                     NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &v, 1, ts);
                if (nwrite == NGTCP2_ERR_INVALID_ARGUMENT || nwrite == NGTCP2_ERR_INVALID_STATE) {
                    pop_datagram();  // too large, or the peer takes none: lost
                    continue;
                }
                // The datagram is in the packet, but the packet is still open: the next round must
                // go on with the same buffer, and nothing is sent yet.
                if (nwrite == NGTCP2_ERR_WRITE_MORE) {
                    pop_datagram();
                    wrote_app = true;
                    continue;
                }
                if (nwrite < 0) return fail(int(nwrite));
                // A finished packet may have had no room for the datagram. It then stays at the
                // front and goes into the next one.
                if (accepted) {
                    pop_datagram();
                    wrote_app = true;
                }
            } else {
                std::array<ngtcp2_vec, 16> v;
                std::size_t vcnt = 0;
                std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
                std::int64_t sid = -1;
                bool has_data = tx_sent < tx_end || (fin_wanted && !fin_sent);
                if (app && stream >= 0 && has_data && !stream_blocked && !tx_stopped) {
                    sid = stream;
                    flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
                    // Lists the unsent bytes chunk by chunk. With chunks of 100 and 50 bytes, base
                    // 0 and 120 sent, the first ends at 100 and is passed over; the second starts
                    // at 100, so 20 bytes are skipped and 30 offered.
                    std::uint64_t off = tx_base;
                    for (auto& chunk : tx) {
                        std::uint64_t end = off + chunk.size();
                        if (end > tx_sent && vcnt < v.size()) {
                            std::size_t skip = tx_sent > off ? std::size_t(tx_sent - off) : 0;
                            v[vcnt++] = {chunk.data() + skip, chunk.size() - skip};
                        }
                        off = end;
                    }
                    // When all 16 slices are used, later chunks may have been left out, so the FIN
                    // waits for another round.
                    if (fin_wanted && off == tx_end && vcnt < v.size()) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
                }
                // Stays at -1 when the packet took nothing from the stream; zero is a valid result
                // for a bare FIN.
                ngtcp2_ssize taken = -1;
                nwrite = ngtcp2_conn_writev_stream(conn, &ps.path, &pi, buf.data(), buf.size(), &taken, flags, sid,
                                                   v.data(), vcnt, ts);
                if (nwrite == NGTCP2_ERR_STREAM_DATA_BLOCKED || nwrite == NGTCP2_ERR_STREAM_SHUT_WR ||
                    nwrite == NGTCP2_ERR_STREAM_NOT_FOUND) {
                    // The window is shut or the stream's sending side is over. Other frames can
                    // still go, so the loop carries on without the stream.
                    stream_blocked = true;
                    continue;
                }
                if (nwrite < 0 && nwrite != NGTCP2_ERR_WRITE_MORE) return fail(int(nwrite));
                if (taken >= 0) {
                    tx_sent += std::uint64_t(taken);
                    wrote_app = true;
                    // ngtcp2 sends the FIN only along with the last of the bytes it was offered,
                    // so it counts as sent when none is left.
                    if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && tx_sent == tx_end) fin_sent = true;
                }
                // Everything given went into the packet, which has room for
                // more: the next round finishes it.
                if (nwrite == NGTCP2_ERR_WRITE_MORE) {
                    // With nothing left to add, the next round must not offer the stream again;
                    // passing no stream closes the packet.
                    stream_blocked = stream_blocked || !(tx_sent < tx_end || (fin_wanted && !fin_sent));
                    continue;
                }
            }
            // Nothing more to say, or the congestion window allows no more. Acknowledgements that
            // come in later lead back here.
            if (nwrite == 0) break;
            send_packet(buf.data(), std::size_t(nwrite), ps.path);
            ngtcp2_path_storage_zero(&ps);
            pi = {};
            ts = timestamp();
        }
        // A packet of bare acknowledgements or window updates does not start a new pacing period,
        // so it does not delay the data that waits.
        if (wrote_app) {
            last_app_tx = now;
            pace_at = now + kPace;
        }
        // Marks the end of the burst, from which ngtcp2 works out when its own pacing allows the
        // next one.
        ngtcp2_conn_update_pkt_tx_time(conn, timestamp());
        arm_timer();
        // Packets went out early without the application's data, which still needs its wake-up at
        // `pace_at`.
        if (!app && app_waiting() > 0) arm_pace();
    }

    // (Re)sets the pacing timer to pace_at.
    void arm_pace() {
        if (closed) return;
        // Calling this again replaces the earlier wait, so frequent calls within one period lead
        // to a single flush.
        pace.expires_at(pace_at);
        pace.async_wait(asio::bind_executor(strand, [me = self.lock()](const asio::error_code& ec) {
            if (ec || !me || me->impl().closed) return;
            me->impl().flush();
        }));
    }

    // ngtcp2 callbacks.
    static Impl& of(void* user) { return *static_cast<Impl*>(user); }

    static int cb_handshake_completed(ngtcp2_conn*, void* user) {
        of(user).handshake_done = true;
        return 0;
    }
    static int cb_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t sid, std::uint64_t,
                                   const std::uint8_t* data, std::size_t len, void* user, void*) {
        auto& i = of(user);
        if (sid != i.stream) return 0;
        // The data is valid during the callback only, so it is copied; the reader runs later from
        // a posted task.
        i.rx.insert(i.rx.end(), data, data + len);
        if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) i.rx_fin = true;
        i.schedule_rx();
        return 0;
    }
    static int cb_stream_open(ngtcp2_conn* conn, std::int64_t sid, void* user) {
        auto& i = of(user);
        // Takes the first two-way stream the client opens. The transport parameters allow it just
        // one.
        if (!i.server || i.stream >= 0 || !ngtcp2_is_bidi_stream(sid) || ngtcp2_conn_is_local_stream(conn, sid))
            return 0;
        i.stream = sid;
        if (auto w = std::exchange(i.on_peer_stream, {})) i.post([w = std::move(w)] { w(true); });
        return 0;
    }
    static int cb_acked(ngtcp2_conn*, std::int64_t sid, std::uint64_t offset, std::uint64_t len, void* user, void*) {
        auto& i = of(user);
        if (sid != i.stream) return 0;
        // Acknowledged ranges are reported in order, and the maximum also covers a report of
        // length zero.
        i.tx_acked = std::max(i.tx_acked, offset + len);
        // ngtcp2 refers to these bytes for retransmission, so a chunk stays until all of it is
        // acknowledged. With chunks of 100 and 50 bytes and 120 acknowledged the first goes and
        // the base becomes 100; the second waits for 150.
        while (!i.tx.empty() && i.tx_base + i.tx.front().size() <= i.tx_acked) {
            i.tx_base += i.tx.front().size();
            i.tx.pop_front();
        }
        while (!i.tx_kept.empty() && i.tx_kept.front().first <= i.tx_acked) i.tx_kept.pop_front();
        i.fin_check();
        return 0;
    }
    static int cb_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t sid, std::uint64_t, void* user, void*) {
        auto& i = of(user);
        if (sid != i.stream) return 0;
        // Both directions are over. What is already in `rx` still reaches the reader, and someone
        // waiting for the FIN is released.
        i.rx_ended = true;
        i.tx_stopped = true;
        i.tx_kept.clear();
        i.schedule_rx();
        i.fin_check();
        return 0;
    }
    static int cb_stream_reset(ngtcp2_conn*, std::int64_t sid, std::uint64_t, std::uint64_t, void* user, void*) {
        auto& i = of(user);
        if (sid != i.stream) return 0;
        // A reset ends the peer's sending side alone; this side may go on writing.
        i.rx_ended = true;
        i.schedule_rx();
        return 0;
    }
    static int cb_stop_sending(ngtcp2_conn*, std::int64_t sid, std::uint64_t, void* user, void*) {
        auto& i = of(user);
        if (sid != i.stream) return 0;
        // The peer will read no more: `stream_write` refuses from now on and the charges are
        // released, while receiving continues.
        i.tx_stopped = true;
        i.tx_kept.clear();
        i.fin_check();
        return 0;
    }
    static int cb_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len, void* user) {
        auto& i = of(user);
        // Also fills before a reader is attached, so early datagrams are not lost unless more than
        // `kHeldDatagrams` come.
        if (i.dg_rx.size() >= kHeldDatagrams) i.dg_rx.pop_front();
        i.dg_rx.emplace_back(data, data + len);
        if (i.dg_data && !i.dg_posted) {
            i.dg_posted = true;
            i.post([me = i.self.lock()] {
                if (me) me->impl().deliver_dg();
            });
        }
        return 0;
    }
    static void cb_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { random_bytes(dest, len); }
    static int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void* user) {
        auto& i = of(user);
        random_bytes(cid->data, cidlen);
        cid->datalen = cidlen;
        random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
        auto e = i.ep.lock();
        auto me = i.self.lock();
        if (e && me) {
            // ngtcp2 gives the peer this id to use later, so it must lead here before the first
            // packet that carries it arrives.
            e->by_cid[cid_key(*cid)] = me;
            i.cids.push_back(cid_key(*cid));
        }
        return 0;
    }
    static int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
        auto& i = of(user);
        auto key = cid_key(*cid);
        // The peer has retired the id, so packets under it no longer find this connection.
        if (auto e = i.ep.lock()) e->by_cid.erase(key);
        std::erase(i.cids, key);
        return 0;
    }
    static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<Impl*>(ref->user_data)->conn; }

    static ngtcp2_callbacks callbacks(bool server) {
        ngtcp2_callbacks cb{};
        if (server) {
            // The two sides differ in how the first packet's keys are derived, and a Retry is
            // something only a client receives. The remaining crypto callbacks are the same and
            // come from ngtcp2's GnuTLS helper.
            cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
        } else {
            cb.client_initial = ngtcp2_crypto_client_initial_cb;
            cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
        }
        cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
        cb.encrypt = ngtcp2_crypto_encrypt_cb;
        cb.decrypt = ngtcp2_crypto_decrypt_cb;
        cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
        cb.update_key = ngtcp2_crypto_update_key_cb;
        cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
        cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
        cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
        cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
        cb.handshake_completed = cb_handshake_completed;
        cb.recv_stream_data = cb_recv_stream_data;
        cb.stream_open = cb_stream_open;
        cb.acked_stream_data_offset = cb_acked;
        cb.stream_close = cb_stream_close;
        cb.stream_reset = cb_stream_reset;
        cb.stream_stop_sending = cb_stop_sending;
        cb.recv_datagram = cb_recv_datagram;
        cb.rand = cb_rand;
        cb.get_new_connection_id = cb_new_cid;
        cb.remove_connection_id = cb_remove_cid;
        return cb;
    }
};

namespace {

int verify_peer(gnutls_session_t s) {
    // `make` stored the connection's `ref` as the session pointer. A nonzero result stops the
    // handshake, which then reaches `fail` as a crypto error.
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(s));
    if (!ref) return -1;
    return static_cast<Connection::Impl*>(ref->user_data)->verify(s) ? 0 : -1;
}

}  // namespace

// Builds the ngtcp2 connection and its TLS session, ties them together and enters the connection
// in the tables. Null means a step failed; the half-built object then frees itself and nothing was
// entered. `dcid` is the peer's id and `scid` this side's.
std::shared_ptr<Connection> EndpointImpl::make(bool server, const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                               const ngtcp2_path& path, std::uint32_t version,
                                               const Validated* validated) {
    auto impl = std::make_unique<Connection::Impl>(shared_from_this(), server);
    // The reference stays good when the pointer is moved into the connection, because the object
    // itself does not move.
    auto& i = *impl;
    auto c = std::make_shared<Connection>(std::move(impl));
    i.self = c;
    i.ref.get_conn = Connection::Impl::get_conn;
    i.ref.user_data = &i;

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = timestamp();
    settings.handshake_timeout = nanos(kHandshakeLimit);
    // Packet sizes are not probed upwards, in keeping with the size assumed by `kPathPayload`.
    settings.no_pmtud = 1;
    settings.ack_thresh = kAckThreshold;
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // "Local" and "remote" go by who opened the stream. Setting both gives the same window
    // whichever role this side has.
    params.initial_max_stream_data_bidi_local = kStreamWindow;
    params.initial_max_stream_data_bidi_remote = kStreamWindow;
    params.initial_max_data = kConnWindow;
    // The dialler opens the one stream, so just the accepting side grants any, and grants one.
    params.initial_max_streams_bidi = server ? 1 : 0;
    params.initial_max_streams_uni = 0;
    params.max_idle_timeout = nanos(kIdleTimeout);
    params.max_datagram_frame_size = 65535;
    params.max_ack_delay = nanos(kAckDelay);
    if (validated) {
        i.remote = from_udp(from_sockaddr(path.remote));
        settings.token = validated->token;
        // The client checks these two ids against what it sent and what the Retry gave it, and
        // gives up the connection if they do not match.
        params.original_dcid = validated->original_dcid;
        params.retry_scid = validated->retry_scid;
        params.retry_scid_present = 1;
        params.stateless_reset_token_present = 1;
        random_bytes(params.stateless_reset_token, sizeof params.stateless_reset_token);
    }
    auto cb = Connection::Impl::callbacks(server);
    int rv = server
                 ? ngtcp2_conn_server_new(&i.conn, &dcid, &scid, &path, version, &cb, &settings, &params, nullptr, &i)
                 : ngtcp2_conn_client_new(&i.conn, &dcid, &scid, &path, version, &cb, &settings, &params, nullptr, &i);
    if (rv != 0) return nullptr;

    // No session tickets are sent, so connections are not resumed. QUIC does without TLS's
    // end-of-early-data message, which is switched off for both sides.
    unsigned flags = server ? GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET : GNUTLS_CLIENT;
    if (gnutls_init(&i.tls, flags | GNUTLS_NO_END_OF_EARLY_DATA) < 0) return nullptr;
    if ((server ? ngtcp2_crypto_gnutls_configure_server_session(i.tls)
                : ngtcp2_crypto_gnutls_configure_client_session(i.tls)) != 0)
        return nullptr;
    if (gnutls_priority_set_direct(i.tls, kPriority, nullptr) < 0) return nullptr;
    if (gnutls_credentials_set(i.tls, GNUTLS_CRD_CERTIFICATE, identity->cred) < 0) return nullptr;
    // A TLS server does not ask for a certificate by itself. Without this the client would present
    // none and `verify` would find no key.
    if (server) gnutls_certificate_server_set_request(i.tls, GNUTLS_CERT_REQUIRE);
    gnutls_session_set_ptr(i.tls, &i.ref);
    ngtcp2_conn_set_tls_native_handle(i.conn, i.tls);

    // Entered last, after every step that can fail.
    by_cid[cid_key(scid)] = c;
    i.cids.push_back(cid_key(scid));
    if (validated) {
        // The client keeps addressing the id it was given in the Retry until
        // it hears from the connection.
        by_cid[cid_key(validated->retry_scid)] = c;
        i.cids.push_back(cid_key(validated->retry_scid));
    }
    conns.insert(c);
    return c;
}

void EndpointImpl::forget(const std::shared_ptr<Connection>& c) {
    for (const auto& k : c->impl().cids) {
        auto it = by_cid.find(k);
        // The entry is checked before it is erased, so that an id now held by another connection
        // stays.
        if (it != by_cid.end() && it->second == c) by_cid.erase(it);
    }
    c->impl().cids.clear();
    // May release the endpoint's last hold on the connection, so the caller must have a pointer of
    // its own.
    conns.erase(c);
}

void EndpointImpl::receive() {
    sock.async_receive_from(
        asio::buffer(rxbuf), from,
        asio::bind_executor(strand, [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
            if (self->closed) return;
            if (!ec) {
                ++self->packets_received;
                self->received += n;
                // The servers' clients look first; whatever comes from another address is taken as
                // QUIC.
                if (!self->server_datagram(self->from, self->rxbuf.data(), n))
                    self->packet(Route{self->from}, self->rxbuf.data(), n);
            } else if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
                return;
            }
            // Starts the next receive after the datagram has been handled, because `rxbuf` and
            // `from` are reused. Errors other than those of a closed socket do not end the loop.
            self->receive();
        }));
}

void EndpointImpl::packet(const Route& from, const std::uint8_t* data, std::size_t len) {
    ngtcp2_version_cid vc;
    // Short headers do not say how long their id is, so the length must be known beforehand: 0 for
    // a dialling endpoint, `kCidLen` for an accepting one. What cannot be parsed is dropped.
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, alpns.empty() ? 0 : kCidLen) != 0) return;
    auto it = by_cid.find(cid_key(vc.dcid, vc.dcidlen));
    if (it != by_cid.end()) {
        auto c = it->second;  // the map may change while the packet is read
        c->impl().packet(from, data, len);
        return;
    }
    // A dialling endpoint takes no connections from others.
    if (alpns.empty()) return;
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, len) != 0) return;
    // Nothing is kept for a connection until its client has shown that it
    // receives at the address it sends from: its first packet is answered
    // with a Retry, which costs a token and one packet and keeps no state.
    // Only an Initial that carries a token of ours, for its address and
    // its connection ids, starts a connection.
    if (hd.token.len == 0) return retry(hd, from);
    Validated v{};
    if (ngtcp2_crypto_verify_retry_token(
            &v.original_dcid, hd.token.base, hd.token.len, token_secret.data(), token_secret.size(), hd.version,
            reinterpret_cast<const ngtcp2_sockaddr*>(from.addr.data()), ngtcp2_socklen(from.addr.size()), &hd.dcid,
            nanos(kRetryTokenLife), timestamp()) != 0)
        return;
    // After the Retry the client addresses the id it was given there. The original one comes back
    // out of the token, so nothing had to be remembered between the two packets.
    v.retry_scid = hd.dcid;
    v.token = hd.token;
    ngtcp2_path_storage ps;
    const auto local_end = local_of(from);
    ngtcp2_path_storage_init(&ps, local_end.data(), local_end.size(), from.addr.data(), from.addr.size(), nullptr);
    auto scid = random_cid();
    // The client's source id becomes the destination of everything sent to it.
    auto c = make(true, hd.scid, scid, ps.path, hd.version, &v);
    if (!c) return;
    auto& i = c->impl();
    std::vector<gnutls_datum_t> protos;
    for (auto& a : alpns) protos.push_back({reinterpret_cast<unsigned char*>(a.data()), unsigned(a.size())});
    // GnuTLS copies the names. With flags 0 it does not demand a match, which leaves the check to
    // the user of the connection.
    gnutls_alpn_set_protocols(i.tls, protos.data(), unsigned(protos.size()), 0);
    {
        std::function<void(std::shared_ptr<Connection>)> f;
        {
            std::lock_guard lock(incoming_m);
            // Copied under the lock and called outside it, so that the handler can call
            // `on_incoming` itself without a deadlock.
            f = incoming;
        }
        if (f) f(c);
    }
    // Read after the handler has seen the connection, so its tasks are queued ahead of those this
    // packet causes.
    i.packet(from, data, len);
}

void EndpointImpl::retry(const ngtcp2_pkt_hd& hd, const Route& from) {
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    // A fresh id which the client must use in its next packet; the token is tied to it and to the
    // client's address.
    auto retry_scid = random_cid();
    auto n = ngtcp2_crypto_generate_retry_token(token.data(), token_secret.data(), token_secret.size(), hd.version,
                                                reinterpret_cast<const ngtcp2_sockaddr*>(from.addr.data()),
                                                ngtcp2_socklen(from.addr.size()), &retry_scid, &hd.dcid, timestamp());
    if (n < 0) return;
    std::array<std::uint8_t, kPacketBuffer> buf;
    auto m = ngtcp2_crypto_write_retry(buf.data(), buf.size(), hd.version, &hd.scid, &retry_scid, &hd.dcid,
                                       token.data(), std::size_t(n));
    if (m > 0) send(buf.data(), std::size_t(m), from);
}

// ------------------------------------------------------- the preset's servers

// Polls every server client, sends what they ask for, publishes what they
// learnt and sets the timer for the next thing due.
void EndpointImpl::service() {
    if (closed) return;
    const auto now = Clock::now();
    Time next = Time::max();
    for (auto& s : servers) {
        for (auto& d : s.client->poll(now)) send_raw(d.data(), d.size(), s.at);
        next = std::min(next, s.client->next_due());
    }
    publish();
    if (next == Time::max()) {
        servers_timer.cancel();
        return;
    }
    // At least 1 ms ahead, so that a client whose time has already passed cannot make this timer
    // fire without pause.
    servers_timer.expires_at(std::max(next, now + std::chrono::milliseconds(1)));
    // Weak, so that a pending wait does not keep the endpoint alive.
    servers_timer.async_wait(asio::bind_executor(strand, [w = weak_from_this()](const asio::error_code& ec) {
        if (ec) return;
        if (auto self = w.lock()) self->service();
    }));
}

// A datagram from one of the servers' addresses: their answers, and what
// peers send through a relay. False when it comes from anywhere else.
bool EndpointImpl::server_datagram(const udp::endpoint& sender, const std::uint8_t* data, std::size_t len) {
    bool ours = false, answered = false;
    const auto now = Clock::now();
    // A lookup and a relay may share one server: each takes what is its own.
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (servers[i].at != sender) continue;
        ours = true;
        // What a peer sent through the relay is unwrapped and treated as if it had come straight
        // in, marked with the relay's index so that the answer takes the same way.
        if (auto relayed = servers[i].client->on_datagram(Bytes(data, len), now))
            packet(Route{to_udp(relayed->peer), int(i)}, relayed->data.data(), relayed->data.size());
        else
            answered = true;
    }
    // Run once after the loop: an answer may have changed what a client wants to send or what
    // there is to publish.
    if (answered) service();
    return ours;
}

void EndpointImpl::publish() {
    std::vector<TransportAddr> addrs;
    std::vector<std::string> problems;
    std::vector<std::string> failures;
    bool relayed = false;
    // Done means that no name is being looked up and no client is still working. With one lookup
    // ready and one relay working, the mapped address is published already, but `wait_online` goes
    // on waiting.
    bool done = resolving == 0;
    for (const auto& s : servers) {
        const auto& c = *s.client;
        if (c.kind() == ServerClient::Kind::Relay) {
            if (c.state() == ServerClient::State::Failed)
                failures.push_back(c.failure());
            else if (c.state() == ServerClient::State::Working)
                failures.push_back(fmt::format("the relay at {} has not answered", to_string(c.server())));
        }
        if (c.state() == ServerClient::State::Working) done = false;
        if (c.state() == ServerClient::State::Failed) problems.push_back(c.failure());
        if (c.state() != ServerClient::State::Ready) continue;
        if (c.mapped()) addrs.emplace_back(*c.mapped());
        if (c.kind() == ServerClient::Kind::Relay && c.relayed()) {
            addrs.emplace_back(relay_url(TurnRelay{c.server(), *c.relayed()}));
            relayed = true;
        }
    }
    {
        std::lock_guard lock(public_m);
        // The lists were built without the lock and are swapped in together, so readers on other
        // threads see one consistent state.
        public_addrs = std::move(addrs);
        public_problems = std::move(problems);
        // One relayed address is all an invite needs: the other relays' failures don't count.
        relay_failures = relayed ? std::vector<std::string>{} : std::move(failures);
        // Set and not cleared here: a server that starts working again later does not take the
        // endpoint offline.
        if (done) online = true;
    }
    if (done) public_cv.notify_all();
}

// ---------------------------------------------------------------- Connection

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::~Connection() = default;

const Strand& Connection::strand() const { return impl_->strand; }

std::optional<std::size_t> Connection::max_datagram_size() const {
    std::size_t n = impl_->max_dgram;
    if (n == 0) return std::nullopt;
    return n;
}

bool Connection::send_datagram(std::vector<std::uint8_t> bytes, std::uint32_t replaces) {
    std::size_t max = impl_->max_dgram;
    // True means the datagram was taken for sending, not that it arrives: it can still be pushed
    // out of the queue or lost on the way.
    if (impl_->gone || max == 0 || bytes.size() > max) return false;
    impl_->post([me = shared_from_this(), b = std::move(bytes), replaces]() mutable {
        auto& i = me->impl();
        if (i.closed) return;
        i.dg_tx_bytes += b.size();
        if (replaces != 0) {
            // The newer datagram takes the waiting one's place in the queue. Its size was added
            // above, so the old one's is taken off: replacing 80 bytes by 100 leaves the count 20
            // higher.
            auto same = std::find_if(i.dg_tx.begin(), i.dg_tx.end(), [&](const auto& d) { return d.key == replaces; });
            if (same != i.dg_tx.end()) {
                i.dg_tx_bytes -= same->bytes.size();
                same->bytes = std::move(b);
                return i.flush();
            }
        }
        if (i.dg_tx.size() >= kHeldDatagrams) i.pop_datagram();
        i.dg_tx.push_back({std::move(b), replaces});
        i.flush();
    });
    return true;
}

void Connection::close(std::uint64_t code, std::string reason, std::string here) {
    // Posted, so it can be called from any thread; other work already queued on the strand runs
    // before it.
    impl_->post([me = shared_from_this(), code, reason = std::move(reason), here = std::move(here)] {
        me->impl().close_with(true, code, reason, here);
    });
}

void Connection::refuse(std::string reason) {
    impl_->post([me = shared_from_this(), reason = std::move(reason)] {
        // Uses a transport error, since an application close during the handshake would reach the
        // peer without its reason.
        me->impl().close_with(false, NGTCP2_CONNECTION_REFUSED, reason, "refused: " + reason);
    });
}

SocketAddr Connection::remote() const { return impl_->remote; }

std::optional<EndpointId> Connection::peer_id() const {
    std::lock_guard lock(impl_->id_m);
    return impl_->proven;
}

bool Connection::closed() const { return impl_->gone; }

void Connection::when_handshake(std::function<void(std::optional<std::string>)> done) {
    auto& i = *impl_;
    // Checked before `closed`: a connection that finished its handshake and has ended since still
    // reports success, and the caller learns of the end at its next step. The callback is posted
    // and does not run inside this call.
    if (i.handshake_done) return i.post([done = std::move(done)] { done(std::nullopt); });
    if (i.closed) return i.post([done = std::move(done), r = i.close_reason] { done(r); });
    i.on_handshake.push_back(std::move(done));
}

std::string Connection::alpn() const {
    gnutls_datum_t d{};
    // An empty result means that no common protocol was agreed on.
    if (!impl_->tls || gnutls_alpn_get_selected_protocol(impl_->tls, &d) < 0) return {};
    return std::string(reinterpret_cast<const char*>(d.data), d.size);
}

void Connection::when_peer_stream(std::function<void(bool)> done) {
    auto& i = *impl_;
    if (i.stream >= 0) return i.post([done = std::move(done)] { done(true); });
    if (i.closed) return i.post([done = std::move(done)] { done(false); });
    // There is room for one waiter; a second call replaces the first. Strand only, like the other
    // `when_` methods.
    i.on_peer_stream = std::move(done);
}

std::optional<std::string> Connection::open_stream() {
    auto& i = *impl_;
    if (i.closed) return i.close_reason;
    // Opening twice is no error and leaves the existing stream in place.
    if (i.stream >= 0) return std::nullopt;
    int rv = ngtcp2_conn_open_bidi_stream(i.conn, &i.stream, nullptr);
    if (rv != 0) {
        // The field marks an open stream by its value, so it is put back to "none" after a
        // failure.
        i.stream = -1;
        return std::string(ngtcp2_strerror(rv));
    }
    return std::nullopt;
}

void Connection::read_stream(std::function<void(Bytes)> data, std::function<void()> end) {
    auto& i = *impl_;
    // Bytes that came before the reader are waiting in `rx` and are handed over from a posted
    // task. Strand only.
    i.rx_data = std::move(data);
    i.rx_end = std::move(end);
    i.schedule_rx();
    if (i.rx_ended || i.rx_fin) i.schedule_rx();
}

void Connection::read_datagrams(std::function<void(Bytes)> data, std::function<void()> end) {
    auto& i = *impl_;
    i.dg_data = std::move(data);
    i.dg_end = std::move(end);
    // After the end the datagrams still held are discarded and the reader hears just the end.
    if (i.closed) {
        i.dg_rx.clear();
        i.end_datagrams();
        return;
    }
    if (!i.dg_rx.empty() && !i.dg_posted) {
        i.dg_posted = true;
        i.post([me = shared_from_this()] { me->impl().deliver_dg(); });
    }
}

void Connection::when_closed(std::function<void(std::string)> done) {
    auto& i = *impl_;
    if (i.closed) return i.post([done = std::move(done), r = i.close_reason] { done(r); });
    i.on_closed.push_back(std::move(done));
}

bool Connection::stream_write(std::vector<std::uint8_t> bytes, std::shared_ptr<void> until_acked) {
    auto& i = *impl_;
    // On false nothing was queued, and `until_acked` is released when the call returns.
    if (i.closed || i.stream < 0 || i.fin_wanted || i.tx_stopped) return false;
    i.tx_end += bytes.size();
    // With `tx_end` at 100, a write of 50 bytes files its charge under 150; it is let go when the
    // acknowledgements reach that offset.
    if (until_acked) i.tx_kept.emplace_back(i.tx_end, std::move(until_acked));
    if (!bytes.empty()) i.tx.push_back(std::move(bytes));
    i.flush();
    return true;
}

void Connection::hold_reading(bool held) {
    impl_->post([me = shared_from_this(), held] {
        auto& i = me->impl();
        // Changes whether data is passed on, not whether it is received. Once released, the bytes
        // that gathered are delivered and the window opens again.
        i.rx_held = held;
        if (!held) i.schedule_rx();
    });
}

// Counts what waits to be sent as well as what was sent and not acknowledged. The two offsets are
// not atomic, so call it on the strand.
std::size_t Connection::stream_backlog() const { return std::size_t(impl_->tx_end - impl_->tx_acked); }

bool Connection::stream_finish(std::function<void()> acked) {
    auto& i = *impl_;
    if (i.closed || i.stream < 0 || i.fin_wanted) return false;
    i.fin_wanted = true;
    i.on_fin_acked = std::move(acked);
    i.flush();
    // Needed when the peer had already stopped reading: no acknowledgement would come to trigger
    // the check.
    i.fin_check();
    return true;
}

void Connection::keep(std::shared_ptr<void> state) {
    // After the end nobody would empty the list again, so the object goes into a posted task and
    // is released after the one now running.
    if (impl_->closed) return impl_->post([state = std::move(state)] {});
    impl_->kept.push_back(std::move(state));
}

void Connection::drop() {
    auto& i = *impl_;
    // Runs at once and so must be called on the strand. The peer is sent nothing.
    i.finish("dropped", true);
}

// ------------------------------------------------------------------ Endpoint

namespace {

std::mutex g_endpoints_m;
// Weak, so that this list, which serves `endpoint_traffic`, keeps no endpoint alive. Expired
// entries are cleared when the next one is added.
std::vector<std::weak_ptr<EndpointImpl>> g_endpoints;

void register_endpoint(const std::shared_ptr<EndpointImpl>& e) {
    std::lock_guard lock(g_endpoints_m);
    std::erase_if(g_endpoints, [](const auto& w) { return w.expired(); });
    g_endpoints.push_back(e);
}

}  // namespace

Result<std::shared_ptr<Endpoint>, Endpoint::BindError> Endpoint::bind(asio::io_context& io,
                                                                      std::optional<SocketAddr> at,
                                                                      std::vector<std::string> accept_alpns) {
    auto impl = std::make_shared<EndpointImpl>(io);
    auto identity = Identity::create();
    if (!identity) return Err(BindError{false, identity.error()});
    impl->identity = std::move(identity.value());
    impl->alpns = std::move(accept_alpns);
    random_bytes(impl->token_secret.data(), impl->token_secret.size());
    // With no address given, the socket takes IPv4 on every interface and a port picked by the
    // system.
    udp::endpoint where = at ? to_udp(*at) : udp::endpoint(udp::v4(), 0);
    asio::error_code ec;
    impl->sock.open(where.protocol(), ec);
    if (!ec) impl->sock.non_blocking(true, ec);
    if (ec) return Err(BindError{false, ec.message()});
    impl->sock.bind(where, ec);
    // The flag is set for a failed bind to an address the caller chose, which lets the caller name
    // that address in its message.
    if (ec) return Err(BindError{at.has_value(), ec.message()});
    // Read back because port 0 asks the system to choose; the real port is needed for the address
    // list and for the paths.
    impl->local = impl->sock.local_endpoint(ec);
    if (ec) return Err(BindError{false, ec.message()});
    asio::post(impl->strand, [impl] { impl->receive(); });
    register_endpoint(impl);
    auto ep = std::make_shared<Endpoint>();
    ep->impl_ = std::move(impl);
    return ep;
}

Endpoint::~Endpoint() {
    // With the io context stopped, the posted closing would not run and the wait would just use up
    // its two seconds.
    if (impl_ && !impl_->io.stopped()) close(std::chrono::seconds(2));
}

const Strand& Endpoint::strand() const { return impl_->strand; }
EndpointId Endpoint::id() const { return impl_->identity->id; }
SocketAddr Endpoint::local_addr() const { return from_udp(impl_->local); }

std::vector<std::string> Endpoint::relay_failures() const {
    std::lock_guard lock(impl_->public_m);
    return impl_->relay_failures;
}

EndpointAddr Endpoint::addr() const {
    EndpointAddr a;
    a.id = id();
    {
        std::lock_guard lock(impl_->public_m);
        a.addrs.insert(impl_->public_addrs.begin(), impl_->public_addrs.end());
    }
    const auto& local = impl_->local;
    // Bound to one particular address, so no other local one can be reached.
    if (!local.address().is_unspecified()) {
        a.addrs.insert(from_udp(local));
        return a;
    }
    // Bound to every address: list the machine's own, loopback included, so
    // that a player on the same machine can join too.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (auto* p = list; p; p = p->ifa_next) {
            // An interface can be listed without an address, and one that is down is of no use to
            // a peer.
            if (!p->ifa_addr || !(p->ifa_flags & IFF_UP)) continue;
            if (local.address().is_v4() && p->ifa_addr->sa_family == AF_INET) {
                auto* sin = reinterpret_cast<sockaddr_in*>(p->ifa_addr);
                auto ip = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr);
                a.addrs.insert(SocketAddr::v4({ip[0], ip[1], ip[2], ip[3]}, local.port()));
            } else if (local.address().is_v6() && p->ifa_addr->sa_family == AF_INET6) {
                auto* sin6 = reinterpret_cast<sockaddr_in6*>(p->ifa_addr);
                std::array<std::uint8_t, 16> ip;
                std::memcpy(ip.data(), &sin6->sin6_addr, 16);
                SocketAddr s = SocketAddr::v6(ip, local.port());
                // Tells link-local addresses on different interfaces apart.
                s.scope_id = sin6->sin6_scope_id;
                a.addrs.insert(s);
            }
        }
        freeifaddrs(list);
    }
    return a;
}

void Endpoint::on_incoming(std::function<void(std::shared_ptr<Connection>)> f) {
    std::lock_guard lock(impl_->incoming_m);
    impl_->incoming = std::move(f);
}

Traffic Endpoint::traffic() const {
    return {impl_->packets_sent, impl_->sent, impl_->packets_received, impl_->received};
}

std::vector<std::pair<SocketAddr, Traffic>> endpoint_traffic() {
    std::lock_guard lock(g_endpoints_m);
    std::vector<std::pair<SocketAddr, Traffic>> out;
    // Endpoints that are closed, or already gone but not yet cleared from the list, are left out.
    for (const auto& w : g_endpoints)
        if (auto e = w.lock(); e && !e->closed)
            out.emplace_back(from_udp(e->local), Traffic{e->packets_sent, e->sent, e->packets_received, e->received});
    return out;
}

void Endpoint::close(Duration wait) {
    // Shared with the posted task, so the promise still exists if that task runs after the wait
    // has ended. Called on the strand itself this could only time out, because the task cannot
    // start before the caller returns.
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    asio::post(impl_->strand, [impl = impl_, done] {
        if (!impl->closed) {
            // A copy, because `finish` takes each connection out of the set while the loop walks
            // it.
            auto conns = impl->conns;
            for (const auto& c : conns) {
                auto& i = c->impl();
                if (i.closed) continue;
                ngtcp2_connection_close_error cc;
                ngtcp2_connection_close_error_set_application_error(&cc, 0,
                                                                    reinterpret_cast<const std::uint8_t*>("closed"), 6);
                i.write_close(cc);
                i.finish("closed", true);
            }
            // Connections that ended earlier are still lingering; cancelling runs their handlers,
            // which lets go of them.
            for (const auto& c : conns) c->impl().linger.cancel();
            // Relays free what they hold for this endpoint at once.
            for (auto& s : impl->servers)
                if (auto bye = s.client->release()) impl->send_raw(bye->data(), bye->size(), s.at);
            impl->servers_timer.cancel();
            // Set after the close packets and the relays' releases have gone, because `send_raw`
            // drops everything from here on.
            impl->closed = true;
            asio::error_code ec;
            impl->sock.close(ec);
            impl->by_cid.clear();
            impl->conns.clear();
            std::lock_guard lock(impl->incoming_m);
            impl->incoming = nullptr;
        }
        done->set_value();
    });
    fut.wait_for(wait);
}

void Endpoint::use_servers(const NetServers& servers) {
    if (servers.empty()) return;
    {
        std::lock_guard lock(impl_->public_m);
        // Cleared before the work is posted, so that a `wait_online` right after this call does
        // not return too early.
        impl_->online = false;
    }
    asio::post(impl_->strand, [impl = impl_, servers] {
        // Set to the full number before the first lookup starts, so that `publish` cannot think it
        // is done between two of them.
        impl->resolving = int(servers.list.size());
        for (const auto& spec : servers.list) {
            auto resolver = std::make_shared<udp::resolver>(impl->io);
            resolver->async_resolve(
                spec.host, std::to_string(spec.port), udp::resolver::numeric_service,
                asio::bind_executor(
                    impl->strand, [impl, resolver, spec, user = servers.user, password = servers.password](
                                      const asio::error_code& ec, udp::resolver::results_type found) {
                        // Counted down for failed lookups too; otherwise one bad name would keep
                        // the endpoint from ever counting as online.
                        --impl->resolving;
                        if (!ec && !impl->closed)
                            for (const auto& r : found) {
                                const auto at = r.endpoint();
                                // Takes the first address of the socket's own family and ignores
                                // the rest, so a name gives at most one client.
                                if (at.protocol() != impl->local.protocol()) continue;
                                const auto kind = spec.kind == NetServer::Kind::Relay ? ServerClient::Kind::Relay
                                                                                      : ServerClient::Kind::Lookup;
                                impl->servers.push_back(
                                    {std::make_unique<ServerClient>(kind, from_udp(at), user, password), at});
                                break;
                            }
                        impl->service();
                    }));
        }
    });
}

std::vector<std::string> Endpoint::server_problems() const {
    std::lock_guard lock(impl_->public_m);
    return impl_->public_problems;
}

bool Endpoint::wait_online(Duration limit, const std::function<bool()>& give_up) {
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(impl_->public_m);
    while (!impl_->online) {
        // Called with `public_m` held, so `give_up` must not use the methods that take that lock.
        if (give_up && give_up()) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // Wakes at least every 50 ms even if nothing changes, so that `give_up` is asked again
        // soon.
        impl_->public_cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    return true;
}

Result<std::shared_ptr<Connection>, std::string> Endpoint::connect(const EndpointAddr& to, std::string alpn) {
    auto& e = *impl_;
    std::vector<Route> candidates;
    for (const auto& a : to.addrs) {
        if (auto s = std::get_if<SocketAddr>(&a)) {
            auto u = to_udp(*s);
            // An IPv4 socket cannot send to IPv6 addresses here, nor the other way round, so those
            // of the other family are passed over.
            if (u.protocol() == e.local.protocol()) candidates.push_back(Route{u});
            continue;
        }
        // A relayed address on a relay this endpoint uses too: reached through it.
        auto turn = parse_turn_relay(std::get<RelayUrl>(a).url);
        if (!turn) continue;
        const int via = e.relay_at(turn->server);
        if (via < 0) continue;
        // A relay forwards only what comes from peers it was told to admit, so the other side's
        // address is registered before any packet goes there; the `service` call below sends the
        // request.
        e.servers[std::size_t(via)].client->permit(turn->relayed);
        candidates.push_back(Route{to_udp(turn->relayed), via});
    }
    if (!candidates.empty()) e.service();
    if (candidates.empty()) return Err(std::string("the invite has no address this machine can use"));
    if (e.closed) return Err(std::string("the endpoint is closed"));
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_init(&ps, e.local.data(), e.local.size(), candidates[0].addr.data(), candidates[0].addr.size(),
                             nullptr);
    // A second connection would have the same empty id and its packets could not be told from the
    // first one's. One that has ended but still lingers counts too.
    if (!e.conns.empty()) return Err(std::string("the endpoint already has a connection"));
    auto dcid = random_cid();
    auto scid = empty_cid();
    auto c = e.make(false, dcid, scid, ps.path, NGTCP2_PROTO_VER_V1, nullptr);
    if (!c) return Err(std::string("couldn't set up the connection"));
    auto& i = c->impl();
    ngtcp2_path_storage_init(&i.path, e.local.data(), e.local.size(), candidates[0].addr.data(),
                             candidates[0].addr.size(), nullptr);
    i.candidates = std::move(candidates);
    // Set before the first packet leaves, so that `verify` already has the invite's key to compare
    // with.
    i.expected = to.id;
    gnutls_datum_t proto{reinterpret_cast<unsigned char*>(alpn.data()), unsigned(alpn.size())};
    gnutls_alpn_set_protocols(i.tls, &proto, 1, 0);
    // Sends the first packet to every candidate. Success means that the attempt has begun; its
    // outcome comes through `when_handshake`.
    i.flush();
    return c;
}

}  // namespace wux::net::transport
