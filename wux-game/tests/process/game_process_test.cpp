// The built wux-game executable, run as a user would run it. No dialog can
// appear: the runs get no display and a PATH without any dialog program.
// Runs that go on to play use SDL's off-screen driver and the scripted
// screenshot, which ends the game by itself after a few frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>

#include <unistd.h>

#include "engine/render/png.hpp"
#include "formats/disc/disc.hpp"
#include "close_window.hpp"
#include "game/autoshot/autoshot.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/files/files.hpp"
#include "game/level/level.hpp"
#include "game/saves/saves.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/mechanism_room.hpp"
#include "testkit/process.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/sample_critters.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/temp_dir.hpp"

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

struct Sandbox {
    TempDir dir;
    std::map<std::string, std::string> env;

    Sandbox() {
        env = testkit::environment_without({"DISPLAY", "WAYLAND_DISPLAY", "PATH", "QUILLMAR_GAME", "QUILLMAR_DISC",
                                            "WUX_ARTIFACTS", "WUX_SAVE_DIR", "SDL_VIDEODRIVER", "WUX_SCREENSHOT",
                                            "WUX_SHOT_AT", "WUX_SHOTS", "WUX_SHOT_EVERY", "WUX_SHOT_CLOCK",
                                            "WUX_STEP_CLOCK", "WUX_FPS", "WUX_MEMSTATS", "WUX_DEBUG_HUD"});
        fs::create_directory(dir.path() / "bin");  // an empty PATH: no zenity, no kdialog
        env["PATH"] = (dir.path() / "bin").string();
        env["WUX_ARTIFACTS"] = (dir.path() / "art").string();
        env["WUX_SAVE_DIR"] = (dir.path() / "saves").string();
        env["ALSOFT_DRIVERS"] = "null";
    }
    // The game plays a few frames off-screen, then ends by itself.
    Sandbox& playing() {
        env["SDL_VIDEODRIVER"] = "offscreen";
        env["WUX_SCREENSHOT"] = (dir.path() / "shot.png").string();
        env["WUX_SHOT_AT"] = "1";
        return *this;
    }
    ProcessResult run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), WUX_GAME_BINARY);
        return testkit::run_process(args, env, input);
    }
    std::string settings() const { return files::read_text(dir.path() / "art" / "settings.txt").value_or("(missing)"); }
};

// Standard output without the log's lines, which start with their time.
std::string said(const std::string& out) {
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (!line.starts_with("[")) kept += line + "\n";
    }
    return kept;
}

const testkit::RoomLevel kL1{.props = 2}, kA1{.props = 3};

GameCopy copy_with_id(std::string id) {
    GameCopy c;
    c.game_id = std::move(id);
    c.title = "Sample Game";
    testkit::add_level_files(c, "levelL1", testkit::room_level(kL1));
    testkit::add_level_files(c, "levelA1", testkit::room_level(kA1));
    return c;
}

std::string loaded_line(const std::string& start) {
    const auto l1 = testkit::room_counts(kL1), a1 = testkit::room_counts(kA1);
    return fmt::format("Loaded 2/2 levels: {} triangles, {} textures; starting in {}\n", l1.triangles + a1.triangles,
                       l1.textures + a1.textures, start);
}

testkit::LevelFileSet broken_level() {
    testkit::LevelFileSet f = testkit::room_level({});
    f.objects.resize(8);
    return f;
}
const std::string kBrokenText = "objects.ngc: file is truncated: needed bytes 0x40..0x80";

}  // namespace

