#pragma once
// QUIC endpoints driven by hand on 127.0.0.1: the link events one endpoint
// reports, and a peer that writes whatever bytes it likes on its stream and
// reads only what a test asks it to.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include <asio/post.hpp>

#include "net/transport/link.hpp"
#include "net/wire.hpp"

namespace wux::net::transport::test {

using namespace std::chrono_literals;

inline constexpr Duration kWait = 20s;  // generous: other builds share the machine

inline NetConfig loopback(std::array<std::uint8_t, 4> ip = {127, 0, 0, 1}) {
    NetConfig c;
    c.bind = SocketAddr::v4(ip, 0);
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

    Side(asio::io_context& io, bool accepting, std::array<std::uint8_t, 4> ip = {127, 0, 0, 1}) {
        auto b = bind(io, loopback(ip), accepting);
        EXPECT_TRUE(b.ok());
        ep = std::move(b.value());
        if (accepting)
            ep->on_incoming(
                [this](std::shared_ptr<Connection> c) { accept_link(std::move(c), next_link++, ch.first); });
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

// A client endpoint that dials by hand: it opens its stream with the first
// bytes it writes and never reads the stream unless asked to.
struct RawPeer {
    Side side;
    std::shared_ptr<Connection> conn;
    std::shared_future<std::optional<std::string>> shaken;
    std::shared_future<std::string> closed_with;

    RawPeer(asio::io_context& io, const EndpointAddr& to, std::string alpn,
            std::array<std::uint8_t, 4> from = {127, 0, 0, 1})
        : side(io, false, from) {
        auto hs = std::make_shared<std::promise<std::optional<std::string>>>();
        auto closed = std::make_shared<std::promise<std::string>>();
        shaken = hs->get_future().share();
        closed_with = closed->get_future().share();
        conn = on_strand(side.ep->strand(), [&] {
            auto c = side.ep->connect(to, alpn).value();
            c->when_handshake([hs](auto r) { hs->set_value(r); });
            c->when_closed([closed](std::string r) { closed->set_value(std::move(r)); });
            return c;
        });
    }
    // Nothing once the handshake is done; else why it failed.
    std::optional<std::string> handshake(Duration limit = kWait) const {
        if (shaken.wait_for(limit) != std::future_status::ready) return "no answer";
        return shaken.get();
    }
    void write(Buffer bytes) {
        on_strand(conn->strand(), [&] {
            if (conn->open_stream()) ADD_FAILURE() << "stream";
            EXPECT_TRUE(conn->stream_write(std::move(bytes)));
        });
    }
    void send(const Msg& m) {
        auto bytes = m.encode();
        write(frame(Bytes(bytes.data(), bytes.size())));
    }
    // Why the connection closed, once it has.
    std::optional<std::string> closed(Duration limit = kWait) const {
        if (closed_with.wait_for(limit) != std::future_status::ready) return std::nullopt;
        return closed_with.get();
    }
};

}  // namespace wux::net::transport::test
