// Four real sessions on 127.0.0.1, one process: join by invite, a run of
// 1000 ticks with control payloads and checksums, a departure and a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "net/transport/runtime.hpp"
#include "session_play.hpp"

namespace wux::net::test {
namespace {

NetConfig local(std::string name, std::uint8_t slots = 1) {
    NetConfig c;
    c.name = std::move(name);
    c.build = "test-build";
    c.local_slots = slots;
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::None;
    return c;
}

// How many threads of this process carry the name. A thread that was just
// joined can still show for a moment, so the count is read until it holds.
int threads_named(const std::string& name) {
    // Linux lists each thread of the process as a directory whose "comm" file holds its name. If a
    // thread ends between the listing and the read, the line stays empty and isn't counted. The
    // match is exact, so "wux-net" doesn't count "wux-net-io".
    auto count = [&] {
        int n = 0;
        for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(t.path() / "comm");
            std::string line;
            std::getline(comm, line);
            n += line == name;
        }
        return n;
    };
    int n = count();
    // Two equal readings 10 ms apart end the wait. After 100 tries, about a second, the last
    // reading is returned even if it is still changing.
    for (int tries = 0; tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int again = count();
        if (again == n) return n;
        n = again;
    }
    return n;
}

constexpr auto kLimit = std::chrono::seconds(90);  // generous: other builds share the machine

// The phases run on the same four sessions, so their order matters. A Player's events pile up over
// the whole test, which is why later checks can demand exact totals. The waits use ASSERT because
// the next phase would index events that never came.
TEST(Session, FourMachinesPlayLeaveAndRestart) {
    auto hosted = NetSession::host(local("Host"));
    ASSERT_TRUE(hosted.ok()) << hosted.error().text();
    const std::string invite = hosted.value().invite;
    EXPECT_EQ(hosted.value().session.invite(), invite);
    Player host(std::move(hosted.value().session));
    std::vector<std::unique_ptr<Player>> clients;
    // A successful join() only means the attempt has begun. Admission arrives later as a Welcomed
    // event, which the clients see only once play() steps them.
    for (int i = 1; i <= 3; ++i) {
        auto joined = NetSession::join(invite, local(fmt::format("Client{}", i)));
        ASSERT_TRUE(joined.ok());
        clients.push_back(std::make_unique<Player>(std::move(joined.value())));
        EXPECT_EQ(clients.back()->session.invite(), std::nullopt);
    }
    // The host stays first and the clients follow in join order; the departure phase relies on
    // this when it drops the last entry and reads the host from the front.
    std::vector<Player*> all = {&host};
    for (auto& c : clients) all.push_back(c.get());

    // Admission: every client welcomed with its own machine id and slot.
    ASSERT_TRUE(play(
        all,
        [&] {
            return host.all<NetEvent::Joined>().size() == 3 && std::all_of(clients.begin(), clients.end(), [](auto& c) {
                       return c->template all<NetEvent::Joined>().size() == 3;
                   });
        },
        kLimit));
    EXPECT_EQ(host.events.front(), NetEvent(NetEvent::Welcomed{0, {0}, false}));
    for (auto* p : all) {
        // With one slot per machine, the slot number equals the machine id. expect_same_ticks()
        // depends on this when it checks who produced an input.
        EXPECT_EQ(p->slots, std::vector<std::uint8_t>{p->machine});
        EXPECT_EQ(p->session.roster().size(), 4u);
    }
    std::vector<std::uint8_t> ids;
    for (auto& c : clients) {
        ids.push_back(c->machine);
        EXPECT_EQ(c->all<NetEvent::Welcomed>(), (std::vector<NetEvent::Welcomed>{{c->machine, {c->machine}, false}}));
    }
    // The clients join at nearly the same time, so the host may number them in a different order
    // than the loop created them. Only the set of ids is fixed.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint8_t>{1, 2, 3}));

    // A client can neither start nor restart.
    EXPECT_EQ(clients[0]->session.start().error(), NetError::not_host());
    EXPECT_EQ(clients[0]->session.restart().error().text(), "only the host can do that");

    // The run: 1000 ticks; control payloads every 100 ticks; one wrong hash.
    ASSERT_TRUE(host.session.start().ok());
    EXPECT_EQ(host.session.start().error(), NetError::already_started());
    Player* odd = clients[1].get();
    // Player::step() reports checksums only for ticks divisible by 30, so the wrong hash must sit
    // on such a tick: 600 is 20 times 30. At 610, for example, it would never be sent.
    odd->desync_at = 600;
    std::uint32_t sent_upto = 0;
    ASSERT_TRUE(play(
        all,
        [&] {
            // The slowest player sets the pace. With least at 250, the loop sends payloads 0 and 1
            // and stops, since 200 + 100 is more than 250. The cap at 1000 ends it after payload
            // 9, however far the players have run on.
            std::uint32_t least = UINT32_MAX;
            for (auto* p : all) least = std::min(least, p->next);
            for (; sent_upto + 100 <= std::min<std::uint32_t>(least, 1000); sent_upto += 100)
                for (auto* p : all) p->session.send_control(Target::all(), {p->machine, std::uint8_t(sent_upto / 100)});
            return least >= 1000;
        },
        kLimit));
    expect_same_ticks(all, 1000);
    for (auto* p : all) {
        auto started = p->all<NetEvent::Started>();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].delay, all[0]->all<NetEvent::Started>()[0].delay);
        // The odd machine is told of the mismatch like the others, and only once, for the tick it
        // misreported.
        EXPECT_EQ(p->all<NetEvent::Desync>(), (std::vector<NetEvent::Desync>{{600}}));
    }
    // Every machine got every other machine's payloads, in order, from the right origin.
    ASSERT_TRUE(play(
        all,
        [&] {
            // Three other machines times ten payloads makes 30. This needs its own wait because
            // reaching tick 1000 doesn't show that the last payloads have arrived.
            return std::all_of(all.begin(), all.end(),
                               [](Player* p) { return p->all<NetEvent::Control>().size() == 30; });
        },
        kLimit));
    for (auto* p : all) {
        std::map<std::uint8_t, std::vector<std::uint8_t>> by_origin;
        for (const auto& c : p->all<NetEvent::Control>()) {
            // The sender wrote its own id into the first byte, so this checks the origin the
            // session reports against what was really sent. A machine doesn't receive its own
            // payloads back.
            EXPECT_EQ(c.bytes.at(0), c.origin);
            EXPECT_NE(c.origin, p->machine);
            by_origin[c.origin].push_back(c.bytes.at(1));
        }
        EXPECT_EQ(by_origin.size(), 3u);
        for (const auto& [origin, seq] : by_origin)
            EXPECT_EQ(seq, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }

    // One client leaves: everyone else is told which tick goes on without it.
    const std::uint8_t gone = clients[2]->machine;
    clients[2]->session.shut_down();
    clients[2]->session.shut_down();  // idempotent
    // Only the remaining players are stepped from here on; the host must stay at the front because
    // departure() reads its events and roster.
    std::vector<Player*> rest(all.begin(), all.end() - 1);
    ASSERT_TRUE(play(
        rest,
        [&] {
            return std::all_of(rest.begin(), rest.end(), [](Player* p) { return !p->all<NetEvent::Left>().empty(); });
        },
        kLimit));
    auto left_at = departure(rest, gone);
    ASSERT_TRUE(left_at.has_value());
    const std::uint32_t without = *left_at;
    // Running 60 ticks past the departure shows that the game goes on with three machines instead
    // of waiting for the missing input.
    ASSERT_TRUE(play(
        rest, [&] { return std::all_of(rest.begin(), rest.end(), [&](Player* p) { return p->next >= without + 60; }); },
        kLimit));
    expect_same_ticks(rest, without + 60);
    // The slot is empty, which differs from the neutral input a present player has during the
    // input delay. Indexing by machine id works because each machine plays the slot of the same
    // number.
    EXPECT_FALSE(host.ticks.at(without + 1)[gone].has_value());

    // The host restarts: epoch 1, a new run from tick 0 on every machine.
    ASSERT_TRUE(host.session.restart().ok());
    // Tick numbers begin again at 0, so each player must ask for tick 0 and forget the old inputs.
    // Otherwise step() would carry on from the old number and the comparison would read the
    // previous run. The events are kept, so Restarted can still be counted.
    for (auto* p : rest) p->new_run();
    ASSERT_TRUE(play(
        rest, [&] { return std::all_of(rest.begin(), rest.end(), [](Player* p) { return p->next >= 200; }); }, kLimit));
    expect_same_ticks(rest, 200);
    for (auto* p : rest) {
        EXPECT_EQ(p->all<NetEvent::Restarted>().size(), 1u);
        EXPECT_EQ(p->session.epoch(), 1);
    }

    // The host goes: the clients lose it.
    host.session.shut_down();
    // Skips the host, which has just shut down.
    std::vector<Player*> left_behind(rest.begin() + 1, rest.end());
    ASSERT_TRUE(play(
        left_behind,
        [&] {
            return std::all_of(left_behind.begin(), left_behind.end(),
                               [](Player* p) { return !p->all<NetEvent::Disconnected>().empty(); });
        },
        kLimit));
    for (auto* p : left_behind) EXPECT_EQ(p->all<NetEvent::Disconnected>()[0].text, "the host left the game");
}

