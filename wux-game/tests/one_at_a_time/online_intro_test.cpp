// The level intro of an online game, between two game processes on this
// machine: both play the sample copy's item room, whose heroes are put onto
// its exit, and come into the next level through its loading screen and its
// movie. Only the host may skip the movie: a client that presses all the way
// through skips nothing, and the host's press skips it on both.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "game/files/files.hpp"
#include "online_machine.hpp"
#include "online_turn.hpp"
#include "testkit/process.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/sample_level_flow.hpp"
#include "testkit/temp_dir.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 180s;
// The heroes are put onto the exit at this lockstep tick; each process ends
// this many ticks of its own fixed clock in (no tick runs during the intro).
constexpr int kHopTick = 60;
constexpr int kEndTick = 300;

// Accept pressed every fourth front-end frame, from the start to well past
// the movie.
std::string pressing() {
    std::string out;
    for (int frame = 4; frame <= 6000; frame += 4) out += fmt::format("{}a@{}", out.empty() ? "" : ",", frame);
    return out;
}

struct Pair {
    testkit::TempDir dir;

    Pair() { testkit::write_extracted(dir.path() / "copy", testkit::sample_game()); }

    std::map<std::string, std::string> env(std::size_t k, bool presses) {
        const fs::path own = dir.path() / fmt::format("m{}", k);
        auto env = online_tests::machine_env(
            own, {"DISPLAY", "WAYLAND_DISPLAY", "QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_ARTIFACTS", "WUX_SAVE_DIR",
                  "WUX_SCREENSHOT", "WUX_SHOT_AT", "WUX_SHOTS", "WUX_SHOT_EVERY", "WUX_SHOT_CLOCK", "WUX_FAKE_PAD",
                  "WUX_DESYNC_AT", "WUX_SKIP_INTRO", "WUX_MENU", "WUX_HOPS", "WUX_HOP_TICKS", "WUX_ONLINE_LEVEL"});
        online_tests::off_screen(env);
        env["WUX_NET_LOCAL"] = "1";
        env["WUX_SYNC_LOG"] = "items";
        env["WUX_ONLINE"] = k == 0 ? "host" : "join";
        env["WUX_ONLINE_PLAYERS"] = "2";
        env["WUX_INVITE_FILE"] = (dir.path() / fmt::format("invite{}.txt", k)).string();
        env["WUX_HOPS"] = fmt::format("0,0.5,{}", testkit::kWalkExitZ);
        env["WUX_HOP_TICKS"] = std::to_string(kHopTick);
        online_tests::picture_at(env, own / "end.png", kEndTick);
        if (presses) env["WUX_MENU"] = pressing();
        return env;
    }

    // Both games' logs, host first; `presser` is the machine that presses.
    std::array<std::string, 2> play(std::size_t presser) {
        const online_tests::OnlineTurn turn;
        const std::vector<std::string> args = {WUX_GAME_BINARY, (dir.path() / "copy").string(), "--level",
                                               testkit::kItemRoom};
        auto host = testkit::start_process(args, env(0, presser == 0));
        std::optional<std::string> invite;
        for (auto until = std::chrono::steady_clock::now() + 60s;
             !invite && std::chrono::steady_clock::now() < until;) {
            if (auto text = files::read_text(dir.path() / "invite0.txt"); text && !text->empty())
                invite = std::move(*text);
            else
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(invite) << "the host wrote no invite";
        if (!invite) return {host.wait(1s).out, ""};
        EXPECT_FALSE(files::write_whole(dir.path() / "invite1.txt", *invite));
        auto client = testkit::start_process(args, env(1, presser == 1));
        const auto h = host.wait(kTimeout), c = client.wait(kTimeout);
        EXPECT_EQ(h.status, 0) << tail(h.out + h.err);
        EXPECT_EQ(c.status, 0) << tail(c.out + c.err);
        return {h.out + h.err, c.out + c.err};
    }

    static std::string tail(const std::string& log) { return log.size() > 6000 ? log.substr(log.size() - 6000) : log; }
};

const std::string kWhole = fmt::format("level_intro: movie over ({0} of {0} frames)", testkit::kIntroFrames);

void expect_intro(const std::string& log) {
    EXPECT_NE(log.find("items: exit to levelE2"), std::string::npos) << Pair::tail(log);
    EXPECT_NE(log.find(fmt::format("level_intro: movie VQMOVIES/{}.avi: ", testkit::kIntroMovie)), std::string::npos)
        << Pair::tail(log);
    // WUX_SYNC_LOG=items: each sync line has the items' own beside it.
    EXPECT_NE(log.find(": items: "), std::string::npos) << Pair::tail(log);
}

}  // namespace

TEST(OnlineIntro, AClientsPressSkipsNoMovie) {
    Pair pair;
    const auto [host, client] = pair.play(1);
    expect_intro(host);
    expect_intro(client);
    EXPECT_NE(client.find(kWhole), std::string::npos) << Pair::tail(client);
    EXPECT_NE(host.find(kWhole), std::string::npos) << Pair::tail(host);
    EXPECT_EQ(client.find(", skipped)"), std::string::npos) << Pair::tail(client);
    EXPECT_EQ(client.find("the host skipped"), std::string::npos) << Pair::tail(client);
}

TEST(OnlineIntro, TheHostsPressSkipsTheMovieOnBothMachines) {
    Pair pair;
    const auto [host, client] = pair.play(0);
    expect_intro(host);
    EXPECT_NE(host.find(", skipped)"), std::string::npos) << Pair::tail(host);
    EXPECT_EQ(host.find(kWhole), std::string::npos) << Pair::tail(host);
    // The client's intro ends on the host's word, in its movie or before it.
    EXPECT_NE(client.find("level_intro: the host skipped levelE2's movie"), std::string::npos) << Pair::tail(client);
    EXPECT_EQ(client.find(kWhole), std::string::npos) << Pair::tail(client);
}
