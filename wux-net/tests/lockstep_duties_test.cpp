/*
 * Covers what the cores owe each other once a game is going: comparing checksums, noticing who has
 * gone and telling the rest, and passing control payloads through the host. Time is simulated, so
 * time-outs of many seconds are reached by advancing the mesh or by polling with a later time. A
 * departure during a run carries the first tick that lacks the machine's inputs, and host and
 * clients must agree on it. Several tests call the host core directly, with the link number of the
 * client they stand for.
 */
#include <gtest/gtest.h>

#include "mesh.hpp"

namespace wux::net::test {
namespace {

using E = NetEvent;

// Gives a mesh whose run has started and whose events are drained. Client index i is machine i +
// 1, on the host's link i + 1. No ticks have been taken, so ticks 0 to 2 can be completed and tick
// 3 is the first to wait for inputs.
Mesh running_mesh(int clients, std::uint8_t slots_each = 1) {
    Mesh m(config("H", 1));
    for (int i = 0; i < clients; ++i) m.join(config("c", slots_each));
    m.pump();
    // EXPECT and not ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(m.host.start().ok());
    m.pump();
    m.host.take_events();
    for (auto& c : m.clients) c.take_events();
    return m;
}

TEST(LockstepChecksums, OnlyMultiplesAreReported) {
    struct Case {
        std::uint32_t every;
        std::vector<std::uint32_t> ticks, sent;
    };
    // With an interval of 30, tick 31 is skipped and tick 0 counts as a multiple. An interval of 0
    // turns reporting off, so it must not reach a division.
    const Case cases[] = {{30, {0, 30, 31, 60}, {0, 30, 60}}, {0, {0, 30, 60}, {}}};
    for (const auto& c : cases) {
        NetConfig n;
        n.checksum_every = c.every;
        Core client = Core::new_client(n.core(), at(0ms));
        for (auto t : c.ticks) client.report_checksum(t, 5);
        std::vector<std::uint32_t> sent;
        // The client has no link and no Welcome here, yet its checksums come out of poll();
        // control payloads are treated differently before the Welcome.
        for (const auto& o : client.poll(at(0ms)))
            if (auto s = o.get<Out::Send>())
                if (auto ck = s->msg.get<Msg::Checksum>()) sent.push_back(ck->tick);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(LockstepChecksums, DesyncIsReportedOncePerTick) {
    Mesh m = running_mesh(3);
    // Two clients differ, one agrees; their hashes arrive before the host's own.
    m.client(0).report_checksum(30, 1);
    m.client(1).report_checksum(30, 2);
    m.client(2).report_checksum(30, 7);
    m.pump();
    // Clients 0 and 1 already contradict each other, but the host's own hash is the reference, so
    // nothing is said until it is known.
    EXPECT_TRUE(m.host.take_events().empty());
    m.host.report_checksum(30, 7);
    // The repeated report must not raise the alarm again, nor do two differing clients make two
    // events.
    m.host.report_checksum(30, 7);
    m.pump();
    EXPECT_EQ(m.host.take_events(), (std::vector<NetEvent>{E::Desync{30}}));
    for (std::size_t i = 0; i < 3; ++i) {
        // The client that agreed with the host is told as well, since the game as a whole has
        // diverged.
        EXPECT_EQ(all_of<Msg::Desync>(m.to_client[i]).size(), 1u);
        EXPECT_EQ(m.client(i).take_events(), (std::vector<NetEvent>{E::Desync{30}}));
    }
    // Agreement at another tick says nothing.
    m.client(0).report_checksum(60, 9);
    m.host.report_checksum(60, 9);
    m.pump();
    EXPECT_TRUE(m.host.take_events().empty());
}

TEST(LockstepChecksums, PreviousEpochIsDropped) {
    Mesh m = running_mesh(1);
    m.host.report_checksum(30, 7);
    ASSERT_TRUE(m.host.restart().ok());
    m.pump();
    // The first field is the epoch. After the restart the host is in epoch 1, so this hash from
    // epoch 0 is stale. If it were kept, 8 against the host's 7 for the same tick number would be
    // reported as a desync.
    m.host.on_message(1, Msg::Checksum{0, 30, 8}, m.now);
    m.host.report_checksum(30, 7);
    EXPECT_TRUE(all_of<E::Desync>(m.host.take_events()).empty());
}

TEST(LockstepDepartures, SilentClientTimesOutAndOthersAreTold) {
    Mesh m = running_mesh(2);
    // Client 0 is machine 1, on the host's link 1.
    m.silent[0] = true;
    m.advance(10s, 50ms);
    EXPECT_EQ(m.host_closed.at(1), "timed out");
    auto left = all_of<E::Left>(m.host.take_events());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].machine, 1);
    // Running: the tick from which its inputs are gone.
    ASSERT_TRUE(left[0].tick);
    // Nobody has taken a tick, so no inputs for tick 3 were sent, and that is the first tick
    // without the machine. The other client must be given the same number, or the two games would
    // drop its inputs at different points.
    EXPECT_EQ(*left[0].tick, 3u);
    EXPECT_EQ(all_of<Msg::Left>(m.to_client[1]), (std::vector<Msg::Left>{{1, 3u}}));
    EXPECT_EQ(all_of<E::Left>(m.client(1).take_events()), (std::vector<E::Left>{{1, 3u}}));
    // Its slot lost its owner: ticks complete without it.
    EXPECT_FALSE(m.host.owners()[1]);
    // Ticks before the departure are unaffected. Taking them is also what makes the two remaining
    // machines send their inputs for tick 3.
    for (std::uint32_t t = 0; t < 3; ++t) {
        ASSERT_TRUE(m.host.ready_inputs(t));
        ASSERT_TRUE(m.client(1).ready_inputs(t));
    }
    m.pump();
    auto tick3 = m.host.ready_inputs(3);
    ASSERT_TRUE(tick3);
    // Indexed by slot: slot 1 was the lost machine's and is empty, slot 2 belongs to client 1 and
    // is filled.
    EXPECT_FALSE((*tick3)[1]);
    EXPECT_TRUE((*tick3)[2]);
}

// Machine 2's link stays alive (it answers pings) but its game takes no
// ticks, so its inputs stop: it is named as the one the tick waits for, then
// dropped as a silent one is. Nobody is dropped while the host holds back too.
TEST(LockstepDepartures, AMachineWhoseInputsStopIsNamedThenDropped) {
    CoreConfig cfg = config("H", 1);
    cfg.input_timeout = 6s;
    Mesh m(cfg);
    m.join(config("a", 1));
    m.join(config("b", 1));
    m.pump();
    ASSERT_TRUE(m.host.start().ok());
    m.pump();
    // Machine 1 takes its ticks; the host does not yet: it holds tick 3
    // back too, which blames nobody, however long it lasts.
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(m.client(0).ready_inputs(t));
    m.pump();
    m.advance(8s, 50ms);
    EXPECT_TRUE(m.host_closed.empty());
    // waiting_on() has one bit for each machine: bits 0 and 2 are the host and machine 2. The 8 s
    // are longer than the 6 s limit, yet nobody is dropped, because the host is among those
    // holding the tick back.
    EXPECT_EQ(m.host.waiting_on(), 1u | 1u << 2);
    // Now the host takes its ticks as well: machine 2 alone holds tick 3 back.
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(m.host.ready_inputs(t));
    m.pump();
    EXPECT_EQ(m.host.complete(), 3u);
    m.host.take_events();
    // Just 1 s of blame so far. If the 8 s before had counted, machine 2 would be gone already;
    // the limit runs from the moment the host stopped holding back.
    m.advance(1s, 50ms);
    EXPECT_EQ(m.host.waiting_on(), 1u << 2);
    EXPECT_EQ(m.client(0).waiting_on(), 1u << 2);  // as the host told it
    EXPECT_TRUE(m.host_closed.empty());
    // Brings the blame to 7 s, past the limit of 6 s. The close reason differs from "timed out",
    // as the link itself was alive.
    m.advance(6s, 50ms);
    EXPECT_EQ(m.host_closed.at(2), "sent no inputs");
    EXPECT_EQ(all_of<E::Left>(m.host.take_events()), (std::vector<E::Left>{{2, 3u}}));
    EXPECT_EQ(all_of<E::Left>(m.client(0).take_events()), (std::vector<E::Left>{{2, 3u}}));
    // Play goes on without it.
    ASSERT_TRUE(m.host.ready_inputs(3));
}

// A slow machine is the one the tick waits for at nearly every look, yet it
// takes a tick now and then: it is behind, not gone, and nobody drops it.
TEST(LockstepDepartures, AMachineAlwaysBehindButTakingTicksStays) {
    CoreConfig cfg = config("H", 1);
    cfg.input_timeout = 6s;
    Mesh m(cfg);
    m.join(config("a", 1));
    m.pump();
    ASSERT_TRUE(m.host.start().ok());
    m.pump();
    std::uint32_t host_tick = 0, client_tick = 0;
    // 40 steps of 500 ms are 20 s, more than three times the input limit. The client takes at most
    // one tick a step, while the host takes what is ready, so the host is always the one that
    // waits.
    for (int step = 0; step < 40; ++step) {  // 20 s
        for (int n = 0; n < 8 && m.host.ready_inputs(host_tick); ++n) ++host_tick;
        m.pump();
        EXPECT_EQ(m.host.waiting_on(), 1u << 1) << "step " << step;
        if (m.client(0).ready_inputs(client_tick)) ++client_tick;
        m.advance(500ms, 50ms);
    }
    EXPECT_TRUE(m.host_closed.empty());
    // The client's pace of one tick a step sets the host's, so about 40 ticks are possible; 35
    // leaves room for the start.
    EXPECT_GE(host_tick, 35u);
}

TEST(LockstepDepartures, LeavingMidRunNamesTheFirstTickWithoutIt) {
    Mesh m = running_mesh(2);
    m.client(1).set_local_input(0, {5, 5});
    for (std::uint32_t t = 0; t < 4; ++t) {
        // The three cores have to move together, since a tick is complete once the inputs of each
        // are in. A core whose tick isn't ready gets up to 20 rounds of 5 ms, 100 ms in all, for
        // messages to arrive.
        for (auto* c : {&m.host, &m.client(0), &m.client(1)})
            for (int spin = 0; spin < 20 && !c->ready_inputs(t); ++spin) m.advance(5ms);
    }
    // Read before the client leaves: ticks below this number have all inputs, so it is the first
    // tick that can go on without machine 2.
    std::uint32_t complete = m.host.complete();
    m.client(1).leave();
    m.pump();
    EXPECT_EQ(m.host_closed.at(2), "left");
    EXPECT_EQ(all_of<E::Left>(m.host.take_events()), (std::vector<E::Left>{{2, complete}}));
    EXPECT_EQ(all_of<E::Left>(m.client(0).take_events()), (std::vector<E::Left>{{2, complete}}));
    EXPECT_TRUE(m.client(1).ended());
}

TEST(LockstepDepartures, LobbyDepartureHasNoTick) {
    Mesh m(config("H", 1));
    m.join(config("a", 1));
    m.pump();
    m.host.take_events();
    // No run has started, so there is no tick to name and the event has an empty one.
    m.host.on_link_down(1, "connection lost");
    EXPECT_EQ(m.host.take_events(), (std::vector<NetEvent>{E::Left{1, std::nullopt}}));
    EXPECT_FALSE(m.host.owners()[1]);
}

TEST(LockstepDepartures, LostHostIsReportedExactlyOnce) {
    struct Case {
        const char* what;
        bool welcomed;
        int how;  // 0 silence, 1 Leave, 2 link down
        std::vector<NetEvent> events;
    };
    // A client that was admitted sees the host leave and then the reason. One still waiting to be
    // admitted never had a session to lose, so it gets a single Failed.
    const Case cases[] = {
        {"silence", true, 0, {E::Left{0, {}}, E::Disconnected{"the host stopped answering"}}},
        {"leave", true, 1, {E::Left{0, {}}, E::Disconnected{"the host left the game"}}},
        {"link down", true, 2, {E::Left{0, {}}, E::Disconnected{"reset by peer"}}},
        {"silence before admission", false, 0, {E::Failed{"couldn't join: the host stopped answering"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Core client = Core::new_client(config("c", 1), at(0ms));
        client.on_link_up(0, at(0ms));
        if (c.welcomed) client.on_message(0, Msg::Welcome{1, 3, false, {{0, "H", {0}}, {1, "c", {1}}}}, at(0ms));
        // Events and messages from joining are drained here, so that the lists below hold just
        // what losing the host causes.
        client.take_events();
        client.poll(at(0ms));
        std::vector<Out> outs;
        if (c.how == 0) outs = client.poll(at(10s));
        if (c.how == 1) client.on_message(0, Msg::Leave{}, at(1s));
        if (c.how == 2) client.on_link_down(0, "reset by peer");
        // Whatever follows changes nothing.
        client.on_link_down(0, "again");
        client.on_connect_failed("again");
        // 30 s is also past the time-out, so a client that had not marked itself as ended would
        // report the silence a second time.
        auto more = client.poll(at(30s));
        outs.insert(outs.end(), more.begin(), more.end());
        EXPECT_EQ(client.take_events(), c.events);
        EXPECT_TRUE(client.ended());
        // With the host gone there is nobody to send to, not even a Leave.
        EXPECT_EQ(std::count_if(outs.begin(), outs.end(), [](const Out& o) { return o.get<Out::Send>(); }), 0);
        EXPECT_FALSE(client.roster().size() > 1);
    }
}

TEST(LockstepDepartures, UnadmittedLinkGetsNoPingsAndTimesOutQuietly) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    host.take_events();
    host.on_link_up(4, at(0ms));
    std::vector<Out> outs;
    // 2000 polls, 5 ms apart, give a ping every chance to appear. The one output allowed is the
    // Close, and the game hears nothing, as the machine was never admitted.
    for (int ms = 5; ms <= 10000; ms += 5) {
        auto o = host.poll(at(std::chrono::milliseconds(ms)));
        outs.insert(outs.end(), o.begin(), o.end());
    }
    EXPECT_EQ(outs, (std::vector<Out>{Out::Close{4, "timed out"}}));
    EXPECT_TRUE(host.take_events().empty());
}

TEST(LockstepDepartures, PingsKeepQuietLinksAlive) {
    Mesh m(config("H", 1));
    m.join(config("a", 1));
    m.pump();
    // Three times the 10 s of silence that closes a link, with no game running to produce other
    // traffic.
    m.advance(30s, 50ms);
    EXPECT_TRUE(m.up[0]);
    EXPECT_TRUE(m.host.rtt().has_value());
    // Keeps the pings sparse, and whatever is remembered about them small, over those 30 s.
    EXPECT_LE(m.host.sizes().sent_pings, 40u);
}

TEST(LockstepDepartures, EndedCoreSendsNothing) {
    Mesh m = running_mesh(1);
    m.host.leave();
    auto outs = m.host.poll(m.now);
    // Leaving queues a farewell for the client and then the close of its link; this poll takes
    // both.
    EXPECT_EQ(outs, (std::vector<Out>{Out::Send{1, Msg::Leave{}}, Out::Close{1, "left"}}));
    m.host.report_checksum(30, 1);
    m.host.send_control(Target::all(), {1});
    EXPECT_FALSE(m.host.ready_inputs(0));
    // 20 s later even the time-outs must stay quiet, and the checksum and payload handed over
    // after leaving are gone.
    EXPECT_TRUE(m.host.poll(m.now + 20s).empty());
}

TEST(LockstepControl, RoutedThroughTheHost) {
    struct Case {
        const char* what;
        int from;  // -1 host, else client index
        Target target;
        std::vector<int> get;  // -1 host, else client index
        std::uint8_t origin;
    };
    // from and get use client indices, while Target::to and origin use machine ids, one higher:
    // Target::to(2) is client 1. A payload to all doesn't come back to its sender, but one
    // addressed to the sender's own id does. An id that nobody has, such as 6, is dropped without
    // harm to others.
    const Case cases[] = {
        {"client to all", 0, Target::all(), {-1, 1}, 1},         {"client to host", 0, Target::host(), {-1}, 1},
        {"client to a machine", 0, Target::to(2), {1}, 1},       {"client to itself", 1, Target::to(2), {1}, 2},
        {"client to the host by id", 1, Target::to(0), {-1}, 2}, {"client to nobody", 1, Target::to(6), {}, 2},
        {"host to all", -1, Target::all(), {0, 1}, 0},           {"host to a machine", -1, Target::to(1), {0}, 0},
        {"host to itself", -1, Target::host(), {-1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh m = running_mesh(2);
        Core& sender = c.from < 0 ? m.host : m.client(std::size_t(c.from));
        sender.send_control(c.target, {0xAB, 0xCD});
        m.pump();
        std::vector<int> got;
        for (int k = -1; k < 2; ++k) {
            Core& r = k < 0 ? m.host : m.client(std::size_t(k));
            auto controls = all_of<E::Control>(r.take_events());
            if (controls.empty()) continue;
            got.push_back(k);
            EXPECT_EQ(controls, (std::vector<E::Control>{{c.origin, {0xAB, 0xCD}}}));
        }
        EXPECT_EQ(got, c.get);
    }
}

// The host names the link whose payload it passes on, so that the event loop
// can bound what each sender has in flight; not its own payloads, and not
// one sent back to its own machine.
// What the game's check found of a client's payload (the event loop runs it
// outside the lock): taken with its reading, dropped whole (neither handed
// over nor passed on), or its machine closed for it.
TEST(LockstepControl, ACheckedPayloadIsTakenDroppedOrClosesItsMachine) {
    Mesh m = running_mesh(2);
    // 255 as the target means all machines.
    const Msg to_all = Msg::Control{255, {0xAB}};
    // Link 9 doesn't belong to an admitted machine, so there is no sender to name.
    EXPECT_FALSE(m.host.control_from(9, *to_all.get<Msg::Control>()));
    const auto from = m.host.control_from(1, *to_all.get<Msg::Control>());
    ASSERT_TRUE(from);
    EXPECT_EQ(from->origin, 1);
    EXPECT_EQ(from->target, Target::all());
    // A client doesn't route payloads, so on its side there is an origin but no target.
    EXPECT_FALSE(m.client(0).control_from(0, *to_all.get<Msg::Control>())->target);

    m.host.on_checked_control(1, to_all, ControlCheck::take(std::string("read")), m.now);
    m.pump();
    auto controls = all_of<E::Control>(m.host.take_events());
    ASSERT_EQ(controls.size(), 1u);
    // The pointer form of any_cast gives null on a wrong type, where the form below would throw.
    ASSERT_TRUE(std::any_cast<std::string>(&controls[0].read));
    EXPECT_EQ(std::any_cast<std::string>(controls[0].read), "read");
    EXPECT_EQ(all_of<E::Control>(m.client(1).take_events()).size(), 1u);  // passed on as it came

    m.host.on_checked_control(1, to_all, ControlCheck::drop(), m.now);
    m.pump();
    // A dropped payload reaches neither the host's game nor the other client; it shows up just in
    // the count of invalid ones.
    EXPECT_TRUE(all_of<E::Control>(m.host.take_events()).empty());
    EXPECT_TRUE(all_of<E::Control>(m.client(1).take_events()).empty());
    EXPECT_EQ(m.host.drops().invalid, 1u);

    m.host.on_checked_control(2, to_all, ControlCheck::close("sent too much"), m.now);
    m.pump();
    EXPECT_EQ(m.host_closed.at(2), "sent too much");
    // Closing counts as a departure like the others: nobody has taken a tick, so tick 3 is again
    // the first without it. The payload that caused it isn't passed on.
    EXPECT_EQ(all_of<E::Left>(m.host.take_events()), (std::vector<E::Left>{{2, 3u}}));
    EXPECT_TRUE(all_of<E::Control>(m.client(0).take_events()).empty());
}

TEST(LockstepControl, RelayedPayloadsNameTheirSender) {
    Mesh m = running_mesh(2);
    m.host.poll(m.now);
    // Each call polls the host and so empties its output; an expectation therefore sees just what
    // the message right before it produced.
    auto relays = [&] {
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> out;
        for (const auto& o : m.host.poll(m.now))
            if (auto s = o.get<Out::Send>(); s && s->msg.get<Msg::Control>())
                out.emplace_back(s->link, s->relayed_from);
        return out;
    };
    using Relays = std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>;
    m.host.on_message(1, Msg::Control{255, {1}}, m.now);
    EXPECT_EQ(relays(), (Relays{{2, 1}}));
    m.host.on_message(2, Msg::Control{1, {1}}, m.now);
    EXPECT_EQ(relays(), (Relays{{1, 2}}));
    m.host.on_message(2, Msg::Control{2, {1}}, m.now);
    // Machine 2 addressed itself. The payload goes back on the link it came from, so no other link
    // is named as its source.
    EXPECT_EQ(relays(), (Relays{{2, std::nullopt}}));
    ASSERT_TRUE(m.host.send_control(Target::all(), {1}).ok());
    EXPECT_EQ(relays(), (Relays{{1, std::nullopt}, {2, std::nullopt}}));
}

TEST(LockstepControl, PayloadOverOneFrameIsRefused) {
    Mesh m = running_mesh(1);
    for (Core* sender : {&m.host, &m.client(0)}) {
        // One byte over the limit. The call reports the error at once and queues nothing, as the
        // empty poll below shows.
        auto refused = sender->send_control(Target::all(), std::vector<std::uint8_t>(kMaxControlPayload + 1));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), NetError::too_large(kMaxControlPayload + 1));
        EXPECT_EQ(refused.error().text(), "the control payload is 1048571 bytes; one message carries at most 1048570");
        EXPECT_TRUE(sender->poll(m.now).empty());
    }
    // The largest payload allowed makes a message of exactly one frame.
    EXPECT_TRUE(m.client(0).send_control(Target::host(), std::vector<std::uint8_t>(kMaxControlPayload, 7)).ok());
    auto outs = m.client(0).poll(m.now);
    ASSERT_EQ(outs.size(), 1u);
    // The limit of 1048570 bytes is six short of 1 MiB (1048576); those six go on the rest of the
    // encoded message.
    EXPECT_EQ(outs[0].get<Out::Send>()->msg.encode().size(), kMaxMessage);
}

TEST(LockstepDepartures, NetworkFailureEndsTheSessionWithItsReason) {
    Mesh m = running_mesh(1);
    m.host.on_network_failed("the network thread failed: boom");
    EXPECT_EQ(m.host.take_events(), (std::vector<NetEvent>{E::Disconnected{"the network thread failed: boom"}}));
    // The host still queues its Leave and Close for the client, although its network has failed.
    EXPECT_EQ(m.host.poll(m.now), (std::vector<Out>{Out::Send{1, Msg::Leave{}}, Out::Close{1, "left"}}));
    EXPECT_TRUE(m.host.ended());
    m.host.on_network_failed("again");
    // The session has already ended, so a second failure adds no event.
    EXPECT_TRUE(m.host.take_events().empty());

    Mesh c = running_mesh(1);
    c.client(0).on_network_failed("gone");
    // For a client the failure looks like losing the host: machine 0 leaves, then the reason
    // follows. A client not yet admitted gets Failed instead, with the bare reason.
    EXPECT_EQ(c.client(0).take_events(), (std::vector<NetEvent>{E::Left{0, {}}, E::Disconnected{"gone"}}));
    Core waiting = Core::new_client(config("c", 1), at(0ms));
    waiting.on_network_failed("gone");
    EXPECT_EQ(waiting.take_events(), (std::vector<NetEvent>{E::Failed{"gone"}}));
}

TEST(LockstepControl, DroppedBeforeWelcome) {
    Core client = Core::new_client(config("c", 1), at(0ms));
    client.on_link_up(0, at(0ms));
    // Takes out what the new link queued, the client's Hello, so that the empty poll below speaks
    // for the payload alone.
    client.poll(at(0ms));
    client.send_control(Target::all(), {1});
    EXPECT_TRUE(client.poll(at(0ms)).empty());
}

}  // namespace
}  // namespace wux::net::test
