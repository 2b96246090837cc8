// Online play between game processes on this machine: one hosts, the others
// join with the invite it writes to a file, and all play the sample copy's
// monster room with scripted pads in lockstep, comparing their games'
// checksums every second; then the same with every client behind a relay that
// loses and delays datagrams. A client that is done leaves, and the host plays
// on without it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fault_relay.hpp"
#include "online_machine.hpp"
#include "online_turn.hpp"
#include "game/files/files.hpp"
#include "net/invite.hpp"
#include "net/session.hpp"
#include "testkit/process.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Lockstep ticks each client plays before it ends (half a minute of play, 31
// checksums); the host plays on a little longer, past their departure.
constexpr int kTicks = 930;
constexpr int kHostExtra = 30;
constexpr auto kTimeout = 240s;  // a bound for a loaded machine: half a minute of play takes half a minute

// Every machine walks and swings in its own pattern.
const char* const kPads[] = {
    "lstick=0:1@20-200, a@220-240, lstick=1:0@260-400, a@420-430, lstick=-1:-1@450-700, b@720-730, "
    "lstick=0:-1@760-1000, a@1020-1040, lstick=1:1@1060-1400, a@1420-1430, lstick=-1:0@1450-1800",
    "lstick=1:1@30-180, a@200-215, lstick=0:-1@240-500, a@520-540, lstick=-1:0@560-800, "
    "lstick=1:-1@830-1100, a@1120-1135, lstick=0:1@1160-1500, a@1520-1530, lstick=-1:1@1550-1800",
    "lstick=-1:1@25-250, a@270-280, lstick=0:1@300-600, lstick=1:0@640-900, a@920-940, lstick=0:-1@960-1800",
    "a@40-60, lstick=1:-1@80-380, a@400-420, lstick=0:1@440-720, lstick=-1:-1@760-1200, a@1220-1240, "
    "lstick=1:0@1260-1800",
};

struct Machine {
    std::map<std::string, std::string> env;
    std::optional<testkit::RunningProcess> process;
    testkit::ProcessResult result;
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class OnlineGames {
public:
    explicit OnlineGames(std::size_t machines) : machines_(machines) {
        testkit::write_extracted(dir_.path() / "copy", testkit::sample_game());
    }

    Machine machine(std::size_t k) {
        Machine m;
        const fs::path own = dir_.path() / fmt::format("m{}", k);
        m.env = online_tests::machine_env(
            own, {"DISPLAY", "WAYLAND_DISPLAY", "QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_ARTIFACTS", "WUX_SAVE_DIR",
                  "WUX_SCREENSHOT", "WUX_SHOT_AT", "WUX_SHOTS", "WUX_SHOT_EVERY", "WUX_SHOT_CLOCK", "WUX_DEBUG_HUD",
                  "WUX_FAKE_PAD_AT", "WUX_FAKE_PAD_PLAYER", "WUX_DESYNC_AT"});
        online_tests::off_screen(m.env);
        m.env["WUX_NET_LOCAL"] = "1";
        m.env["WUX_SYNC_LOG"] = "1";
        m.env["WUX_ONLINE"] = k == 0 ? "host" : "join";
        m.env["WUX_ONLINE_PLAYERS"] = std::to_string(machines_);
        m.env["WUX_INVITE_FILE"] = invite_file(k).string();
        m.env["WUX_FAKE_PAD"] = kPads[k];
        online_tests::picture_at(m.env, own / "end.png", k == 0 ? ticks_ + kHostExtra : ticks_);
        return m;
    }

    fs::path invite_file(std::size_t k) const { return dir_.path() / fmt::format("invite{}.txt", k); }

    std::vector<std::string> args() const {
        return {WUX_GAME_BINARY, (dir_.path() / "copy").string(), "--level", level_};
    }

    // The host's invite as it writes it, waited for.
    std::optional<std::string> host_invite() const {
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            if (auto text = files::read_text(invite_file(0)); text && !text->empty()) return text;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::size_t machines_;
    std::string level_ = "levelD1";
    int ticks_ = kTicks;
    testkit::TempDir dir_;
};

// Plays the game on `n` machines; `via` gives, for a client, the invite it
// joins with (the host's, or one that goes through a relay).
std::vector<Machine> play(OnlineGames& games, std::size_t n,
                          const std::function<std::string(std::size_t, const std::string&)>& via,
                          const std::function<void(std::size_t, Machine&)>& set_up = {}) {
    const online_tests::OnlineTurn turn;
    std::vector<Machine> all;
    for (std::size_t k = 0; k < n; ++k) {
        all.push_back(games.machine(k));
        if (set_up) set_up(k, all.back());
    }
    all[0].process.emplace(testkit::start_process(games.args(), all[0].env));
    const auto invite = games.host_invite();
    EXPECT_TRUE(invite) << "the host wrote no invite";
    if (!invite) return all;
    for (std::size_t k = 1; k < n; ++k) {
        EXPECT_FALSE(files::write_whole(games.invite_file(k), via(k, *invite)));
        all[k].process.emplace(testkit::start_process(games.args(), all[k].env));
    }
    for (auto& m : all) m.result = m.process->wait(kTimeout);
    return all;
}

void expect_lockstep(const std::vector<Machine>& all) {
    const std::size_t checks = kTicks / 30;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string log = all[k].result.out + all[k].result.err;
        const std::string tail = log.size() > 6000 ? log.substr(log.size() - 6000) : log;
        EXPECT_EQ(all[k].result.status, 0) << "machine " << k << "\n" << tail;
        EXPECT_EQ(count(log, "online: lockstep starts (input delay "), 1u) << "machine " << k << "\n" << tail;
        EXPECT_GE(count(log, "online: sync tick "), checks) << "machine " << k << "\n" << tail;
        EXPECT_EQ(count(log, "online: the machines' games differ"), 0u) << "machine " << k << "\n" << tail;
        if (k > 0) {
            // The host saw this client go, and played on.
            const std::string host = all[0].result.out + all[0].result.err;
            EXPECT_NE(host.find(fmt::format("online: machine {} left (slots [{}]", k, k)), std::string::npos)
                << host.substr(host.size() > 6000 ? host.size() - 6000 : 0);
        }
    }
}

std::string same(std::size_t, const std::string& invite) { return invite; }

}  // namespace

