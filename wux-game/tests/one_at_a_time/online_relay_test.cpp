// Online play through a real relay: the system's TURN server on 127.0.0.1,
// named in the settings of two game processes that use the public preset
// (no WUX_NET_LOCAL). The client's invite holds the host's relay entry and,
// in place of the host's own addresses, a path that drops every datagram, so
// the two play in lockstep through the relay alone. A host whose relay
// password is wrong says so and hosts without the relay within the online
// wait. Skipped when coturn is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "fault_relay.hpp"
#include "game/files/files.hpp"
#include "net/invite.hpp"
#include "online_machine.hpp"
#include "online_turn.hpp"
#include "testkit/process.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"
#include "turn_server.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 180s;
constexpr int kTicks = 300;  // ten checksums
// The hosting machine's start-up under the sanitizers, then at most the
// online wait of 8 s for the servers' answers.
constexpr auto kHostedWithin = 40s;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string tail(const std::string& log) { return log.size() > 6000 ? log.substr(log.size() - 6000) : log; }

struct RelayGames {
    testkit::TempDir dir;
    std::unique_ptr<net::test::TurnServer> server;

    RelayGames() { testkit::write_extracted(dir.path() / "copy", testkit::sample_game()); }

    fs::path invite_file(std::size_t k) const { return dir.path() / fmt::format("invite{}.txt", k); }

    std::map<std::string, std::string> env(std::size_t k, const std::string& password) {
        const fs::path own = dir.path() / fmt::format("m{}", k);
        auto env = online_tests::machine_env(
            own, {"DISPLAY", "WAYLAND_DISPLAY", "QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_ARTIFACTS", "WUX_SAVE_DIR",
                  "WUX_SCREENSHOT", "WUX_SHOT_AT", "WUX_SHOTS", "WUX_SHOT_EVERY", "WUX_SHOT_CLOCK", "WUX_FAKE_PAD",
                  "WUX_DESYNC_AT", "WUX_NET_LOCAL", "WUX_MENU", "WUX_ONLINE_LEVEL", "WUX_NET_SERVERS",
                  "WUX_NET_RELAY_USER", "WUX_NET_RELAY_PASSWORD"});
        online_tests::off_screen(env);
        const auto at = server->address();
        env["WUX_NET_SERVERS"] = fmt::format("stun:127.0.0.1:{0} turn:127.0.0.1:{0}", at.port);
        env["WUX_NET_RELAY_USER"] = net::test::TurnServer::kUser;
        env["WUX_NET_RELAY_PASSWORD"] = password;
        env["WUX_SYNC_LOG"] = "1";
        env["WUX_ONLINE"] = k == 0 ? "host" : "join";
        env["WUX_ONLINE_PLAYERS"] = "2";
        env["WUX_INVITE_FILE"] = invite_file(k).string();
        env["WUX_FAKE_PAD"] = "lstick=0:1@20-200, a@220-240, lstick=1:0@260-400";
        online_tests::picture_at(env, own / "end.png", k == 0 ? kTicks + 30 : kTicks);
        return env;
    }

    std::vector<std::string> args() const {
        return {WUX_GAME_BINARY, (dir.path() / "copy").string(), "--level", "levelD1"};
    }