TEST(GameProcess, CommandLineMessagesExitWithZero) {
    Sandbox s;
    const ProcessResult help = s.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, bootstrap::help_text() + "\n");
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
    s.playing();
    const std::string verified = WUX_VERIFIED_GAME_ID;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy_with_id(verified));
    const fs::path bare = s.dir.path() / "bare";
    testkit::write_extracted(bare, copy_with_id(verified), {.root = testkit::DataRoot::Here, .sys_boot_bin = false});
    const std::string other = verified == "OTHR01" ? "OTHR02" : "OTHR01";
    const auto iso = testkit::disc_image(copy_with_id(other), "Quillmar").bytes;
    const fs::path plain = s.dir.write("game.iso", iso);
    const fs::path rvz =
        s.dir.write("game.rvz", testkit::rvz_from_iso(testkit::disc_image(copy_with_id(verified)).bytes));
    const std::string untested =
        "warning: game ID " + other + " hasn't been tested (verified: " + verified + "); loading anyway\n";
    struct Case {
        fs::path path;
        std::string line;
        std::string err;
    };
    const std::vector<Case> cases = {
        {folder, "Game: Sample Game (" + verified + ") from extracted folder " + folder.string(), ""},
        {folder / "sys" / "main.dol",
         "Game: Sample Game (" + verified + ") from extracted folder " + (folder / "sys" / "main.dol").string(), ""},
        {bare, "Game: Quillmar: Emberwake (id unknown) from extracted folder " + bare.string(), ""},
        {plain, "Game: Sample Game (" + other + ") from disc image " + plain.string(), untested},
        {rvz, "Game: Sample Game (" + verified + ") from RVZ disc image " + rvz.string(), ""},
    };
    for (const Case& c : cases) {
        const ProcessResult r = s.run({c.path.string()});
        EXPECT_EQ(r.status, 0) << c.path << r.err;
        EXPECT_EQ(said(r.out), c.line + "\n" + loaded_line("levelL1"));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(s.settings(), "game=" + fs::canonical(c.path).string() + "\n");
    }

    // The remembered copy opens with no argument, no dialog and no prompt.
    const ProcessResult again = s.run({}, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(said(again.out), cases.back().line + "\n" + loaded_line("levelL1"));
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
        "The file picker couldn't open.\nDrag your Quillmar: Emberwake disc image (or its folder) here and press "
        "Enter: ";
    const std::string no_game = "No game selected. You can also pass it on the command line.\n\n" + kUsage + "\n";
    EXPECT_EQ(r.err, asked + no_game);

    // A path that does not open: told on standard error (no display for a message box), then asked again.
    const ProcessResult wrong = s.run({}, "nowhere\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, asked + "That isn't Quillmar: Emberwake: 'nowhere' does not exist\n" + asked + no_game);

    // A path typed at the prompt, with a backslash before its space.
    s.playing();
    const fs::path folder = s.dir.path() / "my game";
    testkit::write_extracted(folder, copy_with_id("WUXE00"));
    std::string typed = folder.string();
    typed.replace(typed.find(' '), 1, "\\ ");
    const ProcessResult typed_run = s.run({}, typed + "\n");
    EXPECT_EQ(typed_run.status, 0);
    EXPECT_EQ(said(typed_run.out),
              "Game: Sample Game (WUXE00) from extracted folder " + folder.string() + "\n" + loaded_line("levelL1"));
    EXPECT_EQ(s.settings(), "game=" + fs::canonical(folder).string() + "\n");
}

TEST(GameProcess, StartOptionsChooseTheLevel) {
    Sandbox s;
    s.playing();
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy_with_id("WUXE00"));
    struct Case {
        std::vector<std::string> args;
        std::string start;
    };
    const std::vector<Case> cases = {
        {{}, "levelL1"},
        {{"--level", "LEVELa1"}, "levelA1"},
        {{"--name", "bob"}, "levelA1"},  // a hero from the command line plays on the default start level
        {{"--character", "kni"}, "levelA1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {folder.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = s.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(said(r.out).ends_with(loaded_line(c.start))) << r.out;
    }
}

// The monster room's grunts beat a lone hero who stands still: after the
// fall the hero is out of the level, and with nobody standing the party is
// sent back to the tower, where the hero is back. There WUX_MENU opens the
// tower menu (the wizard's welcome turning its own pages) and answers Quit Game? with Yes: the game-over screen, and four
// seconds later the title. Every frame plays seven ticks, so the frames of
// the script fall at the same moments of play on a slow machine.
TEST(GameProcess, EveryHeroFallsThePartyGoesToTheTowerThenTheGameIsOver) {
    Sandbox s;
    s.playing();
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_STEP_CLOCK"] = "7";
    s.env["WUX_SKIP_BOXES"] = "1";  // the wizard's welcome in the tower turns its own pages
    s.env["WUX_MENU"] = "start@320,down@322,down@324,down@326,down@328,a@330,down@332,a@334";
    s.env["WUX_SHOT_AT"] = "380";
    const ProcessResult r = s.run({folder.string(), "--level", "levelD1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    std::size_t at = 0;
    for (const char* line :
         {"front end: player 1 is out of the level", "front end: no hero left standing: back to the tower",
          "level: level levelL1: ", "front end: player 1 is back in levelL1", "front end: GameOver (frame 334)",
          "front end: Title (frame "}) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    // Sent back once, and nobody stood up in the monster room.
    EXPECT_EQ(log.find("back to the tower", log.find("back to the tower") + 1), std::string::npos);
    EXPECT_EQ(log.find("stands up again"), std::string::npos);
}

namespace {

// The whole game on one machine, from the title to game over, as a player
// plays it. WUX_MENU presses the front end's buttons: on the title Start and
// Local Game, on the select screen Load Character and the knight saved
// before (wounded, with 60 gold). In the tower the wizard welcomes the new
// party, his box read page by page, and then a scripted pad steps the hero
// left into the exit to levelA1, which opens and takes the party there;
// straight ahead into levelA1's exit, and the party is back at the tower,
// where the after-level screen counts the level: its tally, the shop list,
// where the potion is bought (60 gold to 10, no potion to one), the page of
// what that changed and the inventory. After the select screen the hero
// steps right into the exit to the monster room, whose monsters beat it;
// with nobody standing the party is sent back to the tower, where the tower
// menu's Quit Game leads to the game-over screen and, four seconds on, to
// the title (frame 326). Every frame plays seven ticks and the levels'
// intros are skipped, so the frames of the script fall at the same moments
// of play on any machine.
void script_the_loop(Sandbox& s) {
    saves::Saves saved;
    saves::SavedCharacter hero;
    hero.name = "SIR_X";
    hero.class_ = "KNI";
    hero.variant = "BLU";
    hero.level = 1;
    hero.health = 60.0f;
    hero.gold = 60;
    ASSERT_EQ(saved.save(hero, fs::path(s.env["WUX_SAVE_DIR"]) / "characters.ron"), std::nullopt);
    s.env["WUX_STEP_CLOCK"] = "7";
    s.env["WUX_SKIP_INTRO"] = "1";
    s.env["WUX_MENU"] =
        "a@25,a@32,a@39,down@50,a@55,a@65,"                        // title, Start, Local Game; load the knight
        "b@70,b@72,b@74,b@76,b@78,b@80,b@82,b@84,b@86,b@88,b@90,"  // the wizard's welcome, page by page
        "a@175,down@178,a@186,b@204,a@206,a@216,a@226,"            // the tally; buy the potion; Done; the pages
        "a@244,"                                                   // Done on the select screen
        "start@294,down@296,down@298,down@300,down@302,a@304,down@306,a@308";  // Quit Game, Yes
    s.env["WUX_FAKE_PAD"] = "lstick=-1:0@122-124,lstick=0:1@141-150,lstick=1:0@248-250";
}

// The run, bounded: a loaded machine (the sanitizers, the whole suite at
// once) plays it in well under a minute.
ProcessResult play_the_loop(Sandbox& s, const fs::path& copy) {
    auto game = testkit::start_process({WUX_GAME_BINARY, copy.string()}, s.env);
    return game.wait(std::chrono::minutes(4));
}

// The loop's steps as the log tells them, in order; `pictures` are the
// screenshots' lines, 13 of them, each in its place (frames 20, 60, 120, ...,
// 340 of the window test).
std::vector<std::string> the_loop(const std::vector<std::string>& pictures = {}) {
    const auto p = [&](std::size_t n) { return n < pictures.size() ? pictures[n] : std::string(); };
    std::vector<std::string> steps = {
        p(0),
        "front end: LoadingSelect (frame 39)",
        "front end: Select (frame 40)",
        p(1),
        "front end: player 1: loaded SIR_X the KNI (BLU), level 1",
        "front end: Playing (frame ",
        "message box: WELCOMEMESSAGE",
        p(2),
        "items: exit to levelA1",
        "items: levelA1: ",
        p(3),
        "items: exit to levelL1",
        "exits: levelA1 finished",
        "front end: after levelA1: the after-level screen",
        "front end: Shop (frame ",
        p(4),
        p(5),
        "shop: bought Potion for 50; 10 gold left, 1 potions",
        p(6),
        p(7),
        "front end: Select (frame ",
        p(8),
        "front end: Playing (frame ",
        "items: exit to levelD1",
        "items: levelD1: ",
        p(9),
        "front end: player 1 is out of the level",
        "front end: no hero left standing: back to the tower",
        "front end: player 1 is back in levelL1",
        p(10),
        "front end: GameOver (frame ",
        p(11),
        "front end: Title (frame ",
        p(12),
    };
    std::erase(steps, std::string());
    return steps;
}

void expect_in_order(const std::string& log, const std::vector<std::string>& steps) {
    std::size_t at = 0;
    for (const std::string& step : steps) {
        const std::size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found;
    }
    // Sent back once, and the shop sold once.
    EXPECT_EQ(log.find("back to the tower", log.find("back to the tower") + 1), std::string::npos);
    EXPECT_EQ(log.find("shop: bought", log.find("shop: bought") + 1), std::string::npos);
}

}  // namespace

// The whole loop without a window: the game off-screen, no picture but the
// one that ends it once the title is back.
TEST(GameProcess, TheWholeLoopWalksThroughTheFrontEndHeadless) {
    Sandbox s;
    s.playing();
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    script_the_loop(s);
    s.env["WUX_SHOT_AT"] = "330";
    const ProcessResult r = play_the_loop(s, folder);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_in_order(r.out + r.err, the_loop());
}

// The stick held straight ahead from the start of levelA1: the hero runs
// through the exit's frame and on, and the exit, deep enough for its two
// opening clips, takes the party to the tower before the far wall.
TEST(GameProcess, AHeldStickTakesTheFirstRoomsExit) {
    Sandbox s;
    s.playing();
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_STEP_CLOCK"] = "7";
    s.env["WUX_SKIP_INTRO"] = "1";
    s.env["WUX_FAKE_PAD"] = "lstick=0:1@12-100000";
    s.env["WUX_SHOT_AT"] = "60";
    const ProcessResult r = s.run({folder.string(), "--level", "levelA1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    expect_in_order(log, {"party: player 1 takes up pad", "items: exit to levelL1", "exits: levelA1 finished",
                          "front end: after levelA1: the after-level screen"});
}

// The boss of realm 3 beaten (WUX_BEATEN) and levelA1's exit taken: the
// tower built behind the after-level screen and the select screen after it
// announces nothing, and the tower the party then plays in has the wizard
// announce shard 6 and place it.
TEST(GameProcess, TheShardIsAnnouncedAfterTheBetweenLevelsScreens) {
    Sandbox s;
    s.playing();
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_STEP_CLOCK"] = "7";
    s.env["WUX_SKIP_INTRO"] = "1";
    s.env["WUX_SKIP_BOXES"] = "1";
    s.env["WUX_BEATEN"] = "0x8";
    s.env["WUX_FAKE_PAD"] = "lstick=0:1@12-40";
    // The tally, the shop list left, its pages, Done on the select screen.
    s.env["WUX_MENU"] = "a@60,b@80,a@82,a@92,a@102,a@120";
    s.env["WUX_SHOT_AT"] = "220";
    const ProcessResult r = s.run({folder.string(), "--level", "levelA1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    expect_in_order(log, {"items: exit to levelL1", "front end: after levelA1: the after-level screen",
                          "tower: the tower behind the between-levels screens went unseen", "front end: Select (frame ",
                          "front end: Playing (frame ", "tower: the wizard will announce None Some(Shard(6))",
                          "tower_scenes: the wizard's scene placed Shard(6)"});
    // Shard 6 is set out on the next visit only, once announced.
    EXPECT_EQ(log.find("SHARD6 set out"), std::string::npos) << log;
}

TEST(GameProcess, StartUpFailuresEndWithStatusOne) {
    Sandbox s;
    GameCopy no_l1;
    testkit::add_level_files(no_l1, "levelA1", testkit::room_level({}));
    testkit::add_level_files(no_l1, "levelB1", broken_level());
    GameCopy all_broken;
    testkit::add_level_files(all_broken, "levelL1", broken_level());
    testkit::add_level_files(all_broken, "levelA1", broken_level());
    struct Case {
        const char* what;
        const GameCopy* copy;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no levelL1", &no_l1, {}, "No level named 'levelL1'. Levels: levelA1, levelB1\n"},
        {"a broken start level", &no_l1, {"--level", "levelb1"}, "Level levelB1 failed to load: " + kBrokenText + "\n"},
        {"every level broken",
         &all_broken,
         {},
         "No level could be loaded. First failure: Some((\"levelA1\", \"" + kBrokenText + "\"))\n"},
        // The viewer loads no level, so --level names none; this copy has no hero classes.
        {"the viewer", &no_l1, {"--viewer", "--level", "nowhere"}, "No classes found on the disc.\n"},
    };
    // With a display: these fail while the levels are checked.
    s.env["SDL_VIDEODRIVER"] = "offscreen";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = s.dir.path() / c.what;
        testkit::write_extracted(folder, *c.copy);
        std::vector<std::string> args = {folder.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = s.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(said(r.out), "Game: Test Game (WUXE00) from extracted folder " + folder.string() + "\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(s.settings(), "(missing)");  // a copy that did not open is not remembered
    }
}

TEST(GameProcess, ABrokenLevelIsAWarningAndTheGameStarts) {
    Sandbox s;
    s.playing();
    GameCopy copy;
    testkit::add_level_files(copy, "levelL1", testkit::room_level(kL1));
    testkit::add_level_files(copy, "levelB1", broken_level());
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy);
    const ProcessResult r = s.run({folder.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(said(r.out).ends_with(fmt::format("Loaded 1/2 levels: {} triangles, 2 textures; starting in levelL1\n",
                                                  testkit::room_counts(kL1).triangles)))
        << r.out;
    EXPECT_EQ(r.err, "warning: level levelB1 failed to load: " + kBrokenText + "\n");
    EXPECT_TRUE(fs::exists(s.dir.path() / "shot.png"));  // the game ran until its screenshot
}

TEST(GameProcess, WithoutADisplayTheGameSaysSoBeforeCheckingTheLevels) {
    Sandbox s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy_with_id("WUXE00"));
    const ProcessResult r = s.run({folder.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(said(r.out), "Game: Sample Game (WUXE00) from extracted folder " + folder.string() + "\n");
    EXPECT_EQ(r.err, "window: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    EXPECT_EQ(s.settings(), "(missing)");
}

// A 16 GiB objects.ngc (a sparse file: nothing is written) in an extracted
// folder is refused before it is read; the other level starts.
TEST(GameProcess, AFileLargerThanAnyGameFileIsRefusedBeforeItIsRead) {
    Sandbox s;
    s.playing();
    const fs::path folder = s.dir.path() / "extracted";
    const fs::path root = testkit::write_extracted(folder, copy_with_id("WUXE00"));
    const fs::path huge = root / "LEVELS" / "levelA1" / "objects.ngc";
    ASSERT_TRUE(fs::exists(huge));
    fs::resize_file(huge, std::uintmax_t(16) << 30);
    const ProcessResult r = s.run({folder.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        said(r.out).ends_with(fmt::format("Loaded 1/2 levels: {} triangles, {} textures; starting in levelL1\n",
                                          testkit::room_counts(kL1).triangles, testkit::room_counts(kL1).textures)))
        << r.out;
    EXPECT_NE(r.err.find("warning: level levelA1 failed to load: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is 17179869184 bytes, larger than any game file can be (a whole disc holds 1459978240); it "
                         "is not read"),
              std::string::npos)
        << r.err;
}

// A disc image cut short: it says so once, with its size against the size
// its file table gives; the levels past the end are named on one line and
// the rest plays. A copy none of whose levels load is not remembered.
TEST(GameProcess, ATruncatedDiscImageSaysSoOnce) {
    Sandbox s;
    s.playing();
    GameCopy copy = copy_with_id("WUXE00");
    testkit::add_level_files(copy, "levelB1", testkit::room_level(kA1));
    std::vector<std::uint8_t> iso = testkit::disc_image(copy).bytes;
    const auto disc = formats::Disc::open_image(std::make_unique<formats::MemorySource>(iso));
    ASSERT_TRUE(disc.ok());
    // The level whose files come last on the disc is cut off.
    std::string last;
    std::uint64_t cut = 0;
    for (const std::string level : {"levelL1", "levelA1", "levelB1"}) {
        const auto e = disc->fst().get("LEVELS/" + level + "/objects.ngc");
        ASSERT_TRUE(e);
        if (e->offset > cut) cut = e->offset, last = level;
    }
    const std::uint64_t whole = iso.size();
    iso.resize(cut);
    const fs::path image = s.dir.write("cut.iso", iso);
    const std::string keep = last == "levelA1" ? "levelB1" : "levelA1";
    const ProcessResult r = s.run({image.string(), "--level", keep});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(said(r.out).find("Loaded 2/3 levels"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, fmt::format("warning: the disc image is truncated: it holds {} bytes, its header and file table "
                                 "give {}; files past its end can't be read\n"
                                 "warning: levels past the end of the truncated image are left out: {}\n",
                                 cut, disc->needed_length(), last));
    EXPECT_LE(disc->needed_length(), whole);
    EXPECT_EQ(s.settings(), "game=" + fs::canonical(image).string() + "\n");

    // Cut before any level: nothing loads, and the path is not remembered.
    fs::remove(s.dir.path() / "art" / "settings.txt");
    std::uint64_t first = UINT64_MAX;
    for (const std::string level : {"levelL1", "levelA1", "levelB1"})
        for (const char* file : {"objects.ngc", "textures.ngc", "WORLDS.PS2"})
            first = std::min<std::uint64_t>(first, disc->fst().get("LEVELS/" + level + "/" + file)->offset);
    iso.resize(first);
    const fs::path none = s.dir.write("none.iso", iso);
    const ProcessResult n = s.run({none.string()});
    EXPECT_EQ(n.status, 1);
    EXPECT_NE(n.err.find("No level could be loaded"), std::string::npos) << n.err;
    EXPECT_EQ(s.settings(), "(missing)");
}

TEST(GameProcess, SampleGameStartsInBothForms) {
    Sandbox s;
    s.playing();
    const fs::path out = s.dir.path() / "sample";
    const ProcessResult made = testkit::run_process({WUX_SAMPLE_GAME_BINARY, out.string()}, s.env);
    ASSERT_EQ(made.status, 0) << made.err;
    for (const fs::path& p : {out / "extracted", out / "sample.iso"}) {
        const ProcessResult r = s.run({p.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string lines = said(r.out);
        EXPECT_TRUE(lines.starts_with("Game: Quillmar: Emberwake (WUXE00) from ")) << r.out;
        EXPECT_NE(lines.find("\nLoaded 10/11 levels: "), std::string::npos) << r.out;
        EXPECT_TRUE(lines.ends_with(" textures; starting in levelL1\n")) << r.out;
        EXPECT_TRUE(
            r.err.starts_with(std::string("warning: level ") + testkit::kSampleBrokenLevel + " failed to load: "))
            << r.err;
    }
    auto g = install::GameInstall::locate(out / "sample.iso");
    ASSERT_TRUE(g.ok()) << g.error().text();
    EXPECT_EQ(g->levels,
              (std::vector<std::string>{"levelA1", "levelA2", "levelB1", "levelC1", "levelD1", "levelE1", "levelE2",
                                        testkit::kMechanismRoom, "levelL1", "levelS1", testkit::kSampleBrokenLevel}));
    // Every level but the damaged one loads whole: objects, textures, world with collision and population.
    for (const std::string& name : g->levels) {
        auto data = level::load_level(*g, name);
        EXPECT_EQ(data.ok(), name != testkit::kSampleBrokenLevel) << name;
        if (!data) continue;
        const level::LevelSummary sum = level::summarize(*data);
        EXPECT_GT(sum.objects, 1u) << name;
        EXPECT_GT(sum.textures, 1u) << name;
        EXPECT_EQ(sum.unsupported_textures, 0u) << name;
        EXPECT_GT(sum.placements, 0u) << name;
        EXPECT_TRUE(data->population.player_start(0).has_value()) << name;
    }
}

// ---- With a display (xvfb-run) ----

namespace {

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

struct Windowed : Sandbox {
    Windowed() { env["DISPLAY"] = std::getenv("DISPLAY"); }
    // Pictures by fixed ticks, and every frame four ticks of play: a run
    // scripted by ticks alone plays them without waiting on the wall clock,
    // tick for tick as at the game's pace, drawing every fourth.
    void by_ticks_fast() {
        env["WUX_SHOT_CLOCK"] = "ticks";
        env["WUX_STEP_CLOCK"] = "4";
    }
};

}  // namespace

TEST(GameWindow, ScreenshotIsWrittenAndTheGameEndsByItself) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path sample = s.dir.path() / "sample";
    const ProcessResult made = testkit::run_process({WUX_SAMPLE_GAME_BINARY, sample.string()}, s.env);
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path shot = s.dir.path() / "out.png";
    s.env["WUX_SCREENSHOT"] = shot.string();
    const ProcessResult r = s.run({(sample / "extracted").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("autoshot: Screenshot saved to " + shot.string()), std::string::npos) << r.out;
    // The log a player sees: each line names its concern once, no info line
    // runs on past 240 characters, and the picture is reported once.
    std::istringstream lines(r.out + r.err);
    int reported = 0;
    for (std::string line; std::getline(lines, line);) {
        reported += line.find(shot.string()) != std::string::npos;
        const std::size_t at = line.find("] ", line.find("] ") + 2);
        const std::string text = at == std::string::npos ? line : line.substr(at + 2);
        const std::size_t colon = text.find(": ");
        if (colon != std::string::npos && colon > 0) {
            EXPECT_FALSE(text.substr(colon + 2).starts_with(text.substr(0, colon + 2))) << line;
        }
        if (line.find("[info]") != std::string::npos) {
            EXPECT_LE(line.size(), 240u) << line;
        }
    }
    EXPECT_EQ(reported, 1) << r.out;
    const auto png = engine::read_png(shot.string());
    ASSERT_TRUE(png) << shot;
    EXPECT_EQ(png->width, 1280u);
    EXPECT_EQ(png->height, 720u);
    // The title screen: its picture fills the middle of the window, 4:3,
    // between black bars; the picture is no clear colour and has many colours.
    for (std::uint32_t x : {20u, 1260u}) {
        const auto bar = png->at(x, 360);
        EXPECT_LT(int(bar.r) + bar.g + bar.b, 10) << x;
    }
    const auto middle = png->at(640, 400);
    EXPECT_GT(std::abs(int(middle.r) - 5) + std::abs(int(middle.g) - 5) + std::abs(int(middle.b) - 8), 30);
    std::set<std::uint32_t> colours;
    for (std::uint32_t y = 0; y < png->height; y += 8)
        for (std::uint32_t x = 0; x < png->width; x += 8) {
            const auto c = png->at(x, y);
            colours.insert(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
        }
    EXPECT_GT(colours.size(), 40u);
}

TEST(GameWindow, TheTourVisitsEveryLevelOfTheSampleCopy) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_TOUR"] = "0.5";
    s.env["WUX_SKIP_BOXES"] = "1";  // the wizard's welcome would hold play in the tower
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "tour.png").string();
    s.env["WUX_SHOT_CLOCK"] = "ticks";
    s.env["WUX_SHOT_AT"] = "8";
    s.env["WUX_SHOTS"] = "5";
    s.env["WUX_SHOT_EVERY"] = "15";
    // Straight into play: on the title the clock of play stands.
    const ProcessResult r = s.run({folder.string(), "--level", "levelL1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    for (const char* name : {"levelL1", "levelA1", "levelA2", "levelB1", "levelC1"}) {
        EXPECT_NE(log.find(fmt::format("level {}: ", name)), std::string::npos) << name << "\n" << log;
    }
    EXPECT_EQ(log.find("level levelZ1: "), std::string::npos);  // the damaged level is not in the list
    for (const char* shot : {"tour.png", "tour_4.png"}) EXPECT_TRUE(fs::exists(s.dir.path() / shot)) << shot;
}

namespace {

// The share of pixels in the rectangle whose green stands clearly above red
// and blue: the moss-green top of the mechanism room's ledge and landing.
double moss_share(const engine::Rgba8Image& png, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                  std::uint32_t y1) {
    std::size_t moss = 0, all = 0;
    for (std::uint32_t y = y0; y < y1; y += 4)
        for (std::uint32_t x = x0; x < x1; x += 4) {
            const auto c = png.at(x, y);
            moss += int(c.g) > int(c.r) + 20 && int(c.g) > int(c.b) + 20 ? 1 : 0;
            ++all;
        }
    return double(moss) / double(all);
}

}  // namespace

// The scripted pad walks the hero forward from the start of the mechanism
// room: onto the plate on the lift, which carries it up to the ledge (a step
// too high to climb), along the ledge, over the bridge that fades in and
// along the landing to the far wall. Before, the hero stands on the floor;
// after, on the landing's moss-green top, 3.1 above it.
TEST(GameWindow, TheScriptedPadRidesTheLiftUpInTheMechanismRoom) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_FAKE_PAD"] = "lstick=0:1@20-100000";
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "ride.png").string();
    s.env["WUX_SHOT_CLOCK"] = "ticks";
    s.env["WUX_SHOT_AT"] = "15";
    s.env["WUX_SHOTS"] = "2";
    s.env["WUX_SHOT_EVERY"] = "285";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kMechanismRoom});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    EXPECT_NE(log.find("mechanics: 3 triggers, 3 movers (0 animated), 1 rotators, 0 chained, 2 animated objects"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("player 1 takes up pad"), std::string::npos) << log;
    const auto before = engine::read_png((s.dir.path() / "ride.png").string());
    const auto after = engine::read_png((s.dir.path() / "ride_1.png").string());
    ASSERT_TRUE(before && after) << log;
    // Under the hero's feet, in the lower middle of the picture, above the
    // players' panels.
    EXPECT_LT(moss_share(*before, 440, 420, 840, 560), 0.1);
    EXPECT_GT(moss_share(*after, 440, 420, 840, 560), 0.6);
}

TEST(GameWindow, ClosingTheWindowEndsTheGameWithStatusZero) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, copy_with_id("WUXE00"));
    auto game = testkit::start_process({WUX_GAME_BINARY, folder.string()}, s.env);
    // A loaded machine (the whole suite at once, sanitizers) can take long to
    // bring the window up: the search runs to a deadline, not a count of tries.
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        closed = wux::testing::close_window("Quillmar: Emberwake", game.pid());
        if (!closed) ::usleep(50000);
    }
    const ProcessResult r = game.wait(std::chrono::seconds(60));
    EXPECT_TRUE(closed) << "the window never appeared\n" << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(said(r.out).ends_with(loaded_line("levelL1")));
}

namespace {

// The share of pixels in the rectangle (every other one) whose colour passes.
template <class Colour>
double share_of(const engine::Rgba8Image& png, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                Colour colour) {
    std::size_t passed = 0, all = 0;
    for (std::uint32_t y = y0; y < y1; y += 2)
        for (std::uint32_t x = x0; x < x1; x += 2) {
            const auto c = png.at(x, y);
            passed += colour(int(c.r), int(c.g), int(c.b)) ? 1 : 0;
            ++all;
        }
    return double(passed) / double(all);
}

// The sample bank's looks as lit in the room: the cask's brown wood, the
// ham's red meat, the crate's pale iron and the keys' gold.
bool wood(int r, int g, int b) { return r > g + 40 && g > b + 40 && g < 190; }
bool meat(int r, int g, int b) { return r > g + 60 && g - b < 40; }
bool iron(int r, int g, int b) { return r > 190 && g > 190 && b > 190 && b >= r; }
bool gold(int r, int g, int b) { return r > 180 && g > 130 && b < 80; }

// Fixed ticks of the scripted blows, once the camera has settled: the first
// breaks the cask within reach; with nothing left in reach the hero throws,
// and the throws break the crate further on. By ticks, not frames, so a
// slow machine strikes at the same moments of play.
constexpr const char* kBreakingBlows = "a@110-111,a@120-121,a@130-131,a@140-141";

}  // namespace

// The front end through WUX_MENU and through a scripted pad: from the title
// (the first press opens the title menu, accept chooses Start, accept Local
// Game) to the select screen, where down and accept open the load list and
// accept loads the hero saved before; then start opens the tower menu over
// the level, whose picture is taken. Every frame plays seven ticks and the
// wizard's welcome turns its own pages, so on a slow machine, where a frame
// would otherwise run several ticks, the welcome is read before the press
// that opens the menu comes, not in its way.
TEST(GameWindow, AScriptLeadsFromTheTitleIntoPlayAndOpensTheTowerMenu) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    struct Driver {
        const char* variable;
        const char* script;
        const char* first_change;
    };
    for (const Driver& d :
         {Driver{"WUX_MENU", "a@10,a@20,a@30,down@45,a@50,a@55,start@100", "front end: LoadingSelect (frame 30)"},
          Driver{"WUX_FAKE_PAD", "start@20,a@30,a@40,down@55,a@60,a@65,start@110",
                 "front end: LoadingSelect (frame "}}) {
        SCOPED_TRACE(d.variable);
        Windowed s;
        const fs::path folder = s.dir.path() / "extracted";
        testkit::write_extracted(folder, testkit::sample_game());
        s.env[d.variable] = d.script;
        s.env["WUX_STEP_CLOCK"] = "7";
        s.env["WUX_SKIP_BOXES"] = "1";
        s.env["WUX_SCREENSHOT"] = (s.dir.path() / "menu.png").string();
        s.env["WUX_SHOT_AT"] = "300";  // the menu has faded in
        saves::Saves saved;
        saves::SavedCharacter hero;
        hero.name = "SIR_X";
        hero.class_ = "KNI";
        hero.variant = "BLU";
        hero.level = 2;
        ASSERT_EQ(saved.save(hero, fs::path(s.env["WUX_SAVE_DIR"]) / "characters.ron"), std::nullopt);
        const ProcessResult r = s.run({folder.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string log = r.out + r.err;
        // The loading screens wait on real time: only the first change has a known frame.
        for (const char* line :
             {d.first_change, "front end: Select (frame ", "front end: LoadingGame (frame ",
              "front end: Playing (frame ", "player 1: loaded SIR_X the KNI (BLU), level 2", "player 1 starts at"})
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        const auto png = engine::read_png((s.dir.path() / "menu.png").string());
        ASSERT_TRUE(png) << log;
        // The scroll's parchment in the middle; the bars a menu brings at the sides.
        const double parchment =
            share_of(*png, 480, 200, 800, 520, [](int r, int g, int b) { return r > 170 && r > g && g > b; });
        EXPECT_GT(parchment, 0.3);
        const auto bar = png->at(20, 360);
        EXPECT_LT(int(bar.r) + bar.g + bar.b, 10);
    }
}

namespace {

// The portals of the sample's exits as lit, the shop list's scroll and the
// game-over screen's letters.
bool portal(int r, int g, int b) { return b > r + 60 && b > g && b > 150; }
bool scroll_paper(int r, int g, int b) { return r > 200 && g > 190 && b > 140 && r >= g && g >= b; }
bool letters(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

// The title screen: its picture fills the middle of the window, 4:3,
// between black bars, in many colours.
void expect_title(const engine::Rgba8Image& png, const std::string& what) {
    for (std::uint32_t x : {20u, 1260u}) {
        const auto bar = png.at(x, 360);
        EXPECT_LT(int(bar.r) + bar.g + bar.b, 10) << what << " " << x;
    }
    std::set<std::uint32_t> colours;
    for (std::uint32_t y = 0; y < png.height; y += 8)
        for (std::uint32_t x = 160; x < 1120; x += 8) {
            const auto c = png.at(x, y);
            colours.insert(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
        }
    EXPECT_GT(colours.size(), 40u) << what;
}

}  // namespace

// The whole loop (script_the_loop) in a window, with a picture every 20
// frames, each on a screen of the loop, looked at below.
TEST(GameWindow, TheWholeLoopFromTheTitleToGameOver) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    script_the_loop(s);
    const fs::path shot = s.dir.path() / "loop.png";
    s.env["WUX_SCREENSHOT"] = shot.string();
    s.env["WUX_SHOT_AT"] = "20";
    s.env["WUX_SHOTS"] = "17";
    s.env["WUX_SHOT_EVERY"] = "20";
    const ProcessResult r = play_the_loop(s, folder);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = r.out + r.err;

    // What happens, with the pictures among it (frame 20 + 20 n).
    const auto picture = [&](int n) {
        return "autoshot: Screenshot saved to " + autoshot::shot_path(shot, n).string();
    };
    expect_in_order(log, the_loop({picture(0), picture(2), picture(5), picture(6), picture(7), picture(8), picture(9),
                                   picture(10), picture(11), picture(12), picture(14), picture(15), picture(16)}));
    // The fall: the picture between the monster room's start and the way back.
    const std::size_t fall = log.find(picture(13));
    EXPECT_TRUE(log.find("items: levelD1: ") < fall && fall < log.find("front end: player 1 is back in levelL1"))
        << log;

    std::vector<engine::Rgba8Image> png;
    for (int n = 0; n < 17; ++n) {
        auto p = engine::read_png(autoshot::shot_path(shot, n).string());
        ASSERT_TRUE(p) << n;
        png.push_back(std::move(*p));
    }
    expect_title(png[0], "the title");
    expect_title(png[16], "the title again");
    // The wizard's welcome on its scroll over the tower, then, once it is
    // read, the cut to his camera point between black bars.
    EXPECT_GT(share_of(png[3], 480, 200, 800, 400, [](int r, int g, int b) { return r > 170 && r > g && g > b; }), 0.5);
    EXPECT_GT(share_of(png[4], 0, 0, 1280, 140, [](int r, int g, int b) { return r + g + b < 10; }), 0.95);
    // The tower: its two exits' portals left and right of the hero.
    EXPECT_GT(share_of(png[5], 400, 310, 445, 480, portal), 0.5);
    EXPECT_GT(share_of(png[5], 835, 310, 880, 480, portal), 0.5);
    // levelA1: its exit's portal straight ahead.
    EXPECT_GT(share_of(png[6], 555, 125, 640, 190, portal), 0.5);
    // The after-level screen in the first column: the tally, then the shop
    // list's scroll before and after the purchase, then the inventory.
    EXPECT_LT(share_of(png[7], 190, 60, 370, 560, scroll_paper), 0.1);
    EXPECT_GT(share_of(png[8], 190, 60, 370, 560, scroll_paper), 0.6);
    EXPECT_GT(share_of(png[9], 190, 60, 370, 560, scroll_paper), 0.6);
    EXPECT_LT(share_of(png[10], 190, 60, 370, 560, scroll_paper), 0.1);
    // Back in the tower, the tower menu's scroll; then GAME OVER over the tower.
    EXPECT_GT(share_of(png[14], 480, 200, 800, 520, [](int r, int g, int b) { return r > 170 && r > g && g > b; }),
              0.5);
    EXPECT_LT(share_of(png[14], 300, 250, 1000, 320, letters), 0.05);
    EXPECT_GT(share_of(png[15], 300, 250, 1000, 320, letters), 0.15);
}

// In levelE2 the hero starts before a cask (ahead, a little to the right)
// and a crate (straight ahead, further on). Its blows break the cask, which
// spills its ham, and then the crate, which spills its keys. Before: the
// cask's wood right of the hero and the crate's iron beyond; after: the ham
// where the cask stood and the keys where the crate stood.
TEST(GameWindow, TheHeroBreaksTheCaskAndTheCrateSpillsItsKeys) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_BUTTONS"] = kBreakingBlows;
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "break.png").string();
    // Pictures by fixed ticks: before, at 3.2 s, the camera has settled
    // behind the hero and no blow has come; after, 20 s later, every blow
    // has landed and what the boxes held has come to rest.
    s.by_ticks_fast();
    s.env["WUX_SHOT_AT"] = "95";
    s.env["WUX_SHOTS"] = "2";
    s.env["WUX_SHOT_EVERY"] = "600";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kItemRoomNext});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    // The cask, the crate, the barrels, the fence, the secret wall, the
    // switch, the keg and the rock that falls when touched.
    EXPECT_NE(log.find("breakables: 9"), std::string::npos) << log;
    EXPECT_NE(log.find("breakable 0 released HAM"), std::string::npos) << log;
    EXPECT_NE(log.find("breakable 1 released KEY"), std::string::npos) << log;
    const auto before = engine::read_png((s.dir.path() / "break.png").string());
    const auto after = engine::read_png((s.dir.path() / "break_1.png").string());
    ASSERT_TRUE(before && after) << log;
    // The cask's body, right of the hero's head.
    EXPECT_GT(share_of(*before, 680, 355, 740, 376, wood), 0.6);
    EXPECT_LT(share_of(*after, 680, 355, 740, 376, wood), 0.1);
    // Its foot, where the ham lands.
    EXPECT_LT(share_of(*before, 685, 380, 725, 406, meat), 0.05);
    EXPECT_GT(share_of(*after, 685, 380, 725, 406, meat), 0.2);
    // The crate, and the keys where it stood.
    EXPECT_GT(share_of(*before, 612, 284, 668, 318, iron), 0.3);
    EXPECT_LT(share_of(*after, 612, 284, 668, 318, iron), 0.05);
    EXPECT_LT(share_of(*before, 630, 300, 650, 336, gold), 0.05);
    EXPECT_GT(share_of(*after, 630, 300, 650, 336, gold), 0.2);
}

namespace {

// Frames of the scripted pad: a push to the left as soon as the hero has
// taken the pad up, which turns it to face the explosive barrel long before
// the hop below puts it beside the barrel (the hop keeps the facing).
constexpr const char* kTurnLeftPad = "lstick=-1:0@12-30";

}  // namespace

// In levelE2 an explosive barrel stands left of the start. The hero turns
// left, is put 4 to the barrel's right at tick 240 and strikes it at 270 and
// 280 (blows by ticks): two blows take its two hit points, it bursts and
// explodes, and the blast hurts the hero beside it. Pictures by ticks, 35
// apart from 262: the first before the first blow, the second during the
// blast (it lives 2 s) and the last, 6 s after the blows, once the blast has
// long ended and the camera, which the blast's blows on the room's switch
// swing away, is back behind the hero: the barrel is gone, its staves lie
// charred on the floor.
TEST(GameWindow, TheHeroBreaksTheExplosiveBarrelAndItBlowsUp) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_FAKE_PAD"] = kTurnLeftPad;
    s.env["WUX_HOPS"] = fmt::format("{},0.5,{}", testkit::kExplosiveBarrelX + 4.0f, testkit::kExplosiveBarrelZ);
    s.env["WUX_HOP_TICKS"] = "240";
    s.env["WUX_BUTTONS"] = "a@270-272,a@280-282,a@290-292,a@300-302";
    const fs::path shot = s.dir.path() / "blast.png";
    s.env["WUX_SCREENSHOT"] = shot.string();
    s.by_ticks_fast();
    s.env["WUX_SHOT_AT"] = "262";
    s.env["WUX_SHOTS"] = "7";
    s.env["WUX_SHOT_EVERY"] = "35";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kItemRoomNext});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    // The barrel is the room's tenth placement; it explodes at its centre
    // with 30 damage (the sample's hazards are not scaled) out to the
    // explosion's 12, for the 2 s of the model's 60 frames.
    const std::size_t exploded = log.find("breakables: barrel 9 explodes");
    ASSERT_NE(exploded, std::string::npos) << log;
    const std::size_t line = log.find(fmt::format("effects: EXPLOSION at [{}, ", testkit::kExplosiveBarrelX), exploded);
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_EQ(log.find("]: 30.0 damage out to 12.0 over 2.00 s\n", line), log.find("]: ", line)) << log;
    EXPECT_NE(log.find("effects: the blast hurts player 1 for ", line), std::string::npos) << log;
    // Before the blows, then within the blast's life.
    const std::size_t before = log.find("autoshot: Screenshot saved to " + shot.string());
    const std::size_t during = log.find("autoshot: Screenshot saved to " + (s.dir.path() / "blast_1.png").string());
    ASSERT_NE(before, std::string::npos) << log;
    ASSERT_NE(during, std::string::npos) << log;
    EXPECT_LT(before, exploded);
    EXPECT_GT(during, exploded);
    for (int k = 1; k < 7; ++k) {
        const fs::path picture = s.dir.path() / fmt::format("blast_{}.png", k);
        EXPECT_TRUE(engine::read_png(picture.string())) << picture;
    }
}