TEST(OnlineProcess, TwoMachinesPlayInLockstep) {
    OnlineGames games(2);
    expect_lockstep(play(games, 2, same));
}

TEST(OnlineProcess, FourMachinesPlayInLockstep) {
    OnlineGames games(4);
    expect_lockstep(play(games, 4, same));
}

// Every client's datagrams both ways: 5% lost, 60 +- 20 ms late.
TEST(OnlineProcess, FourMachinesPlayThroughALossyRelay) {
    OnlineGames games(4);
    const net::test::Faults bad{.loss = 0.05, .delay = 60ms, .jitter = 20ms};
    std::vector<std::unique_ptr<net::test::FaultRelay>> relays;
    auto via = [&](std::size_t k, const std::string& invite) {
        auto addr = net::invite::decode(invite);
        EXPECT_TRUE(addr);
        if (!addr) return invite;
        std::optional<net::SocketAddr> host;
        for (const auto& a : addr->addrs)
            if (const auto* s = std::get_if<net::SocketAddr>(&a)) host = *s;
        EXPECT_TRUE(host);
        if (!host) return invite;
        relays.push_back(std::make_unique<net::test::FaultRelay>(*host, bad, bad, std::uint32_t(k)));
        net::EndpointAddr through = *addr;
        through.addrs = {relays.back()->address()};
        return net::invite::encode(through);
    };
    const auto all = play(games, 4, via);
    expect_lockstep(all);
    for (const auto& r : relays) {
        EXPECT_GT(r->up().lost, 0u);
        EXPECT_GT(r->down().lost, 0u);
    }
}

