#pragma once
// How an endpoint of the transport is addressed: its public key, and the relay
// and IP addresses at which it can be reached. The invite codec reads and
// writes these; the transport dials them.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace wux::net {

// An endpoint's identity: the 32 bytes of its Ed25519 public key.
using EndpointId = std::array<std::uint8_t, 32>;

// True when the bytes are a usable Ed25519 public key: canonical, on the
// curve, in the prime-order subgroup and not of small order.
bool valid_endpoint_id(const EndpointId& id);

struct SocketAddr {
    enum class Family : std::uint8_t { V4, V6 };
    Family family = Family::V4;
    // Address bytes in network order; only the first 4 count for IPv4.
    std::array<std::uint8_t, 16> ip{};
    std::uint16_t port = 0;
    std::uint32_t flowinfo = 0;  // IPv6 only
    std::uint32_t scope_id = 0;  // IPv6 only

    static SocketAddr v4(std::array<std::uint8_t, 4> a, std::uint16_t port);
    static SocketAddr v6(std::array<std::uint8_t, 16> a, std::uint16_t port);
    auto operator<=>(const SocketAddr&) const = default;
};

// "a.b.c.d:port" or "[v6]:port" (hex groups, no shortening).
std::string to_string(const SocketAddr& a);

struct RelayUrl {
    std::string url;
    auto operator<=>(const RelayUrl&) const = default;
};

// A relay URL the transport can use: http or https, a host, an optional port
// and path; or a TURN relay entry (below); printable ASCII only.
std::optional<RelayUrl> parse_relay_url(std::string_view text);

// "a.b.c.d:port" or "[v6]:port", as to_string writes them.
std::optional<SocketAddr> parse_socket_addr(std::string_view text);

// An endpoint reached through a TURN relay: the relay server's address and
// the relayed address the server holds for the endpoint. As a relay URL:
// "turn:SERVER?relayed=ADDRESS", both written as to_string writes them.
struct TurnRelay {
    SocketAddr server;
    SocketAddr relayed;
    bool operator==(const TurnRelay&) const = default;
};
RelayUrl relay_url(const TurnRelay& relay);
std::optional<TurnRelay> parse_turn_relay(std::string_view url);

using TransportAddr = std::variant<RelayUrl, SocketAddr>;

struct EndpointAddr {
    EndpointId id{};
    std::set<TransportAddr> addrs;
    bool operator==(const EndpointAddr&) const = default;
};

}  // namespace wux::net
