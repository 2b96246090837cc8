/*
 * Turns the text of the server settings into a checked list of STUN and TURN servers, and holds
 * the one list the process shares. Text is split into entries by parse_servers, and parse_one
 * checks each of them; servers_from_settings puts environment values ahead of its arguments and
 * adds the relay credentials. The shared list is stored and copied out under one mutex. Until one
 * is stored, every public_servers call reads the environment afresh.
 */
#include "net/servers.hpp"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace wux::net {

namespace {

// Accepts 1 to 65535. The five-digit limit keeps the sum at 99999 or less, so it cannot overflow
// before the range check; leading zeros pass while they fit, so "00080" gives 80.
std::optional<std::uint16_t> port_of(std::string_view s) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint32_t(c - '0');
    }
    if (v == 0 || v > 65535) return std::nullopt;
    return std::uint16_t(v);
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

std::optional<NetServer> parse_one(std::string_view e) {
    NetServer s;
    if (e.starts_with("stun:"))
        s.kind = NetServer::Kind::Lookup;
    else if (e.starts_with("turn:"))
        s.kind = NetServer::Kind::Relay;
    else
        return std::nullopt;
    e.remove_prefix(5);
    if (e.starts_with("//")) e.remove_prefix(2);
    std::string_view host = e, port;
    if (e.starts_with('[')) {
        auto close = e.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The opening bracket is at index 0, so close - 1 is the length between the brackets:
        // "[::1]:5000" has close 4, host "::1" and rest ":5000".
        host = e.substr(1, close - 1);
        std::string_view rest = e.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return std::nullopt;
    } else {
        // Splitting at the last colon makes an IPv6 address without brackets fail: "::1" leaves
        // ":" as its host, which host_char refuses.
        if (auto colon = e.rfind(':'); colon != std::string_view::npos) {
            host = e.substr(0, colon);
            port = e.substr(colon + 1);
            // Refused here because an empty port further down means that none was given, which
            // keeps the default.
            if (port.empty()) return std::nullopt;
        }
        if (host.empty() || host.size() > 253) return std::nullopt;
        for (char c : host)
            if (!host_char(c)) return std::nullopt;
    }
    if (!port.empty()) {
        auto p = port_of(port);
        if (!p) return std::nullopt;
        s.port = *p;
    }
    s.host = std::string(host);
    return s;
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v;
}

std::mutex g_m;
std::optional<NetServers> g_servers;

}  // namespace

std::string NetServers::describe() const {
    if (list.empty()) return "none";
    std::string out;
    for (const auto& s : list) {
        if (!out.empty()) out += ", ";
        const bool v6 = s.host.find(':') != std::string::npos;
        out += fmt::format("{}:{}{}{}:{}", s.kind == NetServer::Kind::Relay ? "turn" : "stun", v6 ? "[" : "", s.host,
                           v6 ? "]" : "", s.port);
    }
    bool relays = false;
    for (const auto& s : list) relays = relays || s.kind == NetServer::Kind::Relay;
    if (relays) out += user.empty() ? " (no relay user set)" : " (relay user set)";
    return out;
}

Result<std::vector<NetServer>, std::string> parse_servers(std::string_view text) {
    std::vector<NetServer> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ',' || text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t end = i;
        while (end < text.size() && text[end] != ',' && text[end] != ' ' && text[end] != '\t') ++end;
        // Only separators were left, so a trailing comma is no error.
        if (end == i) break;
        std::string_view entry = text.substr(i, end - i);
        auto s = parse_one(entry);
        if (!s) {
            // Never echo more than a short, printable part of what was given.
            std::string shown;
            for (char c : entry.substr(0, 64)) shown += (c > 0x20 && c < 0x7F) ? c : '?';
            return Err(fmt::format("not a server (stun:HOST[:PORT] or turn:HOST[:PORT]): {}", shown));
        }
        out.push_back(std::move(*s));
        i = end;
    }
    return out;
}

NetServers servers_from_settings(std::string_view servers, std::string_view user, std::string_view password,
                                 std::string* problem) {
    // Only a null result keeps the argument: a variable that is present but empty still replaces
    // it, which here means no servers.
    if (const char* v = env(kServersEnv)) servers = v;
    if (const char* v = env(kRelayUserEnv)) user = v;
    if (const char* v = env(kRelayPasswordEnv)) password = v;
    NetServers out;
    auto list = parse_servers(servers);
    if (list)
        out.list = std::move(list.value());
    else if (problem)
        *problem = list.error();
    // The credentials are kept even when the list could not be read.
    out.user = std::string(user);
    out.password = std::string(password);
    return out;
}

void set_public_servers(NetServers servers) {
    std::lock_guard lock(g_m);
    g_servers = std::move(servers);
}

NetServers public_servers() {
    {
        std::lock_guard lock(g_m);
        // A stored list counts even when it is empty; the environment is then no longer asked.
        if (g_servers) return *g_servers;
    }
    return servers_from_settings({}, {}, {});
}

}  // namespace wux::net