namespace {

// One machine's checksums by label.
std::map<std::uint64_t, std::string> checksums(const std::string& log) {
    static constexpr std::string_view kLine = "online: sync tick ";
    std::map<std::uint64_t, std::string> out;
    for (std::size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
        const std::size_t from = at + kLine.size(), colon = log.find(": ", from);
        if (colon == std::string::npos || colon - from > 12) continue;
        out[std::stoull(log.substr(from, colon - from))] = log.substr(colon + 2, 16);
    }
    return out;
}

struct Desync {
    std::size_t machine;
    int tick;
    const char* word;
};

// Each machine's game goes its own way in one part at its tick; each time
// the mismatch is logged, a sync point runs, and within five seconds every
// machine's checksums agree again, and stay so while the game plays on.
// `ticks`, when given, is when each client's picture ends it, in ticks of its
// own fixed clock.
std::vector<Machine> expect_together_again(const std::string& level, std::size_t n, const std::vector<Desync>& tests,
                                           const char* pads = nullptr, int ticks = 0) {
    OnlineGames games(n);
    games.level_ = level;
    // A machine's own clock starts before the lockstep does (joining a
    // loaded machine's host takes seconds), so its picture, which ends it,
    // waits 300 ticks more than the lockstep's last test needs.
    games.ticks_ = ticks ? ticks : tests.back().tick + 180 + 300;
    auto all = play(games, n, same, [&](std::size_t k, Machine& m) {
        m.env["WUX_SYNC_LOG"] = "1";
        if (pads) m.env["WUX_FAKE_PAD"] = pads;
        for (const Desync& d : tests)
            if (d.machine == k) m.env["WUX_DESYNC_AT"] = fmt::format("{}:{}", d.tick, d.word);
    });
    std::vector<std::map<std::uint64_t, std::string>> sums;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::string log = all[k].result.out + all[k].result.err;
        const std::string tail = log.size() > 8000 ? log.substr(log.size() - 8000) : log;
        EXPECT_EQ(all[k].result.status, 0) << "machine " << k << "\n" << tail;
        EXPECT_GE(count(log, "online: the games are together again from tick "), tests.size())
            << "machine " << k << "\n"
            << tail;
        EXPECT_GE(count(log, "online: the machines' games differ"), 1u) << "machine " << k << "\n" << tail;
        sums.push_back(checksums(log));
    }
    for (const Desync& d : tests) {
        const std::string log = all[d.machine].result.out + all[d.machine].result.err;
        EXPECT_NE(
            log.find(fmt::format("online: WUX_DESYNC_AT: this machine's game goes its own way here ({})", d.word)),
            std::string::npos)
            << d.word;
        // Apart at the first checksum from the test's tick, together again
        // within 150 ticks after it.
        const std::uint64_t first = (d.tick + 29) / 30 * 30;
        bool differed = false, agreed = false;
        for (std::uint64_t label = first; label <= first + 150; label += 30) {
            bool same_all = true;
            for (const auto& s : sums) same_all = same_all && s.contains(label) && s.at(label) == sums[0].at(label);
            if (label == first) differed = !same_all;
            if (same_all && label > first) agreed = true;
            if (agreed) break;
        }
        EXPECT_TRUE(differed) << d.word << ": the checksums never parted";
        EXPECT_TRUE(agreed) << d.word << ": the checksums did not agree again within five seconds";
    }
    // The last checksum every machine took agrees.
    std::uint64_t last = 0;
    for (const auto& entry : sums[0]) {
        const std::uint64_t label = entry.first;
        if (std::all_of(sums.begin(), sums.end(), [&](const auto& s) { return s.contains(label); })) last = label;
    }
    EXPECT_GT(last, std::uint64_t(tests.back().tick));
    for (const auto& s : sums) EXPECT_EQ(s.at(last), sums[0].at(last)) << "at " << last;
    return all;
}

}  // namespace

TEST(OnlineProcess, FourMachinesComeTogetherAfterTheirHeroesAndMonstersPart) {
    expect_together_again("levelD1", 4,
                          {{0, 70, "hero"}, {1, 220, "monster"}, {2, 370, "kill"}, {3, 520, "generator"}});
}

// The heroes stand and swing: the scripted pads run on each machine's own
// clock, and a hero that walked would take the key and open the door before
// the door's word comes on a machine that joined late.
TEST(OnlineProcess, FourMachinesComeTogetherAfterTheirItemsPart) {
    expect_together_again("levelE1", 4, {{0, 70, "item"}, {1, 220, "door"}, {2, 370, "chest"}, {3, 520, "coin"}},
                          "a@40-60, a@400-420");
}

TEST(OnlineProcess, TwoMachinesComeTogetherAfterTheirBreakablesAndClocksPart) {
    expect_together_again("levelE2", 2, {{0, 70, "barrel"}, {1, 220, "clock"}});
}

// The boss arena: the boss wakes two seconds in, so the slaying blow of the
// second word finds it awake.
TEST(OnlineProcess, TwoMachinesComeTogetherAfterTheirBossesPart) {
    expect_together_again("levelC1", 2, {{0, 70, "critter"}, {1, 130, "slay"}});
}

// The mechanism room's first mover is the lift, which its plate brings back
// to rest by itself in 23 ticks: the word's tick lies 15 ticks before a
// checksum, so the parting is seen.
TEST(OnlineProcess, TwoMachinesComeTogetherAfterTheirMoversPart) {
    expect_together_again("levelI1", 2, {{1, 75, "mover"}});
}

namespace {

// The lockstep ticks of a log's "the box opens" or "the box closes" lines.
std::vector<std::uint64_t> box_ticks(const std::string& log, std::string_view what) {
    const std::string line = fmt::format("message box: the box {} at lockstep tick ", what);
    std::vector<std::uint64_t> out;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        out.push_back(std::stoull(log.substr(at + line.size(), 12)));
    return out;
}

std::optional<std::uint64_t> together_from(const std::string& log) {
    static constexpr std::string_view kLine = "online: the games are together again from tick ";
    const std::size_t at = log.find(kLine);
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(log.substr(at + kLine.size(), 12));
}

}  // namespace