TEST(Session, StartFailuresAndQuietCalls) {
    auto none = NetSession::host(local("Host", 0));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text(), "couldn't start networking: the host must play at least one slot");
    // An unreadable invite fails in join() itself, unlike a refusal by the host, which comes later
    // as an event.
    EXPECT_EQ(NetSession::join("hello", local("C")).error().text(), "not a game invite (it should start with \"WUX\")");
    NetConfig taken = local("Host");
    taken.bind = SocketAddr::v4({192, 0, 2, 1}, 9);  // not an address of this machine
    auto refused = NetSession::host(taken);
    ASSERT_FALSE(refused.ok());
    // Only the beginning is compared, which leaves the reason after the address open.
    EXPECT_TRUE(refused.error().text().starts_with("couldn't start networking: bind address 192.0.2.1:9: "))
        << refused.error().text();

    // Counting before hosting makes the later checks relative, so threads that already exist don't
    // upset them.
    const int before = threads_named("wux-net-io");
    // Asking for nine slots is no error: the Welcomed event below shows that the host gets the
    // four that exist, 0 to 3.
    auto hosted = NetSession::host(local("Host", 9));
    ASSERT_TRUE(hosted.ok());
    auto& s = hosted.value().session;
    EXPECT_EQ(threads_named("wux-net-io"), before + 2);
    EXPECT_GE(threads_named("wux-net"), 1);
    EXPECT_EQ(s.poll_events(), (std::vector<NetEvent>{NetEvent::Welcomed{0, {0, 1, 2, 3}, false}}));
    // Polling hands the events over and removes them, so a second call right away finds nothing.
    EXPECT_TRUE(s.poll_events().empty());
    s.set_local_input(7, {1, 2});  // ignored
    // No run has been started, so not even tick 0 is ready.
    EXPECT_EQ(s.ready_inputs(0), std::nullopt);
    auto t0 = std::chrono::steady_clock::now();
    s.shut_down();
    // shut_down() blocks its caller for at least 100 ms, and by the time it returns the session's
    // I/O threads are ending or gone, as the next count confirms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(threads_named("wux-net-io"), before);
    s.shut_down();
    EXPECT_TRUE(s.restart().ok());  // an ended session: success, nothing done
    // An ended session answers start() with this error even though no run was ever started on it.
    EXPECT_EQ(s.start().error(), NetError::already_started());
}

