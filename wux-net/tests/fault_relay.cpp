/*
 * Passes UDP datagrams between one client and a host on purpose badly: it loses, duplicates,
 * delays and reorders them at chosen rates. One thread reads both sockets, hands each datagram to
 * the Direction it travels in, and later sends what that Direction's queue says is due. Each
 * Direction has its own faults, random sequence and counts, so traffic one way does not alter the
 * draws of the other. The counts mutex guards both Directions, because callers read the counts
 * while the thread runs.
 */
#include "fault_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "formats/detmath.hpp"

namespace wux::net::test {

namespace {

// Larger than any UDP payload over IPv4, so no datagram is truncated on reading.
constexpr std::size_t kMaxDatagram = 65536;
// The thread looks at its stop flag at least this often.
constexpr Duration kIdleWait = std::chrono::milliseconds(20);

sockaddr_in to_sockaddr(const SocketAddr& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    std::memcpy(&s.sin_addr, a.ip.data(), 4);
    s.sin_port = htons(a.port);
    return s;
}

SocketAddr from_sockaddr(const sockaddr_in& s) {
    std::array<std::uint8_t, 4> ip;
    std::memcpy(ip.data(), &s.sin_addr, 4);
    return SocketAddr::v4(ip, ntohs(s.sin_port));
}

// A non-blocking UDP socket on 127.0.0.1, any free port.
int loopback_socket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("fault relay: socket: ") + std::strerror(errno));
    // Room for bursts, so that the kernel drops nothing the relay did not choose to.
    int room = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    auto at = to_sockaddr(SocketAddr::v4({127, 0, 0, 1}, 0));
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        // close() may overwrite errno, so the reason is saved first.
        int e = errno;
        close(fd);
        throw std::runtime_error(std::string("fault relay: bind: ") + std::strerror(e));
    }
    return fd;
}

}  // namespace

// One way through the relay. take() decides what happens to a datagram and gives it a leaving
// time; run() sends it once that time has come.
struct FaultRelay::Direction {
    Faults faults;
    XorShift32 rng;
    Time line_end{};  // when the last datagram that kept its place leaves
    // Datagrams under way, by the time they leave; equal times keep their order.
    std::multimap<Time, std::vector<std::uint8_t>> queue;
    FaultCounts counts;

    // An xorshift generator never leaves state 0, so a zero seed is replaced by 1.
    Direction(Faults f, std::uint32_t seed) : faults(f) { rng.state = seed ? seed : 1; }

    // Dividing by 2 to the power of 32 gives a value from 0 up to but not including 1, so a chance
    // of 1 always hits.
    double uniform() { return rng.next() / 4294967296.0; }
    // A probability of 0 draws no random number, so switching a fault on or off shifts the later
    // draws of the sequence.
    bool chance(double p) { return p > 0 && uniform() < p; }

    // A datagram falling behind, waiting for the next one to overtake it.
    std::optional<std::pair<Time, std::vector<std::uint8_t>>> behind;

    // Decides the fate of one datagram; the caller holds the counts' lock.
    void take(std::vector<std::uint8_t> bytes, Time now, bool cut) {
        ++counts.received;
        if (cut) {
            ++counts.cut;
            return;
        }
        if (chance(faults.loss)) {
            ++counts.lost;
            return;
        }
        const int copies = chance(faults.duplicate) ? 2 : 1;
        if (copies == 2) ++counts.duplicated;
        for (int i = 0; i < copies; ++i) {
            // The last copy takes over the buffer, the one before it duplicates it.
            std::vector<std::uint8_t> copy = i + 1 < copies ? bytes : std::move(bytes);
            // At most one datagram is held back at a time. With two copies, the first may be held
            // and the second overtake it at once.
            if (!behind && chance(faults.reorder)) {
                ++counts.reordered;
                behind.emplace(now, std::move(copy));
                continue;
            }
            // The draw is stretched to the range from -1 to 1: with a jitter of 10 ms, a draw of
            // 0.75 adds 5 ms and one of 0.25 takes 5 ms away.
            auto spread = std::chrono::duration_cast<Duration>(faults.jitter * (uniform() * 2 - 1));
            // The delay never goes below zero, and line_end stops jitter alone from reordering. If
            // the previous datagram leaves in 22 ms and this one works out at 15 ms, it also
            // leaves in 22 ms and stays behind it in the queue.
            Time due = std::max(line_end, now + std::max(Duration{}, faults.delay + spread));
            line_end = due;
            queue.emplace(due, std::move(copy));
            if (behind) {
                // It leaves right after the one that overtook it.
                ++counts.overtaken;
                // Moving line_end along with the late datagram keeps the ones that follow from
                // slipping in between the pair.
                line_end = due + std::chrono::microseconds(1);
                queue.emplace(line_end, std::move(behind->second));
                behind.reset();
            }
        }
    }
    // A datagram that waited too long for one to overtake it goes on its way.
    void release_behind(Time now) {
        if (!behind || now - behind->first < faults.reorder_wait) return;
        // It joins the end of the line, so it leaves now only if nothing queued is due later. This
        // does not count as overtaken.
        line_end = std::max(line_end, now);
        queue.emplace(line_end, std::move(behind->second));
        behind.reset();
    }
};

