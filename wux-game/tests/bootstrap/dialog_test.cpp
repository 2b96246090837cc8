/*
 * Checks how the file dialog programs are called and how their endings are read. Small shell
 * scripts take the place of zenity and kdialog: fake_dialog writes one into a temporary folder,
 * run_file_dialog starts it, and recorded_args reads back what it was given. The picker's title is
 * full of shell syntax, so a file named after it would betray a shell between the caller and the
 * program. The tests need /bin/sh.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "game/bootstrap/bootstrap.hpp"
#include "game/files/files.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux::bootstrap;
using wux::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// A stand-in dialog program: records its arguments (NUL-separated), chatters on
// standard error, prints `out` and ends as `ending` says.
fs::path fake_dialog(const TempDir& dir, const std::string& name, const std::string& out, const std::string& ending) {
    // The folder's path and `out` are pasted between single quotes in the script, so neither may
    // contain one, while text like $(x) stays literal there. The stream is a temporary: it is
    // flushed and closed at the end of the statement, before the script can be run.
    const fs::path at = dir.path() / name;
    std::ofstream(at) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                      << (dir.path() / (name + ".args")).string() << "'\n"
                      << "echo 'Gtk-WARNING: noise' >&2\n"
                      << "printf '%s' '" << out << "'\n"
                      << ending << "\n";
    // A newly created file isn't executable, so without this the script couldn't be started.
    fs::permissions(at, fs::perms::owner_all);
    return at;
}

// The NUL after each argument keeps blanks, line feeds and empty arguments intact: "a", "" and "b
// c" come back as three strings. If the script never ran there is no file, and the list is empty.
std::vector<std::string> recorded_args(const TempDir& dir, const std::string& name) {
    auto text = wux::files::read_text(dir.path() / (name + ".args")).value_or("");
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\0', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    return out;
}

std::string outcome(const PickOutcome& r) {
    // An error result means the dialog couldn't open, while a good result with no path in it means
    // the user cancelled.
    if (!r) return "cannot open";
    return *r ? "file " + (*r)->string() : "cancelled";
}

const FilePicker kPicker{"Pick; touch pwned $(touch pwned2) `touch pwned3`",
                         {{"Images", {"iso", "gcm"}}, {"All files", {"*"}}}};

}  // namespace

TEST(FileDialog, ArgumentsOfEachProgram) {
    // The title stays one plain argument without added quoting. Zenity gets one option per filter,
    // kdialog all filters in a single argument separated by a line feed, after an empty start
    // folder. The extension "*" is written as a bare * and not as *.*.
    EXPECT_EQ(dialog_arguments(kPicker, DialogProgram::Kind::Zenity),
              (std::vector<std::string>{"--file-selection", "--title", kPicker.title,
                                        "--file-filter=Images | *.iso *.gcm", "--file-filter=All files | *"}));
    EXPECT_EQ(dialog_arguments(kPicker, DialogProgram::Kind::Kdialog),
              (std::vector<std::string>{"--title", kPicker.title, "--getopenfilename", "",
                                        "Images (*.iso *.gcm)\nAll files (*)"}));
}

TEST(FileDialog, ExitStatusDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::string out;
        std::string ending;
        std::string expected;
    };
    // Status 0 with a path is a choice, and its final line feed is removed. Status 0 without
    // output and status 1 both count as cancelled. A higher status or a death by signal means the
    // dialog failed, even when a path was printed.
    const std::vector<Case> cases = {
        {"chosen", "/media/my disc $(x).iso\n", "exit 0", "file /media/my disc $(x).iso"},
        {"nothing printed", "", "exit 0", "cancelled"},
        {"cancelled", "", "exit 1", "cancelled"},
        {"error exit", "/x.iso\n", "exit 255", "cannot open"},
        {"killed", "", "kill -9 $$", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path zenity = fake_dialog(dir, "zenity", c.out, c.ending);
        ::testing::internal::CaptureStderr();
        const PickOutcome r = run_file_dialog(kPicker, {{zenity.string(), DialogProgram::Kind::Zenity}});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the child's chatter is silenced
        EXPECT_EQ(outcome(r), c.expected);
    }
}

TEST(FileDialog, RunsTheFirstProgramPresentWithoutAShell) {
    TempDir dir;
    const fs::path missing = dir.path() / "no-zenity";
    const fs::path kdialog = fake_dialog(dir, "kdialog", "/a.iso\n", "exit 0");
    const auto r = run_file_dialog(
        kPicker, {{missing.string(), DialogProgram::Kind::Zenity}, {kdialog.string(), DialogProgram::Kind::Kdialog}});
    EXPECT_EQ(outcome(r), "file /a.iso");
    // The kdialog script ran although zenity stood first in the list, since a program that isn't
    // there is passed over. Equal arguments show that nothing expanded or split them on the way.
    EXPECT_EQ(recorded_args(dir, "kdialog"), dialog_arguments(kPicker, DialogProgram::Kind::Kdialog));
    // A shell would leave the files in its working directory, so both the test's folder and the
    // current one are searched.
    for (const char* f : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(dir.path() / f)) << f;
        EXPECT_FALSE(fs::exists(fs::current_path() / f)) << f;
    }
    // An error exit of the first program does not fall through to the next.
    const fs::path failing = fake_dialog(dir, "zenity", "", "exit 3");
    EXPECT_EQ(outcome(run_file_dialog(kPicker, {{failing.string(), DialogProgram::Kind::Zenity},
                                                {kdialog.string(), DialogProgram::Kind::Kdialog}})),
              "cannot open");
    EXPECT_EQ(outcome(run_file_dialog(kPicker, {{missing.string(), DialogProgram::Kind::Zenity},
                                                {(dir.path() / "no-kdialog").string(), DialogProgram::Kind::Kdialog}})),
              "cannot open");
}
