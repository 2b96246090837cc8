// The autopilot plays each level of the sample copy in the built game,
// off-screen, and its report says what it reached. Levels whose exit can be
// reached must end FINISHED with the exit among what it did; the others
// must end with a report all the same (STUCK is their honest answer).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testkit/game_copy.hpp"
#include "testkit/mechanism_room.hpp"
#include "testkit/process.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;

namespace {

struct Walk {
    const char* level;
    bool finishes;       // its exit can be reached: the walk must end FINISHED
    std::size_t plates;  // at least this many plates of the level must have come on
};

void PrintTo(const Walk& w, std::ostream* os) { *os << w.level; }

class SampleWalk : public testing::TestWithParam<Walk> {};

// The report line: "walker: LEVEL OUTCOME after ... did: [...]; never reached: [...]".
struct Report {
    std::string outcome;
    std::string did;
    std::string line;
};
std::optional<Report> report_in(const std::string& log, const std::string& level) {
    for (const char* outcome : {"FINISHED", "STUCK"}) {
        const std::string head = "walker: " + level + " " + outcome + " after ";
        const std::size_t at = log.find(head);
        if (at == std::string::npos) continue;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        const std::size_t did = line.find("did: [");
        const std::size_t end = line.find("]; never reached: [");
        if (did == std::string::npos || end == std::string::npos || end < did) return std::nullopt;
        return Report{outcome, line.substr(did + 6, end - did - 6), line};
    }
    return std::nullopt;
}

}  // namespace

TEST_P(SampleWalk, TheReportTellsWhatTheWalkReached) {
    const Walk& walk = GetParam();
    testkit::TempDir dir;
    const fs::path folder = dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    auto env =
        testkit::environment_without({"DISPLAY", "WAYLAND_DISPLAY", "WUX_SCREENSHOT", "WUX_FAKE_PAD", "WUX_HOPS",
                                      "WUX_TOUR", "WUX_WALK_SHOT", "WUX_ARTIFACTS", "WUX_SAVE_DIR", "WUX_IMMORTAL"});
    env["SDL_VIDEODRIVER"] = "offscreen";
    env["ALSOFT_DRIVERS"] = "null";
    env["WUX_ARTIFACTS"] = (dir.path() / "art").string();
    env["WUX_SAVE_DIR"] = (dir.path() / "saves").string();
    env["WUX_WALK"] = "1";
    // The scrolls the walk picks up turn their own pages (the walker holds
    // while a box is open, as a player would read it).
    env["WUX_SKIP_BOXES"] = "1";
    // Every frame seven ticks of play: the walk does not wait on the wall
    // clock, and plays tick for tick as at the game's own pace.
    env["WUX_STEP_CLOCK"] = "7";
    // Generous: the sanitizer build under a fully loaded machine is many
    // times slower than a player's; a walk that has not ended by then hangs.
    auto running = testkit::start_process({WUX_GAME_BINARY, folder.string(), "--level", walk.level}, env);
    const testkit::ProcessResult r = running.wait(std::chrono::minutes(10));
    const std::string log = r.out + r.err;
    ASSERT_EQ(r.status, 0) << log;
    const auto report = report_in(log, walk.level);
    ASSERT_TRUE(report) << log;
    if (walk.finishes) {
        EXPECT_EQ(report->outcome, "FINISHED") << report->line;
        EXPECT_NE(report->did.find("took the party to"), std::string::npos) << report->line;
    }
    // Plates that came on, each counted once: entries "pad N PLATE on".
    std::set<std::string> plates;
    std::string rest = report->did + ", ";
    for (std::size_t comma = rest.find(", "); comma != std::string::npos; comma = rest.find(", ")) {
        const std::string entry = rest.substr(0, comma);
        rest.erase(0, comma + 2);
        if (entry.starts_with("pad ") && entry.ends_with(" PLATE on"))
            plates.insert(entry.substr(4, entry.size() - 13));
    }
    EXPECT_GE(plates.size(), walk.plates) << report->line;
}

// The tower, levelA1, levelE1 and levelE2 lead on through their exits.
// levelI1 has none: its walk rides the lift up to the ledge, where the
// bridge's plate is, so both plates come on. The other levels have no exit a
// hero can touch. In the
// monster room the generators go on making monsters after every blow: the
// walk fights and rests by turns, looking for work while it rests, and ends
// STUCK when nothing is left to do or when the monsters bring the hero down.
INSTANTIATE_TEST_SUITE_P(Levels, SampleWalk,
                         testing::Values(Walk{"levelL1", true, 0}, Walk{"levelA1", true, 0}, Walk{"levelA2", false, 0},
                                         Walk{"levelB1", false, 0}, Walk{"levelC1", false, 0},
                                         Walk{"levelD1", false, 0}, Walk{"levelE1", true, 0}, Walk{"levelE2", true, 0},
                                         Walk{testkit::kMechanismRoom, false, 2}),
                         [](const testing::TestParamInfo<Walk>& i) { return std::string(i.param.level); });