// The seed is mixed differently for each way, so that the two do not draw the same sequence, while
// the same seed still gives the same two sequences on every run.
FaultRelay::FaultRelay(SocketAddr host, Faults up, Faults down, std::uint32_t seed)
    : up_(std::make_unique<Direction>(up, seed * 2654435761u ^ 0x5bd1e995u)),
      down_(std::make_unique<Direction>(down, seed * 2246822519u ^ 0x27d4eb2fu)) {
    front_ = loopback_socket();
    back_ = loopback_socket();
    auto to = to_sockaddr(host);
    sockaddr_in at{};
    socklen_t len = sizeof at;
    // Connecting the UDP socket lets run() use plain send and recv, and makes the kernel drop
    // datagrams from anyone but the host. The front socket was bound to port 0, so its real port
    // has to be asked for.
    if (connect(back_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
        getsockname(front_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        int e = errno;
        close(front_);
        close(back_);
        throw std::runtime_error(std::string("fault relay: ") + std::strerror(e));
    }
    address_ = from_sockaddr(at);
    // Started last, because run() uses both sockets straight away.
    thread_ = std::thread([this] { run(); });
}

// The thread must have ended before the sockets close, as it may still be using them. It notices
// the flag after its current wait, at most about kIdleWait later.
FaultRelay::~FaultRelay() {
    stop_ = true;
    thread_.join();
    close(front_);
    close(back_);
}

FaultCounts FaultRelay::up() const {
    std::lock_guard lock(counts_mutex_);
    return up_->counts;
}

FaultCounts FaultRelay::down() const {
    std::lock_guard lock(counts_mutex_);
    return down_->counts;
}

void FaultRelay::run() {
    std::optional<sockaddr_in> client;  // learnt from its first datagram
    std::vector<std::uint8_t> buf(kMaxDatagram);
    while (!stop_) {
        Time now = Clock::now();
        Time wake = now + kIdleWait;
        {
            std::lock_guard lock(counts_mutex_);
            for (auto* d : {up_.get(), down_.get()}) {
                // The queue is sorted by time, so its first entry is the next one due.
                if (!d->queue.empty()) wake = std::min(wake, d->queue.begin()->first);
                if (d->behind) wake = std::min(wake, d->behind->first + d->faults.reorder_wait);
            }
        }
        // A time already past becomes a wait of zero, so ppoll only looks and returns at once.
        auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(Duration{}, wake - now));
        timespec ts{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
        // The wait happens outside the lock, so readers of the counts are not held up. The result
        // can be ignored: both sockets are then read until empty, whatever woke the thread.
        ppoll(fds, 2, &ts, nullptr);

        // The wait may have taken a while, and leaving times must be reckoned from the present.
        now = Clock::now();
        std::lock_guard lock(counts_mutex_);
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            auto n = recvfrom(front_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            // One relay serves one client: datagrams from anyone else are ignored.
            if (!client) client = from;
            if (from.sin_addr.s_addr != client->sin_addr.s_addr || from.sin_port != client->sin_port) continue;
            up_->take({buf.data(), buf.data() + n}, now, cut_);
        }
        for (;;) {
            auto n = recv(back_, buf.data(), buf.size(), 0);
            // ECONNREFUSED reports an earlier send that found the host gone.
            if (n < 0 && errno == ECONNREFUSED) continue;
            if (n < 0) break;
            down_->take({buf.data(), buf.data() + n}, now, cut_);
        }
        for (auto* d : {up_.get(), down_.get()}) {
            // Released before the queue is emptied, so that it can still leave in this same pass.
            d->release_behind(now);
            while (!d->queue.empty() && d->queue.begin()->first <= now) {
                auto bytes = std::move(d->queue.begin()->second);
                d->queue.erase(d->queue.begin());
                // A cut also catches datagrams that were queued before it began; they are dropped
                // when due, not kept for later.
                if (cut_) {
                    ++d->counts.cut;
                    continue;
                }
                ++d->counts.delivered;
                // Replies leave from the front socket, so the client sees them come from the
                // address it sent to.
                if (d == up_.get())
                    send(back_, bytes.data(), bytes.size(), 0);
                else if (client)
                    sendto(front_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&*client),
                           sizeof *client);
            }
        }
    }
}

}  // namespace wux::net::test
