// The public preset with a real relay: the system's TURN server on
// 127.0.0.1 gives every machine a relayed address, the host's invite carries
// its own, and two and four machines play through it while every direct path
// between them is cut. Without servers, or with servers that fail, hosting
// and direct play go on as they did before relays.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "fault_relay.hpp"
#include "net/invite.hpp"
#include "session_play.hpp"
#include "turn_server.hpp"

namespace wux::net::test {
namespace {

using namespace std::chrono_literals;

constexpr Duration kLimit = 120s;

NetConfig preset(std::string name, NetServers servers) {
    NetConfig c;
    c.name = std::move(name);
    c.build = "public-preset-test";
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::Public;
    c.servers = std::move(servers);
    return c;
}

std::vector<TurnRelay> relays_of(const EndpointAddr& a) {
    std::vector<TurnRelay> out;
    for (const auto& t : a.addrs)
        if (auto r = std::get_if<RelayUrl>(&t))
            if (auto turn = parse_turn_relay(r->url)) out.push_back(*turn);
    return out;
}

std::string shown(const EndpointAddr& a) {
    std::string out;
    for (const auto& t : a.addrs)
        out += std::visit(
            [](const auto& x) {
                if constexpr (std::is_same_v<std::decay_t<decltype(x)>, RelayUrl>)
                    return x.url + " ";
                else
                    return to_string(x) + " ";
            },
            t);
    return out;
}

// The host and `clients` machines, all using the relay; every client's
// invite holds the host's relay entry and, in place of the host's direct
// address, a path that drops every datagram.
void play_through_relay(std::size_t clients) {
    std::string why;
    auto server = TurnServer::start(&why);
    if (!server) {
        if (!TurnServer::program()) GTEST_SKIP() << "coturn's turnserver is not installed (apt-get install coturn)";
        FAIL() << why;
    }
    auto hosted = NetSession::host(preset("Host", server->servers()));
    ASSERT_TRUE(hosted.ok()) << hosted.error().text();
    const std::string invite_text = hosted.value().invite;
    auto host_addr = invite::decode(invite_text);
    ASSERT_TRUE(host_addr.ok());
    const auto relays = relays_of(host_addr.value());
    ASSERT_EQ(relays.size(), 1u) << shown(host_addr.value()) << "\n" << server->log();
    EXPECT_EQ(relays[0].server, server->address());
    EXPECT_EQ(relays[0].relayed.ip, server->address().ip);
    EXPECT_NE(relays[0].relayed.port, server->address().port);
    // The credentials stay on the machines.
    for (const auto& t : host_addr.value().addrs)
        if (auto r = std::get_if<RelayUrl>(&t)) {
            EXPECT_EQ(r->url.find(TurnServer::kUser), std::string::npos) << r->url;
            EXPECT_EQ(r->url.find(TurnServer::kPassword), std::string::npos) << r->url;
        }

    std::optional<SocketAddr> direct;
    for (const auto& t : host_addr.value().addrs)
        if (auto s = std::get_if<SocketAddr>(&t)) direct = *s;
    ASSERT_TRUE(direct);
    Player host(std::move(hosted.value().session));
    std::vector<std::unique_ptr<FaultRelay>> blocked;
    std::vector<std::unique_ptr<Player>> joined;
    std::vector<Player*> all = {&host};
    for (std::size_t k = 0; k < clients; ++k) {
        blocked.push_back(std::make_unique<FaultRelay>(*direct, Faults{}, Faults{}, std::uint32_t(7 + k)));
        blocked.back()->cut(true);
        EndpointAddr via = host_addr.value();
        via.addrs.erase(TransportAddr(*direct));
        via.addrs.insert(blocked.back()->address());
        auto j = NetSession::join(invite::encode(via), preset(fmt::format("C{}", k + 1), server->servers()));
        ASSERT_TRUE(j.ok()) << j.error().text();
        joined.push_back(std::make_unique<Player>(std::move(j.value())));
        all.push_back(joined.back().get());
    }
    auto report = [&] {
        std::string out;
        for (const auto* p : all) {
            out += fmt::format("\n  machine {}: next tick {}, {} events;", int(p->machine), p->next, p->events.size());
            for (const auto& e : p->events) out.append(" ").append(describe(e));
        }
        return out + "\n" + server->log();
    };
    ASSERT_TRUE(play(
        all,
        [&] {
            return std::all_of(all.begin(), all.end(),
                               [&](Player* p) { return p->session.roster().size() == clients + 1; });
        },
        kLimit))
        << report();
    ASSERT_TRUE(host.session.start().ok());
    constexpr std::uint32_t kTicks = 300;
    ASSERT_TRUE(play(
        all, [&] { return std::all_of(all.begin(), all.end(), [](Player* p) { return p->next >= kTicks; }); }, kLimit))
        << report();
    expect_same_ticks(all, kTicks);
    for (auto* p : all) {
        EXPECT_TRUE(p->all<NetEvent::Desync>().empty());
        EXPECT_TRUE(p->all<NetEvent::Disconnected>().empty());
        EXPECT_TRUE(p->all<NetEvent::Failed>().empty());
    }
    // Every client tried the direct path, and none of it got through.
    for (const auto& b : blocked) {
        EXPECT_GT(b->up().cut, 0u);
        EXPECT_EQ(b->up().delivered + b->down().delivered, 0u);
    }
    for (auto& j : joined) j->session.shut_down();
    host.session.shut_down();
}

TEST(PublicPreset, TwoMachinesPlayThroughTheRelayWithDirectPathsCut) { play_through_relay(1); }
TEST(PublicPreset, FourMachinesPlayThroughTheRelayWithDirectPathsCut) { play_through_relay(3); }

// A server that takes datagrams and never answers.
struct Silent {
    Silent() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Silent() { close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

// Without working servers the host still hosts: its invite, ready within the
// online wait, holds its direct address and no relay, and a client joins
// through that address and plays.
TEST(PublicPreset, WithoutWorkingServersTheHostIsReachedDirectly) {
    std::string why;
    auto server = TurnServer::start(&why);
    Silent silent;
    struct Case {
        const char* what;
        std::optional<NetServers> servers;
        // What the host's session says of its servers; none: not looked at
        // (servers that never answer may still be tried when the wait ends).
        std::optional<std::vector<std::string>> problems;
    };
    std::vector<Case> cases = {
        {"no servers set", NetServers{}, std::vector<std::string>{}},
        {"servers that never answer",
         NetServers{
             {{NetServer::Kind::Lookup, "127.0.0.1", silent.port}, {NetServer::Kind::Relay, "127.0.0.1", silent.port}},
             "friend",
             "pw"},
         std::nullopt},
    };
    if (server)
        cases.push_back(
            {"a relay that refuses the password", server->servers("not-the-password"),
             std::vector<std::string>{fmt::format("the relay at {} refused the user name or password (error 401)",
                                                  to_string(server->address()))}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Clock::now();
        auto hosted = NetSession::host(preset("Host", *c.servers));
        ASSERT_TRUE(hosted.ok()) << hosted.error().text();
        // Never more than the online wait (8 s), with room for a slow machine.
        EXPECT_LT(Clock::now() - before, 20s);
        auto addr = invite::decode(hosted.value().invite);
        ASSERT_TRUE(addr.ok());
        EXPECT_TRUE(relays_of(addr.value()).empty()) << shown(addr.value());
        ASSERT_EQ(addr.value().addrs.size(), 1u) << shown(addr.value());
        if (c.problems) {
            EXPECT_EQ(hosted.value().session.server_problems(), *c.problems);
        }
        Player host(std::move(hosted.value().session));
        auto j = NetSession::join(hosted.value().invite, preset("C1", *c.servers));
        ASSERT_TRUE(j.ok());
        Player client(std::move(j.value()));
        ASSERT_TRUE(play(
            {&host, &client}, [&] { return host.session.roster().size() == 2 && client.machine == 1; }, kLimit));
        ASSERT_TRUE(host.session.start().ok());
        ASSERT_TRUE(play(
            {&host, &client}, [&] { return host.next >= 60 && client.next >= 60; }, kLimit));
        expect_same_ticks({&host, &client}, 60);
        client.session.shut_down();
        host.session.shut_down();
    }
}

// A wrong relay password is named on both sides: a host whose invite gets no
// relayed address says which relay refused it, with the relay's error code,
// and a client whose own allocation fails says so when it cannot reach the
// host. The password itself is never in the text.
TEST(PublicPreset, AWrongRelayPasswordIsNamedOnBothSides) {
    std::string why;
    auto server = TurnServer::start(&why);
    if (!server) {
        if (!TurnServer::program()) GTEST_SKIP() << "coturn's turnserver is not installed (apt-get install coturn)";
        FAIL() << why;
    }
    const std::string refused =
        fmt::format("the relay at {} refused the user name or password (error 401)", to_string(server->address()));
    {
        auto hosted = NetSession::host(preset("Host", server->servers("not-the-password")));
        ASSERT_TRUE(hosted.ok()) << hosted.error().text();
        EXPECT_TRUE(relays_of(invite::decode(hosted.value().invite).value()).empty());
        EXPECT_EQ(hosted.value().relay_failures, std::vector<std::string>{refused}) << server->log();
    }
    // The host has the right password; its invite, as the client gets it,
    // holds only the relayed address.
    auto hosted = NetSession::host(preset("Host", server->servers()));
    ASSERT_TRUE(hosted.ok()) << hosted.error().text();
    EXPECT_TRUE(hosted.value().relay_failures.empty());
    EndpointAddr relayed_only = invite::decode(hosted.value().invite).value();
    std::erase_if(relayed_only.addrs, [](const TransportAddr& a) { return std::holds_alternative<SocketAddr>(a); });
    ASSERT_EQ(relays_of(relayed_only).size(), 1u) << shown(relayed_only);
    Player host(std::move(hosted.value().session));
    auto j = NetSession::join(invite::encode(relayed_only), preset("C1", server->servers("not-the-password")));
    ASSERT_TRUE(j.ok()) << j.error().text();
    Player client(std::move(j.value()));
    ASSERT_TRUE(play(
        {&host, &client}, [&] { return !client.all<NetEvent::Failed>().empty(); }, kLimit));
    const std::string text = client.all<NetEvent::Failed>()[0].text;
    EXPECT_TRUE(text.starts_with("couldn't reach the host: ")) << text;
    EXPECT_NE(text.find(refused), std::string::npos) << text;
    EXPECT_EQ(text.find("not-the-password"), std::string::npos) << text;
    client.session.shut_down();
    host.session.shut_down();
}

// One relayed address is all an invite needs: with one relay that works and
// one that never answers, the host's invite holds the working relay's address
// and the host hears of no relay failure.
TEST(PublicPreset, OneWorkingRelayIsEnoughForTheInvite) {
    std::string why;
    auto server = TurnServer::start(&why);
    if (!server) {
        if (!TurnServer::program()) GTEST_SKIP() << "coturn's turnserver is not installed (apt-get install coturn)";
        FAIL() << why;
    }
    Silent silent;
    NetServers servers = server->servers();
    servers.list.push_back({NetServer::Kind::Relay, "127.0.0.1", silent.port});
    auto hosted = NetSession::host(preset("Host", servers));
    ASSERT_TRUE(hosted.ok()) << hosted.error().text();
    EXPECT_EQ(relays_of(invite::decode(hosted.value().invite).value()).size(), 1u) << server->log();
    EXPECT_TRUE(hosted.value().relay_failures.empty());
    hosted.value().session.shut_down();
}

}  // namespace
}  // namespace wux::net::test
