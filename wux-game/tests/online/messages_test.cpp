// Control messages on the wire: their text and packed forms, and what the
// reader makes of payloads that a careless or hostile peer sends.
#include <gtest/gtest.h>

#include <zlib.h>

#include "game/online/session.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::online;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::optional<Message> read(std::string_view s) { return decode(bytes(s)); }

// A raw deflate stream of `n` zero bytes.
std::vector<std::uint8_t> deflated_zeros(std::size_t n) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> zeros(1 << 20, 0), out(n / 500 + 4096);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (std::size_t done = 0; done < n; done += zeros.size()) {
        z.next_in = zeros.data();
        z.avail_in = uInt(std::min(zeros.size(), n - done));
        deflate(&z, done + zeros.size() >= n ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

TEST(ControlMessages, RoundTrips) {
    ColumnShow show{1, 5, 6, "Zo\"e", 3, 2, true, 0x1FF, {}};
    const Message cases[] = {
        msg::Column{2, show},
        msg::Hero{1, Hero{"KNI", "BLU", "Ann", std::nullopt}},
        msg::Hero{3, std::nullopt},
        msg::Begin{{{0, Hero{"WAR", "RED", "A", std::nullopt}}, {3, Hero{"WIZ", "GRN", "B", std::nullopt}}}},
        msg::Resync{{}, "levelD1"},
        msg::SkipMovie{"levelA1"},
        msg::SyncReport{300, "Report(x:1)"},
        msg::SyncState{300, std::string(5000, 'q')},
    };
    for (const Message& m : cases) {
        auto payload = encode(m);
        ASSERT_TRUE(payload) << debug_text(m);
        EXPECT_EQ(decode(*payload), m) << debug_text(m);
    }
    // The compact text form: no spaces, fields by name, no record names.
    auto text = encode(msg::Hero{1, Hero{"KNI", "BLU", "Ann", std::nullopt}});
    EXPECT_EQ(std::string(text->begin(), text->end()),
              R"(Hero(slot:1,hero:Some((class:"KNI",variant:"BLU",name:"Ann",saved:None))))");
    // The sync messages go packed, tick least significant byte first.
    auto state = encode(msg::SyncState{300, "s"});
    auto report = encode(msg::SyncReport{300, "r"});
    EXPECT_EQ(std::vector<std::uint8_t>(state->begin(), state->begin() + 6),
              (std::vector<std::uint8_t>{0x00, 0x02, 0x2C, 0x01, 0x00, 0x00}));
    EXPECT_EQ(std::vector<std::uint8_t>(report->begin(), report->begin() + 6),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x2C, 0x01, 0x00, 0x00}));
}

TEST(ControlMessages, TheReaderIsLenientWhereItMayBe) {
    EXPECT_EQ(read("Hero(slot:2)"), Message(msg::Hero{2, std::nullopt}));
    EXPECT_EQ(read(" Hero ( slot : 2 , /* c */ hero : Some( Hero(class:\"KNI\",variant:\"BLU\",name:\"A\",) ), ) "),
              Message(msg::Hero{2, Hero{"KNI", "BLU", "A", std::nullopt}}));
    EXPECT_EQ(read("SyncReport(tick:30,report:\"text\")"), Message(msg::SyncReport{30, "text"}));
    // A column written by a newer build, with a field this one lacks.
    auto col = read(
        "Column(slot:1,show:(step:0,class:2,colour:6,name:\"\",letter:0,selected:0,ready:false,"
        "unlocked:0,kept:[],shiny:true))");
    ASSERT_TRUE(col);
    EXPECT_EQ(std::get<msg::Column>(*col).show.colour & 3, 2);    // the receiver uses the two low bits
    for (const char* bad : {"Hero(hero:None)",                    // no slot
                            "Hero(slot:1,slot:2)",                // twice
                            "Hero(slot:300)",                     // out of range
                            "Column(slot:1,show:Wrong(step:0))",  // another record's name
                            "Teleport(slot:1)",                   // unknown variant
                            "Hero(slot:1) trailing", "hello there", ""})
        EXPECT_FALSE(read(bad)) << bad;
    // Nesting beyond 128 levels.
    std::string deep = "SkipMovie(level:" + std::string(200, '[') + std::string(200, ']') + ")";
    EXPECT_FALSE(read(deep));
    EXPECT_FALSE(decode(std::vector<std::uint8_t>{0xFF, 0xFE, 'H'}));  // not UTF-8
}