namespace {

// The boss's hit points left after each blow that told on them, in order,
// from its lines "damage: the boss E:G loses D: L of F hit points left".
std::vector<float> boss_hit_points(const std::string& log) {
    std::istringstream in(log);
    std::string line;
    std::vector<float> left;
    const std::string full = fmt::format(" of {:.1f} hit points left", testkit::kSampleBossHitPoints);
    while (std::getline(in, line)) {
        const std::size_t at = line.find("damage: the boss ");
        const std::size_t of = line.find(" of ");
        if (at == std::string::npos || of == std::string::npos) continue;
        EXPECT_TRUE(line.ends_with(full)) << line;
        const std::size_t colon = line.rfind(": ", of);
        left.push_back(std::stof(line.substr(colon + 2, of - colon - 2)));
    }
    return left;
}

// Whether some line holds `before`, then anything, then `after`.
bool has_line(const std::string& log, const std::string& before, const std::string& after) {
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(before);
        if (at != std::string::npos && line.find(after, at + before.size()) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// In the boss arena the hero starts at the near side facing the two-headed
// boss asleep on the far side. The scripted pad pushes ahead: while the boss
// sleeps the framing looks from the level's opening spot, so the hero sets
// off aslant; the boss wakes two seconds in, the framing turns to look past
// the hero at it, and ahead leads to the boss. The hero strikes what it runs
// into and the boss bites: the hero's health and the boss's hit points fall.
// Pictures by fixed ticks: at 150 the hero reaches the boss, at 450 the
// fight goes on; the critter tick's own screenshot comes 8 ticks after the
// boss is first hurt, whenever that is.
TEST(GameWindow, TheHeroWalksUpToTheBossAndTheyTradeBlows) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    const fs::path critter_shot = s.dir.path() / "shots" / "hurt.png";
    fs::create_directories(critter_shot.parent_path());
    s.env["WUX_FAKE_PAD"] = "lstick=0:1@20-100000";
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "fight.png").string();
    s.env["WUX_SHOT_CLOCK"] = "ticks";
    s.env["WUX_SHOT_AT"] = "150";
    s.env["WUX_SHOTS"] = "2";
    s.env["WUX_SHOT_EVERY"] = "300";
    s.env["WUX_CRITTER_SHOT"] = critter_shot.string();
    s.env["WUX_CRITTER_SHOT_ON"] = "hurt";
    s.env["WUX_CRITTER_SHOT_DELAY"] = "8";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kBossArenaLevel});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    // The boss stands on the far side, not on the heroes' start.
    EXPECT_NE(log.find(fmt::format("critters: boss CHIMERA at [0, 0, {}]", testkit::kSampleBossZ)), std::string::npos)
        << log;
    EXPECT_NE(log.find("player 1 takes up pad"), std::string::npos) << log;
    EXPECT_TRUE(has_line(log, "critters: the boss ", " wakes")) << log;
    EXPECT_NE(log.find("critters: a critter hits the hero for"), std::string::npos) << log;
    const std::vector<float> left = boss_hit_points(log);
    ASSERT_FALSE(left.empty()) << log;
    EXPECT_LT(left.front(), testkit::kSampleBossHitPoints);
    EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend())) << log;  // only ever falling
    // Every move the boss asks for is in its file.
    EXPECT_EQ(log.find("can't find move kind"), std::string::npos) << log;

    // The critter screenshot goes to the path given and nowhere else.
    EXPECT_NE(log.find("autoshot: Screenshot saved to " + critter_shot.string()), std::string::npos) << log;
    std::set<std::string> pictures;
    for (const auto& e : fs::recursive_directory_iterator(s.dir.path()))
        if (e.path().extension() == ".png") pictures.insert(fs::relative(e.path(), s.dir.path()).string());
    EXPECT_EQ(pictures, (std::set<std::string>{"fight.png", "fight_1.png", "shots/hurt.png"}));
    for (const std::string& name : pictures) {
        const auto png = engine::read_png((s.dir.path() / name).string());
        ASSERT_TRUE(png) << name;
        EXPECT_EQ(png->width, 1280u) << name;
        EXPECT_EQ(png->height, 720u) << name;
    }
}