// The host's game queues a message box of its own: its play stands still
// behind the box while the client's goes on, so the checksums part. A box
// showing is progress that the host's snapshot keeps, so the client builds
// the box from the snapshot and its own copy's texts at the sync point: the
// box closes on the same lockstep tick on both machines, though it never
// opened on the client, and both play on together. The back presses run on
// each machine's own frame clock: a frame runs at most one lockstep tick,
// and but for waits every frame runs one while the frames come slower than
// the lockstep's thirty a second, as a sanitized game's do. So from frame
// 210 on the presses come long after the sync point (near tick 65), and
// they go on until one closes the box.
TEST(OnlineProcess, TwoMachinesComeTogetherAfterTheirMessageBoxesPart) {
    constexpr int kWordTick = 40;
    const auto all = expect_together_again("levelD1", 2, {{0, kWordTick, "box"}},
                                           "a@40-60, b@210-214, b@240-244, b@270-274, b@300-304, b@330-334, "
                                           "b@360-364, b@390-394, b@420-424, b@450-454, b@480-484",
                                           200);
    ASSERT_EQ(all.size(), 2u);
    const std::string host = all[0].result.out + all[0].result.err;
    const std::string client = all[1].result.out + all[1].result.err;
    const std::string tail = client.size() > 8000 ? client.substr(client.size() - 8000) : client;
    EXPECT_NE(host.find("message box: WUX_DESYNC_AT: SCROLLSE1 is queued here only"), std::string::npos);
    const auto opened = box_ticks(host, "opens");
    ASSERT_EQ(opened.size(), 1u) << host.substr(host.size() > 8000 ? host.size() - 8000 : 0);
    EXPECT_GE(opened[0], std::uint64_t(kWordTick));
    EXPECT_TRUE(box_ticks(client, "opens").empty()) << tail;
    const auto point = together_from(host);
    ASSERT_TRUE(point);
    EXPECT_EQ(together_from(client), point) << tail;
    EXPECT_LT(opened[0], *point);
    const auto closed = box_ticks(host, "closes");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_GT(closed[0], *point) << "the host's box closed before the sync point: a back press came too early";
    EXPECT_EQ(box_ticks(client, "closes"), closed) << tail;
    // Together from the point on, standing still behind the box, and then
    // moving on together.
    const auto h = checksums(host), c = checksums(client);
    std::optional<std::string> held, last;
    for (const auto& [label, sum] : h) {
        if (label <= *point || !c.contains(label)) continue;
        EXPECT_EQ(c.at(label), sum) << "at " << label;
        if (label <= closed[0]) held = sum;
        if (label > closed[0] + 30) last = sum;
    }
    ASSERT_TRUE(held);
    ASSERT_TRUE(last) << "no checksum of both machines after the box closed";
    EXPECT_NE(*last, *held) << "the game stood still after the box closed";
}

// A `--level` join that fails (here a host of another build turns it away)
// tries again the same way, and plays once the right host's invite is there:
// it never falls back to the title and the lobby, where the `--level` host
// would wait for its hero for ever.
TEST(OnlineProcess, AJoinThatFailsOnceTriesAgainAndPlays) {
    const online_tests::OnlineTurn turn;
    net::NetConfig other;
    other.name = "Other";
    other.build = "another build";
    other.bind = net::SocketAddr::v4({127, 0, 0, 1}, 0);
    other.relays = net::Relays::None;
    auto wrong = net::NetSession::host(other);
    ASSERT_TRUE(wrong.ok()) << wrong.error().text();

    OnlineGames games(2);
    games.ticks_ = 300;
    Machine host = games.machine(0), client = games.machine(1);
    host.process.emplace(testkit::start_process(games.args(), host.env));
    const auto invite = games.host_invite();
    ASSERT_TRUE(invite) << "the host wrote no invite";
    ASSERT_FALSE(files::write_whole(games.invite_file(1), wrong.value().invite));
    client.process.emplace(testkit::start_process(games.args(), client.env));
    const auto refused = [&] {
        return client.process->output_so_far().find("online: joining failed: the host runs game build");
    };
    for (auto until = std::chrono::steady_clock::now() + 120s;
         refused() == std::string::npos && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(refused(), std::string::npos) << client.process->output_so_far();
    ASSERT_FALSE(files::write_whole(games.invite_file(1), *invite));
    client.result = client.process->wait(kTimeout);
    host.result = host.process->wait(kTimeout);
    for (const Machine* m : {&host, &client}) {
        const std::string log = m->result.out + m->result.err;
        const std::string tail = log.size() > 6000 ? log.substr(log.size() - 6000) : log;
        EXPECT_EQ(m->result.status, 0) << tail;
        EXPECT_EQ(count(log, "online: lockstep starts (input delay "), 1u) << tail;
        EXPECT_GE(count(log, "online: sync tick "), std::size_t(games.ticks_ / 30)) << tail;
        EXPECT_EQ(count(log, "online: the machines' games differ"), 0u) << tail;
    }
    wrong.value().session.shut_down();
}
