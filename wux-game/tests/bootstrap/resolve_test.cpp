/*
 * Follows the search for the game's files from its sources to the remembered path. The command
 * line comes first, then the two environment variables, then settings.txt, and last the user,
 * through a dialog or a terminal prompt. Start sets up a temporary folder with two openable copies
 * and the scripted fakes; a test fills in settings and answers, calls resolve, and then reads the
 * returned path, the terminal's text and settings.txt. A path is written to settings.txt once its
 * copy has opened, so a failed search must not leave a new one behind.
 */
#include <gtest/gtest.h>

#include <new>

#include <fmt/format.h>

#include "game/bootstrap/bootstrap.hpp"
#include "fakes.hpp"
#include "game/files/files.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::bootstrap;
using Pick = fakes::ScriptedDialogs::Pick;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// The error that ends the search when the user cancels or gives no path.
const std::string kNoGame = "No game selected. You can also pass it on the command line.\n\n" + std::string(USAGE);
// Ends without a line feed, because the user's answer belongs on the same line. The fake terminal
// joins texts as they come, so two prompts appear directly after one another.
const std::string kPickerFailed =
    "The file picker couldn't open.\nDrag your Quillmar: Emberwake disc image (or its folder) here and press Enter: ";

// A temporary folder with two game copies, an artifacts folder and the fakes.
struct Start {
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    TempDir dir;
    fs::path game_a = dir.path() / "a";
    fs::path game_b = dir.path() / "b";
    // The constructor doesn't create the "art" folder. A test that writes no settings therefore
    // starts without the file and without its folder.
    fs::path settings = dir.path() / "art" / "settings.txt";
    fakes::Env env;
    fakes::ScriptedDialogs dialogs;
    fakes::RecordingTerminal terminal;

    Start() {
        testkit::write_extracted(game_a, testkit::GameCopy().level("A1"));
        testkit::write_extracted(game_b, testkit::GameCopy().level("B1"));
        env.vars["WUX_ARTIFACTS"] = (dir.path() / "art").string();
    }
    // The host works on this object's own fakes, so what they recorded can be read here after the
    // call.
    Host host() { return Host{env, dialogs, terminal}; }
    void write_settings(const std::string& text) { dir.write("art/settings.txt", {text.begin(), text.end()}); }
    // The placeholder tells an absent file from an empty one, which is what forgetting leaves
    // behind.
    std::string settings_text() const { return files::read_text(settings).value_or("(missing)"); }
    // The opened install's path, or the error text.
    std::string resolve_with(const Args& args) {
        auto r = resolve(args, host());
        return r.ok() ? r->path.string() : "error: " + r.error();
    }
};

Args with_game(fs::path p) {
    Args a;
    a.game = std::move(p);
    return a;
}

}  // namespace

TEST(Resolve, CommandLineWinsAndIsRememberedCanonically) {
    Start s;
    s.write_settings("game=" + s.game_b.string() + "\n");
    // The path goes through b and back to a. It is returned just as it was given, but remembered
    // with the detour resolved, as a/sys/main.dol.
    const fs::path roundabout = s.dir.path() / "b" / ".." / "a" / "sys" / "main.dol";
    EXPECT_EQ(s.resolve_with(with_game(roundabout)), roundabout.string());
    EXPECT_EQ(s.settings_text(), "game=" + (s.game_a / "sys" / "main.dol").string() + "\n");
    EXPECT_EQ(s.terminal.err, "");
    EXPECT_TRUE(s.dialogs.shown_pickers.empty());

    // The same path again (as a path, not as text): settings.txt is left alone.
    s.write_settings("# kept\r\ngame=  " + s.game_a.string() + "//  \r\n");
    // The stored text has extra blanks, a doubled slash at its end and a CRLF, yet names the same
    // folder. A rewrite would have lost the comment line, so the unchanged text proves there was
    // none.
    EXPECT_EQ(s.resolve_with(with_game(s.game_a)), s.game_a.string());
    EXPECT_EQ(s.settings_text(), "# kept\r\ngame=  " + s.game_a.string() + "//  \r\n");
}

