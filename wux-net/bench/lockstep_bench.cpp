/*
 * Plays lockstep cores against each other in memory, one host and three clients, on a clock
 * advanced by hand rather than over sockets in real time. Session links the cores and starts the
 * host, and its pump passes messages until a full round sends none. The tick benchmark sets
 * inputs, then alternates between asking all four cores for the tick and moving the clock on. The
 * size benchmark only encodes messages, and both end with a check that turns a wrong result into a
 * benchmark error.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "net/lockstep.hpp"

namespace {

using namespace wux::net;
using namespace std::chrono_literals;
using lockstep::Out;

// Four machines, one slot each, every message encoded and decoded on its way.
struct Session {
    Time now{};
    Core host;
    std::vector<Core> clients;

    Session() : host(Core::new_host(cfg(), now)) {
        for (int i = 0; i < 3; ++i) {
            clients.push_back(Core::new_client(cfg(), now));
            // The host knows client i as link i + 1, while each client knows the host as link 0.
            // pump relies on this numbering in both directions.
            host.on_link_up(std::uint64_t(i + 1), now);
            clients.back().on_link_up(0, now);
        }
        // Delivers what the new links made the cores send, so the host has heard from the clients
        // before it starts.
        pump();
        (void)host.start();
        pump();
    }
    static CoreConfig cfg() {
        NetConfig n;
        n.adaptive_delay = false;
        return n.core();
    }
    void pump() {
        // A delivered message can make its receiver send another, so rounds repeat until one moves
        // nothing. All of it happens at the same `now`.
        for (bool any = true; any;) {
            any = false;
            for (auto& o : host.poll(now))
                if (auto s = o.get<Out::Send>()) {
                    auto bytes = s->msg.encode();
                    clients[s->link - 1].on_bytes(0, bytes, now);
                    any = true;
                }
            for (std::size_t i = 0; i < clients.size(); ++i)
                for (auto& o : clients[i].poll(now))
                    if (auto s = o.get<Out::Send>()) {
                        auto bytes = s->msg.encode();
                        host.on_bytes(i + 1, bytes, now);
                        any = true;
                    }
        }
    }
};

void HostCompletesTicksForFourMachines(benchmark::State& state) {
    constexpr std::uint32_t kTicks = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        Session s;
        state.ResumeTiming();
        for (std::uint32_t t = 0; t < kTicks; ++t) {
            PlayerInput in{t, ~t};
            s.host.set_local_input(0, in);
            for (auto& c : s.clients) c.set_local_input(1, in);
            bool all = false;
            while (!all) {
                all = s.host.ready_inputs(t).has_value();
                // The call stands left of `&&` so that each client is asked even when an earlier
                // core wasn't ready.
                for (auto& c : s.clients) all = c.ready_inputs(t).has_value() && all;
                // Simulated time, so nothing sleeps; 10000 ticks move the clock by at least 10 s.
                s.now += 1ms;
                s.pump();
            }
        }
        // Ticks 0 to 9999 were taken, so the next one must be 10000.
        if (s.host.next_take() != kTicks) state.SkipWithError("ticks went missing");
    }
    state.SetItemsProcessed(state.iterations() * kTicks);
    state.counters["ticks_per_s"] =
        benchmark::Counter(double(state.iterations() * kTicks), benchmark::Counter::kIsRate);
}
BENCHMARK(HostCompletesTicksForFourMachines)->Unit(benchmark::kMillisecond);

// The encoded size of one tick's inputs, and of the largest input messages,
// against the 1000-byte budget of one datagram.
void InputMessageSizes(benchmark::State& state) {
    PlayerInput in{1, 2};
    TickInputs four{in, in, in, in};
    std::size_t client_one = 0, confirmed_one = 0, client_full = 0, confirmed_full = 0;
    for (auto _ : state) {
        client_one = Msg(Msg::ClientInputs{0, 0, 0, 1, {in}}).encode().size();
        confirmed_one = Msg(Msg::ConfirmedInputs{0, 0, 0, 0, {four}}).encode().size();
        client_full = Msg(Msg::ClientInputs{0, 0, 0, 1, std::vector<PlayerInput>(123, in)}).encode().size();
        // 29 ticks of four slots carry 116 inputs.
        confirmed_full = Msg(Msg::ConfirmedInputs{0, 0, 0, 0, std::vector<TickInputs>(29, four)}).encode().size();
        benchmark::DoNotOptimize(client_full);
    }
    state.counters["client_1tick_bytes"] = double(client_one);
    state.counters["confirmed_1tick_4slots_bytes"] = double(confirmed_one);
    state.counters["client_123ticks_bytes"] = double(client_full);
    state.counters["confirmed_29ticks_bytes"] = double(confirmed_full);
    state.counters["budget_bytes"] = 1000;
    if (client_full > 1000 || confirmed_full > 1000) state.SkipWithError("an input message exceeds its budget");
}
BENCHMARK(InputMessageSizes);

}  // namespace
