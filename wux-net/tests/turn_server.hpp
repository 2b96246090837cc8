#pragma once
// A real relay for the tests: the system's TURN server (coturn's
// `turnserver`) on 127.0.0.1 at a free port, with its own configuration and
// user in a temporary folder, answering address lookups too. It runs for at
// most the time given and is stopped when this goes.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "net/endpoint.hpp"
#include "net/servers.hpp"

namespace wux::net::test {

class TurnServer {
public:
    static constexpr const char* kUser = "friend";
    static constexpr const char* kPassword = "relay-secret-7f3a";

    // The server's program, if it is installed.
    static std::optional<std::filesystem::path> program();
    // Starts it and waits (at most 10 s) until it answers; none, with the
    // reason in `why`, when that fails.
    static std::unique_ptr<TurnServer> start(std::string* why, std::chrono::seconds limit = std::chrono::seconds(300));
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    SocketAddr address() const { return address_; }
    // The public preset of a machine that uses this server for both address
    // lookup and relaying, with the right credentials unless told otherwise.
    NetServers servers(std::string password = kPassword) const;
    // The server's log so far (for a failed test's message).
    std::string log() const;

private:
    TurnServer() = default;
    pid_t pid_ = -1;
    SocketAddr address_;
    std::filesystem::path dir_;
};

}  // namespace wux::net::test
