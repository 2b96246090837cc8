#include "net/endpoint.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <sodium.h>

namespace wux::net {

bool valid_endpoint_id(const EndpointId& id) {
    // Safe to call from any thread, any number of times.
    if (sodium_init() < 0) return false;
    return crypto_core_ed25519_is_valid_point(id.data()) == 1;
}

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
        out += fmt::format("{:x}", (a.ip[2 * g] << 8) | a.ip[2 * g + 1]);
    }
    return out + fmt::format("]:{}", a.port);
}

std::optional<RelayUrl> parse_relay_url(std::string_view text) {
    std::size_t rest;
    if (text.starts_with("https://"))
        rest = 8;
    else if (text.starts_with("http://"))
        rest = 7;
    else
        return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; })) return std::nullopt;
    std::string_view authority = text.substr(rest);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority;
    // A port follows the last colon outside an IPv6 literal's brackets.
    std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        host = authority.substr(0, colon);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        if (std::stoul(std::string(port)) > 65535) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    return RelayUrl{std::string(text)};
}

}  // namespace wux::net
