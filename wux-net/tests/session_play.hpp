#pragma once
// Drives real sessions the way the game does, once per frame: take the
// events, hand over this frame's input, take every tick that is ready and
// report checksums. Used by the loopback and the network-fault tests.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "mesh.hpp"
#include "net/session.hpp"

namespace wux::net::test {

struct Player {
    NetSession session;
    std::vector<NetEvent> events;
    std::map<std::uint32_t, TickInputs> ticks;  // of the current run
    std::uint32_t next = 0;
    std::uint8_t machine = 0;
    std::vector<std::uint8_t> slots;
    std::uint32_t frame = 0;
    std::uint32_t desync_at = UINT32_MAX;  // reports a wrong hash for this tick
    // The most ticks one step takes (the game: 1). A host left alone with
    // its own slots has every tick ready at once, so a step must end for
    // `play` to see its deadline.
    std::uint32_t per_step = 64;

    explicit Player(NetSession s) : session(std::move(s)) {}

    // Takes every tick that is ready and below `take_below`.
    void step(std::uint32_t take_below = UINT32_MAX) {
        for (auto& e : session.poll_events()) {
            if (auto w = e.get<NetEvent::Welcomed>()) {
                machine = w->machine;
                slots = w->slots;
            }
            events.push_back(std::move(e));
        }
        ++frame;
        for (auto s : slots) session.set_local_input(s, {std::uint32_t(machine) << 24 | frame, s});
        for (std::uint32_t n = 0; n < per_step && next < take_below; ++n) {
            auto in = session.ready_inputs(next);
            if (!in) break;
            ticks[next] = *in;
            if (next % 30 == 0) session.report_checksum(next, next == desync_at ? 1 : 0x5EED0000u + next);
            ++next;
        }
    }
    template <class E>
    std::vector<E> all() const {
        return all_of<E>(events);
    }
    void new_run() {
        ticks.clear();
        next = 0;
    }
};

// Steps every player every millisecond until `done` holds or the time is up.
template <class Done>
bool play(std::vector<Player*> players, Done done, std::chrono::steady_clock::duration limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto* p : players) p->step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Every player saw the same inputs for every tick; each slot's input came
// from the machine that owns the slot.
inline void expect_same_ticks(const std::vector<Player*>& players, std::uint32_t upto) {
    for (std::uint32_t t = 0; t < upto; ++t) {
        const auto& ref = players[0]->ticks.at(t);
        for (auto* p : players) ASSERT_EQ(p->ticks.at(t), ref) << "tick " << t;
        for (std::size_t s = 0; s < kSlots; ++s)
            // The first ticks of a run, inside the input delay, hold neutral inputs.
            if (ref[s] && *ref[s] != PlayerInput{}) {
                // Machine m plays slot m in these sessions.
                EXPECT_EQ(ref[s]->sticks, s) << "tick " << t;
                EXPECT_EQ(ref[s]->buttons >> 24, s) << "tick " << t;
            }
    }
}

// Every machine of `rest` (the host first) was told once that `gone` left,
// from the same tick on, and the host's roster no longer holds it. Returns
// that tick, or none after reporting the failure.
inline std::optional<std::uint32_t> departure(const std::vector<Player*>& rest, std::uint8_t gone) {
    auto left = rest.front()->all<NetEvent::Left>();
    if (left.size() != 1 || !left[0].tick) {
        ADD_FAILURE() << "the host saw " << left.size() << " departures, expected one with a tick";
        return std::nullopt;
    }
    EXPECT_EQ(left[0].machine, gone);
    for (auto* p : rest) EXPECT_EQ(p->all<NetEvent::Left>(), left);
    EXPECT_EQ(rest.front()->session.roster().size(), rest.size());
    return left[0].tick;
}

}  // namespace wux::net::test