namespace {

// The sample scroll's parchment as it shows over the room at three quarters.
bool parchment(int r, int g, int b) { return r > 150 && g > 110 && r > b + 50 && r >= g; }

}  // namespace

// In levelE1 the hero is put onto the key in front of the start at tick 90:
// its first key brings up the hint about keys (two lines of the sample's
// text, two and a half seconds) on a scroll over its part of the screen.
// Put onto the ring of three keys at tick 180, once that hint is gone, it
// takes them without the hint. Pictures by ticks: at 120 while the hint
// shows, at 210 after the second pick-up.
TEST(GameWindow, TheFirstKeyTakenShowsItsHintOnceOverTheHerosPart) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_HOPS"] = fmt::format("0,0.5,{};-8,0.5,-6", testkit::kWalkKeyZ);
    s.env["WUX_HOP_TICKS"] = "90";
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "hint.png").string();
    s.by_ticks_fast();
    s.env["WUX_SHOT_AT"] = "120";
    s.env["WUX_SHOTS"] = "2";
    s.env["WUX_SHOT_EVERY"] = "90";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kItemRoom});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    const std::string hint = "hints: hint: Keep your keys / for the doors ahead.";
    const std::size_t first = log.find(hint);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(hint, first + 1), std::string::npos) << log;
    const auto showing = engine::read_png((s.dir.path() / "hint.png").string());
    const auto after = engine::read_png((s.dir.path() / "hint_1.png").string());
    ASSERT_TRUE(showing && after) << log;
    // The scroll stands over the first hero's panel (slot 0's column of the
    // 512-wide screen drawn 1.875 times as large from x 160), above the panels.
    EXPECT_GT(share_of(*showing, 180, 430, 380, 510, parchment), 0.4);
    EXPECT_LT(share_of(*after, 180, 430, 380, 510, parchment), 0.05);
}

