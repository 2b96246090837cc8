#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;
using namespace std::chrono_literals;

namespace {

struct Ping {
    int n = 0;
};

struct Got {
    std::vector<std::vector<int>> fixed;  // per fixed-update reader
    std::vector<int> update;
};

// A reader with its own cursor, as game systems keep them.
struct FixedReader {
    std::size_t slot;
    MessageReader<Ping> reader;
    void operator()(World& w) {
        std::vector<int> seen;
        for (const Ping& p : reader.read(w)) seen.push_back(p.n);
        auto& got = w.resource_mut<Got>().fixed;
        if (got.size() <= slot) got.resize(slot + 1);
        got[slot].insert(got[slot].end(), seen.begin(), seen.end());
    }
};

}  // namespace

TEST(Messages, UpdateMessageReachesFixedReadersOnceAcrossTicklessFrames) {
    // Frame times chosen so that frames 2-4 run no fixed tick; frame 5 runs one.
    App app;
    auto& clock = app.use_manual_clock();
    app.world().resource_mut<FixedTime>().set_timestep(100ms);
    app.add_message<Ping>().init_resource<Got>();
    app.add_systems(FixedUpdate, system(FixedReader{0, {}}).reads<Ping>());
    app.add_systems(FixedUpdate, system(FixedReader{1, {}}).reads<Ping>());
    app.add_systems(Update, system("writer", [](World& w) {
                                auto& got = w.resource_mut<Got>();
                                got.update.push_back(0);
                                if (got.update.size() == 2) MessageWriter<Ping>(w).write(Ping{7});
                            }).writes<Ping>());
    auto frame = [&](std::chrono::milliseconds dt) {
        clock.advance(dt);
        app.update();
    };
    frame(0ms);                               // 1: no tick
    frame(100ms);                             // 2: one tick, then Update writes
    for (int i = 0; i < 3; ++i) frame(20ms);  // 3-5: no tick (60 ms)
    const Got& g = app.world().resource<Got>();
    EXPECT_TRUE(g.fixed.empty() || (g.fixed[0].empty() && g.fixed[1].empty()));
    frame(40ms);                               // 6: one tick reads it
    for (int i = 0; i < 6; ++i) frame(100ms);  // later ticks never see it again
    ASSERT_EQ(g.fixed.size(), 2u);
    EXPECT_EQ(g.fixed[0], std::vector<int>{7});
    EXPECT_EQ(g.fixed[1], std::vector<int>{7});
    EXPECT_TRUE(app.world().resource<Messages<Ping>>().empty());
}

TEST(Messages, BuffersSwapOnlyAfterATick) {
    App app;
    auto& clock = app.use_manual_clock();
    app.world().resource_mut<FixedTime>().set_timestep(100ms);
    app.add_message<Ping>();
    MessageWriter<Ping>(app.world()).write(Ping{1});
    auto len = [&] { return app.world().resource<Messages<Ping>>().len(); };
    for (int i = 0; i < 5; ++i) {
        app.update();  // no time passes: no tick, no swap
        EXPECT_EQ(len(), 1u);
    }
    clock.advance(100ms);
    app.update();  // the tick happens after First: still kept
    app.update();  // swap 1: now in the older buffer
    EXPECT_EQ(len(), 1u);
    clock.advance(100ms);
    app.update();
    app.update();  // swap 2: gone
    EXPECT_EQ(len(), 0u);
}

TEST(Messages, WithoutFixedLoopSwapEveryFrameAndClearing) {
    App app;
    app.use_manual_clock();
    app.set_fixed_loop(false);
    app.add_message<Ping>();
    MessageReader<Ping> late;
    MessageWriter<Ping>(app.world()).write(Ping{1});
    app.update();
    EXPECT_EQ(late.unread(app.world()), 1u);
    app.update();
    EXPECT_EQ(late.unread(app.world()), 0u);

    MessageWriter<Ping>(app.world()).write(Ping{2});
    MessageWriter<Ping>(app.world()).write(Ping{3});
    MessageReader<Ping> r;
    EXPECT_EQ(r.read(app.world()).size(), 2u);
    MessageWriter<Ping>(app.world()).write(Ping{4});
    app.world().resource_mut<Messages<Ping>>().clear();  // external clearing
    EXPECT_TRUE(r.read(app.world()).empty());
    MessageWriter<Ping>(app.world()).write(Ping{5});
    std::vector<int> seen;
    for (const Ping& p : r.read(app.world())) seen.push_back(p.n);
    EXPECT_EQ(seen, std::vector<int>{5});
}

TEST(Messages, AQueueGivenRoomAtRegistrationHoldsThatManyInBothBuffers) {
    // The busiest tick a reader expects writes into room made at start-up:
    // the messages stay where they were written, in either buffer.
    App app;
    app.add_message<Ping>(8);
    auto& m = app.world().resource_mut<Messages<Ping>>();
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t first = m.count();
        m.write(Ping{0});
        const Ping* at = &m.at(first);
        for (int k = 1; k < 8; ++k) m.write(Ping{k});
        EXPECT_EQ(&m.at(first), at) << "round " << round;
        EXPECT_EQ(m.at(first + 7).n, 7);
        m.update();  // the other buffer takes the next round's
    }
}

