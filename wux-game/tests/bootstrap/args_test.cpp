/*
 * Pins what the command-line parser gives back: the fields of a good parse and the exact text for
 * help and mistakes. Help travels through the same error result as a mistake, so one helper
 * returns that text and the other expects a parse that succeeded. Both put a program name in front
 * of the words, because the parser doesn't treat its first word as an argument. The usage and help
 * texts are compared literally, so a change of wording or of a default key has to be repeated
 * here.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "game/bootstrap/bootstrap.hpp"

using namespace wux::bootstrap;

namespace {

// The parse's error text, or "" when it gave Args.
std::string message(std::vector<std::string> args) {
    args.insert(args.begin(), "wux-game");
    auto r = Args::parse(args);
    return r.ok() ? "" : r.error();
}

Args parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "wux-game");
    auto r = Args::parse(args);
    EXPECT_TRUE(r.ok()) << r.error();
    // After a failed parse the test carries on with default Args, so the recorded error appears
    // next to the fields that differ.
    return r.ok() ? *r : Args{};
}

}  // namespace

TEST(Args, UsageTextHasSixteenLinesWithoutAFinalLineFeed) {
    // Sixteen lines need only fifteen line feeds, because the last line has none. The messages
    // below add their own breaks around the text and rely on that.
    EXPECT_EQ(std::count(USAGE.begin(), USAGE.end(), '\n'), 15);
    EXPECT_FALSE(USAGE.ends_with('\n'));
    EXPECT_TRUE(USAGE.starts_with("usage: wux-game [GAME] [--level NAME] [--name NAME] [--forget]\n"));
    EXPECT_TRUE(USAGE.ends_with("\n\n  env: QUILLMAR_GAME (same as GAME), WUX_ARTIFACTS (settings folder)"));
}

TEST(Args, MessagesForHelpAndMistakes) {
    const std::string usage(USAGE);
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // Words are read from left to right and the first decisive one wins. "--help --bogus" gives
    // the help, while "--bogus --help" gives the error. An empty word counts as the GAME argument,
    // so the b.iso after it is one too many. An option without its value gets a short message
    // without the usage text.
    const std::vector<Case> cases = {
        {{"-h"}, help_text()},
        {{"--help", "--bogus"}, help_text()},
        {{"game.iso", "--help", "--level"}, help_text()},
        {{"--bogus", "--help"}, "unknown option --bogus\n\n" + usage},
        {{"--LEVEL", "x"}, "unknown option --LEVEL\n\n" + usage},
        {{"-"}, "unknown option -\n\n" + usage},
        {{"--level=levelA1"}, "unknown option --level=levelA1\n\n" + usage},
        {{"-hv"}, "unknown option -hv\n\n" + usage},
        {{"a.iso", "b.iso"}, "unexpected argument b.iso\n\n" + usage},
        {{"", "b.iso"}, "unexpected argument b.iso\n\n" + usage},
        {{"--level"}, "--level needs a level name"},
        {{"--name"}, "--name needs a name"},
        {{"--character"}, "--character needs a class"},
        {{"--monster"}, "--monster needs a name"},
        {{"--variant"}, "--variant needs a folder name"},
        {{"a.iso", "--action"}, "--action needs an action name"},
    };
    for (const Case& c : cases) EXPECT_EQ(message(c.args), c.text) << ::testing::PrintToString(c.args);
}

TEST(Args, HelpNamesTheDefaultLevelAndThePlayKeys) {
    EXPECT_NE(USAGE.find("Defaults to levelL1."), std::string_view::npos);
    const std::string help = help_text();
    EXPECT_TRUE(help.starts_with(std::string(USAGE) + "\n\nplay keys")) << help;
    // Keyboard and pad of the default scheme, one line each.
    for (const char* line :
         {"  move     W A S D                  pad: left stick\n", "  attack   J, Mouse Left            pad: A\n",
          "  power    L, Mouse Right           pad: Y\n", "  turbo    H                        pad: X\n",
          "  magic    U                        pad: B\n", "  charge   P                        pad: LT, LB\n",
          "  strafe   O                        pad: RT\n", "  combo    G                        pad: RB\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line << help;
    // The menus' own keys follow, so the title's Enter and Escape are not guesswork.
    const std::size_t menus = help.find("\nmenu keys:\n");
    // An assertion, because the offset is where the searches below start. They must find the menu
    // lines after this heading and not among the play keys.
    ASSERT_NE(menus, std::string::npos) << help;
    for (const char* line :
         {"  accept   Enter, Space, J          pad: A\n", "  back     Escape, Backspace, H     pad: B, X\n",
          "  menu     Enter, Escape            pad: Start\n"})
        EXPECT_NE(help.find(line, menus), std::string::npos) << line << help;
}

TEST(Args, FieldsAsTyped) {
    const Args none = parsed({});
    EXPECT_FALSE(none.game || none.level || none.name || none.character || none.monster || none.variant || none.action);
    EXPECT_FALSE(none.forget || none.viewer);

    // An option takes the next word as it stands, even one that looks like an option, so --viewer
    // becomes the level's name here. Of two names the last one wins, and a repeated --forget is
    // accepted.
    const Args a =
        parsed({"--level", "--viewer", "--name", "oskim", "my game.iso", "--name", "Zed\xc3\xa9-9", "--character",
                "kni", "--variant", "red", "--monster", "gru", "--action", "", "--forget", "--forget"});
    EXPECT_EQ(a.level, "--viewer");
    EXPECT_FALSE(a.viewer);
    EXPECT_EQ(a.name, "ZED\xc3\xa9-9");  // only a-z change; the bytes of é are kept
    EXPECT_EQ(a.game, std::filesystem::path("my game.iso"));
    EXPECT_EQ(a.character, "kni");
    EXPECT_EQ(a.variant, "red");
    EXPECT_EQ(a.monster, "gru");
    // Given but empty, which is not the same as an option that was left out.
    EXPECT_EQ(a.action, "");
    EXPECT_TRUE(a.forget);

    const Args empty_game = parsed({"--viewer", ""});
    // The empty word sets the game to an empty path instead of leaving it unset.
    EXPECT_EQ(empty_game.game, std::filesystem::path());
    EXPECT_TRUE(empty_game.viewer);
}
