// Real QUIC endpoints on 127.0.0.1: framing, datagrams, the handshake's key
// check, the ALPN check and the writer's orderly finish.
#include <gtest/gtest.h>

#include <future>

#include <asio/post.hpp>

#include "net/transport/link.hpp"
#include "net/wire.hpp"

namespace wux::net::transport {
namespace {

using namespace std::chrono_literals;

constexpr Duration kWait = 20s;  // generous: other builds share the machine

NetConfig loopback() {
    NetConfig c;
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::None;
    return c;
}

// Runs `f` on the strand and waits for its result.
template <class F>
auto on_strand(const Strand& s, F f) {
    std::promise<decltype(f())> p;
    auto fut = p.get_future();
    asio::post(s, [&] {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            p.set_value();
        } else {
            p.set_value(f());
        }
    });
    EXPECT_EQ(fut.wait_for(kWait), std::future_status::ready);
    return fut.get();
}

// One endpoint and the link events it reports; an accepting side hands out
// link ids 1, 2, 3 ... as the event loop does.
struct Side {
    std::shared_ptr<Notify> wake = std::make_shared<Notify>();
    std::pair<Sender<LinkEvent>, Receiver<LinkEvent>> ch = channel<LinkEvent>([w = wake] { w->notify(); });
    std::shared_ptr<Endpoint> ep;
    std::uint64_t next_link = 1;

    Side(asio::io_context& io, bool accepting) {
        auto b = bind(io, loopback(), accepting);
        EXPECT_TRUE(b.ok());
        ep = std::move(b.value());
        if (accepting)
            ep->on_incoming([this](std::shared_ptr<Connection> c) {
                accept_link(std::move(c), next_link++, ch.first);
            });
    }
    ~Side() {
        ep->on_incoming(nullptr);
        ep->close(2s);
    }
    std::optional<LinkEvent> next(Duration limit = kWait) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            if (auto e = ch.second.try_recv()) return e;
            if (!wake->wait_until(deadline)) return ch.second.try_recv();
        }
    }
    template <class T>
    T expect() {
        auto e = next();
        EXPECT_TRUE(e.has_value());
        if (!e) return T{};
        auto p = std::get_if<T>(&e->v);
        EXPECT_NE(p, nullptr) << "got event variant " << e->v.index();
        return p ? std::move(*p) : T{};
    }
};

struct Links : ::testing::Test {
    std::unique_ptr<Runtime> rt = std::move(Runtime::create().value());
    Side host{rt->io(), true};
};

// A client endpoint that writes raw bytes on its stream.
struct RawClient {
    Side side;
    std::shared_ptr<Connection> conn;
    RawClient(asio::io_context& io, const EndpointAddr& to, std::string alpn) : side(io, false) {
        conn = on_strand(side.ep->strand(), [&] { return side.ep->connect(to, alpn).value(); });
        std::promise<std::optional<std::string>> hs;
        on_strand(side.ep->strand(), [&] { conn->when_handshake([&](auto r) { hs.set_value(r); }); });
        auto f = hs.get_future();
        EXPECT_EQ(f.wait_for(kWait), std::future_status::ready);
        EXPECT_EQ(f.get(), std::nullopt);
    }
    void write(Buffer bytes) {
        on_strand(conn->strand(), [&] {
            if (conn->open_stream()) ADD_FAILURE() << "stream";
            EXPECT_TRUE(conn->stream_write(std::move(bytes)));
        });
    }
    std::string closed_reason() {
        std::promise<std::string> p;
        on_strand(conn->strand(), [&] { conn->when_closed([&](std::string r) { p.set_value(r); }); });
        auto f = p.get_future();
        EXPECT_EQ(f.wait_for(kWait), std::future_status::ready);
        return f.get();
    }
};