TEST(Messages, ABurstInOneBufferGivesTheOtherItsRoomAtTheSwap) {
    // A level's load writes hundreds into one buffer; in play the other one
    // takes as many without growing.
    Messages<Ping> m;
    for (int k = 0; k < 100; ++k) m.write(Ping{k});
    m.update();
    const std::uint64_t first = m.count();
    m.write(Ping{0});
    const Ping* at = &m.at(first);
    for (int k = 1; k < 100; ++k) m.write(Ping{k});
    EXPECT_EQ(&m.at(first), at);
    EXPECT_EQ(m.at(first + 99).n, 99);
    EXPECT_EQ(m.at(first - 1).n, 99);  // the burst is still read
}

TEST(Messages, WritesWhenRegisteredOnly) {
    World w;
    write_if_registered(w, Ping{1});
    std::vector<Ping> list{{2}, {3}};
    write_all_if_registered(w, list);
    EXPECT_FALSE(w.has_resource<Messages<Ping>>());

    register_message<Ping>(w);
    MessageReader<Ping> reader;
    write_if_registered(w, Ping{4});
    write_all_if_registered(w, list);
    std::vector<int> seen;
    for (const Ping& p : reader.read(w)) seen.push_back(p.n);
    EXPECT_EQ(seen, (std::vector<int>{4, 2, 3}));
}

namespace {

struct Pong {};
struct Note {};

void write_ping(World& w) { MessageWriter<Ping>(w).write(Ping{1}); }
void write_pong(World& w) { write_if_registered(w, Pong{}); }
struct ReadPing {
    MessageReader<Ping> pings;
    void operator()(World& w) { pings.skip(w); }
};

const MessageUse* use_of(const std::vector<MessageUse>& uses, std::string_view type) {
    for (const MessageUse& u : uses) {
        if (u.type.ends_with(type)) return &u;
    }
    return nullptr;
}

}  // namespace

TEST(Messages, DeclaredUsesNameWhatNoSystemReads) {
    App app;
    app.add_message<Ping>().add_message<Note>();
    app.add_systems(FixedUpdate, system<write_ping>().writes<Ping>());
    app.add_systems(Update, system<write_pong>().writes<Pong>());
    app.add_systems(Update, group(system(ReadPing{}), system("nobody", [](World&) {})).reads<Ping>());

    const std::vector<MessageUse> uses = message_uses(app.world());
    const MessageUse* ping = use_of(uses, "Ping");
    ASSERT_NE(ping, nullptr);
    EXPECT_TRUE(ping->registered);
    ASSERT_EQ(ping->writers.size(), 1u);
    EXPECT_TRUE(ping->writers[0].ends_with("write_ping")) << ping->writers[0];
    EXPECT_EQ(ping->readers.size(), 2u);
    const MessageUse* pong = use_of(uses, "Pong");
    ASSERT_NE(pong, nullptr);
    EXPECT_FALSE(pong->registered);  // its messages are dropped
    const MessageUse* note = use_of(uses, "Note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->registered && note->readers.empty() && note->writers.empty());

    // Pong is written and read by nobody; Ping is read; Note is never written.
    const std::vector<std::string> unread = unread_messages(app.world());
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_TRUE(unread[0].ends_with("Pong"));
    // A reader taken away leaves Ping unread too.
    App without;
    without.add_message<Ping>();
    without.add_systems(FixedUpdate, system<write_ping>().writes<Ping>());
    ASSERT_EQ(unread_messages(without.world()).size(), 1u);
    EXPECT_TRUE(unread_messages(without.world())[0].ends_with("Ping"));

    // A bare world keeps what its systems write.
    register_written_messages(app.world());
    EXPECT_TRUE(app.world().has_resource<Messages<Pong>>());
    EXPECT_TRUE(use_of(message_uses(app.world()), "Pong")->registered);
}

TEST(Messages, AccessNotDeclaredIsReportedOnce) {
    App app;
    app.set_fixed_loop(false);
    app.add_message<Ping>().add_message<Pong>();
    app.use_manual_clock();
    // write_ping declares nothing; ReadPing declares Pong, not the Ping it reads.
    app.add_systems(Update, system<write_ping>());
    app.add_systems(Update, system(ReadPing{}).reads<Pong>());
    app.add_systems(Update, system<write_pong>().writes<Pong>());
    app.update();
    app.update();
    const auto& undeclared = app.world().resource<MessageRegistry>().undeclared;
    ASSERT_EQ(undeclared.size(), 2u);
    EXPECT_TRUE(undeclared[0].find("write_ping writes ") != std::string::npos && undeclared[0].ends_with("Ping"))
        << undeclared[0];
    EXPECT_TRUE(undeclared[1].find("ReadPing reads ") != std::string::npos && undeclared[1].ends_with("Ping"))
        << undeclared[1];
    // Outside systems nothing is checked.
    write_ping(app.world());
    EXPECT_EQ(app.world().resource<MessageRegistry>().undeclared.size(), 2u);
}
