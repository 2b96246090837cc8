/*
 * Turns a QUIC connection, accepted or dialled, into a link that reports to the event loop.
 * `accept_link` and `dial_host` hop onto the endpoint's strand and take the connection through its
 * handshake, with a time limit on each wait. Both end in `start_link`, which sends Up and then
 * attaches the writer, the two readers and the close watcher. After that hop everything runs on
 * the one strand, so the state shared between callbacks has no locks. Incoming stream bytes become
 * Data events by way of `FrameReader`; outgoing messages arrive on a channel whose wake-up posts
 * `Writer::drain`.
 */
#include "net/transport/link.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

namespace wux::net::transport {

namespace {

// Starts `op`, handing it a completion; `then` gets the value it completes
// with, or nothing when `limit` passes first. Exactly one `then` runs.
template <class T, class Op, class Then>
void race(const Strand& strand, Duration limit, Op op, Then then) {
    // Held by both the timer's handler and the completion given to `op`, so it lasts as long as
    // either. Both run on the strand, which is why a plain bool can decide who came first.
    struct State {
        explicit State(const Strand& s, Then t) : timer(s), then(std::move(t)) {}
        bool fired = false;
        asio::steady_timer timer;
        Then then;
    };
    auto st = std::make_shared<State>(strand, std::move(then));
    st->timer.expires_after(limit);
    st->timer.async_wait([st](const asio::error_code& ec) {
        // Cancelling cannot recall a wait that has already expired and is queued without an error,
        // so `fired` is checked besides `ec`.
        if (ec || st->fired) return;
        st->fired = true;
        st->then(std::optional<T>());
    });
    op([st](T value) {
        // A value that comes after the limit is dropped: a handshake done at 21 s under a 20 s
        // limit changes nothing.
        if (st->fired) return;
        st->fired = true;
        st->timer.cancel();
        st->then(std::optional<T>(std::move(value)));
    });
}

// The writer: sends queued messages as frames, in order; once every sender of
// the queue has gone it finishes the stream and closes the connection.
struct Writer : std::enable_shared_from_this<Writer> {
    // Weak, since the connection owns the writer through `keep`; a strong pointer here would make
    // the two keep each other alive.
    std::weak_ptr<Connection> conn;
    Receiver<Outgoing> queue;
    bool done = false;
    bool finishing = false;
    Duration finish_wait = kFinishWait;

    void drain() {
        if (done) return;
        auto c = conn.lock();
        if (!c) return end();
        while (auto b = queue.try_recv()) {
            if (b->last) {
                finish_wait = kRefusalWait;
                continue;
            }
            // A peer that stops reading would otherwise make this side keep
            // everything it is ever sent.
            if (c->stream_backlog() + 4 + b->bytes.size() > kMaxBacklog) {
                // The 4 is the frame's length prefix. With 4,194,000 bytes unacknowledged a
                // 300-byte message still fits (4,194,304 in all); one of 301 bytes ends the link.
                c->close(kCodeFault, std::string(kBehind), std::string(kBehindHere));
                return end();
            }
            if (!c->stream_write(frame(Bytes(b->bytes.data(), b->bytes.size())), std::move(b->charge))) return end();
        }
        // Later wake-ups can find the queue finished again; `finishing` lets the first one alone
        // start the closing race.
        if (finishing || !queue.finished()) return;
        finishing = true;
        race<bool>(
            c->strand(), finish_wait,
            [c](auto acked) {
                // A finish the connection refuses is reported at once, so the close below does not
                // wait out `finish_wait`.
                if (!c->stream_finish([acked] { acked(true); })) acked(false);
            },
            [c, self = shared_from_this()](std::optional<bool>) {
                c->close(kCodeBye, "bye");
                self->end();
            });
    }
    void end() {
        done = true;
        queue.close();
    }
};

void write_frames(const std::shared_ptr<Connection>& conn, std::shared_ptr<Writer> writer) {
    // The channel's wake-up holds the writer weakly, so this is what keeps it alive. The drain
    // that follows takes what was queued since Up was sent.
    conn->keep(writer);
    writer->drain();
}

void read_frames(const std::shared_ptr<Connection>& conn, std::uint64_t link, EventSender events) {
    struct State {
        FrameReader frames;
        EventSender events;
        bool done = false;
    };
    auto st = std::make_shared<State>();
    st->events = std::move(events);
    // The callbacks below are stored in the connection itself, so they may hold it only weakly.
    std::weak_ptr<Connection> weak = conn;
    conn->read_stream(
        [st, link, weak](Bytes bytes) {
            if (st->done) return;
            st->frames.feed(bytes, [&](Buffer&& msg) {
                // One read can complete several frames; once the event loop takes no more events,
                // the remaining ones are cut but not sent.
                if (!st->done && !st->events.send(LinkEvent{LinkEvent::Data{link, std::move(msg)}})) st->done = true;
            });
            if (st->frames.ended()) {
                // Every later message would wait behind a frame no reader takes:
                // the link is of no more use, and both sides learn why.
                st->done = true;
                if (auto c = weak.lock()) c->close(kCodeFault, std::string(kTooLarge), std::string(kTooLargeHere));
            }
            if (st->done) st->events.reset();
        },
        [st] {
            st->done = true;
            st->events.reset();
        });
}

void read_datagrams(const std::shared_ptr<Connection>& conn, std::uint64_t link, EventSender events) {
    auto st = std::make_shared<EventSender>(std::move(events));
    conn->read_datagrams(
        [st, link](Bytes bytes) {
            if (!*st) return;
            if (!st->send(LinkEvent{LinkEvent::Data{link, Buffer(bytes.begin(), bytes.end()), true}})) st->reset();
        },
        [st] { st->reset(); });
}

void watch_close(const std::shared_ptr<Connection>& conn, std::uint64_t link, EventSender events) {
    conn->when_closed([link, events = std::move(events)](std::string reason) {
        events.send(LinkEvent{LinkEvent::Down{link, std::move(reason)}});
    });
}

}  // namespace

Buffer frame(Bytes message) {
    Buffer out;
    out.reserve(4 + message.size());
    // The length goes lowest byte first: 300 (0x12C) becomes 2C 01 00 00. The peer's reader
    // refuses a length above `kMaxFrame`, so callers must stay within it.
    auto n = std::uint32_t(message.size());
    out.insert(out.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)});
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

