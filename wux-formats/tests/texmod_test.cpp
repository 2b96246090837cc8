/*
 * Tests parsing of texture-modifier records and the three ways they turn time into a result. Specs
 * are written to bytes by the test kit and read back through TexMod::parse_all, which returns
 * either the records or a Truncated error with the byte range it needed. The timing tests skip
 * parsing and call frame, scroll and action_frame on hand-built records.
 */
#include <gtest/gtest.h>

#include "testkit/anim_writer.hpp"
#include "testkit/byte_writer.hpp"
#include "formats/models/texmod.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;
using Type = TexModKind::Type;

namespace {

// Sets only the four timing fields, in the order count, first, step, start used by the tables
// below.
TexMod mod(std::int16_t count, std::int16_t first, std::uint32_t step, std::uint32_t start) {
    TexMod t;
    t.count = count;
    t.first = first;
    t.step = step;
    t.start = start;
    return t;
}

}  // namespace

TEST(TexMod, RoundTripEveryKind) {
    AnimSpec s;
    const std::int32_t kinds[] = {0x12345, 0, -1, -2, -3, -4, -5, -6, -1000};
    for (std::int32_t k : kinds) {
        TexModSpec m;
        m.tag = std::uint16_t(k == -6 ? 0xFFFF : 7);
        // 35 characters for a 32-byte field, so the "cut" must be dropped. The 16-character kind
        // name likewise fills its field with no NUL.
        m.name = k == 0 ? std::string(32, 'w') + "cut" : "water";
        m.kind_name = k == -1 ? std::string(16, 'k') : "ignored";
        m.target = 0x4321;
        m.kind = k;
        m.count = -4;
        m.first = 3;
        m.step = 2;
        m.start = 9;
        s.texmods.push_back(m);
    }
    auto bytes = write_anim(s);
    auto r = TexMod::parse_all(bytes);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), std::size(kinds));
    // Zero and above is an index cut to its low 16 bits, so 0x12345 becomes 0x2345. Only -1 keeps
    // the kind name; the others must come back with an empty one although "ignored" was written.
    // Below -5 all values tested share CodeOther.
    const TexModKind want[] = {
        {Type::Index, 0x2345, ""}, {Type::Index, 0, ""},     {Type::Named, 0, std::string(16, 'k')},
        {Type::Code2, 0, ""},      {Type::Code3, 0, ""},     {Type::Code4, 0, ""},
        {Type::Code5, 0, ""},      {Type::CodeOther, 0, ""}, {Type::CodeOther, 0, ""}};
    for (std::size_t i = 0; i < r->size(); ++i) {
        const TexMod& t = (*r)[i];
        EXPECT_EQ(t.kind, want[i]) << i;
        EXPECT_EQ(t.target, 0x4321);
        EXPECT_EQ(t.count, -4);
        EXPECT_EQ(t.first, 3);
        EXPECT_EQ(t.step, 2u);
        EXPECT_EQ(t.start, 9u);
    }
    EXPECT_EQ((*r)[1].name, std::string(32, 'w'));  // all 32 bytes without a NUL
    EXPECT_EQ((*r)[2].name, "water");
    EXPECT_EQ((*r)[7].tag, 0xFFFF);
}

TEST(TexMod, TableErrors) {
    ByteWriter at_end;  // count 0 at an offset equal to the file length
    at_end.le32(0).le32(0).le32(0).le32(16);
    // The header's third word is the record count and the fourth the table offset. Two 88-byte
    // records from 16 need 192 bytes, but only one follows.
    ByteWriter past;
    past.le32(0).le32(0).le32(2).le32(16).zeros(88);
    ByteWriter wrap;
    wrap.le32(0).le32(0).le32(0xFFFFFFFF).le32(0xFFFFFFF0);
    EXPECT_TRUE(TexMod::parse_all(at_end.bytes)->empty());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Truncated want;
    };
    // Each want is the start and end of the needed range. The last end exceeds 32 bits, so it has
    // to be computed in 64.
    const std::vector<Case> cases = {
        {"15 bytes", std::vector<std::uint8_t>(15), {0, 16}},
        {"second record cut", past.bytes, {16, 16 + 2 * 88}},
        {"wrapping table", wrap.bytes, {0xFFFFFFF0, 0xFFFFFFF0 + 88ull * 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        auto r = TexMod::parse_all(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
    EXPECT_EQ(TexMod::parse_all(past.bytes).error().text(), "file is truncated: needed bytes 0x10..0xC0");
}

TEST(TexMod, Timing) {
    struct FrameCase {
        TexMod m;
        std::uint64_t tick;
        std::uint32_t want;
    };
    // The expected frame is (start + tick / step) mod |count|: 14 / 3 = 4, while 15 / 3 = 5 wraps
    // to 0. A step of 0 acts as 1, and a count of 0 gives frame 0. The size of -32768 does not fit
    // in 16 bits.
    const FrameCase frames[] = {
        {mod(-4, 0, 0, 1), 0, 1},         {mod(-4, 0, 0, 1), 3, 0}, {mod(0, 0, 5, 7), 1234, 0},
        {mod(5, 0, 3, 0), 14, 4},         {mod(5, 0, 3, 0), 15, 0}, {mod(-32768, 0, 1, 0), 40000, 40000 - 32768},
        {mod(3, 0, 1, 0xFFFFFFFF), 1, 1},  // 2^32 mod 3: no 32-bit wrap
    };
    for (const auto& c : frames) EXPECT_EQ(c.m.frame(c.tick), c.want) << c.tick;

    struct ScrollCase {
        TexMod m;
        double t;
        float want;
    };
    // Expected values follow the fraction of (t / step - first) / |count|, negated for a negative
    // count. The fraction is taken downward: (0 - 1) / 4 gives 0.75, not -0.25. A count or step of
    // 0 acts as 1. The results are exact in binary, so EXPECT_EQ is enough.
    const ScrollCase scrolls[] = {
        {mod(2, 0, 1, 0), 3.0, 0.5f}, {mod(-2, 0, 1, 0), 3.0, -0.5f}, {mod(4, 1, 0, 0), 0.0, 0.75f},
        {mod(0, 0, 4, 0), 6.0, 0.5f}, {mod(1, 0, 1, 0), 2.0, 0.0f},   {mod(8, -2, 2, 0), 12.0, 0.0f},
    };
    for (const auto& c : scrolls) EXPECT_EQ(c.m.scroll(c.t), c.want) << c.t;

    struct ActionCase {
        TexMod m;
        std::int32_t n;
        std::int32_t want;
    };
    // Unlike frame, this holds at the ends instead of wrapping: (30 - 10) / 2 = 10 stops at count
    // - 1 = 4, and n before first gives 0. In the last case n - first exceeds the int32 range and
    // must still end at 99.
    const ActionCase actions[] = {
        {mod(5, 10, 2, 0), 9, 0},
        {mod(5, 10, 2, 0), 30, 4},
        {mod(5, 10, 2, 0), 15, 2},
        {mod(0, 0, 1, 0), 100, 0},
        {mod(0, 0, 1, 0), -5, 0},
        {mod(9, 0, 0, 0), 7, 7},
        {mod(9, 0, 0x80000000u, 0), 7, 7},  // a step that is negative as i32 divides by nothing
        {mod(100, -32768, 1, 0), 2147483647, 99},
    };
    for (const auto& c : actions) EXPECT_EQ(c.m.action_frame(c.n), c.want) << c.n;
}
