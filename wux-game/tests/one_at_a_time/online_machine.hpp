#pragma once
// The environment of one game process in the online process tests.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testkit/process.hpp"

namespace wux::online_tests {

using Env = std::map<std::string, std::string>;

// This process's environment without `without` (what the test sets, and what
// would change the run), the machine's artefacts and saves in its own folder
// `own` (made here), and no sound.
inline Env machine_env(const std::filesystem::path& own, const std::vector<std::string>& without) {
    Env env = testkit::environment_without(without);
    std::filesystem::create_directories(own);
    env["WUX_ARTIFACTS"] = (own / "art").string();
    env["WUX_SAVE_DIR"] = (own / "saves").string();
    env["ALSOFT_DRIVERS"] = "null";
    return env;
}

// Drawn without a display. Mesa's software rasterizer draws on one thread:
// the frames are only looked at once, and several games that each spread
// their drawing over every core would take the lockstep's own time from each
// other.
inline void off_screen(Env& env) {
    env["SDL_VIDEODRIVER"] = "offscreen";
    env["LP_NUM_THREADS"] = "1";
}

// The one picture, into `file`, at fixed tick `tick`; the game ends soon after.
inline void picture_at(Env& env, const std::filesystem::path& file, int tick) {
    env["WUX_SCREENSHOT"] = file.string();
    env["WUX_SHOT_CLOCK"] = "ticks";
    env["WUX_SHOT_AT"] = std::to_string(tick);
}

}  // namespace wux::online_tests
