// The process's own environment, native dialogs and standard streams.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <fmt/format.h>

#include "game/bootstrap/bootstrap.hpp"

// Handed to the spawned dialog program so that it sees the same variables as this process, the
// display among them.
extern char** environ;

namespace wux::bootstrap {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const char* name) const override {
        // A null pointer means unset and an empty string means set but empty; the two stay apart
        // for the callers.
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    }
};

// A dialog needs a display to show on; without one the dialog programs fail in
// the same way as a cancel, so they are not started at all.
bool have_display(const Environment& env) {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (auto v = env.get(name); v && !v->empty()) return true;
    return false;
}

class NativeDialogs final : public Dialogs {
public:
    explicit NativeDialogs(const Environment& env) : env_(env) {}

    PickOutcome pick_file(const FilePicker& picker) override {
        if (!have_display(env_)) return Err(CannotOpen{});
        return run_file_dialog(picker,
                               {{"zenity", DialogProgram::Kind::Zenity}, {"kdialog", DialogProgram::Kind::Kdialog}});
    }

    bool message_box(std::string_view title, std::string_view text) override {
        // SDL needs strings that end in a zero byte, which a string_view does not promise, hence
        // the copies.
        const std::string t(title), body(text);
        return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), body.c_str(), nullptr) == 0;
    }

private:
    const Environment& env_;
};

class StandardStreams final : public Terminal {
public:
    void error(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    std::optional<std::string> read_line() override {
        std::string line;
        // getline fails only when it could read nothing at all, so a last line without a line feed
        // is still returned.
        if (!std::getline(std::cin, line)) return std::nullopt;
        return line;
    }
};

// Everything the child printed on its standard output, with the child's exit status.
struct Finished {
    std::string out;
    int status = 0;
};

// Starts `argv` (argv[0] looked up in PATH) with standard output to a pipe and
// standard error to /dev/null. None when the program is not there; CannotOpen
// on any other failure to run it.
Result<std::optional<Finished>, CannotOpen> run(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 makes on its
    // standard output does not inherit the flag, so that one stays open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Err(CannotOpen{});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which must stay unchanged until the spawn
    // returns. argv needs at least one entry, since args[0] is the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        // ENOENT is the one failure that means "not installed"; it comes back as an empty success
        // so that run_file_dialog can try the next program.
        if (spawned == ENOENT) return std::optional<Finished>();
        return Err(CannotOpen{});
    }

    Finished done;
    char buf[4096];
    // Reads until the child's end of the pipe closes. This relies on our own write end being
    // closed above; while it stayed open, read would wait forever.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past 1 MiB the data is still read but dropped, so the child does not block on a full
        // pipe. The size is tested before the append, so the text can pass the limit by less than
        // one buffer.
        if (done.out.size() < (1u << 20)) done.out.append(buf, std::size_t(n));  // a path, not a stream
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after the reading: a child stuck on a full pipe would not exit. A wait broken
    // by a signal is tried again.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return Err(CannotOpen{});
    // A child killed by a signal has no exit status, so it counts as a failure and not as a
    // cancel.
    if (!WIFEXITED(status)) return Err(CannotOpen{});
    done.status = WEXITSTATUS(status);
    return std::optional<Finished>(std::move(done));
}

std::string patterns(const FileFilter& f, std::string_view separator) {
    std::string out;
    for (const std::string& e : f.extensions) {
        if (!out.empty()) out += separator;
        // The extensions iso and gcm with a space between give "*.iso *.gcm"; a bare "*" stays as
        // it is.
        out += e == "*" ? "*" : "*." + e;
    }
    return out;
}

}  // namespace

std::vector<std::string> dialog_arguments(const FilePicker& picker, DialogProgram::Kind kind) {
    std::vector<std::string> args;
    if (kind == DialogProgram::Kind::Zenity) {
        args = {"--file-selection", "--title", picker.title};
        for (const FileFilter& f : picker.filters)
            args.push_back(fmt::format("--file-filter={} | {}", f.name, patterns(f, " ")));
        return args;
    }
    std::string filter;
    for (const FileFilter& f : picker.filters) {
        if (!filter.empty()) filter += "\n";
        // kdialog takes all filters in one argument, one per line, such as "Discs (*.iso *.gcm)",
        // where zenity gets an option for each.
        filter += fmt::format("{} ({})", f.name, patterns(f, " "));
    }
    return {"--title", picker.title, "--getopenfilename", "", filter};
}

PickOutcome run_file_dialog(const FilePicker& picker, const std::vector<DialogProgram>& programs) {
    for (const DialogProgram& p : programs) {
        std::vector<std::string> argv = dialog_arguments(picker, p.kind);
        argv.insert(argv.begin(), p.program);
        auto ran = run(argv);
        // Only a missing program moves on to the next. One that started and failed ends the
        // search, as does a cancel, so the user does not meet a second dialog.
        if (!ran) return Err(CannotOpen{});
        if (!*ran) continue;  // not installed: the next one
        const Finished& done = **ran;
        if (done.status == 1) return std::optional<std::filesystem::path>();
        if (done.status != 0) return Err(CannotOpen{});
        std::string chosen = done.out;
        // Removes just the line feed that the program adds after the path; other spaces or line
        // feeds belong to the file name.
        if (chosen.ends_with('\n')) chosen.pop_back();
        if (chosen.empty()) return std::optional<std::filesystem::path>();
        return std::optional<std::filesystem::path>(std::move(chosen));
    }
    return Err(CannotOpen{});
}

Host system_host() {
    // Static, so the references in Host stay valid after the return and every call shares the same
    // three objects. env comes first because dialogs keeps a reference to it.
    static ProcessEnvironment env;
    static NativeDialogs dialogs(env);
    static StandardStreams terminal;
    return Host{env, dialogs, terminal};
}

}  // namespace wux::bootstrap
