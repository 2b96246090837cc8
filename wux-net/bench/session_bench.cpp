// Whole-stack figures of four sessions on 127.0.0.1 (host and three clients in
// one process): how long one tick takes from the inputs to every machine
// having it, and how many bytes go on the wire per tick and machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "net/session.hpp"
#include "net/transport/quic.hpp"

namespace {

using namespace wux::net;
using namespace std::chrono_literals;

NetConfig local(const char* name) {
    NetConfig c;
    c.name = name;
    c.build = "bench";
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::None;
    c.adaptive_delay = false;
    c.min_delay = 1;
    return c;
}

struct Machine {
    explicit Machine(NetSession session) : s(std::move(session)) {}
    NetSession s;
    std::vector<std::uint8_t> slots;
    std::uint8_t id = 0;
    std::uint32_t next = 0;
    bool welcomed = false;
    void step(std::uint32_t frame) {
        for (auto& e : s.poll_events())
            if (auto w = e.get<NetEvent::Welcomed>()) {
                id = w->machine;
                slots = w->slots;
                welcomed = true;
            }
        for (auto slot : slots) s.set_local_input(slot, {frame, id});
        while (s.ready_inputs(next)) {
            if (next % 30 == 0) s.report_checksum(next, next);
            ++next;
        }
    }
};

struct Four {
    std::vector<std::unique_ptr<Machine>> m;
    std::uint32_t frame = 0;
    bool ok = false;

    Four() {
        auto h = NetSession::host(local("Host"));
        if (!h) return;
        std::string invite = h.value().invite;
        m.push_back(std::make_unique<Machine>(std::move(h.value().session)));
        for (auto name : {"A", "B", "C"}) {
            auto j = NetSession::join(invite, local(name));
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
    Four four;
    if (!four.ok) return state.SkipWithError("sessions didn't start");
    for (auto _ : state) {
        std::uint32_t target = four.least() + 1;
        if (!four.until([&] { return four.least() >= target; }))
            return state.SkipWithError("ticks stopped");
    }
}
BENCHMARK(BM_TickThroughTheStack)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Ticks paced at the game's 30 Hz for two seconds; the counter is the UDP
// payload every machine sends per tick, on average.
void BM_WireBytesPerTickPerMachine(benchmark::State& state) {
    Four four;
    if (!four.ok) return state.SkipWithError("sessions didn't start");
    double per_tick = 0;
    for (auto _ : state) {
        std::uint32_t first = four.least();
        auto sent = wux::net::transport::udp_bytes_sent();
        auto next_frame = Clock::now();
        while (four.least() < first + 60) {
            four.step();
            next_frame += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next_frame);
        }
        auto ticks = four.least() - first;
        per_tick = double(wux::net::transport::udp_bytes_sent() - sent) / ticks / 4.0;
    }
    state.counters["bytes_per_tick_per_machine"] = per_tick;
}
BENCHMARK(BM_WireBytesPerTickPerMachine)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
