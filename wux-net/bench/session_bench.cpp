// Whole-stack figures of four sessions on 127.0.0.1 (host and three clients in
// one process): how long one tick takes from the inputs to every machine
// having it, and what play costs on the wire of each link. And what a host
// pays for a packet that opens a connection and proves nothing.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <random>
#include <memory>
#include <thread>
#include <vector>

#include "net/invite.hpp"
#include "net/session.hpp"
#include "net/transport/quic.hpp"
#include "net/transport/runtime.hpp"

namespace {

using namespace wux::net;
using namespace std::chrono_literals;

// `fast`: the smallest input delay and no adaptation, for the time one tick
// takes; otherwise the game's own settings.
NetConfig local(const char* name, bool fast) {
    NetConfig c;
    c.name = name;
    c.build = "bench";
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::None;
    if (fast) {
        c.adaptive_delay = false;
        c.min_delay = 1;
    }
    return c;
}

struct Machine {
    explicit Machine(NetSession session) : s(std::move(session)) {}
    NetSession s;
    std::vector<std::uint8_t> slots;
    std::uint8_t id = 0;
    std::uint32_t next = 0;
    bool welcomed = false;
    std::uint8_t delay = 0;
    // One frame of the game; it takes at most `most` ticks.
    void step(std::uint32_t frame, std::uint32_t most = UINT32_MAX) {
        for (auto& e : s.poll_events()) {
            if (auto w = e.get<NetEvent::Welcomed>()) {
                id = w->machine;
                slots = w->slots;
                welcomed = true;
            }
            if (auto d = e.get<NetEvent::Started>()) delay = d->delay;
            if (auto d = e.get<NetEvent::DelayChanged>()) delay = d->delay;
        }
        for (auto slot : slots) s.set_local_input(slot, {frame, id});
        for (std::uint32_t n = 0; n < most && s.ready_inputs(next); ++n) {
            if (next % 30 == 0) s.report_checksum(next, next);
            ++next;
        }
    }
};

struct Four {
    std::vector<std::unique_ptr<Machine>> m;
    std::uint32_t frame = 0;
    bool ok = false;
    std::string invite;

    explicit Four(bool fast) {
        auto h = NetSession::host(local("Host", fast));
        if (!h) return;
        invite = h.value().invite;
        m.push_back(std::make_unique<Machine>(std::move(h.value().session)));
        for (auto name : {"A", "B", "C"}) {
            auto j = NetSession::join(invite, local(name, fast));
            if (!j) return;
            m.push_back(std::make_unique<Machine>(std::move(j.value())));
        }
        if (!until([&] {
                for (auto& x : m)
                    if (!x->welcomed) return false;
                return true;
            }))
            return;
        ok = m[0]->s.start().ok();
    }
    std::uint32_t least() const {
        std::uint32_t n = UINT32_MAX;
        for (auto& x : m) n = std::min(n, x->next);
        return n;
    }
    void step() {
        ++frame;
        for (auto& x : m) x->step(frame);
    }
    template <class F>
    bool until(F done, Duration limit = 30s) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            step();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }
};

// One iteration: every machine has taken one more tick.
void BM_TickThroughTheStack(benchmark::State& state) {
    Four four(true);
    if (!four.ok) return state.SkipWithError("sessions didn't start");
    for (auto _ : state) {
        std::uint32_t target = four.least() + 1;
        if (!four.until([&] { return four.least() >= target; })) return state.SkipWithError("ticks stopped");
    }
}
BENCHMARK(BM_TickThroughTheStack)->Unit(benchmark::kMicrosecond)->UseRealTime();

// IPv4 and UDP headers: what each datagram costs on the wire besides its payload.
constexpr double kHeaders = 20 + 8;

