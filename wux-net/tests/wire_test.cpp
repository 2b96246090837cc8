/*
 * Pins down the byte format of the messages from both sides. One set of sample messages goes
 * through encoding and decoding, and is then cut short and lengthened to show that the decoder
 * takes nothing but whole messages. Hand-written bytes fix the exact layout, since a round trip
 * alone would also pass if encoder and decoder shared a mistake. Further tables list input that
 * must be refused and input that is tolerated.
 */
#include <gtest/gtest.h>

#include "testkit/byte_writer.hpp"
#include "net/wire.hpp"

namespace wux::net {
namespace {

using testkit::ByteWriter;
using Bytes8 = std::vector<std::uint8_t>;

// One message of every kind, with values that fill their fields.
std::vector<Msg> samples() {
    // The bytes of `a` all differ, so a swapped byte or field shows up; `b` has its first word
    // full and its second empty. The list below must keep the order of the variant's alternatives,
    // because the round trip compares indexes.
    PlayerInput a{0x04030201, 0x08070605}, b{0xFFFFFFFF, 0};
    return {
        Msg::Hello{2, "build \xEF\xBF\xBD 1.0", "Ann \xC3\xA9", 2},
        Msg::Welcome{3, 5, true, {{0, "H", {0}}, {3, "", {1, 2, 3}}}},
        Msg::Refuse{"no"},
        Msg::Joined{{7, "Zed", {}}},
        Msg::Left{2, std::nullopt},
        Msg::Start{4},
        Msg::Restart{3, 255},
        Msg::SetDelay{9},
        Msg::Control{255, {1, 2, 3}},
        Msg::Checksum{1, 30, 0x0123456789ABCDEFull},
        Msg::Desync{0xFFFFFFFF},
        Msg::Leave{},
        Msg::ClientInputs{2, 10, 11, 2, {a, b, b, a}},
        Msg::ConfirmedInputs{1, 5, 4, 0x86, {{a, {}, b, {}}, {}, {a, a, a, a}}},
        Msg::Ping{1},
        Msg::Pong{0xDEADBEEF},
    };
}

TEST(Wire, EveryMessageRoundTrips) {
    auto all = samples();
    // A new kind of message without a sample fails here.
    ASSERT_EQ(all.size(), std::variant_size_v<Msg::Variant>);
    // In the order of the variant, not of the numbers: Restart has tag 12 but stands between 6 and
    // 7. So a tag cannot be worked out from the index.
    const std::uint8_t tags[] = {1, 2, 3, 4, 5, 6, 12, 7, 8, 9, 10, 11, 20, 21, 22, 23};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].v.index(), i);
        auto bytes = all[i].encode();
        EXPECT_EQ(bytes[0], tags[i]);
        // Tags below 20 are the reliable messages; 20 to 23, the inputs and the pings, are not.
        EXPECT_EQ(all[i].reliable(), tags[i] < 20);
        EXPECT_EQ(Msg::decode(bytes), std::optional<Msg>(all[i]));
    }
    // The sample of this kind has no tick, so the form with one is tried here.
    Msg::Left present{1, 7u};
    EXPECT_EQ(Msg::decode(Msg(present).encode()), std::optional<Msg>(present));
}

