/*
 * Runs a private Xvfb process and ties its life to an object. start() spawns the server with the
 * write end of a pipe, waits for the display number to come back through it, and wraps the process
 * id and name in an OwnDisplay. The destructor then stops the server and reaps it.
 */
#include "testkit/display.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wux::testkit {

namespace {

// How long a loaded machine may take to bring the server up.
constexpr auto kStartWait = std::chrono::seconds(30);

void end(int pid) {
    // Guards moved-from objects, which hold -1: kill() would take that as every process it may
    // signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

std::optional<OwnDisplay> OwnDisplay::start(const std::string& screen, std::string& why) {
    int fds[2];
    if (::pipe(fds) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The server writes its display number to the pipe once it takes clients.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
    // The parent's write end is closed next; otherwise a server that died early would never show
    // as end of file, and the wait would run its full length.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        why = std::string("can't start Xvfb: ") + std::strerror(rc);
        return std::nullopt;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // The time left is worked out anew for each byte, so the limit covers the whole number and
        // not each read.
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1) break;
        number.push_back(c);
    }
    ::close(fds[0]);
    // A lone newline is refused as well; "99" and a newline becomes ":99".
    if (number.size() < 2 || number.back() != '\n') {
        end(int(pid));
        why = "Xvfb gave no display number";
        return std::nullopt;
    }
    number.pop_back();
    return OwnDisplay(int(pid), ":" + number);
}

// Clearing the source's pid leaves one owner, so the temporary that start() returns from doesn't
// stop the server.
OwnDisplay::OwnDisplay(OwnDisplay&& o) noexcept : pid_(o.pid_), name_(std::move(o.name_)) { o.pid_ = -1; }

OwnDisplay::~OwnDisplay() { end(pid_); }

}  // namespace wux::testkit
