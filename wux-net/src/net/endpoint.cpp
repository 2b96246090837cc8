/*
 * Turns socket addresses and relay URLs into text and back, and checks public keys. The parsers
 * return nullopt for text outside the accepted form. They build on each other: a TURN entry is two
 * to_string addresses joined by fixed text, parse_turn_relay splits it and gives both halves to
 * parse_socket_addr, and parse_relay_url tries that form before http and https.
 */
#include "net/endpoint.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <sodium.h>

namespace wux::net {

bool valid_endpoint_id(const EndpointId& id) {
    // Safe to call from any thread, any number of times.
    if (sodium_init() < 0) return false;
    return crypto_core_ed25519_is_valid_point(id.data()) == 1;
}

// The 12 unused bytes stay zero, so the defaulted comparison, which covers the whole array, finds
// equal IPv4 addresses equal.
SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> a, std::uint16_t port) {
    SocketAddr s;
    std::copy(a.begin(), a.end(), s.ip.begin());
    s.port = port;
    return s;
}

SocketAddr SocketAddr::v6(std::array<std::uint8_t, 16> a, std::uint16_t port) {
    SocketAddr s;
    s.family = Family::V6;
    s.ip = a;
    s.port = port;
    return s;
}

std::string to_string(const SocketAddr& a) {
    if (a.family == SocketAddr::Family::V4)
        return fmt::format("{}.{}.{}.{}:{}", a.ip[0], a.ip[1], a.ip[2], a.ip[3], a.port);
    std::string out = "[";
    for (int g = 0; g < 8; ++g) {
        if (g) out += ':';
        // The high byte comes first and leading zeros go: bytes 20 01 give 2001, bytes 00 01 give
        // 1.
        out += fmt::format("{:x}", (a.ip[2 * g] << 8) | a.ip[2 * g + 1]);
    }
    return out + fmt::format("]:{}", a.port);
}

namespace {

constexpr std::string_view kTurnScheme = "turn:";
constexpr std::string_view kRelayedQuery = "?relayed=";

std::optional<std::uint16_t> parse_port(std::string_view s) {
    // The limit of five digits keeps stoul from throwing; 99999 still passes here and falls to the
    // range check.
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long v = std::stoul(std::string(s));
    if (v > 65535) return std::nullopt;
    return std::uint16_t(v);
}

}  // namespace

std::optional<SocketAddr> parse_socket_addr(std::string_view text) {
    // The last colon splits off the port, as an IPv6 host has colons of its own: [::1]:80 gives
    // [::1] and 80.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || text.size() > 64) return std::nullopt;
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.starts_with('[')) {
        if (host.size() < 3 || !host.ends_with(']')) return std::nullopt;
        std::string h(host.substr(1, host.size() - 2));
        std::array<std::uint8_t, 16> ip;
        if (inet_pton(AF_INET6, h.c_str(), ip.data()) != 1) return std::nullopt;
        return SocketAddr::v6(ip, *port);
    }
    std::string h(host);
    std::array<std::uint8_t, 4> ip;
    if (inet_pton(AF_INET, h.c_str(), ip.data()) != 1) return std::nullopt;
    return SocketAddr::v4(ip, *port);
}

RelayUrl relay_url(const TurnRelay& relay) {
    return RelayUrl{
        fmt::format("{}{}{}{}", kTurnScheme, to_string(relay.server), kRelayedQuery, to_string(relay.relayed))};
}

std::optional<TurnRelay> parse_turn_relay(std::string_view url) {
    if (!url.starts_with(kTurnScheme)) return std::nullopt;
    url.remove_prefix(kTurnScheme.size());
    const std::size_t q = url.find(kRelayedQuery);
    if (q == std::string_view::npos) return std::nullopt;
    auto server = parse_socket_addr(url.substr(0, q));
    auto relayed = parse_socket_addr(url.substr(q + kRelayedQuery.size()));
    // A relayed address may have port 0, the server may not.
    if (!server || !relayed || server->port == 0) return std::nullopt;
    return TurnRelay{*server, *relayed};
}

std::optional<RelayUrl> parse_relay_url(std::string_view text) {
    if (text.starts_with(kTurnScheme)) {
        if (!parse_turn_relay(text)) return std::nullopt;
        // Keeps the text as given, so its spelling survives a trip through an invite.
        return RelayUrl{std::string(text)};
    }
    std::size_t rest;
    if (text.starts_with("https://"))
        rest = 8;
    else if (text.starts_with("http://"))
        rest = 7;
    else
        return std::nullopt;
    // A byte from 0x80 up fails whether char is signed or not: it is either negative or above the
    // limit.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; })) return std::nullopt;
    std::string_view authority = text.substr(rest);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    // A port follows the last colon outside an IPv6 literal's brackets.
    std::size_t colon = authority.rfind(':');
    // In [::1] a bracket follows the last colon, so there is no port; in [::1]:443 none does, and
    // 443 is checked.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        if (std::stoul(std::string(port)) > 65535) return std::nullopt;
    }
    // Empty when nothing stands before the path or the port's colon.
    if (host.empty()) return std::nullopt;
    return RelayUrl{std::string(text)};
}

}  // namespace wux::net