TEST(Resolve, FirstPresentSourceIsTheOnlyCandidate) {
    struct Case {
        const char* name;
        std::optional<std::string> arg, game_var, disc_var;
        std::string expected;  // a/b for the copies, else the error
    };
    // A source counts as soon as it is set, even to an empty text, and whatever comes of it is
    // final. That is why the empty variable and the missing argument end in errors although a
    // later source names a good copy.
    const std::vector<Case> cases = {
        {"argument before both variables", "a", "b", "b", "a"},
        {"QUILLMAR_GAME before QUILLMAR_DISC", std::nullopt, "a", "b", "a"},
        {"QUILLMAR_DISC last", std::nullopt, std::nullopt, "b", "b"},
        {"empty QUILLMAR_GAME is a candidate", std::nullopt, "", "b", "error: '' does not exist"},
        {"a bad argument ends the search", "missing", "a", std::nullopt, "error: 'missing' does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start s;
        // A working path is remembered in each case, so a search that wrongly went on to
        // settings.txt would open b instead of giving the expected result.
        s.write_settings("game=" + s.game_b.string() + "\n");
        // Turns "a" and "b" into the copies' real folders and passes other values through, so that
        // "" and "missing" reach the search unchanged.
        auto at = [&](const std::string& v) { return v == "a" || v == "b" ? (s.dir.path() / v).string() : v; };
        Args args;
        if (c.arg) args.game = at(*c.arg);
        if (c.game_var) s.env.vars["QUILLMAR_GAME"] = at(*c.game_var);
        if (c.disc_var) s.env.vars["QUILLMAR_DISC"] = at(*c.disc_var);
        EXPECT_EQ(s.resolve_with(args), c.expected.starts_with("error") ? c.expected : at(c.expected));
        EXPECT_TRUE(s.dialogs.shown_pickers.empty());
        EXPECT_EQ(s.terminal.reads, 0);
    }
}

TEST(Resolve, RememberedPathOpensWithoutRewriting) {
    // Blanks and tabs around the path are ignored, and lines may end in LF or CRLF. In the second
    // text the first game line wins over /other.
    for (const char* text : {"# first line\ngame=   {}\t\n", "# first line\r\ngame={}\r\ngame=/other\r\n"}) {
        Start s;
        const std::string contents = fmt::format(fmt::runtime(text), s.game_b.string());
        s.write_settings(contents);
        EXPECT_EQ(s.resolve_with(Args{}), s.game_b.string());
        EXPECT_EQ(s.settings_text(), contents);
        EXPECT_EQ(s.terminal.err, "");
        EXPECT_TRUE(s.dialogs.shown_pickers.empty());
    }
}

TEST(Resolve, BrokenRememberedPathWarnsAndAsks) {
    Start s;
    // A game line with nothing after it is a remembered path that happens to be empty, so it is
    // tried, fails and brings the warning. An absent line would simply lead to the dialog.
    s.write_settings("game=\n");
    s.dialogs.picks = {{Pick::Kind::File, s.game_a}};
    EXPECT_EQ(s.resolve_with(Args{}), s.game_a.string());
    EXPECT_EQ(s.terminal.err, "The remembered game path no longer works ('' does not exist); asking again.\n");
    EXPECT_EQ(s.settings_text(), "game=" + s.game_a.string() + "\n");
}

TEST(Resolve, ForgetEmptiesSettingsFirst) {
    Start s;
    s.write_settings("game=" + s.game_b.string() + "\n");
    Args forget;
    forget.forget = true;
    s.dialogs.picks = {{Pick::Kind::Cancel}};
    EXPECT_EQ(s.resolve_with(forget), "error: " + kNoGame);
    EXPECT_EQ(s.dialogs.shown_pickers.size(), 1u);  // asked although a path was remembered
    // The file is emptied and not deleted, and it stays empty after the cancel.
    EXPECT_EQ(s.settings_text(), "");
    EXPECT_EQ(s.terminal.reads, 0);

    Start t;
    t.write_settings("game=" + t.game_a.string() + "\n");
    // With a path on the command line as well, forgetting comes first and the new path is stored
    // afterwards. The line is written again although it is the same as before.
    forget.game = t.game_a;
    EXPECT_EQ(t.resolve_with(forget), t.game_a.string());
    EXPECT_EQ(t.settings_text(), "game=" + t.game_a.string() + "\n");
}

TEST(Resolve, AsksUntilACopyOpens) {
    Start s;
    const fs::path bad = s.dir.write("notes.txt", {'h', 'i'});
    const std::string bad_text =
        "'" + bad.string() +
        "' is not a Quillmar: Emberwake disc image (no valid GameCube filesystem: no GameCube disc magic)";
    // The first pick exists but isn't a disc image, the second doesn't exist, and the third opens.
    // The two failures bring one box each and then a new dialog, and only the third path is
    // stored.
    s.dialogs.picks = {
        {Pick::Kind::File, bad}, {Pick::Kind::File, s.dir.path() / "nope"}, {Pick::Kind::File, s.game_b}};
    EXPECT_EQ(s.resolve_with(Args{}), s.game_b.string());
    ASSERT_EQ(s.dialogs.boxes.size(), 2u);
    EXPECT_EQ(s.dialogs.boxes[0], std::make_pair(std::string("That isn't Quillmar: Emberwake"), bad_text));
    EXPECT_EQ(s.dialogs.boxes[1].second, "'" + (s.dir.path() / "nope").string() + "' does not exist");
    EXPECT_EQ(s.settings_text(), "game=" + s.game_b.string() + "\n");

    // The picker as the user sees it.
    const FilePicker& p = s.dialogs.shown_pickers.at(0);
    EXPECT_EQ(p.title, "Select your Quillmar: Emberwake (GameCube) disc image or main.dol");
    ASSERT_EQ(p.filters.size(), 2u);
    EXPECT_EQ(p.filters[0].name, "GameCube disc image or main.dol");
    EXPECT_EQ(p.filters[0].extensions, (std::vector<std::string>{"iso", "gcm", "dol", "rvz"}));
    EXPECT_EQ(p.filters[1].name, "All files");
    EXPECT_EQ(p.filters[1].extensions, std::vector<std::string>{"*"});

    // No message box: the problem goes to standard error, and a cancel ends it.
    Start t;
    // A box that can't be shown reports false. The same title and text then go to the terminal as
    // one line joined by a colon.
    t.dialogs.boxes_show = false;
    t.dialogs.picks = {{Pick::Kind::File, bad}, {Pick::Kind::Cancel}};
    EXPECT_EQ(t.resolve_with(Args{}), "error: " + kNoGame);
    EXPECT_EQ(t.terminal.err, "That isn't Quillmar: Emberwake: " + bad_text + "\n");
    EXPECT_EQ(t.settings_text(), "(missing)");
}

TEST(Resolve, TerminalPromptWhenTheDialogCannotOpen) {
    Start s;
    // A dialog library that fails loudly counts as one that cannot open.
    s.dialogs.picks = {{Pick::Kind::Throw}, {Pick::Kind::CannotOpen}};
    // The first line is trimmed and loses its quotes, leaving nowhere, which fails and brings a
    // box. The second holds the real folder in double quotes. Each is read after its own failed
    // dialog, hence two prompts, two dialogs and one box.
    s.terminal.lines = {"  'nowhere'  ", "\"" + s.game_a.string() + "\""};
    EXPECT_EQ(s.resolve_with(Args{}), s.game_a.string());
    EXPECT_EQ(s.terminal.err, kPickerFailed + kPickerFailed);
    ASSERT_EQ(s.dialogs.boxes.size(), 1u);
    EXPECT_EQ(s.dialogs.boxes[0].second, "'nowhere' does not exist");
    EXPECT_EQ(s.dialogs.shown_pickers.size(), 2u);  // tried again before the second prompt
}

TEST(Resolve, EndOfInputEndsTheSearch) {
    Start s;
    // Nothing is scripted here, so the dialog can't open and the terminal is at its end. The
    // search has to stop then, or it would go on asking forever.
    EXPECT_EQ(s.resolve_with(Args{}), "error: " + kNoGame);
    EXPECT_EQ(s.terminal.err, kPickerFailed);  // the prompt once
    EXPECT_EQ(s.terminal.reads, 1);
    EXPECT_EQ(s.dialogs.shown_pickers.size(), 1u);

    // A blank line or an empty pair of quotes also gives up. It is not taken as an empty path,
    // which would only bring another error and another prompt.
    for (std::string line : {"", "   ", "\"\"", "''"}) {
        Start t;
        t.terminal.lines = {line};
        EXPECT_EQ(t.resolve_with(Args{}), "error: " + kNoGame) << line;
        EXPECT_EQ(t.terminal.reads, 1);
    }
}

TEST(Resolve, TypedPaths) {
    struct Case {
        std::string line;
        std::optional<std::string> path;
    };
    // Outer blanks go first. If the rest is enclosed in a matching pair of quotes, only those are
    // removed; otherwise a backslash is dropped and the character after it kept. Nothing left
    // means no path.
    const std::vector<Case> cases = {
        {"'/media/my disc.iso'", "/media/my disc.iso"},
        {"/media/my\\ disc.iso", "/media/my disc.iso"},
        {"  \"/media/my disc.iso\"\t", "/media/my disc.iso"},
        {"\"\"", std::nullopt},
        {"''", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"'a\\ b'", "a\\ b"},            // inside quotes nothing is unescaped
        {"' spaced '", " spaced "},      // nor trimmed
        {"'mixed\"", "'mixed\""},        // quotes that differ are text
        {"\"", "\""},                    // one quote alone
        {"a\\\\b\\'c\\", "a\\b'c\\"},    // \\ is one backslash; a final one stays
        {"$(rm -rf ~)", "$(rm -rf ~)"},  // just a name
    };
    for (const Case& c : cases) {
        auto p = typed_path(c.line);
        EXPECT_EQ(p ? std::optional<std::string>(p->string()) : std::nullopt, c.path) << c.line;
    }
}

TEST(Resolve, SettingsAreWrittenWholeAndFailuresOnlyWarn) {
    Start s;
    // settings.txt is a folder: writing fails, the install still opens.
    fs::create_directories(s.settings / "inside");
    EXPECT_EQ(s.resolve_with(with_game(s.game_a)), s.game_a.string());
    EXPECT_EQ(s.terminal.err, "warning: couldn't save settings to " + s.settings.string() + ": Is a directory\n");
    EXPECT_TRUE(fs::is_directory(s.settings / "inside"));
    // The only entry is the settings.txt folder itself, so the failed attempt left no half-written
    // file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(s.settings.parent_path()), fs::directory_iterator()), 1);

    // An artifacts folder below a file cannot be made.
    Start t;
    // A plain file stands where a parent folder would have to be, so creating the artifacts folder
    // fails with a different system error.
    t.dir.write("file", {1});
    t.env.vars["WUX_ARTIFACTS"] = (t.dir.path() / "file" / "art").string();
    EXPECT_EQ(t.resolve_with(with_game(t.game_a)), t.game_a.string());
    EXPECT_EQ(t.terminal.err, "warning: couldn't save settings to " +
                                  (t.dir.path() / "file/art/settings.txt").string() + ": Not a directory\n");

    // Written: exactly one line, nothing else left in the folder.
    Start u;
    u.write_settings("# comment\nother=1\n");
    EXPECT_EQ(u.resolve_with(with_game(u.game_b)), u.game_b.string());
    // The comment and the other setting are gone: saving replaces the whole file and merges
    // nothing.
    EXPECT_EQ(u.settings_text(), "game=" + u.game_b.string() + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(u.settings.parent_path()), fs::directory_iterator()), 1);
}