namespace {

// The hourglass's wooden frame, as the HUD draws it in the top-left corner.
bool hourglass_wood(int r, int g, int b) {
    return r >= 120 && r <= 175 && g >= 75 && g <= 125 && b >= 25 && b <= 75 && r > g + 30;
}

}  // namespace

// The whole way through the secret realm and back. In levelE1 the hero
// runs from the start over the key and through the door it opens, and is
// put onto the secret exit right of the way at tick 240; in levelS1 it runs
// on over the four coins, whose last one leaves one second; then the party
// is back in levelE1 at the secret exit, with the key still taken, the door
// still open and the secret exit gone. Pictures by ticks: at 200 in levelE1
// (no hourglass), at 320 in levelS1 (the hourglass counting down) and at 440
// back in levelE1 (none again).
TEST(GameWindow, ThroughTheSecretExitIntoTheTimedLevelAndBackAsItWasLeft) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    s.env["WUX_FAKE_PAD"] = "lstick=0:1@20-100000";
    s.env["WUX_HOPS"] = fmt::format("{},0.5,{}", testkit::kSecretExitX, testkit::kSecretExitZ);
    s.env["WUX_HOP_TICKS"] = "240";
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "secret.png").string();
    s.by_ticks_fast();
    s.env["WUX_SHOT_AT"] = "200";
    s.env["WUX_SHOTS"] = "3";
    s.env["WUX_SHOT_EVERY"] = "120";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kItemRoom});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    // In this order.
    std::size_t at = 0;
    for (const std::string line :
         {"items: picked up KEY", "items: door DOOR opened with a key; 0 left", "exits: levelE1: secret exit taken at",
          "items: exit to levelS1", "exits: levelS1: timed, 20 s; 4 coins of Some(JAC)", "items: picked up COIN",
          "exits: all 4 coins: the JAC is unlocked", "exits: levelS1: out of time, back to levelE1",
          "items: levelE1: as it was left, 2 items gone and 1 doors open", "exits: back in levelE1 at"}) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    // Taken back there, the key is not taken again nor the secret exit.
    EXPECT_EQ(log.find("items: picked up KEY", log.find("back in levelE1")), std::string::npos) << log;
    EXPECT_EQ(log.find("secret exit taken", log.find("back in levelE1")), std::string::npos) << log;
    const auto before = engine::read_png((s.dir.path() / "secret.png").string());
    const auto timed = engine::read_png((s.dir.path() / "secret_1.png").string());
    const auto back = engine::read_png((s.dir.path() / "secret_2.png").string());
    ASSERT_TRUE(before && timed && back) << log;
    // The hourglass frame's left post.
    EXPECT_LT(share_of(*before, 188, 20, 196, 230, hourglass_wood), 0.1);
    EXPECT_GT(share_of(*timed, 188, 20, 196, 230, hourglass_wood), 0.5);
    EXPECT_LT(share_of(*back, 188, 20, 196, 230, hourglass_wood), 0.1);
}

