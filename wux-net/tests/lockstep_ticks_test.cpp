/*
 * Checks how lockstep machines agree on the inputs of each tick. Taking a tick with ready_inputs
 * commits the local input for the tick that lies the delay further on, and a tick is handed out
 * once the input of each owned slot is there. Some tests run a whole Mesh, others a single host
 * fed with handwritten messages, where the exact order of arrival matters. Time is passed in as an
 * argument, so nothing waits for a real clock. Sessions are joined first, then started, and ticks
 * are taken in ascending order from 0.
 */
#include <gtest/gtest.h>

#include <map>

#include "mesh.hpp"

namespace wux::net::test {
namespace {

using E = NetEvent;

// The two fields differ for any b but 0, so a mix-up between them shows: in(7) is {7, 112}.
PlayerInput in(std::uint32_t b) { return {b, b * 16}; }

// Every machine sets its input for a tick to (tick + 1) * 10 + slot before
// taking it; the test runs `ticks` ticks on all machines together and returns
// what each machine took, tick by tick.
std::vector<std::vector<TickInputs>> run_together(Mesh& m, std::uint32_t ticks) {
    // Index 0 is the host and index k is client k - 1.
    std::vector<std::vector<TickInputs>> taken(1 + m.clients.size());
    for (std::uint32_t t = 0; t < ticks; ++t) {
        for (std::size_t k = 0; k <= m.clients.size(); ++k) {
            Core& c = k == 0 ? m.host : m.client(k - 1);
            // Sets all four slots without asking who owns them. The value must be set before
            // ready_inputs below, since that call commits it.
            for (std::uint8_t s = 0; s < kSlots; ++s) c.set_local_input(s, in((t + 1) * 10 + s));
        }
        // Allows up to 50 steps of 5 ms for a tick. A machine that is still stuck ends with a
        // short list, which callers notice by its size or by comparing lists.
        for (int spin = 0; spin < 50; ++spin) {
            bool all = true;
            for (std::size_t k = 0; k <= m.clients.size(); ++k) {
                Core& c = k == 0 ? m.host : m.client(k - 1);
                // Taken ticks can be read again, so without this check a fast machine would record
                // the same tick twice while waiting for the others.
                if (taken[k].size() > t) continue;
                if (auto r = c.ready_inputs(t))
                    taken[k].push_back(*r);
                else
                    all = false;
            }
            if (all) break;
            m.advance(5ms);
        }
    }
    return taken;
}

TEST(LockstepTicks, MachinesCompleteTicksTogetherWithTheDelay) {
    // 2, 3 and 4 machines sharing the four slots in different ways.
    struct Case {
        std::uint8_t host_slots;
        std::vector<std::uint8_t> client_slots;
    };
    // The last case includes a machine with no slots, which must still take the same ticks as the
    // rest.
    const Case cases[] = {{1, {1}}, {2, {1, 1}}, {1, {1, 2}}, {1, {1, 1, 1}}, {1, {0, 2, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client_slots.size() + 1);
        Mesh m(config("H", c.host_slots));
        for (auto s : c.client_slots) m.join(config("c", s));
        // Mesh::join only opens the link. The clients' hellos travel in this pump and have to
        // arrive before the start, so that their slots count from tick 0.
        m.pump();
        ASSERT_TRUE(m.host.start().ok());
        m.pump();
        auto taken = run_together(m, 12);
        for (std::size_t k = 0; k < taken.size(); ++k) {
            ASSERT_EQ(taken[k].size(), 12u);
            EXPECT_EQ(taken[k], taken[0]) << "machine " << k;
        }
        std::uint8_t owned = c.host_slots;
        for (auto s : c.client_slots) owned += s;
        for (std::uint32_t t = 0; t < 12; ++t) {
            for (std::uint8_t s = 0; s < kSlots; ++s) {
                // Slots are given out from 0 without gaps, so the sum of all shares is also the
                // first slot without an owner.
                if (s >= owned) {
                    EXPECT_FALSE(taken[0][t][s]);
                } else if (t < 3) {
                    // Ticks 0 to delay - 1 are blank.
                    EXPECT_EQ(taken[0][t][s], PlayerInput{});
                } else {
                    // The input set while taking tick t - 3 was committed for tick t.
                    EXPECT_EQ(taken[0][t][s], in((t - 3 + 1) * 10 + s)) << t << " " << int(s);
                }
            }
        }
    }
}

TEST(LockstepTicks, HostAloneCompletesAtOnce) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    ASSERT_TRUE(host.start().ok());
    EXPECT_EQ(host.take_events(), (std::vector<NetEvent>{E::Welcomed{0, {0}, false}, E::Started{3}}));
    host.set_local_input(0, in(7));
    host.set_local_input(9, in(9));  // no such slot: ignored
    EXPECT_EQ(host.ready_inputs(0), (TickInputs{PlayerInput{}, {}, {}, {}}));
    EXPECT_TRUE(host.ready_inputs(1));
    EXPECT_TRUE(host.ready_inputs(2));
    EXPECT_EQ(host.ready_inputs(3), (TickInputs{in(7), {}, {}, {}}));
    // Taken ticks come again while kept; later ones only in order.
    EXPECT_EQ(host.ready_inputs(0), (TickInputs{PlayerInput{}, {}, {}, {}}));
    EXPECT_FALSE(host.ready_inputs(5));
    // Tick 3 was the last one taken. Neither reading tick 0 again nor the refused tick 5 moved the
    // position.
    EXPECT_EQ(host.next_take(), 4u);
}

TEST(LockstepTicks, ResentInputNeverOverwrites) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    host.on_link_up(1, at(0ms));
    host.on_message(1, Msg::Hello{2, "b1", "a", 1}, at(0ms));
    ASSERT_TRUE(host.start().ok());
    // Tick 3 arrives before ticks 0 to 2, so the host has to hold it until the gap is filled. The
    // second message offers another value for the same tick.
    host.on_message(1, Msg::ClientInputs{0, 0, 3, 1, {in(1)}}, at(0ms));
    host.on_message(1, Msg::ClientInputs{0, 0, 3, 1, {in(2)}}, at(0ms));
    host.on_message(1, Msg::ClientInputs{0, 0, 0, 1, {{}, {}, {}}}, at(0ms));
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(host.ready_inputs(t));
    EXPECT_EQ(host.ready_inputs(3).value()[1], in(1));
}

TEST(LockstepTicks, RaisedDelayCommitsTheSameInputForTheTicksBetween) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    ASSERT_TRUE(host.start().ok());
    // With delay 3, taking tick 9 commits the input for tick 12, so tick 13 is the first without
    // one.
    for (std::uint32_t t = 0; t < 10; ++t) ASSERT_TRUE(host.ready_inputs(t));
    // Delay 3 -> 5 while the game takes tick 10: ticks 13, 14 and 15 get its input.
    host.on_link_up(1, at(0ms));
    host.on_message(1, Msg::Hello{2, "b1", "a", 0}, at(0ms));
    host.poll(at(1ms));
    host.on_message(1, Msg::Pong{0}, at(150ms));  // no ping 0 yet: ignored
    host.poll(at(250ms));                         // ping 0 goes out
    host.on_message(1, Msg::Pong{0}, at(400ms));  // 150 ms round trip
    host.poll(at(1000ms));
    EXPECT_EQ(host.delay(), 5);
    host.set_local_input(0, in(5));
    // The new delay reaches up to tick 15. Committing only that one would leave 13 and 14 empty
    // for good and stall the game.
    ASSERT_TRUE(host.ready_inputs(10));
    host.set_local_input(0, in(6));
    for (std::uint32_t t = 11; t < 13; ++t) ASSERT_TRUE(host.ready_inputs(t));
    for (std::uint32_t t = 13; t <= 15; ++t) EXPECT_EQ(host.ready_inputs(t).value()[0], in(5)) << t;
    // Tick 11 was taken after the change to in(6), and 11 + 5 is 16.
    EXPECT_EQ(host.ready_inputs(16).value()[0], in(6));
}

