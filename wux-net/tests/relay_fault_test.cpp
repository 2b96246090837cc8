// Four real sessions on 127.0.0.1, each client behind a fault relay that
// loses 5 % of the datagrams, delays them 60 ms +- 20 ms, reorders 2 % and
// duplicates 1 %, in both directions. The players take ticks at the game's
// pace (30 a second, at most one a frame, catching up at most four). Needs
// no root: every fault is made in user space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fault_relay.hpp"
#include "net/invite.hpp"
#include "session_play.hpp"

namespace wux::net::test {
namespace {

using namespace std::chrono_literals;

constexpr Duration kTick = std::chrono::nanoseconds(1'000'000'000 / 30);
// Generous: the sanitizers make everything slower, and other tests share the machine.
constexpr Duration kLimit = 240s;

const Faults kBadLink{.loss = 0.05, .delay = 60ms, .jitter = 20ms, .reorder = 0.02, .duplicate = 0.01};

// The lockstep's time-out of a silent machine: the library's default.
constexpr Duration kTimeout = 10s;
// The game's own (online::config), shorter: an online game ends sooner.
constexpr Duration kGameTimeout = 4s;

NetConfig loopback(std::string name, Duration timeout) {
    NetConfig c;
    c.name = std::move(name);
    c.timeout = timeout;
    c.build = "fault-relay-test";
    c.bind = SocketAddr::v4({127, 0, 0, 1}, 0);
    c.relays = Relays::None;
    return c;
}

// A player at the game's pace: it owes the lockstep the real time that has
// passed, at most four ticks' worth, and takes at most one tick a frame.
struct Paced {
    explicit Paced(Player* p) : player(p) {}
    Player* player;
    Duration debt{};
    std::optional<Time> last;
    std::vector<Time> taken;                            // when each tick of the run was taken
    std::vector<std::pair<Time, std::uint8_t>> delays;  // Started and the DelayChanged after it, as they came
    std::size_t events_seen = 0;

    void frame(Time now) {
        if (last) debt = std::min(debt + (now - *last), 4 * kTick);
        last = now;
        const std::uint32_t before = player->next;
        player->step(debt >= kTick ? before + 1 : before);
        if (player->next != before) {
            debt -= kTick;
            taken.push_back(now);
        }
        for (; events_seen < player->events.size(); ++events_seen) {
            const auto& e = player->events[events_seen];
            // A raise told before the start is carried by the start itself.
            if (auto s = e.get<NetEvent::Started>()) {
                delays.clear();
                delays.emplace_back(now, s->delay);
            }
            if (auto d = e.get<NetEvent::DelayChanged>()) delays.emplace_back(now, d->delay);
        }
    }
    // The longest wait between two ticks taken.
    Duration longest_hold() const {
        Duration longest{};
        for (std::size_t i = 1; i < taken.size(); ++i) longest = std::max(longest, taken[i] - taken[i - 1]);
        return longest;
    }
};

// The host and three clients, client k dialling the host through relays[k].
struct Table {
    std::unique_ptr<Player> host;
    std::vector<std::unique_ptr<FaultRelay>> relays;
    std::vector<std::unique_ptr<Player>> clients;
    std::vector<Player*> all;
    std::vector<Paced> paced;

    bool seat(const Faults& faults, Duration timeout = kTimeout) {
        auto hosted = NetSession::host(loopback("Host", timeout));
        if (!hosted.ok()) return false;
        auto host_addr = invite::decode(hosted.value().invite);
        if (!host_addr.ok() || host_addr.value().addrs.size() != 1) return false;
        auto direct = std::get<SocketAddr>(*host_addr.value().addrs.begin());
        host = std::make_unique<Player>(std::move(hosted.value().session));
        all.push_back(host.get());
        for (std::uint32_t k = 0; k < 3; ++k) {
            relays.push_back(std::make_unique<FaultRelay>(direct, faults, faults, 1000 + k));
            // The invite of this client names the relay: the host's key, another address.
            EndpointAddr via = host_addr.value();
            via.addrs = {relays.back()->address()};
            auto joined = NetSession::join(invite::encode(via), loopback(fmt::format("C{}", k + 1), timeout));
            if (!joined.ok()) return false;
            clients.push_back(std::make_unique<Player>(std::move(joined.value())));
            all.push_back(clients.back().get());
        }
        for (auto* p : all) paced.emplace_back(p);
        // Admission: every machine knows every other one. Machine m plays slot m.
        return test::play(
            all,
            [&] {
                return std::all_of(all.begin(), all.end(), [](Player* p) { return p->session.roster().size() == 4; }) &&
                       std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->machine != 0; });
            },
            kLimit);
    }