Result<std::shared_ptr<Endpoint>, NetError> bind(asio::io_context& io, const NetConfig& config, bool accepting) {
    std::vector<std::string> alpns;
    // An endpoint with no protocol names takes no incoming connections and gives its own
    // connection an empty id, so a client must leave the list empty.
    if (accepting) alpns.emplace_back(kAlpn);
    auto ep = Endpoint::bind(io, config.bind, std::move(alpns));
    if (ep) {
        // The public preset brings the address lookups and relays of the
        // settings; the minimal one (LAN-only) brings neither.
        if (config.relays == Relays::Public)
            ep.value()->use_servers(config.servers ? *config.servers : public_servers());
        return std::move(ep.value());
    }
    const auto& e = ep.error();
    if (e.address && config.bind)
        return Err(NetError::start_failed(fmt::format("bind address {}: {}", to_string(*config.bind), e.text)));
    return Err(NetError::start_failed(fmt::format("couldn't open the network endpoint: {}", e.text)));
}

void accept_link(std::shared_ptr<Connection> incoming, std::uint64_t link, EventSender events, ArrivalStage stage) {
    const Strand& strand = incoming->strand();
    auto reached = [stage](Arrival a) {
        if (stage) stage->store(a);
    };
    asio::post(strand, [conn = std::move(incoming), link, events = std::move(events), reached]() mutable {
        race<std::optional<std::string>>(
            conn->strand(), kHandshakeWait, [conn](auto done) { conn->when_handshake(done); },
            [conn, link, events = std::move(events), reached](std::optional<std::optional<std::string>> r) {
                // No outer value means the time ran out, an inner one is the reason the handshake
                // failed. No Up was sent yet, so the loop needs no Down.
                if (!r || *r) return conn->drop();
                // GnuTLS is not told to insist on a common protocol, so the negotiated name is
                // compared here.
                if (conn->alpn() != kAlpn) return conn->close(kCodeWrongProtocol, "wrong protocol");
                reached(Arrival::NoStream);
                race<bool>(
                    conn->strand(), kStreamWait, [conn](auto done) { conn->when_peer_stream(done); },
                    [conn, link, events, reached](std::optional<bool> opened) {
                        if (!opened || !*opened) return conn->close(kCodeNoHello, "no hello");
                        reached(Arrival::Stream);
                        start_link(conn, link, events);
                    });
            });
    });
}

void dial_host(std::shared_ptr<Endpoint> endpoint, EndpointAddr host, EventSender events) {
    const Strand& strand = endpoint->strand();
    // `connect` works on state that belongs to the strand, hence the hop. Each path from here ends
    // in one event: ConnectFailed, or Up for link 0.
    asio::post(strand, [endpoint = std::move(endpoint), host = std::move(host), events = std::move(events)] {
        auto dialled = endpoint->connect(host, std::string(kAlpn));
        if (!dialled) {
            events.send(
                LinkEvent{LinkEvent::ConnectFailed{fmt::format("couldn't reach the host: {}", dialled.error())}});
            return;
        }
        auto conn = std::move(dialled.value());
        race<std::optional<std::string>>(
            conn->strand(), kConnectWait, [conn](auto done) { conn->when_handshake(done); },
            [conn, events](std::optional<std::optional<std::string>> r) {
                if (!r) {
                    conn->drop();
                    events.send(LinkEvent{LinkEvent::ConnectFailed{"couldn't reach the host: timed out"}});
                    return;
                }
                if (*r) {
                    events.send(LinkEvent{LinkEvent::ConnectFailed{fmt::format("couldn't reach the host: {}", **r)}});
                    return;
                }
                // Opening sends nothing yet: the host learns of the stream from the first frame
                // written to it, which has to arrive within its `kStreamWait`.
                if (auto err = conn->open_stream()) {
                    events.send(LinkEvent{
                        LinkEvent::ConnectFailed{fmt::format("couldn't open a stream to the host: {}", *err)}});
                    return;
                }
                start_link(conn, 0, events);
            });
    });
}

void start_link(std::shared_ptr<Connection> connection, std::uint64_t link, EventSender events) {
    fault_point("link");
    auto writer = std::make_shared<Writer>();
    writer->conn = connection;
    std::weak_ptr<Writer> weak = writer;
    // The wake-up can come from the sender's thread, while the writer has no lock; posting moves
    // the drain onto the strand.
    auto [outgoing, queue] = channel<Outgoing>([weak, strand = connection->strand()] {
        asio::post(strand, [weak] {
            if (auto w = weak.lock()) w->drain();
        });
    });
    writer->queue = std::move(queue);
    // Up goes first so that the loop knows the link before any Data or Down for it. If it cannot
    // be sent, no task is started.
    if (!events.send(LinkEvent{LinkEvent::Up{link, connection, std::move(outgoing)}})) return;
    write_frames(connection, std::move(writer));
    read_frames(connection, link, events);
    read_datagrams(connection, link, events);
    watch_close(connection, link, std::move(events));
}

}  // namespace wux::net::transport