TEST(LockstepTicks, AdaptiveDelayFromTheRoundTrip) {
    struct Case {
        Duration rtt;
        std::uint8_t max_delay;
        std::uint8_t expect;
    };
    // In the last case the ceiling of 2 lies below the starting delay of 3. The delay is never
    // lowered, so it stays at 3.
    const Case cases[] = {{50ms, 8, 3}, {150ms, 8, 5}, {400ms, 8, 8}, {400ms, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rtt.count());
        NetConfig n;
        n.build = "b1";
        n.max_delay = c.max_delay;
        Mesh m(n.core());
        m.join(config("a", 0));
        m.join(config("b", 0));
        m.pump();
        m.host.take_events();
        // Polls the host directly and throws the output away. The clients never see the pings, so
        // the only answers are the two written below.
        m.host.poll(at(250ms));  // pings 0 and 1
        m.host.on_message(1, Msg::Pong{0}, at(250ms) + c.rtt / 2);
        // The second machine answers in the full time and the first in half of it. The expected
        // delay follows the slower one.
        m.host.on_message(2, Msg::Pong{1}, at(250ms) + c.rtt);
        m.host.poll(at(1000ms) + c.rtt);
        EXPECT_EQ(m.host.delay(), c.expect);
        auto raised = all_of<E::DelayChanged>(m.host.take_events());
        // The delay goes straight to its new value with one event, for example from 3 to 8, not
        // one event per step.
        EXPECT_EQ(raised.size(), c.expect > 3 ? 1u : 0u);
        // Once a second at most, and never again at the ceiling.
        m.host.poll(at(3000ms));
        EXPECT_TRUE(all_of<E::DelayChanged>(m.host.take_events()).empty());
    }
}

