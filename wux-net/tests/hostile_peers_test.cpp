// Hostile machines against a real host on 127.0.0.1 while honest machines
// play at the game's pace (one frame every 1/30 s, at most one tick a frame):
// an oversize payload or frame, a peer that never reads, and a hundred
// connections that never say hello. The host's holdings stay bounded and the
// honest machines keep their 30 ticks a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "net/invite.hpp"
#include "raw_peer.hpp"
#include "session_play.hpp"

namespace wux::net::test {
namespace {

using transport::test::RawPeer;

constexpr auto kLimit = std::chrono::seconds(60);  // generous: other builds share the machine

NetConfig local(std::string name, std::uint8_t slots = 1) {
    NetConfig c;
    c.name = std::move(name);
    c.build = "test-build";
    c.local_slots = slots;
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::None;
    return c;
}

Msg hello(std::uint8_t slots) { return Msg::Hello{kProtocol, "test-build", "raw", slots}; }

// Frames at the game's pace; records how steadily the players took ticks.
struct Pace {
    std::vector<Player*> players;
    Clock::time_point started = Clock::now();
    Clock::time_point next_frame = started;
    std::uint32_t first_tick = 0;
    std::map<Player*, std::pair<std::uint32_t, Clock::time_point>> last_tick;
    Duration longest_gap{};

    explicit Pace(std::vector<Player*> p) : players(std::move(p)) {
        for (auto* x : players) x->per_step = 1;
        first_tick = players_least();
    }
    std::uint32_t players_least() const {
        std::uint32_t n = UINT32_MAX;
        for (auto* x : players) n = std::min(n, x->next);
        return n;
    }
    void frame() {
        auto now = Clock::now();
        for (auto* x : players) {
            x->step();
            auto& [tick, at] = last_tick.try_emplace(x, x->next, now).first->second;
            if (x->next != tick) {
                longest_gap = std::max(longest_gap, now - at);
                tick = x->next;
                at = now;
            }
        }
        next_frame += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next_frame);
    }
    template <class Done>
    bool until(Done done, Duration limit = kLimit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            frame();
            if (done()) return true;
        }
        return false;
    }
    void expect_steady() const {
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        double rate = (players_least() - first_tick) / seconds;
        ::testing::Test::RecordProperty("ticks_per_second", std::to_string(rate));
        // Paced at 30 frames a second: anything near that is steady play (a
        // sanitizer build on a machine busy with other builds loses up to a
        // quarter of its frames, seen at 23 a second); a stall shows as a
        // long gap, which is the sharper check.
        std::printf("  %.1f ticks a second over %.1f s, longest gap %lld ms\n", rate, seconds,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap).count());
        EXPECT_GE(rate, 20.0) << "over " << seconds << " s";
        EXPECT_LT(longest_gap, std::chrono::milliseconds(500));
    }
};

// A host on 127.0.0.1 and honest clients that join it and play.
struct Game {
    std::unique_ptr<transport::Runtime> rt = std::move(transport::Runtime::create().value());
    std::unique_ptr<Player> host;
    std::vector<std::unique_ptr<Player>> clients;
    std::string invite;
    EndpointAddr addr;

    explicit Game(NetConfig host_config = local("Host")) {
        auto hosted = NetSession::host(host_config);
        EXPECT_TRUE(hosted.ok());
        invite = hosted.value().invite;
        addr = invite::decode(invite).value();
        host = std::make_unique<Player>(std::move(hosted.value().session));
    }
    Player& join() {
        clients.push_back(std::make_unique<Player>(std::move(NetSession::join(invite, local("Client")).value())));
        Player& c = *clients.back();
        EXPECT_TRUE(play(all(), [&] { return c.machine != 0; }, kLimit));
        return c;
    }
    void start() {
        EXPECT_TRUE(host->session.start().ok());
        EXPECT_TRUE(play(all(), [&] {
            return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->next > 0; });
        }, kLimit));
    }
    std::vector<Player*> all() {
        std::vector<Player*> out{host.get()};
        for (auto& c : clients) out.push_back(c.get());
        return out;
    }
    // A hand-driven connection to the host that has finished its handshake.
    std::unique_ptr<RawPeer> raw() {
        auto r = std::make_unique<RawPeer>(rt->io(), addr, std::string(transport::kAlpn));
        EXPECT_EQ(r->handshake(), std::nullopt);
        return r;
    }
};

std::vector<std::uint8_t> filled(std::size_t n) { return std::vector<std::uint8_t>(n, 0x5A); }

