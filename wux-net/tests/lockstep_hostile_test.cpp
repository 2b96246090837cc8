// Peers are untrusted: what a hostile machine can send, and that none of it
// changes state it has no right to change or grows memory without bound.
#include <gtest/gtest.h>

#include <limits>

#include "mesh.hpp"

namespace wux::net::test {
namespace {

// The highest tick number. Inputs starting a few ticks below it run past the end of 32 bits and
// back to tick 0.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Equality is memberwise, so a test notices only the state copied here. Drop counts, events and
// the round trip are not part of it and are checked separately.
struct Snapshot {
    std::vector<PeerInfo> roster;
    std::uint32_t complete, next_take;
    std::array<std::optional<std::uint8_t>, kSlots> owners;
    std::size_t confirmed, pending, hashes, unacked;
    std::uint8_t delay, epoch;
    bool welcomed, running, ended;
    bool operator==(const Snapshot&) const = default;
};

// The initialiser follows the field order of Snapshot. Several neighbours share a type, so two
// swapped entries would still compile and leave a failure naming the wrong state.
Snapshot snap(const Core& c) {
    auto s = c.sizes();
    return {c.roster(), c.complete(), c.next_take(), c.owners(),   s.confirmed, s.pending, s.hashes,
            s.unacked,  c.delay(),    c.epoch(),     c.welcomed(), c.running(), c.ended()};
}

// A running host with machines 1 (slot 1) and 2 (slot 2) on links 1 and 2,
// and link 3 open but not admitted. Nothing is queued.
Core running_host() {
    Core host = Core::new_host(config("H", 1), at(0ms));
    for (std::uint64_t l = 1; l <= 3; ++l) host.on_link_up(l, at(0ms));
    host.on_message(1, Msg::Hello{2, "b1", "a", 1}, at(0ms));
    host.on_message(2, Msg::Hello{2, "b1", "b", 1}, at(0ms));
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(host.start().ok());
    // Both clients' blank ticks 0 to 2 are in: ticks up to 2 are complete.
    for (std::uint64_t l = 1; l <= 2; ++l)
        host.on_message(l, Msg::ClientInputs{0, 0, 0, 1, std::vector<PlayerInput>(3)}, at(0ms));
    EXPECT_EQ(host.complete(), 3u);
    // Drains the output and events of the joins and the start, so that what a test sees later
    // comes from its own messages.
    host.poll(at(0ms));
    host.take_events();
    return host;
}

// Non-blank values, which stand out from the blank inputs of the first ticks.
std::vector<PlayerInput> inputs(std::size_t n) { return std::vector<PlayerInput>(n, PlayerInput{1, 1}); }

TEST(LockstepHostile, MessagesToTheHostThatChangeNothing) {
    struct Case {
        const char* what;
        std::uint64_t link;
        Msg msg;
        bool counted;  // counted as invalid
    };
    // ClientInputs holds epoch, acknowledgement, first tick, slot count and inputs. The host is
    // complete up to 3, so a valid message here starts at tick 3 with one slot. In the wrapping
    // case 255 inputs from kMax - 2 cover three ticks and then 0 to 251, which would include open
    // ticks if the sum were allowed to wrap.
    const Case cases[] = {
        {"inputs past the horizon", 1, Msg::ClientInputs{0, 0, 3 + lockstep::kHorizon + 1, 1, inputs(5)}, false},
        {"inputs whose ticks wrap", 1, Msg::ClientInputs{0, 0, kMax - 2, 1, inputs(255)}, false},
        {"inputs of the wrong slot count", 1, Msg::ClientInputs{0, 0, 3, 2, inputs(2)}, true},
        {"inputs for all four slots", 1, Msg::ClientInputs{0, 0, 3, 4, inputs(4)}, true},
        {"inputs of another epoch", 1, Msg::ClientInputs{7, 0, 3, 1, inputs(1)}, false},
        {"inputs from an unadmitted link", 3, Msg::ClientInputs{0, 0, 3, 1, inputs(1)}, false},
        {"inputs on an unknown link", 9, Msg::ClientInputs{0, 0, 3, 1, inputs(1)}, false},
        {"already complete ticks", 1, Msg::ClientInputs{0, 0, 0, 1, inputs(3)}, false},
        {"checksum past the horizon", 1, Msg::Checksum{0, 30 * 1000, 1}, true},
        {"checksum of a tick never checked", 1, Msg::Checksum{0, 31, 1}, true},
        {"leave from an unadmitted link", 3, Msg::Leave{}, false},
        {"control from an unadmitted link", 3, Msg::Control{255, {1}}, false},
        {"control to a machine that isn't there", 1, Msg::Control{6, {1}}, false},
        {"a second hello", 1, Msg::Hello{2, "b1", "x", 2}, false},
        {"a welcome", 1, Msg::Welcome{1, 9, true, {}}, false},
        {"a start", 1, Msg::Start{9}, false},
        {"a restart", 1, Msg::Restart{9, 4}, false},
        {"a set-delay", 1, Msg::SetDelay{200}, false},
        {"a left naming another machine", 1, Msg::Left{2, 0u}, false},
        {"a joined", 1, Msg::Joined{{5, "z", {3}}}, false},
        {"a desync", 1, Msg::Desync{0}, false},
        {"confirmed inputs", 1, Msg::ConfirmedInputs{0, 0, 3, 0, {{}}}, false},
        {"a pong for a ping never sent", 1, Msg::Pong{77}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so no case can hide or cause the result of the next.
        Core host = running_host();
        auto before = snap(host);
        host.on_message(c.link, c.msg, at(1ms));
        EXPECT_EQ(snap(host), before);
        EXPECT_TRUE(host.take_events().empty());
        // Some messages are ignored without being counted. Each case states which it expects, so
        // moving a message from one group to the other fails here.
        EXPECT_EQ(host.drops().invalid, c.counted ? 1u : 0u);
        // The host may still send confirmed inputs as usual. A relayed message, a reply or a
        // closed link would be a different output and fail.
        for (const auto& o : host.poll(at(2ms))) {
            auto s = o.get<Out::Send>();
            ASSERT_TRUE(s);
            EXPECT_TRUE(s->msg.get<Msg::ConfirmedInputs>());
        }
        EXPECT_FALSE(host.rtt());
    }
}

TEST(LockstepHostile, NoMachineSpeaksForAnother) {
    Core host = running_host();
    // Machine 1 plays slot 1 only: whatever it sends fills slot 1, never slot 2.
    host.on_message(1, Msg::ClientInputs{0, 0, 3, 1, inputs(1)}, at(1ms));
    // Taking ticks 0 to 2 commits the host's own input for ticks 3 to 5. With machine 1's input
    // for tick 3 already in, only slot 2 is missing, so tick 3 must stay unavailable.
    host.set_local_input(0, {});
    for (std::uint32_t t = 0; t < 3; ++t) ASSERT_TRUE(host.ready_inputs(t));
    EXPECT_FALSE(host.ready_inputs(3));
    // Its control payloads carry its own id, whatever the bytes say.
    host.on_message(1, Msg::Control{0, {9}}, at(1ms));
    // The message said 0, yet the event names machine 1: the origin comes from the link it arrived
    // on.
    EXPECT_EQ(host.take_events(), (std::vector<NetEvent>{NetEvent::Control{1, {9}}}));
    // A pong for machine 2's ping neither sets machine 1's round trip nor
    // spoils machine 2's.
    host.poll(at(300ms));  // pings 0 (link 1) and 1 (link 2)
    host.on_message(1, Msg::Pong{1}, at(301ms));
    EXPECT_FALSE(host.rtt());
    host.on_message(2, Msg::Pong{1}, at(340ms));
    // Ping 1 left at 300 ms and its answer came on the right link at 340 ms, hence 40 ms. The
    // wrong answer at 301 ms must not have used up the ping.
    EXPECT_EQ(host.rtt(), std::optional<Duration>(40ms));
}

TEST(LockstepHostile, UndecodableBytesAreCountedAndDropped) {
    const std::vector<std::vector<std::uint8_t>> junk = {
        {}, {0}, {13}, {255, 1, 2}, {9, 0, 0}, {11, 0}, {8, 0, 10, 0, 0, 0, 1}, {20, 0, 0, 0, 0, 0, 3, 0, 0, 0, 5, 1},
    };
    Core host = running_host();
    auto before = snap(host);
    // Goes through on_bytes, not on_message, so that the decoder itself is tested. The empty
    // buffer counts as a message too.
    for (const auto& j : junk) host.on_bytes(1, j, at(1ms));
    EXPECT_EQ(host.drops().undecodable, junk.size());
    EXPECT_EQ(snap(host), before);
    EXPECT_TRUE(host.take_events().empty());
}

TEST(LockstepHostile, FloodsStayBounded) {
    Core host = running_host();
    // The starting ticks climb from 3 to 139996 and the checksum ticks to 599970. Each message
    // acknowledges kMax, far beyond what is complete.
    for (std::uint32_t i = 0; i < 20000; ++i) {
        host.on_message(1, Msg::ClientInputs{0, kMax, 3 + i * 7, 1, inputs(255)}, at(1ms));
        host.on_message(1, Msg::Checksum{0, i * 30, i}, at(1ms));
    }
    auto s = host.sizes();
    EXPECT_LE(s.pending, lockstep::kHorizon + 1);
    // Checksums belong to every 30th tick, so a window of kHorizon ticks has room for at most
    // kHorizon / 30 + 1 of them.
    EXPECT_LE(s.hashes, lockstep::kHorizon / 30 + 1);
    // Acknowledging beyond what is complete gains nothing.
    EXPECT_EQ(host.complete(), 3u);
}

TEST(LockstepHostile, HostKeepsBoundedInputsForAPeerThatNeverAcknowledges) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    host.on_link_up(1, at(0ms));
    // The peer asks for no slots, so the host never waits for its input and can run on while no
    // acknowledgement comes.
    host.on_message(1, Msg::Hello{2, "b1", "mute", 0}, at(0ms));
    ASSERT_TRUE(host.start().ok());
    for (std::uint32_t t = 0; t < 3 * lockstep::kHorizon; ++t) ASSERT_TRUE(host.ready_inputs(t));
    EXPECT_LE(host.sizes().confirmed, lockstep::kHorizon + 64 + 8);
}

TEST(LockstepHostile, ClientRefusesWhatNoHonestHostSends) {
    using W = Msg::Welcome;
    struct Case {
        const char* what;
        std::vector<Msg> msgs;
    };
    const PeerInfo host{0, "H", {0}};
    // The last message of a case is the one under test; those before it bring the client into the
    // state where it matters.
    const Case cases[] = {
        {"welcome as machine 0", {W{0, 3, false, {host}}}},
        {"welcome as machine 8", {W{8, 3, false, {host}}}},
        {"welcome listing machine 200", {W{1, 3, false, {host, {200, "x", {}}}}}},
        {"welcome listing nine machines", {W{1, 3, false, std::vector<PeerInfo>(9, host)}}},
        {"joined as machine 0", {W{1, 3, false, {host}}, Msg::Joined{{0, "x", {1}}}}},
        {"joined as machine 8", {W{1, 3, false, {host}}, Msg::Joined{{8, "x", {1}}}}},
        {"left naming the host", {W{1, 3, false, {host}}, Msg::Left{0, {}}}},
        {"left naming this machine", {W{1, 3, false, {host, {1, "me", {1}}}}, Msg::Left{1, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Core client = Core::new_client(config("c", 1), at(0ms));
        client.on_link_up(0, at(0ms));
        // Delivers all but the last message. Writing i + 1 < size avoids subtracting from an
        // unsigned size, and a case with one message delivers nothing here.
        for (std::size_t i = 0; i + 1 < c.msgs.size(); ++i) client.on_message(0, c.msgs[i], at(0ms));
        client.take_events();
        auto before = snap(client);
        client.on_message(0, c.msgs.back(), at(0ms));
        EXPECT_EQ(snap(client), before);
        EXPECT_TRUE(client.take_events().empty());
        // Exactly one: the set-up messages must be accepted and only the last refused.
        EXPECT_EQ(client.drops().invalid, 1u);
    }
}

TEST(LockstepHostile, ClientKeepsBoundedConfirmedTicks) {
    Core client = Core::new_client(config("c", 1), at(0ms));
    client.on_link_up(0, at(0ms));
    client.on_message(0, Msg::Welcome{1, 3, false, {{0, "H", {0}}, {1, "c", {1}}}}, at(0ms));
    client.on_message(0, Msg::Start{3}, at(0ms));
    std::vector<TickInputs> ticks(29, TickInputs{PlayerInput{}, PlayerInput{}, {}, {}});
    // Starts at tick 5 and leaves 0 to 4 open, so nothing can complete. The messages join up
    // without gaps (5, 34, 63 ...), which would fill memory if ticks far ahead were kept.
    for (std::uint32_t i = 0; i < 5000; ++i)
        client.on_message(0, Msg::ConfirmedInputs{0, 0, 5 + i * 29, 0, ticks}, at(0ms));
    // Four ticks fit below the end of the range. If the other 25 wrapped, they would fill ticks 0
    // to 24, close the gap and make complete() rise from 0.
    client.on_message(0, Msg::ConfirmedInputs{0, 0, kMax - 3, 0, ticks}, at(0ms));
    EXPECT_LE(client.sizes().confirmed, lockstep::kHorizon + 1);
    EXPECT_EQ(client.complete(), 0u);
}

}  // namespace
}  // namespace wux::net::test
