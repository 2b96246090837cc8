// The fault relay itself, with plain UDP sockets on both sides: it carries
// datagrams both ways, its faults follow the seed and the settings, jitter
// alone keeps the order, and a cut drops what is under way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "fault_relay.hpp"

namespace wux::net::test {
namespace {

using namespace std::chrono_literals;

// A UDP socket on 127.0.0.1 that sends and receives numbered datagrams.
struct Udp {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in last_from{};

    Udp() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        int big = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~Udp() { close(fd); }
    SocketAddr address() const {
        sockaddr_in at{};
        socklen_t len = sizeof at;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
        return SocketAddr::v4({127, 0, 0, 1}, ntohs(at.sin_port));
    }
    void send_to(const SocketAddr& a, std::uint32_t n) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        std::memcpy(&to.sin_addr, a.ip.data(), 4);
        to.sin_port = htons(a.port);
        send_to(to, n);
    }
    void send_to(const sockaddr_in& to, std::uint32_t n) {
        sendto(fd, &n, sizeof n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // 0..count-1 in small bursts: a full socket buffer would lose datagrams
    // that the relay kept.
    void send_numbers(const SocketAddr& a, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            send_to(a, i);
            if (i % 50 == 49) std::this_thread::sleep_for(2ms);
        }
    }
    // The next datagram's number, or none once `quiet` passes without one.
    std::optional<std::uint32_t> recv(Duration quiet = 500ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count())) != 1)
            return std::nullopt;
        std::uint32_t n = 0;
        socklen_t len = sizeof last_from;
        if (recvfrom(fd, &n, sizeof n, 0, reinterpret_cast<sockaddr*>(&last_from), &len) != sizeof n)
            return std::nullopt;
        return n;
    }
    std::vector<std::uint32_t> recv_all(Duration quiet = 500ms) {
        std::vector<std::uint32_t> got;
        while (auto n = recv(quiet)) got.push_back(*n);
        return got;
    }
};

// Sends 0..count-1 from a client through a relay and returns what the host got.
std::vector<std::uint32_t> through(Faults up, std::uint32_t seed, std::uint32_t count) {
    Udp client, host;
    FaultRelay relay(host.address(), up, {}, seed);
    client.send_numbers(relay.address(), count);
    return host.recv_all();
}

TEST(FaultRelay, CarriesBothWaysAndCountsItsFaults) {
    Udp client, host;
    Faults up{.loss = 0.2, .reorder = 0.1, .duplicate = 0.1};
    FaultRelay relay(host.address(), up, {}, 7);
    constexpr std::uint32_t kCount = 1000;
    client.send_numbers(relay.address(), kCount);
    auto got = host.recv_all();
    auto c = relay.up();
    EXPECT_EQ(c.received, kCount);
    EXPECT_EQ(c.delivered, got.size());
    EXPECT_EQ(c.delivered, kCount - c.lost + c.duplicated);
    // Wide bounds: the draws are fixed by the seed, the bounds only check the shares.
    EXPECT_GT(c.lost, 120u);
    EXPECT_LT(c.lost, 280u);
    EXPECT_GT(c.duplicated, 50u);
    EXPECT_LT(c.duplicated, 150u);
    EXPECT_GT(c.reordered, 50u);
    for (auto n : got) EXPECT_LT(n, kCount);
    EXPECT_LT(std::set<std::uint32_t>(got.begin(), got.end()).size(), got.size());  // copies arrived

    // The host answers the address it heard from; the answer reaches the client untouched.
    host.send_to(host.last_from, 99);
    EXPECT_EQ(client.recv(), 99u);
    EXPECT_EQ(relay.down().delivered, 1u);
    // A stranger's datagrams to the relay go nowhere.
    Udp stranger;
    stranger.send_to(relay.address(), 5);
    EXPECT_EQ(host.recv(200ms), std::nullopt);
}

TEST(FaultRelay, TheSeedDecidesWhichDatagramsAreLost) {
    Faults lossy{.loss = 0.3};
    auto a = through(lossy, 11, 300), b = through(lossy, 11, 300), other = through(lossy, 12, 300);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    EXPECT_LT(a.size(), 300u);
}

TEST(FaultRelay, JitterKeepsTheOrderAndReorderingBreaksIt) {
    auto inversions = [](const std::vector<std::uint32_t>& v) {
        int n = 0;
        for (std::size_t i = 1; i < v.size(); ++i) n += v[i] < v[i - 1];
        return n;
    };
    Udp client, host;
    FaultRelay jitter(host.address(), {.delay = 30ms, .jitter = 20ms}, {}, 3);
    auto sent = Clock::now();
    client.send_numbers(jitter.address(), 200);
    auto first = host.recv();
    // Nothing leaves before the shortest delay the jitter allows.
    EXPECT_GE(Clock::now() - sent, 10ms);
    auto rest = host.recv_all();
    rest.insert(rest.begin(), first.value_or(0));
    EXPECT_EQ(rest.size(), 200u);
    EXPECT_EQ(inversions(rest), 0);

    // Each datagram that falls behind is overtaken by the next one.
    auto mixed = through({.delay = 30ms, .jitter = 5ms, .reorder = 0.2}, 3, 200);
    EXPECT_EQ(mixed.size(), 200u);
    EXPECT_GT(inversions(mixed), 20);
}

TEST(FaultRelay, CutDropsEverythingUnderWayUntilRestored) {
    Udp client, host;
    FaultRelay relay(host.address(), {.delay = 100ms}, {}, 5);
    for (std::uint32_t i = 0; i < 10; ++i) client.send_to(relay.address(), i);
    relay.cut(true);
    EXPECT_EQ(host.recv(300ms), std::nullopt);
    client.send_to(relay.address(), 10);
    EXPECT_EQ(host.recv(300ms), std::nullopt);
    EXPECT_EQ(relay.up().cut, 11u);
    relay.cut(false);
    client.send_to(relay.address(), 11);
    EXPECT_EQ(host.recv(), 11u);
}

}  // namespace
}  // namespace wux::net::test
