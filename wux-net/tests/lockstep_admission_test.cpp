/*
 * Exercises how a host lets machines into a game, refuses them and hands out ids and player slots.
 * A Core does no networking and reads no clock here: a test passes in link changes, messages and
 * times, then collects messages to send from poll() and news for the game from take_events(). Both
 * calls empty their queue, so tests drain them before the step they want to judge. The Mesh tests
 * connect several cores and let pump() carry the messages between them.
 */
#include <gtest/gtest.h>

#include "mesh.hpp"

namespace wux::net::test {
namespace {

using E = NetEvent;

TEST(LockstepAdmission, HostIsWelcomedAtOnceWithItsSlots) {
    Core host = Core::new_host(config("Ann", 2), at(0ms));
    // The host is machine 0 and takes the first slots itself; the event is there without a poll.
    EXPECT_EQ(host.take_events(), (std::vector<NetEvent>{E::Welcomed{0, {0, 1}, false}}));
    EXPECT_EQ(host.roster(), (std::vector<PeerInfo>{{0, "Ann", {0, 1}}}));
    // owners() is indexed by slot and gives the machine: slot 1 belongs to machine 0, slot 2 to
    // nobody yet.
    EXPECT_EQ(host.owners()[1], std::optional<std::uint8_t>(0));
    EXPECT_FALSE(host.owners()[2]);
}

TEST(LockstepAdmission, ClientIsAdmittedAndEveryoneLearnsOfIt) {
    Mesh m(config("Ann", 1));
    // Drops the host's own Welcomed, so that the comparison below sees just the Joined.
    m.host.take_events();
    m.join(config("Bob", 2));
    m.pump();
    EXPECT_EQ(m.to_host.at(0), Msg(Msg::Hello{2, "b1", "Bob", 2}));
    EXPECT_EQ(m.host.take_events(), (std::vector<NetEvent>{E::Joined{{1, "Bob", {1, 2}}}}));
    // A newcomer hears of the machines already present before its own Welcomed. Slots are handed
    // out in order of arrival: Ann has 0, so Bob's two are 1 and 2, and Cy gets 3 below.
    EXPECT_EQ(m.client(0).take_events(),
              (std::vector<NetEvent>{E::Joined{{0, "Ann", {0}}}, E::Welcomed{1, {1, 2}, false}}));

    // A third machine: the first two hear of it, it hears of both.
    m.join(config("Cy", 1));
    m.pump();
    EXPECT_EQ(m.client(0).take_events(), (std::vector<NetEvent>{E::Joined{{2, "Cy", {3}}}}));
    EXPECT_EQ(
        m.client(1).take_events(),
        (std::vector<NetEvent>{E::Joined{{0, "Ann", {0}}}, E::Joined{{1, "Bob", {1, 2}}}, E::Welcomed{2, {3}, false}}));
    EXPECT_EQ(m.client(1).roster(), m.host.roster());
    EXPECT_EQ(m.client(0).roster(), m.host.roster());
}

// Each refusal, with the tests run in order: the first failing one names the reason.
TEST(LockstepAdmission, RefusalsInOrder) {
    struct Case {
        const char* what;
        std::uint8_t host_slots;
        int earlier_clients;  // each with 0 slots
        Msg::Hello hello;
        std::string text;
    };
    // Each row passes the checks that come before the one it names, except the first, which fails
    // on both protocol and build to show that protocol wins. With two slots taken by the host, two
    // are left and three are asked for. In the last row the newcomer asks for no slots, so the
    // slot check can't refuse it; the host and seven clients already make eight machines.
    const Case cases[] = {
        {"protocol first, even with another build",
         1,
         0,
         {1, "other", "x", 1},
         "the host speaks network protocol 2, you speak 1"},
        {"build, quoted and escaped",
         1,
         0,
         {2, "b2 \"x\"\\\n", "x", 1},
         "the host runs game build \"b1\", you run \"b2 \\\"x\\\"\\\\\\n\": both need the same version"},
        {"too few slots", 2, 0, {2, "b1", "x", 3}, "the game is full (2 free player slots, you bring 3)"},
        {"all ids taken", 1, 7, {2, "b1", "x", 0}, "too many machines in the game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Core host = Core::new_host(config("H", c.host_slots), at(0ms));
        for (int i = 0; i < c.earlier_clients; ++i) {
            host.on_link_up(std::uint64_t(i + 1), at(0ms));
            host.on_message(std::uint64_t(i + 1), Msg::Hello{2, "b1", "c", 0}, at(0ms));
        }
        // Flushes the Welcomes and Joined events of the earlier clients, so that what follows
        // holds nothing but the refusal.
        host.poll(at(0ms));
        host.take_events();
        auto roster = host.roster();
        host.on_link_up(99, at(0ms));
        host.on_message(99, c.hello, at(0ms));
        // The Refuse must come before the Close, or the client would lose the link without
        // learning why.
        EXPECT_EQ(host.poll(at(0ms)),
                  (std::vector<Out>{Out::Send{99, Msg::Refuse{c.text}}, Out::Close{99, c.text, true}}));
        EXPECT_TRUE(host.take_events().empty());
        EXPECT_EQ(host.roster(), roster);
    }
}

TEST(LockstepAdmission, RefusedClientFailsWithTheHostsText) {
    // The host and A take two slots each, which leaves none for B.
    Mesh m(config("H", 2));
    m.join(config("A", 2));
    m.join(config("B", 1));
    m.pump();
    EXPECT_EQ(m.client(1).take_events(),
              (std::vector<NetEvent>{E::Failed{"the game is full (0 free player slots, you bring 1)"}}));
    EXPECT_TRUE(m.client(1).ended());
}

TEST(LockstepAdmission, MachineIdsAreTheLowestFreeAndComeBack) {
    Mesh m(config("H", 1));
    for (int i = 0; i < 3; ++i) m.join(config("c", 0));
    m.pump();
    // The index given to client() is not the machine id: the host is machine 0, so client(1) is
    // machine 2. Once that one leaves, ids 0, 1 and 3 are in use and the next to join gets 2, not
    // 4.
    EXPECT_EQ(m.client(1).me(), 2);
    m.client(1).leave();
    m.pump();
    std::size_t again = m.join(config("d", 0));
    m.pump();
    EXPECT_EQ(m.client(again).me(), 2);
    EXPECT_EQ(m.host.roster().size(), 4u);
}

TEST(LockstepAdmission, SecondHelloOnALinkIsDropped) {
    Core host = Core::new_host(config("H", 1), at(0ms));
    host.on_link_up(1, at(0ms));
    host.on_message(1, Msg::Hello{2, "b1", "a", 1}, at(0ms));
    host.on_message(1, Msg::Hello{2, "b1", "a", 1}, at(0ms));
    EXPECT_EQ(host.roster().size(), 2u);
    auto outs = host.poll(at(0ms));
    // Counts the Welcomes instead of comparing the whole output, since other messages may be in
    // it. A second admission would show as a second Welcome and a third roster entry.
    EXPECT_EQ(
        std::count_if(outs.begin(), outs.end(),
                      [](const Out& o) { return o.get<Out::Send>() && o.get<Out::Send>()->msg.get<Msg::Welcome>(); }),
        1);
}

TEST(LockstepAdmission, OnlyAHelloCountsAsLifeBeforeAdmission) {
    // A stranger that keeps talking without a Hello gets no answer and is
    // closed once the time-out or the wait for its Hello runs out.
    struct Case {
        Duration timeout;
        std::chrono::seconds closed_at;
        const char* reason;
    };
    // Whichever limit is shorter closes the link. A 10 s time-out comes before the 20 s wait for a
    // Hello; a 60 s time-out comes after it, so the wait decides.
    const Case cases[] = {{10s, 10s, "timed out"}, {60s, 20s, "no hello"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CoreConfig cfg = config("H", 1);
        cfg.timeout = c.timeout;
        Core host = Core::new_host(cfg, at(0ms));
        host.take_events();
        host.on_link_up(1, at(0ms));
        std::vector<Out> outs;
        // The stranger goes on talking up to 30 s, well past either closing time. Messages on a
        // link already closed must bring no second Close.
        for (auto t = 100ms; t <= 30s; t += 100ms) {
            for (const Msg& m : {Msg(Msg::Ping{1}), Msg(Msg::Leave{}), Msg(Msg::Checksum{0, 30, 1}),
                                 Msg(Msg::Control{0, {1}}), Msg(Msg::ClientInputs{0, 0, 0, 0, {}})})
                host.on_message(1, m, at(t));
            for (auto& o : host.poll(at(t))) {
                if (o.get<Out::Close>()) {
                    EXPECT_EQ(t, c.closed_at);
                }
                outs.push_back(std::move(o));
            }
        }
        // A single Close in the whole 30 s: no ping, no answer and no event for the game.
        EXPECT_EQ(outs, (std::vector<Out>{Out::Close{1, c.reason}}));
        EXPECT_TRUE(host.take_events().empty());
    }
    // A Hello late in the wait is admitted as ever.
    Core host = Core::new_host(config("H", 1), at(0ms));
    host.on_link_up(1, at(0ms));
    host.on_message(1, Msg::Ping{1}, at(9s));
    host.on_message(1, Msg::Hello{2, "b1", "a", 1}, at(9900ms));
    EXPECT_TRUE(host.admitted(1));
    // 19 s after the link came up, but 9.1 s after the Hello: silence is counted from the Hello,
    // not from the start of the link.
    host.poll(at(19s));
    EXPECT_TRUE(host.admitted(1));
}

TEST(LockstepAdmission, NameIsCutToThirtyTwoCharacters) {
    std::string name;
    for (int i = 0; i < 40; ++i) name += "\xC3\xA9";  // two bytes each
    Core host = Core::new_host(config("H", 1), at(0ms));
    host.on_link_up(1, at(0ms));
    host.on_message(1, Msg::Hello{2, "b1", name, 1}, at(0ms));
    // The limit counts characters, not bytes: 32 characters of two bytes each are 64 bytes. A cut
    // by bytes could split a character.
    EXPECT_EQ(host.roster().at(1).name, name.substr(0, 64));
}

TEST(LockstepAdmission, ClientAdmittedDuringARunWaitsForTheRestart) {
    Mesh m(config("H", 1));
    m.join(config("A", 1));
    m.pump();
    ASSERT_TRUE(m.host.start().ok());
    m.pump();
    std::size_t late = m.join(config("L", 1));
    m.pump();
    auto events = m.client(late).take_events();
    // The last field is true for a machine that has to wait. Its Welcomed is the last event, after
    // the Joined of those already there.
    EXPECT_EQ(events.back(), E(E::Welcomed{2, {2}, true}));
    // Until the restart the slot is kept apart in pending_owners(). Were it in owners() now, each
    // tick of the current run would wait for inputs that the newcomer doesn't send.
    EXPECT_FALSE(m.host.owners()[2]);
    EXPECT_EQ(m.host.pending_owners()[2], std::optional<std::uint8_t>(2));
    // The others' ticks don't wait for it, and it takes none.
    m.advance(100ms);
    EXPECT_TRUE(m.host.ready_inputs(0).has_value());
    EXPECT_FALSE(m.client(late).ready_inputs(0).has_value());
    ASSERT_TRUE(m.host.restart().ok());
    m.pump();
    EXPECT_EQ(m.host.owners()[2], std::optional<std::uint8_t>(2));
    EXPECT_TRUE(m.client(late).running());
}

TEST(LockstepAdmission, StartAndRestartAreTheHostsAndStartOnlyOnce) {
    Core client = Core::new_client(config("c", 1), at(0ms));
    EXPECT_EQ(client.start().error().text(), "only the host can do that");
    EXPECT_EQ(client.restart().error().text(), "only the host can do that");
    Core host = Core::new_host(config("H", 1), at(0ms));
    EXPECT_TRUE(host.start().ok());
    EXPECT_EQ(host.start().error().text(), "the game has already started");
    host.leave();
    // On a host that has left, restart() reports success but opens no new run: the epoch stays 0.
    EXPECT_TRUE(host.restart().ok());
    EXPECT_EQ(host.epoch(), 0);
}

}  // namespace
}  // namespace wux::net::test