TEST(LockstepTicks, ClientsFollowTheDelayAndRestart) {
    Mesh m(config("H", 1));
    m.join(config("a", 1));
    m.pump();
    ASSERT_TRUE(m.host.start().ok());
    m.pump();
    run_together(m, 5);
    m.client(0).take_events();
    // SetDelay only raises.
    m.client(0).on_message(0, Msg::SetDelay{6}, m.now);
    m.client(0).on_message(0, Msg::SetDelay{4}, m.now);
    EXPECT_EQ(m.client(0).take_events(), (std::vector<NetEvent>{E::DelayChanged{6}}));
    ASSERT_TRUE(m.host.restart().ok());
    m.pump();
    // The client had raised its own delay to 6, but a restart brings the host's value of 3 with
    // it.
    EXPECT_EQ(m.client(0).take_events(), (std::vector<NetEvent>{E::Restarted{3}}));
    EXPECT_EQ(m.client(0).epoch(), 1);
    EXPECT_EQ(m.client(0).next_take(), 0u);
    // A confirmed-inputs message of the old epoch is dropped.
    m.client(0).on_message(0, Msg::ConfirmedInputs{0, 0, 0, 0, {{in(1), in(1), {}, {}}}}, m.now);
    // The tick may or may not be ready yet; what matters is that it lacks the old epoch's input.
    // If this takes tick 0, run_together can still read it again.
    EXPECT_FALSE(m.client(0).ready_inputs(0) && m.client(0).ready_inputs(0).value()[0] == in(1));
    auto taken = run_together(m, 6);
    EXPECT_EQ(taken[1], taken[0]);
}

TEST(LockstepTicks, ClientWithoutSlotsSendsOnlyAcknowledgements) {
    Mesh m(config("H", 1));
    m.join(config("watcher", 0));
    m.pump();
    ASSERT_TRUE(m.host.start().ok());
    m.pump();
    run_together(m, 6);
    auto sent = all_of<Msg::ClientInputs>(m.to_host);
    ASSERT_FALSE(sent.empty());
    for (const auto& s : sent) {
        EXPECT_EQ(s.slots, 0);
        EXPECT_TRUE(s.inputs.empty());
    }
    // The watcher has no input to offer but still has to report how far it has received.
    EXPECT_GT(sent.back().ack, 0u);
}

TEST(LockstepTicks, ConfirmedInputsTellEachMachineWhatIsMissing) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    for (std::uint64_t l = 1; l <= 2; ++l) {
        host.on_link_up(l, at(0ms));
        host.on_message(l, Msg::Hello{2, "b1", "c", 1}, at(0ms));
    }
    ASSERT_TRUE(host.start().ok());
    for (std::uint64_t l = 1; l <= 2; ++l)
        host.on_message(l, Msg::ClientInputs{0, 0, 0, 1, std::vector<PlayerInput>(3)}, at(0ms));
    // Commits the host's own input for ticks 3 to 5, so slot 0 is not among the missing ones
    // below.
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(host.ready_inputs(t));
    // Machine 1 is two ticks ahead; machine 2 has sent nothing for tick 3.
    host.on_message(1, Msg::ClientInputs{0, 0, 3, 1, {in(1), in(2)}}, at(1ms));
    std::map<std::uint64_t, Msg::ConfirmedInputs> sent;
    for (const auto& o : host.poll(at(2ms)))
        if (auto s = o.get<Out::Send>())
            if (auto c = s->msg.get<Msg::ConfirmedInputs>()) sent[s->link] = *c;
    ASSERT_EQ(sent.size(), 2u);
    // The acknowledgement is the next tick expected: machine 1 has sent ticks up to 4, machine 2
    // up to 2.
    EXPECT_EQ(sent[1].ack, 5u);
    EXPECT_EQ(sent[2].ack, 3u);
    // One bit per slot: bit 2 is slot 2 of machine 2. Slot 3 has no owner and is not waited for.
    EXPECT_EQ(sent[1].waiting, 0b100);
    EXPECT_EQ(sent[1].first, 0u);
    // Neither client has acknowledged anything, so ticks 0 to 2 are sent although the host has
    // already taken them.
    EXPECT_EQ(sent[1].ticks.size(), 3u);
}

TEST(LockstepTicks, LostInputIsSentAgain) {
    Mesh m(config("H", 1));
    m.join(config("a", 1));
    m.pump();
    ASSERT_TRUE(m.host.start().ok());
    m.pump();
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(m.host.ready_inputs(t));
    // The client takes ticks 0 to 2, committing its input for 3 to 5, but
    // everything it sends is lost.
    m.silent[0] = true;
    // Slots are numbered across the session: the client's only slot is 1, not 0.
    m.client(0).set_local_input(1, in(3));
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(m.client(0).ready_inputs(t));
    m.pump();
    EXPECT_EQ(m.host.complete(), 3u);
    // Nothing new is committed, yet the unacknowledged input arrives.
    m.silent[0] = false;
    m.advance(40ms);
    // The client's inputs for ticks 3 to 5 all arrive, and the host's own were committed when it
    // took 0 to 2.
    EXPECT_EQ(m.host.complete(), 6u);
    EXPECT_EQ(m.host.ready_inputs(3).value()[1], in(3));
}

}  // namespace
}  // namespace wux::net::test
