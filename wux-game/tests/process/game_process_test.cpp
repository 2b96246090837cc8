// The built wux-game executable, run as a user would run it. No dialog can
// appear: the runs get no display and a PATH without any dialog program.
#include <gtest/gtest.h>

#include "game/bootstrap/bootstrap.hpp"
#include "game/files/files.hpp"
#include "game/level/level.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/process.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/sample_game.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
using testkit::GameCopy;
using testkit::ProcessResult;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kUsage(bootstrap::USAGE);
const std::string kNotLoaded = "Levels are not loaded yet: this build stops after opening the game.\n";

struct Sandbox {
    TempDir dir;
    std::map<std::string, std::string> env;

    Sandbox() {
        env = testkit::environment_without(
            {"DISPLAY", "WAYLAND_DISPLAY", "PATH", "QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_ARTIFACTS"});
        fs::create_directory(dir.path() / "bin");  // an empty PATH: no zenity, no kdialog
        env["PATH"] = (dir.path() / "bin").string();
        env["WUX_ARTIFACTS"] = (dir.path() / "art").string();
    }
    ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), WUX_GAME_BINARY);
        return testkit::run_process(args, env, input);
    }
    std::string settings() const { return files::read_text(dir.path() / "art" / "settings.txt").value_or("(missing)"); }
};

GameCopy copy_with_id(std::string id) {
    GameCopy c;
    c.game_id = std::move(id);
    c.title = "Sample Game";
    return c.level("levelL1").level("levelA1");
}

}  // namespace

TEST(GameProcess, CommandLineMessagesExitWithZero) {
    Sandbox s;
    const ProcessResult help = s.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kUsage + "\n");
    EXPECT_EQ(help.err, "");

    const ProcessResult bad = s.run({"--bogus"});
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.out, "unknown option --bogus\n\n" + kUsage + "\n");
    EXPECT_EQ(bad.err, "");
    EXPECT_EQ(s.settings(), "(missing)");  // nothing else ran
}

TEST(GameProcess, MissingPathFails) {
    Sandbox s;
    const std::string missing = (s.dir.path() / "no such.iso").string();
    const ProcessResult r = s.run({missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "'" + missing + "' does not exist\n");
}

TEST(GameProcess, OpensEveryFormOfTheCopy) {
    Sandbox s;
    const std::string verified = WUX_VERIFIED_GAME_ID;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy_with_id(verified));
    const fs::path bare = s.dir.path() / "bare";
    testkit::write_extracted(bare, copy_with_id(verified), {.root = testkit::DataRoot::Here, .sys_boot_bin = false});
    const std::string other = verified == "OTHR01" ? "OTHR02" : "OTHR01";
    const auto iso = testkit::disc_image(copy_with_id(other), "Quillmar").bytes;
    const fs::path plain = s.dir.write("game.iso", iso);
    const fs::path rvz = s.dir.write("game.rvz", testkit::rvz_from_iso(testkit::disc_image(copy_with_id(verified)).bytes));
    const std::string untested = "warning: game ID " + other + " hasn't been tested (verified: " + verified +
                                 "); loading anyway\n";
    struct Case {
        fs::path path;
        std::string line;
        std::string err;
    };
    const std::vector<Case> cases = {
        {folder, "Game: Sample Game (" + verified + ") from extracted folder " + folder.string(), ""},
        {folder / "sys" / "main.dol", "Game: Sample Game (" + verified + ") from extracted folder " +
                                          (folder / "sys" / "main.dol").string(), ""},
        {bare, "Game: Quillmar: Emberwake (id unknown) from extracted folder " + bare.string(), ""},
        {plain, "Game: Sample Game (" + other + ") from disc image " + plain.string(), untested},
        {rvz, "Game: Sample Game (" + verified + ") from RVZ disc image " + rvz.string(), ""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = s.run({c.path.string()});
        EXPECT_EQ(r.status, 0) << c.path;
        EXPECT_EQ(r.out, c.line + "\n" + kNotLoaded);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(s.settings(), "game=" + fs::canonical(c.path).string() + "\n");
    }

    // The remembered copy opens with no argument, no dialog and no prompt.
    const ProcessResult again = s.run({}, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, cases.back().line + "\n" + kNotLoaded);
    EXPECT_EQ(again.err, "");
}

TEST(GameProcess, EmptyQuillmarGameIsTheOnlyCandidate) {
    Sandbox s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy_with_id("WUXE00"));
    s.env["QUILLMAR_GAME"] = "";
    s.env["QUILLMAR_DISC"] = folder.string();
    const ProcessResult r = s.run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "'' does not exist\n");
}

TEST(GameProcess, NoDialogAndNoInputEndsTheSearch) {
    Sandbox s;
    const ProcessResult r = s.run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string asked =
        "The file picker couldn't open.\nDrag your Quillmar: Emberwake disc image (or its folder) here and press Enter: ";
    const std::string no_game = "No game selected. You can also pass it on the command line.\n\n" + kUsage + "\n";
    EXPECT_EQ(r.err, asked + no_game);

    // A path that does not open: told on standard error (no display for a message box), then asked again.
    const ProcessResult wrong = s.run({}, "nowhere\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, asked + "That isn't Quillmar: Emberwake: 'nowhere' does not exist\n" + asked + no_game);

    // A path typed at the prompt, with a backslash before its space.
    const fs::path folder = s.dir.path() / "my game";
    testkit::write_extracted(folder, copy_with_id("WUXE00"));
    std::string typed = folder.string();
    typed.replace(typed.find(' '), 1, "\\ ");
    const ProcessResult typed_run = s.run({}, typed + "\n");
    EXPECT_EQ(typed_run.status, 0);
    EXPECT_EQ(typed_run.out, "Game: Sample Game (WUXE00) from extracted folder " + folder.string() + "\n" + kNotLoaded);
    EXPECT_EQ(s.settings(), "game=" + fs::canonical(folder).string() + "\n");
}

TEST(GameProcess, SampleGameOpensInBothForms) {
    Sandbox s;
    const fs::path out = s.dir.path() / "sample";
    const ProcessResult made = testkit::run_process({WUX_SAMPLE_GAME_BINARY, out.string()}, s.env);
    ASSERT_EQ(made.status, 0) << made.err;
    for (const fs::path& p : {out / "extracted", out / "sample.iso"}) {
        const ProcessResult r = s.run({p.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with("Game: Quillmar: Emberwake (WUXE00) from ")) << r.out;
    }
    auto g = install::GameInstall::locate(out / "sample.iso");
    ASSERT_TRUE(g.ok()) << g.error().text();
    EXPECT_EQ(g->levels, (std::vector<std::string>{"levelA1", "levelA2", "levelB1", "levelL1", testkit::kSampleBrokenLevel}));
    // Every level but the damaged one loads whole: objects, textures, world with collision and population.
    for (const std::string& name : g->levels) {
        auto data = level::load_level(*g, name);
        EXPECT_EQ(data.ok(), name != testkit::kSampleBrokenLevel) << name;
        if (!data) continue;
        const level::LevelSummary s = level::summarize(*data);
        EXPECT_GT(s.objects, 1u) << name;
        EXPECT_GT(s.textures, 1u) << name;
        EXPECT_EQ(s.unsupported_textures, 0u) << name;
        EXPECT_GT(s.placements, 0u) << name;
        EXPECT_TRUE(data->population.player_start(0).has_value()) << name;
    }
}
