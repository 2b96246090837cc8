/*
 * Runs child programs whose input, output and error are temporary files, not pipes, so a child
 * that writes a lot does not stall on a full pipe and the parent can read late. start_process
 * fills the input file, spawns, and hands the pid and three descriptors to a RunningProcess, which
 * owns them. wait reaps the child before it reads the results, and the destructor cleans up if
 * wait was not called. Parent and child share the files' offsets, which limits how output may be
 * read while the child runs.
 */
#include "testkit/process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wux::testkit {
namespace {

// An unnamed temporary file, rewound for reading.
int temp_fd() {
    FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile failed");
    // The duplicate keeps the file open past fclose. Close-on-exec keeps this descriptor out of
    // spawned programs, which reach the file through the dup2 copies made in start_process.
    int fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
    std::fclose(f);
    if (fd < 0) throw std::runtime_error("dup failed");
    return fd;
}

std::string slurp(int fd) {
    ::lseek(fd, 0, SEEK_SET);
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, std::size_t(n));
    }
    return s;
}

// The file's whole text from its start, leaving its offset as it is.
std::string read_from_start(int fd) {
    std::string s;
    char buf[4096];
    for (off_t at = 0;;) {
        // pread leaves the offset alone: the child writes at that same offset, so an lseek here
        // could make it overwrite its earlier output.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, std::size_t(n));
        at += n;
    }
    return s;
}

}  // namespace

RunningProcess start_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                             const std::string& input) {
    const int in = temp_fd(), out = temp_fd(), err = temp_fd();
    if (::write(in, input.data(), input.size()) != ssize_t(input.size())) throw std::runtime_error("write failed");
    ::lseek(in, 0, SEEK_SET);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> pairs;
    for (const auto& [k, v] : env) pairs.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken once `pairs` has stopped growing, since growth may move the strings.
    for (std::string& p : pairs) envp.push_back(p.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // There is no PATH search, so argv[0] has to be a path. A failure comes back as the return
    // value and is kept for wait to report, not thrown.
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return RunningProcess(rc == 0 ? int(pid) : -1, in, out, err,
                          rc == 0 ? std::string() : std::string("spawn failed: ") + std::strerror(rc));
}

RunningProcess::RunningProcess(int pid, int in, int out, int err, std::string spawn_error)
    : pid_(pid), in_(in), out_(out), err_(err), spawn_error_(std::move(spawn_error)) {}

RunningProcess::RunningProcess(RunningProcess&& o) noexcept
    : pid_(o.pid_), in_(o.in_), out_(o.out_), err_(o.err_), spawn_error_(std::move(o.spawn_error_)) {
    o.pid_ = o.in_ = o.out_ = o.err_ = -1;
}

RunningProcess::~RunningProcess() {
    // The guard matters: kill with pid -1 would signal every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) ::close(fd);
    }
}

std::string RunningProcess::output_so_far() const {
    std::string s;
    if (out_ >= 0) s = read_from_start(out_);
    if (err_ >= 0) s += read_from_start(err_);
    return s;
}

ProcessResult RunningProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
    ProcessResult r;
    // A second call also ends here, with status -1 and empty texts.
    if (pid_ <= 0) {
        r.err = spawn_error_;
        return r;
    }
    int status = 0;
    bool ended = false;
    if (timeout) {
        // Polls about every 20 ms, so the end may be noticed that much late. A time-out of zero
        // skips the loop and kills at once.
        const auto deadline = std::chrono::steady_clock::now() + *timeout;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                ended = true;
            } else {
                ::usleep(20000);
            }
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            // Marks the kill; the reaping below goes into `s`, so the child's own status does not
            // replace the mark.
            status = -1;
        }
    }
    if (!ended) {
        int s = 0;
        while (::waitpid(pid_, &s, 0) < 0 && errno == EINTR) {}
        if (status != -1) status = s;
    }
    r.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Once reaped, the pid may be reused, so the destructor must not signal it.
    pid_ = -1;
    r.out = slurp(out_);
    r.err = slurp(err_);
    return r;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& input) {
    return start_process(argv, env, input).wait();
}

std::map<std::string, std::string> environment_without(const std::vector<std::string>& drop) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::size_t eq = kv.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first '=', so A=b=c gives A the value b=c.
        const std::string key = kv.substr(0, eq);
        bool dropped = false;
        for (const std::string& d : drop) dropped = dropped || d == key;
        if (!dropped) env[key] = kv.substr(eq + 1);
    }
    return env;
}

}  // namespace wux::testkit
