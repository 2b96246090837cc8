// Hostile machines against a real host on 127.0.0.1 while honest machines
// play at the game's pace (one frame every 1/30 s, at most one tick a frame):
// an oversize payload or frame, a peer that never reads, connections that
// never say hello, and a flood of connection openings. The host's holdings
// stay bounded and the honest machines keep their 30 ticks a second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "fault_relay.hpp"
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
        EXPECT_TRUE(play(
            all(), [&] { return c.machine != 0; }, kLimit));
        return c;
    }
    void start() {
        EXPECT_TRUE(host->session.start().ok());
        EXPECT_TRUE(play(
            all(), [&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->next > 0; }); },
            kLimit));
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
    // A hand-driven machine without slots that the host has admitted; it
    // reads nothing it is sent.
    std::unique_ptr<RawPeer> raw_machine() {
        auto r = raw();
        r->send(hello(0));
        const auto joined = host->all<NetEvent::Joined>().size() + 1;
        EXPECT_TRUE(play(
            all(), [&] { return host->all<NetEvent::Joined>().size() == joined; }, kLimit));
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
    auto raw = g.raw_machine();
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

TEST(HostilePeers, AMachineFloodingAnotherWithPayloadsIsSlowedAndItsTargetPlaysOn) {
    Game g;
    // The target sits on an ordinary home link (delay, a little loss), over
    // which the host passes on less than a flooder on a fast link can send.
    const Faults home{.loss = 0.02, .delay = 30ms, .jitter = 5ms};
    FaultRelay relay(std::get<SocketAddr>(*g.addr.addrs.begin()), home, home, 41);
    EndpointAddr via = g.addr;
    via.addrs = {relay.address()};
    g.clients.push_back(
        std::make_unique<Player>(std::move(NetSession::join(invite::encode(via), local("Target")).value())));
    Player& target = *g.clients.back();
    ASSERT_TRUE(play(
        g.all(), [&] { return target.machine != 0; }, kLimit));
    auto raw = g.raw_machine();
    g.start();
    Pace pace(g.all());
    // 32 MiB of payloads for the other machine, written as fast as the
    // transport takes them: far more than the host may hold for any link.
    for (int i = 0; i < 128; ++i) raw->send(Msg::Control{target.machine, filled(256 << 10)});
    EXPECT_FALSE(pace.until(
        [&] { return !target.all<NetEvent::Left>().empty() || !target.all<NetEvent::Disconnected>().empty(); }, 10s))
        << describe(target.events.back());
    EXPECT_TRUE(g.host->all<NetEvent::Left>().empty());
    // The payloads kept coming, at the pace the target took them.
    const auto got = target.all<NetEvent::Control>().size();
    std::printf("  %zu of 128 payloads arrived in 10 s\n", got);
    EXPECT_GE(got, 2u);
    pace.expect_steady();
}

TEST(HostilePeers, AMachineThatTakesNoPayloadsCannotHoldUpTheirSender) {
    Game g;
    // Machine 1 never reads; machine 2 sends it more than its window takes
    // (in batches its own link can carry), then a payload for the host,
    // which must still arrive.
    auto raw = g.raw_machine();
    Player& sender = g.join();
    // It keeps talking (datagrams), so the host never finds it silent.
    const auto ping = Msg(Msg::Ping{1}).encode();
    auto talking = [&](auto done) {
        return play(
            g.all(),
            [&] {
                raw->conn->send_datagram(ping);
                return done();
            },
            kLimit);
    };
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(sender.session.send_control(Target::to(1), filled(256 << 10)).ok());
        const auto until = Clock::now() + 1s;
        talking([&] { return Clock::now() >= until; });
    }
    ASSERT_TRUE(sender.session.send_control(Target::host(), {42}).ok());
    ASSERT_TRUE(talking([&] { return !g.host->all<NetEvent::Control>().empty(); }));
    EXPECT_EQ(g.host->all<NetEvent::Control>()[0], (NetEvent::Control{sender.machine, {42}}));
    EXPECT_EQ(raw->closed(), "closed by peer: too far behind (code 1)");
    EXPECT_TRUE(sender.all<NetEvent::Disconnected>().empty());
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
        return std::all_of(strangers.begin(), strangers.end(),
                           [](auto& s) { return s->shaken.wait_for(0s) == std::future_status::ready; });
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
    int busy = 0;
    for (auto& s : strangers) {
        ++reasons[*s->closed(0s)];
        if (s->closed(0s)->find(transport::kBusy) != std::string::npos) ++busy;
    }
    for (const auto& [r, n] : reasons) std::printf("  %3d closed: %s\n", n, r.c_str());
    // They all come from one address, which may hold at most 4; every other
    // one was turned away at once or gave its place to a newer one, and was
    // told why.
    EXPECT_GE(busy, 100 - 4);
    EXPECT_TRUE(g.host->all<NetEvent::Joined>().size() == 1);
    pace.expect_steady();
    // With the strangers gone, an honest machine still gets in.
    strangers.clear();
    Player& late = g.join();
    EXPECT_EQ(late.machine, 2);
}