TEST(Resolve, PathsWithLineBreaksAreNotRemembered) {
    for (const char* name : {"two\nlines", "cr\rhere"}) {
        Start s;
        s.write_settings("game=" + s.game_b.string() + "\n");
        // The settings hold one path per line, so this one would be cut at the break when read
        // back: "two\nlines" would return as "two".
        const fs::path odd = s.dir.path() / name;
        testkit::write_extracted(odd, testkit::GameCopy().level("A1"));
        EXPECT_EQ(s.resolve_with(with_game(odd)), odd.string());
        std::string shown = odd.string();
        const std::size_t at = shown.find_first_of("\r\n");
        // The warning shows the break as a backslash and a letter so that it stays on one line.
        // Replacing a single break is enough, as each of the names has just one.
        shown.replace(at, 1, shown[at] == '\n' ? "\\n" : "\\r");
        EXPECT_EQ(s.terminal.err,
                  "warning: the game path " + shown + " has a line break in it, so it isn't remembered\n");
        EXPECT_EQ(s.settings_text(), "game=" + s.game_b.string() + "\n");  // the old path stays
    }
}

TEST(Resolve, ArtifactsFolder) {
    fakes::Env env;
    env.vars["WUX_ARTIFACTS"] = "";
    // A variable that is set but empty is used as it stands. The default folder beside the
    // executable applies only when it is unset.
    EXPECT_EQ(artifacts_dir(env), fs::path());
    env.vars["WUX_ARTIFACTS"] = "some/where";
    EXPECT_EQ(artifacts_dir(env), fs::path("some/where"));
    env.vars.clear();
    // The executable's place is read from /proc, so this check needs Linux.
    EXPECT_EQ(artifacts_dir(env), fs::read_symlink("/proc/self/exe").parent_path() / "wux-artifacts");
}

