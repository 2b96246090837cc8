// The public preset's settings: the server list as a player writes it, the
// environment taking the place of options.txt, and the secret kept out of
// what may be logged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "net/endpoint.hpp"
#include "net/servers.hpp"

namespace wux::net {
namespace {

using Kind = NetServer::Kind;

TEST(NetServers, ReadsTheServerList) {
    struct Case {
        const char* text;
        std::vector<NetServer> want;
    };
    // Blank text and lone separators give an empty list, not an error. Commas and spaces both
    // separate entries, entries keep their order, and a missing port becomes 3478. Brackets around
    // an IPv6 host are dropped in the result.
    const std::vector<Case> good = {
        {"", {}},
        {" , ", {}},
        {"stun:stun.example.org", {{Kind::Lookup, "stun.example.org", 3478}}},
        {"turn:relay.example.org:5349,stun:192.0.2.1:19302",
         {{Kind::Relay, "relay.example.org", 5349}, {Kind::Lookup, "192.0.2.1", 19302}}},
        {"turn://[2001:db8::1]:3479 stun:[::1]", {{Kind::Relay, "2001:db8::1", 3479}, {Kind::Lookup, "::1", 3478}}},
    };
    for (const auto& c : good) {
        auto got = parse_servers(c.text);
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error();
        EXPECT_EQ(got.value(), c.want) << c.text;
    }
    // Each text breaks a rule: no scheme, an unknown scheme, an empty host, a colon without a
    // port, a port outside 1 to 65535, credentials before the host, or a malformed bracket.
    // "stun:ho st" fails because the space splits it and "st" has no scheme.
    for (const char* bad : {"relay.example.org", "http://relay.example.org", "turn:", "turn:host:", "turn:host:0",
                            "turn:host:65536", "stun:ho st", "turn:user:pw@host", "stun:[::1", "stun:[::1]x"}) {
        auto got = parse_servers(bad);
        EXPECT_FALSE(got.ok()) << bad;
    }
}

TEST(NetServers, TheEnvironmentTakesThePlaceOfTheOptionsAndTheSecretIsNeverDescribed) {
    // Variables inherited from the shell would win over the arguments below, so they are cleared
    // first.
    unsetenv(kServersEnv);
    unsetenv(kRelayUserEnv);
    unsetenv(kRelayPasswordEnv);
    auto from_options = servers_from_settings("turn:relay.example.org", "friend", "hunter2");
    EXPECT_EQ(from_options.list, (std::vector<NetServer>{{Kind::Relay, "relay.example.org", 3478}}));
    EXPECT_EQ(from_options.password, "hunter2");
    EXPECT_EQ(from_options.describe(), "turn:relay.example.org:3478 (relay user set)");

    // The user variable stays unset, so "friend" still comes from the arguments: each setting is
    // replaced on its own, not as a group.
    setenv(kServersEnv, "stun:192.0.2.1", 1);
    setenv(kRelayPasswordEnv, "s3cret", 1);
    auto from_env = servers_from_settings("turn:relay.example.org", "friend", "hunter2");
    EXPECT_EQ(from_env.list, (std::vector<NetServer>{{Kind::Lookup, "192.0.2.1", 3478}}));
    EXPECT_EQ(from_env.user, "friend");
    EXPECT_EQ(from_env.password, "s3cret");
    EXPECT_EQ(public_servers().list, from_env.list);  // until the game sets the process's preset

    // A list that cannot be read gives no servers, and says why without the secret.
    setenv(kServersEnv, "turn:s3cret@relay", 1);
    std::string problem;
    auto broken = servers_from_settings("", "", "", &problem);
    EXPECT_TRUE(broken.empty());
    EXPECT_NE(problem.find("not a server"), std::string::npos);
    EXPECT_EQ(NetServers{}.describe(), "none");
    // The environment belongs to the whole process, so what this test set is removed before other
    // tests run.
    unsetenv(kServersEnv);
    unsetenv(kRelayPasswordEnv);
}

TEST(TurnRelay, ARelayEntryReadsBackAndOnlyWellFormedOnesAreRelayUrls) {
    const TurnRelay relay{SocketAddr::v4({192, 0, 2, 1}, 3478), SocketAddr::v4({192, 0, 2, 1}, 49152)};
    const RelayUrl url = relay_url(relay);
    // The server's own address becomes the host and port, and the relayed address goes into the
    // query.
    EXPECT_EQ(url.url, "turn:192.0.2.1:3478?relayed=192.0.2.1:49152");
    EXPECT_EQ(parse_turn_relay(url.url), relay);
    EXPECT_EQ(parse_relay_url(url.url), url);
    // The remaining bytes are zero, so with the last one set this is 2001:db8::1.
    std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 1;
    const TurnRelay six{SocketAddr::v6(v6, 3478), SocketAddr::v6(v6, 50000)};
    EXPECT_EQ(parse_turn_relay(relay_url(six).url), six);
    // Both addresses must be numeric with a port from 1 to 65535, so a host name or a missing
    // "relayed" part is refused by both parsers.
    for (const char* bad : {"turn:192.0.2.1:3478", "turn:192.0.2.1?relayed=192.0.2.1:5",
                            "turn:relay.example.org:3478?relayed=192.0.2.1:5", "turn:192.0.2.1:0?relayed=192.0.2.1:5",
                            "turn:192.0.2.1:3478?relayed=192.0.2.300:5", "turn:[2001:db8::1:3478?relayed=192.0.2.1:5",
                            "turn:192.0.2.1:3478?relayed=192.0.2.1:65536"}) {
        EXPECT_FALSE(parse_turn_relay(bad)) << bad;
        EXPECT_FALSE(parse_relay_url(bad)) << bad;
    }
}

}  // namespace
}  // namespace wux::net