TEST(Session, NetworkThreadFaultsReachTheCaller) {
    struct Hook {
        explicit Hook(std::string where, bool once = false) {
            // The flag is shared so that copies of the lambda disarm together, and atomic because
            // the hook can be called from several threads.
            auto armed = std::make_shared<std::atomic<bool>>(true);
            transport::set_fault_hook([where, once, armed](std::string_view at) {
                // The place is compared first, so passing other points doesn't use up a one-time
                // hook. On the first match exchange() returns true and clears the flag; later
                // matches get false and don't throw.
                if (at == where && (!once || armed->exchange(false))) throw std::runtime_error("boom");
            });
        }
        // The hook applies to the whole process. Removing it in the destructor ends it with its
        // block, even when a failed ASSERT returns early, so the sessions made afterwards start
        // normally.
        ~Hook() { transport::set_fault_hook(nullptr); }
    };
    {
        // Before the host has its invite: host() returns the failure.
        Hook hook("start");
        auto hosted = NetSession::host(local("Host"));
        ASSERT_FALSE(hosted.ok());
        EXPECT_EQ(hosted.error().text(), "couldn't start networking: the network thread failed: boom");
    }
    auto hosted = NetSession::host(local("Host"));
    ASSERT_TRUE(hosted.ok());
    Player host(std::move(hosted.value().session));
    const std::string invite = hosted.value().invite;
    {
        // A client whose network thread fails before it is welcomed fails to join.
        Hook hook("start");
        // The host is already running and has passed "start", so the hook hits only the new
        // client. Here join() succeeds and the failure arrives as an event, whereas host() above
        // returned it directly.
        Player client(std::move(NetSession::join(invite, local("C")).value()));
        ASSERT_TRUE(play(
            {&client}, [&] { return !client.all<NetEvent::Failed>().empty(); }, kLimit));
        EXPECT_EQ(client.all<NetEvent::Failed>()[0].text, "the network thread failed: boom");
    }
    {
        // A task on a worker thread throws (the client's link is the first
        // to start): that session ends, the process goes on.
        Hook hook("link", true);
        // One throw is enough. A hook that stayed armed could also break the host's side of the
        // link, and the host is still needed for the last block.
        Player client(std::move(NetSession::join(invite, local("C")).value()));
        ASSERT_TRUE(play(
            {&client}, [&] { return !client.all<NetEvent::Failed>().empty(); }, kLimit));
        EXPECT_EQ(client.all<NetEvent::Failed>()[0].text, "the network thread failed: boom");
    }
    {
        // The running host's event loop throws: its game hears it.
        Hook hook("loop", true);
        // The same host has outlived both failed clients. As it was running, it reports
        // Disconnected, where the clients that were never welcomed got Failed.
        ASSERT_TRUE(play(
            {&host}, [&] { return !host.all<NetEvent::Disconnected>().empty(); }, kLimit));
        EXPECT_EQ(host.all<NetEvent::Disconnected>()[0].text, "the network thread failed: boom");
    }
    host.session.shut_down();
}

TEST(Session, RefusedClientFailsOnce) {
    auto hosted = NetSession::host(local("Host"));
    ASSERT_TRUE(hosted.ok());
    const std::string invite = hosted.value().invite;
    NetConfig wrong_build = local("C");
    wrong_build.build = "other";
    auto joined = NetSession::join(invite, wrong_build);
    // The client can't know the host's build yet, so joining succeeds at first and the refusal
    // follows as an event.
    ASSERT_TRUE(joined.ok());
    Player host(std::move(hosted.value().session)), client(std::move(joined.value()));
    ASSERT_TRUE(play(
        {&host, &client}, [&] { return !client.all<NetEvent::Failed>().empty(); }, kLimit));
    // The condition never holds, so this steps both players for the full 200 ms and its result is
    // ignored. It gives a second Failed, or a late Joined on the host, time to show up before the
    // exact comparisons below.
    play(
        {&host, &client}, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(client.all<NetEvent::Failed>(),
              (std::vector<NetEvent::Failed>{
                  {"the host runs game build \"test-build\", you run \"other\": both need the same version"}}));
    EXPECT_TRUE(host.all<NetEvent::Joined>().empty());
}

}  // namespace
}  // namespace wux::net::test