TEST(HostilePeers, OversizeControlPayloadIsRefusedAndAnOversizeFrameEndsItsLink) {
    Game g;
    Player& client = g.join();
    g.start();
    for (auto* p : g.all()) {
        auto r = p->session.send_control(Target::all(), filled(kMaxControlPayload + 1));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "the control payload is 1048571 bytes; one message carries at most 1048570");
    }
    // The largest allowed payload goes through whole.
    ASSERT_TRUE(g.host->session.send_control(Target::all(), filled(kMaxControlPayload)).ok());
    Pace pace(g.all());
    ASSERT_TRUE(pace.until([&] { return !client.all<NetEvent::Control>().empty(); }));
    EXPECT_EQ(client.all<NetEvent::Control>()[0].bytes, filled(kMaxControlPayload));

    // A machine that announces a frame over the limit is closed, and told why.
    auto raw = g.raw();
    raw->send(hello(0));
    ASSERT_TRUE(pace.until([&] { return g.host->all<NetEvent::Joined>().size() == 2; }));
    raw->write({0x01, 0x00, 0x10, 0x00, 0xFF, 0xFF});
    ASSERT_TRUE(pace.until([&] { return !g.host->all<NetEvent::Left>().empty(); }));
    EXPECT_EQ(raw->closed(), "closed by peer: message too large (code 1)");
    EXPECT_EQ(g.host->all<NetEvent::Left>()[0].machine, g.host->all<NetEvent::Joined>()[1].peer.machine);
    ASSERT_TRUE(pace.until([&] { return client.all<NetEvent::Left>().size() == 1; }));
    const std::uint32_t at = client.next;
    ASSERT_TRUE(pace.until([&] { return client.next >= at + 30; }));
    pace.expect_steady();
}

TEST(HostilePeers, APeerThatNeverReadsIsClosedAndPlayGoesOn) {
    Game g;
    // It joins first, so the host admits it as machine 1 without it reading
    // its Welcome; it brings no slots, so the game never waits for it.
    auto raw = g.raw();
    raw->send(hello(0));
    ASSERT_TRUE(play(g.all(), [&] { return g.host->all<NetEvent::Joined>().size() == 1; }, kLimit));
    Player& client = g.join();
    g.start();
    Pace pace(g.all());
    // Payloads addressed to itself, which the host sends back on a stream
    // the peer never reads: 16 MiB, four times what the host will hold.
    for (int i = 0; i < 64; ++i) raw->send(Msg::Control{1, filled(256 << 10)});
    ASSERT_TRUE(pace.until([&] { return !g.host->all<NetEvent::Left>().empty(); }));
    EXPECT_EQ(g.host->all<NetEvent::Left>()[0].machine, 1);
    EXPECT_EQ(raw->closed(), "closed by peer: too far behind (code 1)");
    ASSERT_TRUE(pace.until([&] { return client.all<NetEvent::Left>().size() == 1; }));
    const std::uint32_t at = client.next;
    ASSERT_TRUE(pace.until([&] { return client.next >= at + 30; }));
    pace.expect_steady();
}

TEST(HostilePeers, ConnectionsThatNeverSayHelloAreCappedAndClosed) {
    NetConfig cfg = local("Host");
    // Strangers are closed once silent this long (they never say hello);
    // the honest client must not be, on a machine busy with other tests.
    cfg.timeout = std::chrono::seconds(6);
    Game g(cfg);
    g.join();
    g.start();
    Pace pace(g.all());
    // A hundred connections that talk (pings on the stream and as
    // datagrams) but never say hello.
    std::vector<std::unique_ptr<RawPeer>> strangers;
    for (int i = 0; i < 100; ++i) {
        strangers.push_back(std::make_unique<RawPeer>(g.rt->io(), g.addr, std::string(transport::kAlpn)));
        pace.frame();
    }
    const auto ping = Msg(Msg::Ping{1}).encode();
    ASSERT_TRUE(pace.until([&] {
        return std::all_of(strangers.begin(), strangers.end(), [](auto& s) {
            return s->shaken.wait_for(0s) == std::future_status::ready;
        });
    }));
    std::vector<RawPeer*> in;
    for (auto& s : strangers)
        if (s->handshake(0s) == std::nullopt && !s->closed(0s)) {
            s->send(Msg::Ping{1});
            in.push_back(s.get());
        }
    ASSERT_TRUE(pace.until([&] {
        for (auto* s : in) s->conn->send_datagram(ping);
        return std::all_of(strangers.begin(), strangers.end(), [](auto& s) { return s->closed(0s).has_value(); });
    }));
    std::map<std::string, int> reasons;
    for (auto& s : strangers) ++reasons[*s->closed(0s)];
    for (const auto& [r, n] : reasons) std::printf("  %3d closed: %s\n", n, r.c_str());
    // At most 16 are ever held; every other one was turned away at once
    // (during its handshake, or just after it).
    EXPECT_GE(reasons["closed by peer during the handshake"] + reasons["closed by peer: busy (code 1)"], 100 - 16);
    EXPECT_TRUE(g.host->all<NetEvent::Joined>().size() == 1);
    pace.expect_steady();
    // With the strangers gone, an honest machine still gets in.
    strangers.clear();
    Player& late = g.join();
    EXPECT_EQ(late.machine, 2);
}

}  // namespace
}  // namespace wux::net::test
