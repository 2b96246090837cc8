// Peers' control payloads are read on the network thread, within what each
// machine may make this one read: real sessions on 127.0.0.1 with the game's
// own check, played at the game's pace (one frame every 1/30 s, at most one
// tick a frame), one of them streaming inflate bombs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/online/session.hpp"
#include "net/invite.hpp"
#include "session_play.hpp"

using namespace wux;
using namespace std::chrono_literals;
using net::NetEvent;
using net::test::Player;

namespace {

constexpr auto kLimit = 60s;  // generous: other builds share the machine

net::NetConfig local(std::string name, bool checked) {
    net::NetConfig c;
    c.name = std::move(name);
    c.build = "bomb-test";
    c.bind = net::SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = net::Relays::None;
    if (checked) c.check_control = online::control_checker();
    return c;
}

// Steps every player once a frame at 30 frames a second until `done` holds.
template <class Done>
bool frames(const std::vector<Player*>& players, Done done, std::chrono::steady_clock::duration limit = kLimit) {
    auto next = std::chrono::steady_clock::now();
    const auto until = next + limit;
    while (std::chrono::steady_clock::now() < until) {
        for (auto* p : players) p->step();
        if (done()) return true;
        next += 33333us;
        std::this_thread::sleep_until(next);
    }
    return false;
}

std::size_t controls_from(const Player& p, std::uint8_t origin) {
    const auto all = p.all<NetEvent::Control>();
    return std::size_t(std::count_if(all.begin(), all.end(), [&](const auto& c) { return c.origin == origin; }));
}

}  // namespace

// A machine that sends packed reports which inflate to 16 MiB, 15 a second
// and to everyone (as measured against an earlier build, which slowed every
// machine to under 3 ticks a second), is closed once it passes what the host
// reads of it. Nothing of it reaches the honest client, and the host and
// that client keep their tick rate. An honest report to the host arrives
// read, so that the game's thread never inflates anything.
TEST(OnlineHostile, AStreamOfInflateBombsClosesItsSenderAndPlayGoesOn) {
    auto hosted = net::NetSession::host(local("Host", true));
    ASSERT_TRUE(hosted.ok()) << hosted.error().text();
    const std::string invite = hosted.value().invite;
    Player host(std::move(hosted.value().session));
    Player honest(std::move(net::NetSession::join(invite, local("Honest", true)).value()));
    Player bomber(std::move(net::NetSession::join(invite, local("Bomber", false)).value()));
    const std::vector<Player*> all = {&host, &honest, &bomber};
    for (auto* p : all) p->per_step = 1;
    ASSERT_TRUE(frames(all, [&] { return host.session.roster().size() == 3 && honest.machine && bomber.machine; }));
    ASSERT_TRUE(host.session.start().ok());
    ASSERT_TRUE(frames(all, [&] { return honest.next > 0 && bomber.next > 0; }));

    const auto report = online::pack_sync(online::kPackReport, 30, "Report(heroes:[])");
    ASSERT_TRUE(honest.session.send_control(net::Target::host(), report).ok());
    ASSERT_TRUE(frames(all, [&] { return controls_from(host, honest.machine) == 1; }));
    const auto taken = host.all<NetEvent::Control>();
    const auto* read = std::any_cast<online::Message>(&taken.back().read);
    ASSERT_TRUE(read);
    ASSERT_TRUE(std::holds_alternative<online::msg::SyncReport>(*read));
    EXPECT_EQ(std::get<online::msg::SyncReport>(*read).report, "Report(heroes:[])");

    const auto bomb = online::pack_sync(online::kPackReport, 30, std::string(online::kMaxInflated, 'a'));
    ASSERT_LT(bomb.size(), net::kMaxControlPayload);
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t host_from = host.next, honest_from = honest.next;
    std::size_t sent = 0;
    const auto gone = [&] {
        const auto left = host.all<NetEvent::Left>();
        return std::any_of(left.begin(), left.end(), [&](const auto& l) { return l.machine == bomber.machine; });
    };
    ASSERT_TRUE(frames(all,
                       [&] {
                           if (honest.frame % 2 == 0 && bomber.session.send_control(net::Target::all(), bomb).ok())
                               ++sent;
                           return gone();
                       }))
        << sent << " bombs sent";
    // Play on a little without it, the bombs still going to a closed link.
    frames(
        all,
        [&] {
            if (honest.frame % 2 == 0) bomber.session.send_control(net::Target::all(), bomb);
            return false;
        },
        3s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  closed after %zu bombs; %.1f and %.1f ticks a second over %.1f s\n", sent,
                (host.next - host_from) / seconds, (honest.next - honest_from) / seconds, seconds);
    EXPECT_EQ(controls_from(host, bomber.machine), 0u);
    EXPECT_EQ(controls_from(honest, bomber.machine), 0u);
    EXPECT_TRUE(honest.all<NetEvent::Disconnected>().empty());
    // Paced at 30 frames a second: anything near that is steady play (a
    // sanitizer build on a busy machine loses up to a quarter of its frames).
    EXPECT_GE((host.next - host_from) / seconds, 20.0);
    EXPECT_GE((honest.next - honest_from) / seconds, 20.0);
    for (auto* p : all) p->session.shut_down();
}