TEST(ControlMessages, PackedPayloadsFromAHostilePeer) {
    // Five bytes starting with the marker are never packed; kind 3 is not a kind.
    EXPECT_FALSE(decode(std::vector<std::uint8_t>{0, 1, 0, 0, 0}));
    auto three = pack_sync(3, 1, "x");
    EXPECT_FALSE(decode(three));
    // A stream that stops early, and one that is not deflate at all.
    auto cut = pack_sync(kPackState, 1, std::string(3000, 'z') + "the rest");
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(decode(cut));
    EXPECT_FALSE(decode(std::vector<std::uint8_t>{0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
    // Inflated text that is not UTF-8.
    EXPECT_FALSE(decode(pack_sync(kPackReport, 1, "\xff\xfe")));
    // A small payload that inflates past 16 MiB is cut at the limit.
    std::vector<std::uint8_t> bomb{0, kPackState, 9, 0, 0, 0};
    const auto z = deflated_zeros(kMaxInflated + 4096);
    bomb.insert(bomb.end(), z.begin(), z.end());
    auto m = decode(bomb);
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<msg::SyncState>(*m).tick, 9u);
    EXPECT_EQ(std::get<msg::SyncState>(*m).state.size(), kMaxInflated);
}

// The network thread's check: what it takes (with its reading), what it
// drops whole, and a machine past its budget, which is to be closed. Only the
// host takes reports, and only the host's state is taken.
TEST(ControlMessages, TheNetworkThreadsCheckKeepsABudgetForEachMachine) {
    using V = net::ControlCheck::Verdict;
    auto check = control_checker();
    const auto to_host = std::optional<net::Target>(net::Target::host());
    const auto to_all = std::optional<net::Target>(net::Target::all());
    const auto hero = bytes("Hero(slot:2,hero:None)");
    auto taken = check(2, to_all, hero);
    ASSERT_EQ(taken.verdict, V::Take);
    ASSERT_TRUE(std::any_cast<Message>(&taken.read));
    EXPECT_EQ(std::any_cast<Message>(taken.read), Message(msg::Hero{2, std::nullopt}));
    EXPECT_EQ(check(2, to_all, bytes("hello there")).verdict, V::Drop);
    const auto report = pack_sync(kPackReport, 30, "Report()");
    EXPECT_EQ(check(2, to_host, report).verdict, V::Take);
    EXPECT_EQ(check(2, to_all, report).verdict, V::Drop);        // passed on by no host
    EXPECT_EQ(check(0, std::nullopt, report).verdict, V::Drop);  // a client takes none
    const auto state = pack_sync(kPackState, 30, "State()");
    EXPECT_EQ(check(0, std::nullopt, state).verdict, V::Take);
    EXPECT_EQ(check(2, to_all, state).verdict, V::Drop);

    // A payload that inflates to 16 MiB arrives (cut at the limit) once; the
    // next one is past machine 3's budget, and machine 3 is to be closed. Machine
    // 4 has a budget of its own.
    std::vector<std::uint8_t> bomb{0, kPackState, 9, 0, 0, 0};
    const auto z = deflated_zeros(kMaxInflated + 4096);
    bomb.insert(bomb.end(), z.begin(), z.end());
    auto first = check(0, std::nullopt, bomb);
    ASSERT_EQ(first.verdict, V::Take);
    EXPECT_EQ(std::get<msg::SyncState>(std::any_cast<Message>(first.read)).state.size(), kMaxInflated);
    EXPECT_EQ(check(3, to_host, bomb).verdict, V::Drop);  // a state from a client: read, then dropped
    const auto over = check(3, to_host, bomb);
    EXPECT_EQ(over.verdict, V::Close);
    EXPECT_EQ(over.reason, kOverRead);
    EXPECT_EQ(check(4, to_all, hero).verdict, V::Take);
}

TEST(ControlMessages, WhatCannotBeSentIsNotSent) {
    testkit::LogCapture log("%l %v");
    // A frame past its limit: incompressible text over 1 MiB.
    std::string noise;
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < (std::size_t(2) << 20); ++i) {
        x = x * 1664525u + 1013904223u;
        noise.push_back(char('a' + (x >> 24) % 26));
    }
    auto big = encode(msg::SyncState{1, noise});
    EXPECT_FALSE(big);
    auto big_text = encode(msg::SkipMovie{std::string(net::kMaxControlPayload + 1, 'a')});
    EXPECT_FALSE(big_text);
    Online o = Online::make(nullptr, std::nullopt, true);
    o.send(msg::SkipMovie{std::string(net::kMaxControlPayload + 1, 'a')});
    EXPECT_NE(log.text().find("warning online: can't encode SkipMovie"), std::string::npos);
}

TEST(ControlMessages, InviteCodesByFile) {
    testkit::TempDir dir;
    const std::string file = (dir.path() / "invite.txt").string();
    testkit::ScopedEnv env("WUX_INVITE_FILE", file.c_str());
    EXPECT_FALSE(paste_invite());  // nothing there yet
    ASSERT_TRUE(copy_invite("wuxAB CD\nEF"));
    EXPECT_EQ(paste_invite(), "wuxABCDEF");  // split lines joined, letter case kept
    ASSERT_TRUE(copy_invite("hello"));
    EXPECT_FALSE(paste_invite());
}

TEST(ControlMessages, LocalSessionsBindToLoopback) {
    engine::World world;
    for (const char* v : {"1", "yes"}) {
        testkit::ScopedEnv env("WUX_NET_LOCAL", v);
        const net::NetConfig c = config(world);
        EXPECT_EQ(c.relays, net::Relays::None) << v;
        ASSERT_TRUE(c.bind);
        EXPECT_EQ(net::to_string(*c.bind), "127.0.0.1:0");
    }
    for (const char* v : {"0", ""}) {
        testkit::ScopedEnv env("WUX_NET_LOCAL", v);
        const net::NetConfig c = config(world);
        EXPECT_EQ(c.relays, net::Relays::Public) << v;
        EXPECT_FALSE(c.bind);
        EXPECT_EQ(c.timeout, std::chrono::seconds(4));
        EXPECT_EQ(c.build, "wux-game 0.2.5 lockstep 10 disc unknown rev ?");
    }
}
