/*
 * Runs the installed turnserver program as a child process that tests can talk to over loopback.
 * Starting it makes a temporary folder, picks a port, writes a configuration, spawns the program
 * and then sends STUN lookups until one is answered. The object owns both the process and the
 * folder from the moment each exists, so a start that fails halfway is cleaned up by the same
 * destructor that ends a normal run. The log is read from that folder and so has to be fetched
 * while the object lives.
 */
#include "turn_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "net/transport/stun.hpp"

// POSIX leaves it to the program to declare this; it hands the child our own environment.
extern char** environ;

namespace wux::net::test {

namespace {

using namespace std::chrono_literals;

// A UDP port on 127.0.0.1 that nothing holds right now.
std::optional<std::uint16_t> free_port() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return std::nullopt;
    // The port stays 0, which asks the kernel to choose one; getsockname then tells which it
    // chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::optional<std::uint16_t> port;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // The port has to be released here, since the server is to bind it itself.
    close(fd);
    return port;
}

// True once the server answers a lookup at `port`.
bool answers(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    auto tx = stun::new_tx();
    auto req = stun::Writer(stun::kBinding, stun::Class::Request, tx).bytes();
    // The result is not looked at: a datagram that goes nowhere ends in the timeout below, and the
    // caller tries again.
    sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    bool ok = false;
    if (::poll(&p, 1, 200) == 1) {
        std::uint8_t buf[1500];
        auto n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            auto m = stun::parse(Bytes(buf, std::size_t(n)));
            // The id must be the one just sent, so that other traffic on the port does not count
            // as the server being up.
            ok = m && m->tx == tx && m->cls == stun::Class::Success;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

std::optional<std::filesystem::path> TurnServer::program() {
    // The first of these that may be executed wins; PATH is not searched.
    for (const char* p : {"/usr/bin/turnserver", "/usr/sbin/turnserver", "/usr/local/bin/turnserver"})
        if (access(p, X_OK) == 0) return std::filesystem::path(p);
    return std::nullopt;
}

std::unique_ptr<TurnServer> TurnServer::start(std::string* why, std::chrono::seconds limit) {
    auto prog = program();
    if (!prog) {
        *why = "turnserver is not installed";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TurnServer> s(new TurnServer());
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/wux-turn-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "no temporary folder";
        return nullptr;
    }
    // Set at once, so that each return below removes the folder through the destructor.
    s->dir_ = tmpl;
    auto port = free_port();
    if (!port) {
        *why = "no free port";
        return nullptr;
    }
    s->address_ = SocketAddr::v4({127, 0, 0, 1}, *port);
    const auto conf = s->dir_ / "turnserver.conf";
    {
        // The inner block closes the stream, and so flushes the file, before the server is spawned
        // to read it.
        std::ofstream f(conf);
        f << fmt::format(
            "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port={}\n"
            "lt-cred-mech\nuser={}:{}\nrealm=wux.test\nfingerprint\n"
            "no-tls\nno-dtls\nno-tcp\nno-tcp-relay\nno-cli\nallow-loopback-peers\nno-multicast-peers\n"
            "userdb={}\npidfile={}\nlog-file={}\nsimple-log\nno-stdout-log\n",
            *port, kUser, kPassword, (s->dir_ / "turndb").string(), (s->dir_ / "turn.pid").string(),
            (s->dir_ / "turn.log").string());
    }
    // The server ends by itself after `limit`, should this process die first.
    const std::string script =
        fmt::format("exec timeout -s KILL {} {} -c {}", limit.count(), prog->string(), conf.string());
    // `argv` points into these strings, so `args` must stay unchanged and alive until the spawn.
    // The null pointer pushed last marks the end of the list.
    std::vector<std::string> args = {"/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = (s->dir_ / "stdout.log").string();
    // Standard output is opened first and then copied to standard error, so both end up in one
    // file; the actions run in the order added.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) {
        *why = fmt::format("couldn't start turnserver: error {}", rc);
        return nullptr;
    }
    // The script begins with exec, so this is the id of `timeout` and not of a shell. A SIGTERM
    // sent to it is passed on to the server.
    s->pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (answers(*port)) return s;
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs and its id once it has ended, for
        // example over a bad configuration.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child has been reaped and its id may be given to another process, so the
            // destructor must not signal it.
            s->pid_ = -1;
            *why = "turnserver ended at once:\n" + s->log();
            return nullptr;
        }
        std::this_thread::sleep_for(50ms);
    }
    *why = "turnserver did not answer within 10 s:\n" + s->log();
    // The log was copied into `why` first, because leaving here destroys `s`, which stops the
    // server and deletes its folder.
    return nullptr;
}

TurnServer::~TurnServer() {
    // The check matters: kill with -1 would signal every process that we may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        bool gone = false;
        // Gives the server up to 100 * 20 ms = 2 s to end by itself.
        for (int i = 0; i < 100 && !gone; ++i) {
            int status = 0;
            gone = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(20ms);
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            int status = 0;
            // Waits without a limit, since SIGKILL cannot be ignored, and so leaves no zombie.
            waitpid(pid_, &status, 0);
        }
    }
    // Comes after the process has ended, so that it no longer writes here. The path is empty if
    // the folder was never made.
    if (!dir_.empty()) {
        // Taking the error code keeps remove_all from throwing its filesystem errors out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

NetServers TurnServer::servers(std::string password) const {
    NetServers s;
    s.list = {{NetServer::Kind::Lookup, "127.0.0.1", address_.port},
              {NetServer::Kind::Relay, "127.0.0.1", address_.port}};
    s.user = kUser;
    s.password = std::move(password);
    return s;
}

std::string TurnServer::log() const {
    std::string out;
    // A file that is not there yet adds nothing.
    for (const char* name : {"stdout.log", "turn.log"}) {
        std::ifstream f(dir_ / name);
        std::stringstream ss;
        ss << f.rdbuf();
        out += ss.str();
    }
    // Keeps the end, where the latest lines are: of 5000 bytes, the first 1000 go.
    return out.size() > 4000 ? out.substr(out.size() - 4000) : out;
}

}  // namespace wux::net::test