namespace {

bool white(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

}  // namespace

// The hero runs at the boss, striking all the way, and beats it; the wizard
// comes and his words stand as a caption at the top of the screen, typed
// out letter by letter from the left end of the centred line, then his word
// on the runes. The critter tick's picture 272 ticks after the boss falls
// catches the first words typed.
TEST(GameWindow, TheWizardsCaptionTypesOutAfterTheBossFalls) {
    if (!have_display()) GTEST_SKIP() << "no display: run under xvfb-run";
    Windowed s;
    const fs::path folder = s.dir.path() / "extracted";
    testkit::write_extracted(folder, testkit::sample_game());
    std::string pad = "lstick=0:1@20-100000";
    for (int f = 40; f <= 700; f += 6) pad += fmt::format(",a@{}-{}", f, f + 2);
    s.env["WUX_FAKE_PAD"] = pad;
    const fs::path typing = s.dir.path() / "caption.png";
    s.env["WUX_CRITTER_SHOT"] = typing.string();
    s.env["WUX_CRITTER_SHOT_ON"] = "death";
    s.env["WUX_CRITTER_SHOT_DELAY"] = "272";
    s.env["WUX_SCREENSHOT"] = (s.dir.path() / "end.png").string();
    s.by_ticks_fast();
    s.env["WUX_SHOT_AT"] = "1700";
    const ProcessResult r = s.run({folder.string(), "--level", testkit::kBossArenaLevel});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = r.out + r.err;
    const std::size_t first =
        log.find("message box: caption: The beast is beaten, heroes. Its realm is free once more.");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("message box: caption: Seek the runestones of this realm.", first), std::string::npos) << log;
    const auto png = engine::read_png(typing.string());
    ASSERT_TRUE(png) << log;
    // "The beast is beaten, heroes." is centred on x 640 at y 16 of 384
    // (30 of 720): its first words show, its last not yet.
    EXPECT_GT(share_of(*png, 360, 30, 560, 70, white), 0.03);
    EXPECT_LT(share_of(*png, 700, 30, 920, 70, white), 0.005);
}