TEST(Wire, GoldenBytes) {
    struct Case {
        Msg msg;
        Bytes8 bytes;
    };
    // Numbers are little-endian and text has a 16-bit length before it. An optional value has a
    // flag byte and takes no more room when absent: {5, 2, 0} against {5, 2, 1, 4, 3, 2, 1} for
    // tick 0x01020304. In the confirmed inputs a presence byte leads each tick: 0x0A has bits 1
    // and 3 set, so just two inputs follow, for slots 1 and 3.
    const Case cases[] = {
        {Msg::Leave{}, {11}},
        {Msg::Ping{1}, {22, 1, 0, 0, 0}},
        {Msg::Hello{2, "b", "Al", 1}, ByteWriter().u8(1).le16(2).le16(1).str("b").le16(2).str("Al").u8(1).bytes},
        {Msg::Left{2, 0x01020304u}, {5, 2, 1, 4, 3, 2, 1}},
        {Msg::Left{2, std::nullopt}, {5, 2, 0}},
        {Msg::Restart{3, 7}, {12, 3, 7}},
        {Msg::Checksum{1, 30, 0x1122334455667788ull},
         ByteWriter().u8(9).u8(1).le32(30).le64(0x1122334455667788ull).bytes},
        {Msg::Welcome{1, 3, true, {{0, "H", {0, 1}}}},
         ByteWriter().u8(2).u8(1).u8(3).u8(1).u8(1).u8(0).le16(1).str("H").u8(2).u8(0).u8(1).bytes},
        {Msg::Control{0, {9, 8}}, ByteWriter().u8(8).u8(0).le32(2).u8(9).u8(8).bytes},
        // The sticks word goes first: buttons 01 02 03 04, sticks 05 06 07 08.
        {Msg::ClientInputs{1, 2, 3, 1, {{0x04030201, 0x08070605}}},
         ByteWriter().u8(20).u8(1).le32(2).le32(3).u8(1).u8(1).raw(Bytes8{5, 6, 7, 8, 1, 2, 3, 4}).bytes},
        {Msg::ConfirmedInputs{1, 2, 3, 0x02, {{std::nullopt, PlayerInput{1, 2}, std::nullopt, PlayerInput{3, 4}}, {}}},
         ByteWriter().u8(21).u8(1).le32(2).le32(3).u8(2).u8(2).u8(0x0A).le32(2).le32(1).le32(4).le32(3).u8(0).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg.tag());
        EXPECT_EQ(c.msg.encode(), c.bytes);
        EXPECT_EQ(Msg::decode(c.bytes), std::optional<Msg>(c.msg));
    }
}

