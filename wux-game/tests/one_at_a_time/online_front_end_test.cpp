// Online play started from the menus, under one display: the first game
// hosts from the title menu, the second joins from Join Game with the invite
// the host put on the clipboard, both pick their heroes in the lobby and play
// the tower, where the wizard's welcome box opens and closes on the same
// lockstep tick on both; then the second leaves, and joins again during play
// (a new game process on the same machine): it picks its hero in the lobby
// of a game under way, and the host starts the game again at the tower with it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cctype>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "online_machine.hpp"
#include "online_turn.hpp"
#include "testkit/display.hpp"
#include "testkit/process.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 150s;
// Lockstep ticks a joining machine plays before it takes its picture and ends.
constexpr int kJoinerTicks = 240;

std::map<std::string, std::string> env_of(const fs::path& own, const std::string& menu, const std::string& hero) {
    auto env = online_tests::machine_env(
        own, {"QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_ARTIFACTS", "WUX_SAVE_DIR", "WUX_SCREENSHOT", "WUX_SHOT_AT",
              "WUX_SHOTS", "WUX_SHOT_EVERY", "WUX_SHOT_CLOCK", "WUX_FAKE_PAD", "WUX_ONLINE", "WUX_INVITE_FILE",
              "WUX_DESYNC_AT", "WUX_ONLINE_LEVEL", "SDL_VIDEODRIVER"});
    env["WUX_NET_LOCAL"] = "1";
    env["WUX_MENU"] = menu;
    env["WUX_ONLINE_HERO"] = hero;
    env["WUX_ONLINE_PLAYERS"] = "2";
    env["WUX_SKIP_BOXES"] = "1";  // every machine turns each page as soon as it may
    online_tests::picture_at(env, own / "play.png", kJoinerTicks);
    return env;
}

std::vector<std::string> box_ticks(const std::string& log, std::string_view what) {
    std::vector<std::string> out;
    const std::string line = fmt::format("message box: the box {} at lockstep tick ", what);
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        const std::size_t from = at + line.size();
        std::size_t to = from;
        while (to < log.size() && std::isdigit(static_cast<unsigned char>(log[to]))) ++to;
        out.push_back(log.substr(from, to - from));
    }
    return out;
}

std::string tail(const std::string& log) { return log.size() > 6000 ? log.substr(log.size() - 6000) : log; }

}  // namespace

TEST(OnlineFrontEnd, HostAndJoinFromTheMenusAndJoinAgainDuringPlay) {
    const online_tests::OnlineTurn turn;
    // The invite code goes through the clipboard, and every program under a
    // display shares its clipboard: a test beside this one that copies
    // something and ends takes the invite with it, and the game that joins
    // again finds nothing to join with. These games get a display of their own.
    std::string why;
    const auto display = testkit::OwnDisplay::start("1280x720x24", why);
    ASSERT_TRUE(display) << why;
    const testkit::ScopedEnv own("DISPLAY", display->name().c_str());
    testkit::TempDir dir;
    testkit::write_extracted(dir.path() / "copy", testkit::sample_game());
    const std::vector<std::string> args = {WUX_GAME_BINARY, (dir.path() / "copy").string()};

    // The title menu: Start, Online Game, then Host Game or Join Game.
    auto host_env = env_of(dir.path() / "host", "a@30,a@45,down@55,a@65,a@80", "KNI:HOST");
    host_env["WUX_SHOTS"] = "40";  // a picture every ten seconds of play, until the test ends it
    host_env["WUX_SHOT_EVERY"] = "300";
    auto host = testkit::start_process(args, host_env);
    // The test learns that the host is up from its log, not from the
    // clipboard: a clipboard read that its owner does not answer within a
    // second (a host busy with a level on a loaded machine) leaves the reader
    // the owner of an empty clipboard, and the invite would be gone for the
    // games that join with it.
    bool hosting = false;
    for (auto until = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < until;) {
        hosting = host.output_so_far().find("online: hosting; invite WUX") != std::string::npos;
        if (hosting) break;
        std::this_thread::sleep_for(100ms);
    }
    if (!hosting) {
        ::kill(host.pid(), SIGKILL);
        const auto hosted = host.wait(10s);
        FAIL() << "the host never hosted\n" << tail(hosted.out + hosted.err);
    }

    const std::string join_menu = "a@30,a@45,down@55,a@65,down@75,a@85";
    auto first = testkit::start_process(args, env_of(dir.path() / "guest", join_menu, "WIZ:GUEST")).wait(kTimeout);
    auto again = testkit::start_process(args, env_of(dir.path() / "again", join_menu, "VAL:AGAIN")).wait(kTimeout);
    ::kill(host.pid(), SIGKILL);  // the host would play on for ever
    const auto hosted = host.wait(10s);

    const std::string h = hosted.out + hosted.err, g = first.out + first.err, a = again.out + again.err;
    EXPECT_EQ(first.status, 0) << tail(g);
    EXPECT_EQ(again.status, 0) << tail(a);
    // The host hosted from its menu and started the lobby's two heroes.
    EXPECT_NE(h.find("front end: Connecting"), std::string::npos) << tail(h);
    EXPECT_NE(h.find("online: the host starts with 2 players"), std::string::npos) << tail(h);
    EXPECT_NE(g.find("front end: player 2: GUEST the WIZ (WUX_ONLINE_HERO)"), std::string::npos) << tail(g);
    EXPECT_NE(g.find("online: lockstep starts"), std::string::npos) << tail(g);
    // The welcome box opened and closed on the same ticks on both.
    const auto opened = box_ticks(h, "opens"), closed = box_ticks(h, "closes");
    ASSERT_FALSE(opened.empty()) << tail(h);
    ASSERT_FALSE(closed.empty()) << tail(h);
    EXPECT_EQ(box_ticks(g, "opens").front(), opened.front()) << tail(g);
    EXPECT_EQ(box_ticks(g, "closes").front(), closed.front()) << tail(g);
    // The guest left; joining again, it entered at the tower with the host's restart.
    EXPECT_NE(h.find("online: machine 1 left"), std::string::npos) << tail(h);
    EXPECT_NE(a.find("the game is under way"), std::string::npos) << tail(a);
    EXPECT_NE(h.find("online: the host starts again on levelL1 with 2 players"), std::string::npos) << tail(h);
    EXPECT_NE(a.find("online: the host starts again on levelL1"), std::string::npos) << tail(a);
    // The welcome of the new game opened and closed on the same ticks on both.
    ASSERT_GE(opened.size(), 2u) << tail(h);
    ASSERT_GE(closed.size(), 2u) << tail(h);
    ASSERT_FALSE(box_ticks(a, "opens").empty()) << tail(a);
    EXPECT_EQ(box_ticks(a, "opens").front(), opened[1]);
    EXPECT_EQ(box_ticks(a, "closes").front(), closed[1]);
    EXPECT_NE(a.find("online: lockstep starts"), std::string::npos) << tail(a);
    EXPECT_EQ(a.find("online: the machines' games differ"), std::string::npos) << tail(a);
    for (const char* who : {"guest", "again"}) EXPECT_TRUE(fs::exists(dir.path() / who / "play.png")) << who;
}