// The wire cost of play as the game paces it: a true 30 ticks a second, each
// machine running one frame every 1/30 s and taking at most one tick a frame;
// the four machines' frames a quarter of a frame apart (argument 1: machines
// share no clock) or all at once (argument 0). The game's own settings (input
// delay 3, adaptive). Each client's endpoint carries exactly one link, so its
// traffic is that link's: what it sends goes up to the host, what it receives
// comes down. Reported per link and direction, headers included: packets per
// tick and bytes per second, the mean of the three links and the worst of
// them; and the tick rate and the input delay the session reached.
void BM_WireCostPerLink(benchmark::State& state) {
    Four four(false);
    if (!four.ok) return state.SkipWithError("sessions didn't start");
    auto host_port = std::get<SocketAddr>(*invite::decode(four.invite).value().addrs.begin()).port;
    auto links = [&] {
        std::vector<wux::net::transport::Traffic> out;
        for (auto& [addr, t] : wux::net::transport::endpoint_traffic())
            if (addr.port != host_port) out.push_back(t);
        return out;
    };
    constexpr auto kFrame = std::chrono::microseconds(33333);
    auto next_frame = Clock::now();
    const bool staggered = state.range(0) != 0;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ++four.frame;
            for (auto& x : four.m) {
                x->step(four.frame, 1);
                if (staggered) {
                    next_frame += kFrame / 4;
                    std::this_thread::sleep_until(next_frame);
                }
            }
            if (!staggered) {
                next_frame += kFrame;
                std::this_thread::sleep_until(next_frame);
            }
        }
    };
    frames(60);  // the delay settles, the first checksums go
    for (auto _ : state) {
        auto before = links();
        auto ticks_before = four.least();
        auto t0 = Clock::now();
        frames(300);
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        double ticks = four.least() - ticks_before;
        auto after = links();
        if (before.size() != 3 || after.size() != 3) return state.SkipWithError("expected three client endpoints");
        double up_pkt = 0, up_bps = 0, down_pkt = 0, down_bps = 0;
        double worst_up_pkt = 0, worst_up_bps = 0, worst_down_pkt = 0, worst_down_bps = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            double up_p = double(after[i].packets_sent - before[i].packets_sent);
            double up_b = double(after[i].bytes_sent - before[i].bytes_sent) + kHeaders * up_p;
            double down_p = double(after[i].packets_received - before[i].packets_received);
            double down_b = double(after[i].bytes_received - before[i].bytes_received) + kHeaders * down_p;
            up_pkt += up_p / ticks / 3;
            up_bps += up_b / seconds / 3;
            down_pkt += down_p / ticks / 3;
            down_bps += down_b / seconds / 3;
            worst_up_pkt = std::max(worst_up_pkt, up_p / ticks);
            worst_up_bps = std::max(worst_up_bps, up_b / seconds);
            worst_down_pkt = std::max(worst_down_pkt, down_p / ticks);
            worst_down_bps = std::max(worst_down_bps, down_b / seconds);
        }
        state.counters["ticks_per_s"] = ticks / seconds;
        state.counters["input_delay"] = four.m[0]->delay;
        state.counters["down_pkt_per_tick"] = down_pkt;
        state.counters["down_B_per_s"] = down_bps;
        state.counters["up_pkt_per_tick"] = up_pkt;
        state.counters["up_B_per_s"] = up_bps;
        state.counters["worst_down_pkt_per_tick"] = worst_down_pkt;
        state.counters["worst_down_B_per_s"] = worst_down_bps;
        state.counters["worst_up_pkt_per_tick"] = worst_up_pkt;
        state.counters["worst_up_B_per_s"] = worst_up_bps;
    }
}
BENCHMARK(BM_WireCostPerLink)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A host endpoint on 127.0.0.1 and a stranger sending it packets shaped like
// the first packet of a new connection (QUIC version 1 Initial, 1200 bytes,
// fresh connection ids, noise for the protected part). One iteration: 1,000
// such packets, until the host has read them all. Reported: the process's CPU
// time per packet (the host's work, the sender's included) and the packets
// the host sent back per packet.
void BM_HostAnswersAConnectionOpening(benchmark::State& state) {
    auto rt = wux::net::transport::Runtime::create();
    if (!rt) return state.SkipWithError("runtime");
    auto bound = wux::net::transport::Endpoint::bind(rt.value()->io(), SocketAddr::v4({127, 0, 0, 1}, 0), {"bench"});
    if (!bound) return state.SkipWithError("bind");
    auto host = std::move(bound.value());
    host->on_incoming([](std::shared_ptr<wux::net::transport::Connection> c) { c->drop(); });
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr, host->local_addr().ip.data(), 4);
    to.sin_port = htons(host->local_addr().port);
    std::mt19937 noise(1);
    std::vector<std::uint8_t> pkt(1200);
    double cpu = 0;
    std::uint64_t packets = 0;
    const auto start = host->traffic();
    for (auto _ : state) {
        const auto before = host->traffic().packets_received;
        const double c0 = cpu_seconds();
        for (int n = 0; n < 1000; ++n) {
            for (auto& b : pkt) b = std::uint8_t(noise());
            const std::uint8_t head[] = {0xC0, 0, 0, 0, 1, 8};
            std::memcpy(pkt.data(), head, sizeof head);
            pkt[14] = 8, pkt[23] = 0, pkt[24] = 0x44, pkt[25] = 0x90;
            sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            // Paced a little, so that the socket's buffer drops nothing; the
            // waits sleep, so that they cost next to no CPU time.
            if (n % 10 == 9)
                while (host->traffic().packets_received + 20 < before + std::uint64_t(n))
                    std::this_thread::sleep_for(20us);
        }
        const auto deadline = Clock::now() + 5s;
        while (host->traffic().packets_received < before + 1000 && Clock::now() < deadline)
            std::this_thread::sleep_for(20us);
        cpu += cpu_seconds() - c0;
        packets += host->traffic().packets_received - before;
    }
    close(fd);
    state.counters["cpu_us_per_packet"] = packets ? cpu / double(packets) * 1e6 : 0;
    state.counters["answers_per_packet"] =
        packets ? double(host->traffic().packets_sent - start.packets_sent) / double(packets) : 0;
    host->close(2s);
}
BENCHMARK(BM_HostAnswersAConnectionOpening)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