TEST(Wire, HostileBytesDecodeToNothing) {
    struct Case {
        const char* what;
        Bytes8 bytes;
    };
    // Takes the writer by value, so each case extends its own copy.
    auto str = [](ByteWriter w, std::string_view s) { return w.le16(std::uint16_t(s.size())).str(s); };
    // Most cases miss a valid message narrowly. A checksum message is 1 + 1 + 4 + 8 = 14 bytes, so
    // 13 and 15 are tried. An input takes 8 bytes, so 2 x 3 inputs need 48 and 40 hold five. The
    // counts of 255 and the length near 4 GiB promise far more than follows, so they must be
    // checked against the bytes that are left.
    const Case cases[] = {
        {"empty", {}},
        {"tag 0", {0}},
        {"tag 13", {13}},
        {"tag 19", {19}},
        {"tag 24", {24, 0, 0, 0, 0}},
        {"tag 255", {255}},
        {"checksum of 13 bytes", ByteWriter().u8(9).u8(0).le32(0).zeros(7).bytes},
        {"checksum of 15 bytes", ByteWriter().u8(9).u8(0).le32(0).zeros(9).bytes},
        {"control short of its length", ByteWriter().u8(8).u8(0).le32(10).zeros(9).bytes},
        {"control past its length", ByteWriter().u8(8).u8(0).le32(10).zeros(11).bytes},
        {"control length near 4 GiB", ByteWriter().u8(8).u8(0).le32(0xFFFFFFFF).zeros(3).bytes},
        {"joined with slot 4", str(ByteWriter().u8(4).u8(1), "a").u8(1).u8(4).bytes},
        {"joined with a repeated slot", str(ByteWriter().u8(4).u8(1), "a").u8(2).u8(1).u8(1).bytes},
        {"joined with slots out of order", str(ByteWriter().u8(4).u8(1), "a").u8(2).u8(2).u8(1).bytes},
        {"joined with more slots than bytes", str(ByteWriter().u8(4).u8(1), "a").u8(255).u8(0).bytes},
        {"refuse with invalid UTF-8", ByteWriter().u8(3).le16(1).u8(0xFF).bytes},
        {"refuse with a surrogate", ByteWriter().u8(3).le16(3).u8(0xED).u8(0xA0).u8(0x80).bytes},
        {"refuse longer than its bytes", ByteWriter().u8(3).le16(0xFFFF).str("abc").bytes},
        {"hello with an invalid name", str(ByteWriter().u8(1).le16(2), "b").le16(1).u8(0xC0).u8(1).bytes},
        {"welcome counting 255 peers", ByteWriter().u8(2).u8(1).u8(3).u8(0).u8(255).u8(0).le16(0).u8(0).bytes},
        {"left with its tick cut", {5, 1, 1, 0, 0}},
        {"client inputs with slot count 5", ByteWriter().u8(20).u8(0).le32(0).le32(0).u8(5).u8(1).zeros(40).bytes},
        {"client inputs 2 x 3 with 5 inputs", ByteWriter().u8(20).u8(0).le32(0).le32(0).u8(2).u8(3).zeros(40).bytes},
        {"client inputs 4 x 255 with none", ByteWriter().u8(20).u8(0).le32(0).le32(0).u8(4).u8(255).bytes},
        {"confirmed inputs missing an input",
         ByteWriter().u8(21).u8(0).le32(0).le32(0).u8(0).u8(1).u8(3).zeros(8).bytes},
        {"confirmed inputs counting 255 ticks", ByteWriter().u8(21).u8(0).le32(0).le32(0).u8(0).u8(255).u8(0).bytes},
        {"leave with a byte more", {11, 0}},
        {"pong cut short", {23, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Msg::decode(c.bytes));
    }
    // Every proper prefix of every message, and every message with one byte more.
    for (const auto& m : samples()) {
        auto bytes = m.encode();
        // Starts at 0, so the empty message is included, and stops one byte short of the whole.
        for (std::size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(Msg::decode(Bytes(bytes.data(), n))) << int(bytes[0]) << " cut to " << n;
        // Decoding must use up the message exactly; a leftover byte makes it invalid.
        bytes.push_back(0);
        EXPECT_FALSE(Msg::decode(bytes)) << int(bytes[0]) << " with a byte more";
    }
}

TEST(Wire, LenientPoints) {
    // Any nonzero flag counts as set; presence bits 4 to 7 are ignored.
    EXPECT_EQ(Msg::decode(Bytes8{5, 1, 7, 9, 0, 0, 0}), std::optional<Msg>(Msg::Left{1, 9u}));
    auto welcome = Msg::decode(Bytes8{2, 1, 3, 0x80, 0});
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->get<Msg::Welcome>()->running);
    // 0x15 has bits 0, 2 and 4 set. Bit 4 stands for no slot, so two inputs follow, not three, and
    // the message ends after four words.
    auto confirmed = Msg::decode(
        ByteWriter().u8(21).u8(0).le32(0).le32(0).u8(0xFF).u8(1).u8(0x15).le32(1).le32(2).le32(3).le32(4).bytes);
    ASSERT_TRUE(confirmed);
    // The sticks come first on the wire, so the words 1, 2 read back as {2, 1}.
    EXPECT_EQ(confirmed->get<Msg::ConfirmedInputs>()->ticks,
              (std::vector<TickInputs>{{PlayerInput{2, 1}, {}, PlayerInput{4, 3}, {}}}));
    // The counterpart of the refused 2 x 3 case: 48 bytes are exactly six inputs.
    auto inputs = Msg::decode(ByteWriter().u8(20).u8(0).le32(0).le32(0).u8(2).u8(3).zeros(48).bytes);
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->get<Msg::ClientInputs>()->inputs.size(), 6u);
}

TEST(Wire, LongTextIsCutBetweenCharacters) {
    // With the two characters added below, the text is 65538 bytes, more than a 16-bit length can
    // state.
    std::string reason(65534, 'a');
    reason += "\xC3\xA9\xC3\xA9";  // the cut at 65535 falls inside a character
    auto bytes = Msg(Msg::Refuse{reason}).encode();
    auto back = Msg::decode(bytes);
    ASSERT_TRUE(back);
    // The first added character takes up bytes 65534 and 65535, so keeping 65535 bytes would leave
    // half of it, which the decoder refuses as invalid UTF-8. The encoder has to drop the whole
    // character.
    EXPECT_EQ(back->get<Msg::Refuse>()->reason, reason.substr(0, 65534));
}

}  // namespace
}  // namespace wux::net