    // Frames of every player still in `who` (by index into `all`) every
    // millisecond until `done` holds or the time is up.
    template <class Done>
    bool play(const std::vector<std::size_t>& who, Done done, Duration limit = kLimit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            for (auto i : who) paced[i].frame(Clock::now());
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Each machine's tick and its last events: what a failed wait shows.
    std::string report() const {
        std::string out;
        for (const auto* p : all) {
            out += fmt::format("\n  machine {}: next tick {}, {} events;", int(p->machine), p->next, p->events.size());
            for (std::size_t i = p->events.size() > 4 ? p->events.size() - 4 : 0; i < p->events.size(); ++i)
                out.append(" ").append(describe(p->events[i]));
        }
        return out;
    }

    void shut_down() {
        for (auto& c : clients) c->session.shut_down();
        host->session.shut_down();
    }
};

// Each machine's control payloads: the origin, a sequence byte and a body
// whose bytes follow from both. The second is as large as a sync snapshot
// (16 KB, many packets on the stream); the others are lobby-record sized.
std::vector<std::uint8_t> payload(std::uint8_t origin, std::uint8_t seq) {
    std::vector<std::uint8_t> bytes = {origin, seq};
    const std::size_t body = seq == 1 ? 16384 : (seq * 37u + origin * 11u) % 200;
    for (std::size_t i = 0; i < body; ++i) bytes.push_back(std::uint8_t(i * 31 + seq + origin));
    return bytes;
}

TEST(RelayFaults, FourMachinesPlayThroughLossDelayReorderingAndDuplicates) {
    constexpr std::uint32_t kTicks = 1200;  // 40 s at 30 a second: half of it past the 20 s the delay takes to settle
    constexpr std::uint8_t kPayloads = kTicks / 100;
    Table table;
    ASSERT_TRUE(table.seat(kBadLink));
    auto& all = table.all;
    const std::vector<std::size_t> everyone = {0, 1, 2, 3};

    ASSERT_TRUE(table.host->session.start().ok());
    const Time started = Clock::now();
    std::uint32_t sent_upto = 0;
    ASSERT_TRUE(table.play(everyone, [&] {
        std::uint32_t least = UINT32_MAX;
        for (auto* p : all) least = std::min(least, p->next);
        for (; sent_upto + 100 <= std::min(least, kTicks); sent_upto += 100)
            for (auto* p : all)
                p->session.send_control(Target::all(), payload(p->machine, std::uint8_t(sent_upto / 100)));
        return least >= kTicks;
    })) << table.report();
    const Duration run = Clock::now() - started;
    // Every machine got every other machine's payloads whole and in order.
    ASSERT_TRUE(table.play(everyone, [&] {
        return std::all_of(all.begin(), all.end(),
                           [](Player* p) { return p->all<NetEvent::Control>().size() == 3u * kPayloads; });
    })) << table.report();

    // Nothing lost: every tick complete on every machine, the same everywhere,
    // each slot's input from its own machine.
    expect_same_ticks(all, kTicks);
    for (std::uint32_t t = 0; t < kTicks; ++t)
        for (std::size_t s = 0; s < kSlots; ++s) ASSERT_TRUE(all[0]->ticks.at(t)[s].has_value()) << t << " " << s;
    // And in order: a machine's inputs carry its frame number, which never
    // goes back from one tick to the next.
    for (std::size_t s = 0; s < kSlots; ++s)
        for (std::uint32_t t = 1; t < kTicks; ++t)
            ASSERT_LE(all[0]->ticks.at(t - 1)[s]->buttons & 0xFFFFFF, all[0]->ticks.at(t)[s]->buttons & 0xFFFFFF)
                << "slot " << s << " tick " << t;
    for (auto* p : all) {
        EXPECT_TRUE(p->all<NetEvent::Desync>().empty());
        EXPECT_TRUE(p->all<NetEvent::Left>().empty());
        EXPECT_TRUE(p->all<NetEvent::Disconnected>().empty());
        std::map<std::uint8_t, std::vector<std::uint8_t>> by_origin;
        for (const auto& c : p->all<NetEvent::Control>()) {
            ASSERT_GE(c.bytes.size(), 2u);
            EXPECT_EQ(c.bytes, payload(c.origin, c.bytes[1]));
            by_origin[c.origin].push_back(c.bytes[1]);
        }
        EXPECT_EQ(by_origin.size(), 3u);
        for (const auto& [origin, seq] : by_origin) {
            EXPECT_NE(origin, p->machine);
            for (std::size_t i = 0; i < seq.size(); ++i) EXPECT_EQ(seq[i], i) << "from machine " << int(origin);
        }
    }

    // The faults happened, on every link and in both directions.
    for (const auto& r : table.relays)
        for (const auto& c : {r->up(), r->down()}) {
            EXPECT_GT(c.lost, 0u);
            EXPECT_GT(c.overtaken, 0u);
            EXPECT_GT(c.duplicated, 0u);
        }

    // Ticks flowed at 30 a second apart from short holds: a lost datagram costs
    // one resend (30 ms) on top of a round trip, far below half a second; a
    // hold of 2 s would mean the lockstep waited on something that never
    // came back by itself. Over the run the holds cost at most a fifth of the
    // time (the pace caps the rate at 30 a second).
    for (const auto& p : table.paced) {
        EXPECT_LT(p.longest_hold(), 2s) << "machine " << int(p.player->machine);
    }
    const double rate = kTicks / std::chrono::duration<double>(run).count();
    EXPECT_GT(rate, 24.0);

    // The input delay: raised by the host from the measured round trips, never
    // lowered, the same on every machine. A round trip over this link is 80 to
    // 160 ms plus the machines' own time, which asks for 4 to 6 ticks
    // ((rtt + 15 ms) / 33.3 ms, rounded up); hundreds of pings find round
    // trips above 120 ms, so the delay reaches at least 5. The snapshot-sized
    // payloads early in the run hold the datagrams behind the stream for a
    // moment, which may raise it further, but never beyond 8 (`max_delay`).
    const auto& host_delays = table.paced[0].delays;
    ASSERT_FALSE(host_delays.empty());
    const std::uint8_t settled = host_delays.back().second;
    for (const auto& p : table.paced) {
        ASSERT_FALSE(p.delays.empty());
        for (std::size_t i = 1; i < p.delays.size(); ++i) EXPECT_GT(p.delays[i].second, p.delays[i - 1].second);
        EXPECT_EQ(p.delays.back().second, settled);
        EXPECT_EQ(p.delays.front().second, host_delays.front().second);
    }
    EXPECT_GE(settled, 5);
    EXPECT_LE(settled, 8);
    // It settles: after the first 20 s (the snapshots long delivered) it rises
    // by one step at most, which one slow moment of a busy machine may cause.
    std::uint8_t early = host_delays.front().second;
    for (const auto& [when, d] : host_delays)
        if (when <= started + 20s) early = d;
    EXPECT_LE(settled - early, 1) << "the delay kept rising";

    std::string timeline;
    for (const auto& [when, d] : host_delays)
        timeline += fmt::format(" {}@{:.1f}s", d, std::chrono::duration<double>(when - started).count());
    FaultCounts sum;
    for (const auto& r : table.relays)
        for (const auto& c : {r->up(), r->down()}) {
            sum.received += c.received;
            sum.lost += c.lost;
            sum.reordered += c.reordered;
            sum.overtaken += c.overtaken;
            sum.duplicated += c.duplicated;
        }
    std::printf("relay faults: %u ticks in %.1f s (%.1f a second); delay%s; longest holds", kTicks,
                std::chrono::duration<double>(run).count(), rate, timeline.c_str());
    for (const auto& p : table.paced)
        std::printf(" %lld ms",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(p.longest_hold()).count());
    std::printf("; datagrams %llu, lost %llu, reordered %llu (overtaken %llu), duplicated %llu\n",
                (unsigned long long)sum.received, (unsigned long long)sum.lost, (unsigned long long)sum.reordered,
                (unsigned long long)sum.overtaken, (unsigned long long)sum.duplicated);
    table.shut_down();
}

TEST(RelayFaults, CutClientTimesOutAndTheRestPlayOn) {
    // Half the game's time-out, for half the wait: the rule is the same.
    constexpr Duration kCutTimeout = kTimeout / 2;
    Table table;
    ASSERT_TRUE(table.seat(kBadLink, kCutTimeout));
    auto& all = table.all;
    Player& host = *all[0];
    Player& cut = *all[2];
    const std::uint8_t gone = cut.machine;
    const std::vector<Player*> rest = {all[0], all[1], all[3]};

    ASSERT_TRUE(host.session.start().ok());
    ASSERT_TRUE(table.play(
        {0, 1, 2, 3}, [&] { return std::all_of(all.begin(), all.end(), [](Player* p) { return p->next >= 300; }); }));
    table.relays[1]->cut(true);
    const Time cut_at = Clock::now();
    std::optional<Time> host_heard, client_heard;
    ASSERT_TRUE(table.play({0, 1, 2, 3}, [&] {
        if (!host_heard && !host.all<NetEvent::Left>().empty()) host_heard = Clock::now();
        if (!client_heard && !cut.all<NetEvent::Disconnected>().empty()) client_heard = Clock::now();
        return host_heard && client_heard &&
               std::all_of(rest.begin(), rest.end(), [](Player* p) { return !p->all<NetEvent::Left>().empty(); });
    })) << table.report();
    // Each side waited the whole time-out from the last datagram it heard,
    // which came before the cut; 15 s more is well short of the transport's
    // own idle time-out (5 minutes), so it was the lockstep's time-out that ended it.
    for (auto heard : {*host_heard, *client_heard}) {
        EXPECT_GE(heard - cut_at, kCutTimeout - 1s);
        EXPECT_LT(heard - cut_at, kCutTimeout + 15s);
    }

    // The host and the others: the cut machine left, from the same tick on everywhere.
    auto left_at = departure(rest, gone);
    ASSERT_TRUE(left_at.has_value());
    const std::uint32_t without = *left_at;
    // The cut machine: the host is gone, with its text, and nothing more comes.
    std::vector<NetEvent> tail(cut.events.end() - 2, cut.events.end());
    EXPECT_EQ(tail, (std::vector<NetEvent>{NetEvent::Left{0, std::nullopt},
                                           NetEvent::Disconnected{"the host stopped answering"}}));

    // The rest play on without it.
    ASSERT_TRUE(table.play({0, 1, 3}, [&] {
        return std::all_of(rest.begin(), rest.end(), [&](Player* p) { return p->next >= without + 300; });
    })) << table.report();
    expect_same_ticks(rest, without + 300);
    // The cut machine agrees on every tick it took.
    for (std::uint32_t t = 0; t < cut.next; ++t) EXPECT_EQ(cut.ticks.at(t), host.ticks.at(t)) << t;
    EXPECT_TRUE(host.ticks.at(without - 1)[gone].has_value());
    for (std::uint32_t t = without; t < without + 300; ++t) EXPECT_FALSE(host.ticks.at(t)[gone].has_value());
    for (auto* p : all) EXPECT_TRUE(p->all<NetEvent::Desync>().empty());
    table.shut_down();
}

// Every link goes silent at once (a wireless network dropping out) for 3, 5
// and 6 seconds, then comes back: the connections find each other again by
// themselves and play on in step within a second or so. (A connection that
// hears nothing waits longer and longer between its probes; without a bound
// on that wait, the next probe after a 6 s drop-out comes after the
// lockstep's 10 s silence.)
TEST(RelayFaults, EveryLinkDropsOutAndPlayResumes) {
    Table table;
    ASSERT_TRUE(table.seat(kBadLink));
    auto& all = table.all;
    const std::vector<std::size_t> everyone = {0, 1, 2, 3};
    ASSERT_TRUE(table.host->session.start().ok());
    ASSERT_TRUE(table.play(everyone, [&] {
        return std::all_of(all.begin(), all.end(), [](Player* p) { return p->next >= 300; });
    })) << table.report();
    std::size_t controls = 0;
    for (Duration outage : {Duration(3s), Duration(5s), Duration(6s)}) {
        SCOPED_TRACE(
            fmt::format("{} ms drop-out", std::chrono::duration_cast<std::chrono::milliseconds>(outage).count()));
        for (auto& r : table.relays) r->cut(true);
        // Control payloads queued during the drop-out wait on the streams.
        for (auto* p : all) p->session.send_control(Target::all(), payload(p->machine, 0));
        ASSERT_FALSE(table.play(
            everyone, [] { return false; }, outage));
        std::uint32_t stalled = 0;
        for (auto* p : all) stalled = std::max(stalled, p->next);
        for (auto& r : table.relays) r->cut(false);
        const Time back = Clock::now();
        // Every machine takes ticks again within a few seconds of the network
        // coming back, and plays 150 beyond the drop-out.
        std::vector<std::optional<Time>> resumed(all.size());
        const bool on = table.play(
            everyone,
            [&] {
                for (std::size_t i = 0; i < all.size(); ++i)
                    if (!resumed[i] && all[i]->next > stalled) resumed[i] = Clock::now();
                return std::all_of(all.begin(), all.end(), [&](Player* p) { return p->next >= stalled + 150; });
            },
            30s);
        ASSERT_TRUE(on) << table.report();
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_LT(*resumed[i] - back, 2s) << "machine " << int(all[i]->machine) << table.report();
        ASSERT_TRUE(table.play(
            everyone,
            [&] {
                return std::all_of(all.begin(), all.end(),
                                   [&](Player* p) { return p->all<NetEvent::Control>().size() == controls + 3; });
            },
            20s))
            << table.report();
        expect_same_ticks(all, stalled + 150);
        for (auto* p : all) {
            EXPECT_TRUE(p->all<NetEvent::Left>().empty()) << table.report();
            EXPECT_TRUE(p->all<NetEvent::Disconnected>().empty());
            EXPECT_TRUE(p->all<NetEvent::Desync>().empty());
        }
        controls += 3;
        std::printf("drop-out of %lld ms: resumed after",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(outage).count());
        for (auto& r : resumed)
            std::printf(" %lld ms",
                        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(*r - back).count());
        std::printf("\n");
    }
    table.shut_down();
}

// With the game's 4 s time-out every link goes silent at once: after a
// drop-out of 2.5 s play resumes as after a longer one with the library's 10
// s; one of 5 s ends the game, every client hearing that the host stopped
// answering and the host that each of them left.
TEST(RelayFaults, WithTheGamesTimeOutShortDropOutsResumeAndLongerOnesEndTheGame) {
    Table table;
    ASSERT_TRUE(table.seat(Faults{}, kGameTimeout));
    auto& all = table.all;
    const std::vector<std::size_t> everyone = {0, 1, 2, 3};
    ASSERT_TRUE(table.host->session.start().ok());
    ASSERT_TRUE(table.play(everyone, [&] {
        return std::all_of(all.begin(), all.end(), [](Player* p) { return p->next >= 150; });
    })) << table.report();
    for (auto& r : table.relays) r->cut(true);
    ASSERT_FALSE(table.play(
        everyone, [] { return false; }, 2500ms));
    std::uint32_t stalled = 0;
    for (auto* p : all) stalled = std::max(stalled, p->next);
    for (auto& r : table.relays) r->cut(false);
    ASSERT_TRUE(table.play(everyone, [&] {
        return std::all_of(all.begin(), all.end(), [&](Player* p) { return p->next >= stalled + 60; });
    })) << table.report();
    for (auto* p : all) EXPECT_TRUE(p->all<NetEvent::Left>().empty()) << table.report();

    for (auto& r : table.relays) r->cut(true);
    ASSERT_FALSE(table.play(
        everyone, [] { return false; }, 5s));
    for (auto& r : table.relays) r->cut(false);
    ASSERT_TRUE(table.play(
        everyone,
        [&] {
            return table.host->all<NetEvent::Left>().size() == 3 &&
                   std::all_of(table.clients.begin(), table.clients.end(),
                               [](auto& c) { return !c->template all<NetEvent::Disconnected>().empty(); });
        },
        30s))
        << table.report();
    for (auto& c : table.clients)
        EXPECT_EQ(c->all<NetEvent::Disconnected>()[0].text, "the host stopped answering") << table.report();
    table.shut_down();
}

}  // namespace
}  // namespace wux::net::test