    // The host's invite as it writes it, waited for; how long it took from
    // the host's start.
    std::optional<std::string> host_invite(std::chrono::steady_clock::time_point since,
                                           std::chrono::steady_clock::duration* took = nullptr) const {
        for (auto until = since + 90s; std::chrono::steady_clock::now() < until;) {
            if (auto text = files::read_text(invite_file(0)); text && !text->empty()) {
                if (took) *took = std::chrono::steady_clock::now() - since;
                return text;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
};

// Starts coturn; skips the test when it is not installed.
#define START_RELAY(games)                                                                       \
    do {                                                                                         \
        std::string why;                                                                         \
        (games).server = net::test::TurnServer::start(&why, std::chrono::seconds(400));          \
        if (!(games).server) {                                                                   \
            if (!net::test::TurnServer::program())                                               \
                GTEST_SKIP() << "coturn's turnserver is not installed (apt-get install coturn)"; \
            FAIL() << why;                                                                       \
        }                                                                                        \
    } while (0)

}  // namespace

TEST(OnlineRelay, TwoMachinesPlayInLockstepThroughTheRelayAlone) {
    const online_tests::OnlineTurn turn;
    RelayGames games;
    START_RELAY(games);
    const auto started = std::chrono::steady_clock::now();
    auto host = testkit::start_process(games.args(), games.env(0, net::test::TurnServer::kPassword));
    const auto invite = games.host_invite(started);
    ASSERT_TRUE(invite) << "the host wrote no invite\n" << tail(host.output_so_far());
    auto addr = net::invite::decode(*invite);
    ASSERT_TRUE(addr) << *invite;
    // The host's relay entry, and its own addresses replaced by one that gets nowhere.
    std::optional<net::SocketAddr> direct;
    bool relayed = false;
    for (const auto& a : addr->addrs) {
        if (const auto* s = std::get_if<net::SocketAddr>(&a)) direct = *s;
        if (std::holds_alternative<net::RelayUrl>(a)) relayed = true;
    }
    ASSERT_TRUE(relayed) << *invite << "\n" << games.server->log() << tail(host.output_so_far());
    ASSERT_TRUE(direct) << *invite;
    net::test::FaultRelay blocked(*direct, {}, {}, 7);
    blocked.cut(true);
    net::EndpointAddr via = *addr;
    std::erase_if(via.addrs, [](const net::TransportAddr& a) { return std::holds_alternative<net::SocketAddr>(a); });
    via.addrs.insert(blocked.address());
    ASSERT_FALSE(files::write_whole(games.invite_file(1), net::invite::encode(via)));
    auto client = testkit::start_process(games.args(), games.env(1, net::test::TurnServer::kPassword));
    const auto h = host.wait(kTimeout), c = client.wait(kTimeout);
    for (const auto* r : {&h, &c}) {
        const std::string log = r->out + r->err;
        EXPECT_EQ(r->status, 0) << tail(log) << games.server->log();
        EXPECT_EQ(count(log, "online: lockstep starts (input delay "), 1u) << tail(log);
        EXPECT_GE(count(log, "online: sync tick "), std::size_t(kTicks / 30)) << tail(log);
        EXPECT_EQ(count(log, "online: the machines' games differ"), 0u) << tail(log);
        EXPECT_EQ(log.find("the invite goes without it"), std::string::npos) << tail(log);
    }
    // The client tried the host's own address, and nothing got through there.
    EXPECT_GT(blocked.up().cut, 0u);
    EXPECT_EQ(blocked.up().delivered + blocked.down().delivered, 0u);
}

TEST(OnlineRelay, AWrongRelayPasswordIsSaidAndTheHostHostsWithoutTheRelay) {
    const online_tests::OnlineTurn turn;
    RelayGames games;
    START_RELAY(games);
    const auto started = std::chrono::steady_clock::now();
    auto host = testkit::start_process(games.args(), games.env(0, "not-the-password"));
    std::chrono::steady_clock::duration took{};
    const auto invite = games.host_invite(started, &took);
    ASSERT_TRUE(invite) << tail(host.output_so_far());
    EXPECT_LT(took, kHostedWithin);
    const std::string said = fmt::format(
        "online: the relay at 127.0.0.1:{} refused the user name or password (error 401); the invite goes "
        "without it",
        games.server->address().port);
    std::string log;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        log = host.output_so_far();
        if (log.find(said) != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(log.find(said), std::string::npos) << tail(log);
    auto addr = net::invite::decode(*invite);
    ASSERT_TRUE(addr);
    for (const auto& a : addr->addrs) EXPECT_FALSE(std::holds_alternative<net::RelayUrl>(a)) << *invite;
}