TEST(Resolve, FindingTheGameRemembersItOnlyWhenAsked) {
    Start s;
    // Finding and remembering are separate steps, which lets the caller open the copy in between
    // and store the path only if that worked.
    auto found = find_game(with_game(s.game_a), s.host());
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->game.path, s.game_a);
    EXPECT_EQ(s.settings_text(), "(missing)");  // not until the copy has opened
    found->remember(s.terminal);
    EXPECT_EQ(s.settings_text(), "game=" + s.game_a.string() + "\n");
    // The remembered path itself is not written again.
    s.write_settings("# kept\ngame=" + s.game_a.string() + "\n");
    auto again = find_game(Args{}, s.host());
    ASSERT_TRUE(again.ok());
    // The path came from settings.txt itself, so remembering it does nothing, and the comment line
    // survives to show it.
    again->remember(s.terminal);
    EXPECT_EQ(s.settings_text(), "# kept\ngame=" + s.game_a.string() + "\n");
}

TEST(Guarded, AnAllocationThatFailsEndsWithAMessageAndStatusOne) {
    fakes::RecordingTerminal terminal;
    // The exception doesn't leave guarded: it becomes a message on the terminal and the exit
    // status 1.
    EXPECT_EQ(guarded([]() -> int { throw std::bad_alloc(); }, terminal), 1);
    EXPECT_EQ(terminal.err, "The game ran out of memory and stops.\n");
    EXPECT_EQ(guarded([] { return 0; }, terminal), 0);
    // An ordinary status passes through unchanged. This 1 looks like the one above but adds no
    // message, so the recorded text still holds the single line.
    EXPECT_EQ(guarded([] { return 1; }, terminal), 1);
    EXPECT_EQ(terminal.err, "The game ran out of memory and stops.\n");
}
