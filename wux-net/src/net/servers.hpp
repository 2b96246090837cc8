#pragma once
// The servers of the endpoint's public preset (`Relays::Public`): address
// lookup (STUN) tells the endpoint its address as the internet sees it, and
// a relay (TURN) gives it an address through which machines behind other
// routers can reach it. None is built in: they come from the player's
// settings, and with none the public preset uses the machine's own addresses
// only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/result.hpp"

namespace wux::net {

struct NetServer {
    enum class Kind : std::uint8_t { Lookup, Relay };
    Kind kind = Kind::Lookup;
    std::string host;  // a name or an IP address (IPv6 without brackets)
    std::uint16_t port = 3478;
    bool operator==(const NetServer&) const = default;
};

struct NetServers {
    std::vector<NetServer> list;
    // The relays' long-term credentials. Secret: never logged, shown or sent
    // anywhere but to the relays, in their hashed form.
    std::string user;
    std::string password;

    bool empty() const { return list.empty(); }
    // What a log line may say: the servers and whether a user is set.
    std::string describe() const;
    bool operator==(const NetServers&) const = default;
};

// The settings' names: options.txt keys and the environment variables that
// take their place when set.
inline constexpr std::string_view kServersOption = "net_servers";
inline constexpr std::string_view kRelayUserOption = "net_relay_user";
inline constexpr std::string_view kRelayPasswordOption = "net_relay_password";
inline constexpr const char* kServersEnv = "WUX_NET_SERVERS";
inline constexpr const char* kRelayUserEnv = "WUX_NET_RELAY_USER";
inline constexpr const char* kRelayPasswordEnv = "WUX_NET_RELAY_PASSWORD";

// Reads "stun:HOST[:PORT]" and "turn:HOST[:PORT]" entries separated by commas
// or spaces ("[v6]:PORT" for an IPv6 address; port 3478 by default). An entry
// it cannot read makes the whole text fail, with that entry named.
Result<std::vector<NetServer>, std::string> parse_servers(std::string_view text);

// The preset from the settings' three values (options.txt), each replaced by
// its environment variable when that is set. A server list that cannot be
// read gives no servers; `problem` then says why.
NetServers servers_from_settings(std::string_view servers, std::string_view user, std::string_view password,
                                 std::string* problem = nullptr);

// The process's public preset, which a NetConfig without servers of its own
// uses. Until set: the environment variables alone.
void set_public_servers(NetServers servers);
NetServers public_servers();

}  // namespace wux::net