Buffer pattern(std::size_t n) {
    Buffer b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

Buffer concat(std::initializer_list<Buffer> parts) {
    Buffer out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Links, FramesUpToOneMebibyteThenTheReaderEnds) {
    RawClient client(rt->io(), host.ep->addr(), std::string(kAlpn));
    const Buffer big = pattern(kMaxFrame);
    const Buffer ping = Msg(Msg::Ping{7}).encode();
    // An empty frame, a frame of exactly 1 MiB, a ping; then a length one
    // byte over the limit, and a frame the host must never see.
    Buffer too_long = {0x01, 0x00, 0x10, 0x00};
    client.write(concat({frame({}), frame(Bytes(big.data(), big.size())), frame(Bytes(ping.data(), ping.size())),
                         too_long, pattern(64), frame(Bytes(ping.data(), ping.size()))}));

    auto up = host.expect<LinkEvent::Up>();
    EXPECT_EQ(up.link, 1u);
    auto empty = host.expect<LinkEvent::Data>();
    EXPECT_EQ(empty.link, 1u);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(host.expect<LinkEvent::Data>().bytes, big);
    auto framed = host.expect<LinkEvent::Data>();

    // The same message as a datagram gives the same event; the link is still up.
    ASSERT_TRUE(client.conn->max_datagram_size().has_value());
    EXPECT_TRUE(client.conn->send_datagram(ping));
    auto datagram = host.expect<LinkEvent::Data>();
    EXPECT_EQ(datagram.link, framed.link);
    EXPECT_EQ(datagram.bytes, framed.bytes);
    EXPECT_EQ(framed.bytes, ping);

    // Nothing after the over-long length is read.
    EXPECT_FALSE(host.next(300ms).has_value());
}

TEST_F(Links, WrongHostKeyIsRefusedAtTheHandshake) {
    Side other(rt->io(), true);
    Side client(rt->io(), false);
    EndpointAddr wrong = host.ep->addr();
    wrong.id = other.ep->id();
    dial_host(client.ep, wrong, client.ch.first);
    auto failed = client.expect<LinkEvent::ConnectFailed>();
    EXPECT_EQ(failed.reason, "couldn't reach the host: the host's key is not the one in the invite");
    EXPECT_FALSE(client.next(200ms).has_value());  // no retry

    // The refused connection left no trace on the host, yet used up link id 1.
    Side good(rt->io(), false);
    dial_host(good.ep, host.ep->addr(), good.ch.first);
    EXPECT_EQ(good.expect<LinkEvent::Up>().link, 0u);
    auto up = host.expect<LinkEvent::Up>();
    EXPECT_EQ(up.link, 2u);
    // The host learnt the client's key from its handshake.
    EXPECT_EQ(up.connection->peer_id(), good.ep->id());
}

TEST_F(Links, WrongProtocolIsClosedWithItsReason) {
    RawClient client(rt->io(), host.ep->addr(), "wux-coop/1");
    EXPECT_EQ(client.closed_reason(), "closed by peer: wrong protocol (code 1)");
    EXPECT_FALSE(host.next(200ms).has_value());
}

TEST_F(Links, DroppedHandleSendsWhatIsQueuedThenSaysBye) {
    Side client(rt->io(), false);
    dial_host(client.ep, host.ep->addr(), client.ch.first);
    auto mine = client.expect<LinkEvent::Up>();
    mine.outgoing.send(Buffer{1, 2, 3});  // opens the stream: the host sees it now
    auto theirs = host.expect<LinkEvent::Up>();
    EXPECT_EQ(host.expect<LinkEvent::Data>().bytes, (Buffer{1, 2, 3}));
    EXPECT_EQ(theirs.connection->peer_id(), client.ep->id());

    for (std::uint8_t i = 0; i < 20; ++i) theirs.outgoing.send(Buffer(100, i));
    theirs = {};  // the event loop drops its handle
    for (std::uint8_t i = 0; i < 20; ++i) EXPECT_EQ(client.expect<LinkEvent::Data>().bytes, Buffer(100, i));
    EXPECT_EQ(client.expect<LinkEvent::Down>().reason, "closed by peer: bye (code 0)");
    EXPECT_EQ(host.expect<LinkEvent::Down>().reason, "closed");
}

}  // namespace
}  // namespace wux::net::transport