TEST(HostilePeers, StrangersDiallingOverAndOverFromOneAddressKeepNoMachineOut) {
    Game g;
    // Twenty strangers on 127.0.0.2 finish their handshakes and never say
    // hello; each one that is closed dials again.
    constexpr std::array<std::uint8_t, 4> kThere = {127, 0, 0, 2};
    std::vector<std::unique_ptr<RawPeer>> strangers(20);
    std::vector<Clock::time_point> dialled(strangers.size());
    std::size_t dials = 0;
    auto redial = [&] {
        for (std::size_t i = 0; i < strangers.size(); ++i) {
            auto& s = strangers[i];
            if (s && !s->closed(0s)) continue;
            if (s && Clock::now() - dialled[i] < 100ms) continue;
            s = std::make_unique<RawPeer>(g.rt->io(), g.addr, std::string(transport::kAlpn), kThere);
            dialled[i] = Clock::now();
            ++dials;
        }
    };
    auto frames = [&](auto done, Duration limit = kLimit) {
        return play(
            g.all(),
            [&] {
                redial();
                return done();
            },
            limit);
    };
    ASSERT_TRUE(frames([&] {
        return std::count_if(strangers.begin(), strangers.end(),
                             [](auto& s) { return s->handshake(0s) == std::nullopt && !s->closed(0s); }) >= 4;
    }));
    // Machines from other addresses get in, one after another.
    for (std::uint8_t k = 1; k <= 3; ++k) {
        NetConfig from = local(fmt::format("Client{}", k));
        from.bind = SocketAddr::v4({127, 0, 0, std::uint8_t(10 + k)}, 0);
        g.clients.push_back(std::make_unique<Player>(std::move(NetSession::join(g.invite, from).value())));
        Player& c = *g.clients.back();
        ASSERT_TRUE(frames([&] { return c.machine != 0 || !c.all<NetEvent::Failed>().empty(); }));
        ASSERT_EQ(c.all<NetEvent::Failed>().size(), 0u) << describe(c.all<NetEvent::Failed>()[0]);
        EXPECT_EQ(c.machine, k);
    }
    // A machine at the strangers' address (behind the same router or relay)
    // takes the place of one of them that has done nothing: it gets in within
    // 10 s, trying again when the host says it is busy, as a player would.
    // Every player slot is taken: it comes to watch.
    NetConfig there = local("Neighbour", 0);
    there.bind = SocketAddr::v4(kThere, 0);
    const auto asked = Clock::now();
    int tries = 0;
    for (;;) {
        g.clients.push_back(std::make_unique<Player>(std::move(NetSession::join(g.invite, there).value())));
        Player& neighbour = *g.clients.back();
        ++tries;
        ASSERT_TRUE(frames([&] { return neighbour.machine != 0 || !neighbour.all<NetEvent::Failed>().empty(); },
                           10s - (Clock::now() - asked)))
            << "not in after 10 s, " << tries << " tries";
        if (neighbour.all<NetEvent::Failed>().empty()) break;
        ASSERT_THAT(neighbour.all<NetEvent::Failed>()[0].text,
                    ::testing::AnyOf(fmt::format("couldn't reach the host: {}", transport::kBusy),
                                     fmt::format("couldn't join: {}", transport::kBusy)))
            << describe(neighbour.all<NetEvent::Failed>()[0]);
        g.clients.pop_back();
        frames([] { return false; }, 100ms);
    }
    EXPECT_EQ(g.clients.back()->machine, 4);
    std::printf("  the neighbour in after %lld ms, %d tries\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), tries);
    std::printf("  %zu stranger dials\n", dials);
}

// Twenty strangers that finish their handshakes, never say hello and dial
// again whenever they are closed, spread over one, four or twenty addresses,
// keep every waiting place they can take. An honest machine from another
// address still gets in, within 10 s.
class StrangersOverAddresses : public ::testing::TestWithParam<int> {};

TEST_P(StrangersOverAddresses, AnHonestMachineStillGetsInWithinTenSeconds) {
    const int addresses = GetParam();
    Game g;
    constexpr std::size_t kStrangers = 20;
    std::vector<std::unique_ptr<RawPeer>> strangers(kStrangers);
    std::vector<Clock::time_point> dialled(kStrangers);
    std::size_t dials = 0;
    auto redial = [&] {
        for (std::size_t i = 0; i < kStrangers; ++i) {
            auto& s = strangers[i];
            if (s && !s->closed(0s)) continue;
            if (s && Clock::now() - dialled[i] < 100ms) continue;
            const std::array<std::uint8_t, 4> from = {127, 0, 0, std::uint8_t(20 + i % std::size_t(addresses))};
            s = std::make_unique<RawPeer>(g.rt->io(), g.addr, std::string(transport::kAlpn), from);
            dialled[i] = Clock::now();
            ++dials;
        }
    };
    auto frames = [&](auto done, Duration limit) {
        return play(
            g.all(),
            [&] {
                redial();
                return done();
            },
            limit);
    };
    // The waiting places they can hold: four an address, sixteen in all.
    const auto places = std::min<std::ptrdiff_t>(16, 4 * addresses);
    ASSERT_TRUE(frames(
        [&] {
            return std::count_if(strangers.begin(), strangers.end(),
                                 [](auto& s) { return s->handshake(0s) == std::nullopt && !s->closed(0s); }) >= places;
        },
        kLimit));

    NetConfig from = local("Honest");
    from.bind = SocketAddr::v4({127, 0, 0, 99}, 0);
    // The strangers count their handshakes done once they have sent their
    // last part of it, which the host may not have read when the honest
    // machine knocks: with every place taken by strangers it cannot yet tell
    // from ones still shaking hands, the host says it is busy and to try
    // again in a moment. The honest machine does so, as a player would.
    const auto asked = Clock::now();
    int tries = 0;
    for (;;) {
        g.clients.push_back(std::make_unique<Player>(std::move(NetSession::join(g.invite, from).value())));
        Player& honest = *g.clients.back();
        ++tries;
        ASSERT_TRUE(frames([&] { return honest.machine != 0 || !honest.all<NetEvent::Failed>().empty(); },
                           10s - (Clock::now() - asked)))
            << "not in after 10 s, " << tries << " tries";
        if (honest.all<NetEvent::Failed>().empty()) break;
        ASSERT_THAT(honest.all<NetEvent::Failed>()[0].text,
                    ::testing::AnyOf(fmt::format("couldn't reach the host: {}", transport::kBusy),
                                     fmt::format("couldn't join: {}", transport::kBusy)))
            << describe(honest.all<NetEvent::Failed>()[0]);
        g.clients.pop_back();
        frames([] { return false; }, 100ms);
    }
    EXPECT_EQ(g.clients.back()->machine, 1);
    std::printf("  in after %lld ms, %d tries; %zu stranger dials\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), tries,
                dials);
}

INSTANTIATE_TEST_SUITE_P(HostilePeers, StrangersOverAddresses, ::testing::Values(1, 4, 20));

#if defined(__SANITIZE_ADDRESS__)
#define WUX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WUX_TEST_ASAN 1
#endif
#endif
#ifdef WUX_TEST_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// What this process has allocated and not freed, in MiB (the sanitizer's
// count where it keeps freed memory aside for a while), and its resident set.
double heap_mib() {
#ifdef WUX_TEST_ASAN
    return double(__sanitizer_get_current_allocated_bytes()) / (1 << 20);
#else
    return double(mallinfo2().uordblks) / (1 << 20);
#endif
}
double resident_mib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

TEST(HostilePeers, AFloodOfUndecryptableConnectionOpeningsCostsTheHostLittle) {
    Game g;
    g.join();
    g.start();
    Pace pace(g.all());
    ASSERT_TRUE(pace.until([&] { return g.clients[0]->next >= 30; }));
    const double before = heap_mib(), resident_before = resident_mib();
    // 5,000 packets a second for 8 s, each shaped like the first packet of
    // a new connection (an Initial of QUIC version 1, 1200 bytes, fresh
    // connection ids) whose protected part is noise.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    const auto to = std::get<SocketAddr>(*g.addr.addrs.begin());
    sockaddr_in host{};
    host.sin_family = AF_INET;
    std::memcpy(&host.sin_addr, to.ip.data(), 4);
    host.sin_port = htons(to.port);
    std::mt19937 noise(7);
    std::vector<std::uint8_t> pkt(1200);
    std::size_t sent = 0;
    const auto start = Clock::now();
    const auto flood_end = start + 8s;
    Pace flood_pace(g.all());
    while (Clock::now() < flood_end) {
        const auto due = std::size_t(std::chrono::duration<double>(Clock::now() - start).count() * 5000);
        for (; sent < due; ++sent) {
            for (auto& b : pkt) b = std::uint8_t(noise());
            pkt[0] = 0xC0 | (pkt[0] & 0x03);                 // long header, Initial
            pkt[1] = 0, pkt[2] = 0, pkt[3] = 0, pkt[4] = 1;  // version 1
            pkt[5] = 8;                                      // destination id: 8 bytes
            pkt[14] = 8;                                     // source id: 8 bytes
            pkt[23] = 0;                                     // no token
            pkt[24] = 0x44, pkt[25] = 0x90;                  // the rest of the datagram
            sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
        }
        flood_pace.frame();
    }
    close(fd);
    const double during = heap_mib();
    // Settling: the host gives back what the flood cost.
    ASSERT_TRUE(flood_pace.until([&] { return Clock::now() >= flood_end + 3s; }));
    const double after = heap_mib();
    std::printf(
        "  %zu packets in 8 s; heap %.0f MiB before, %.0f at the end of the flood, %.0f 3 s later; "
        "resident %.0f MiB before, %.0f after\n",
        sent, before, during, after, resident_before, resident_mib());
    flood_pace.expect_steady();
    EXPECT_LT(during - before, 32.0);
    // An honest machine still gets in.
    Player& late = g.join();
    EXPECT_EQ(late.machine, 2);
}

}  // namespace
}  // namespace wux::net::test
