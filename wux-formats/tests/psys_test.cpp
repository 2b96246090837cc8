/*
 * Checks that psys::world_records copies fixed-size particle records out of a world image and that
 * their accessors decode the right bytes. A world too short for its header, or with a count of
 * zero, yields an empty list, while a record table that runs past the file is an error.
 */
#include <gtest/gtest.h>

#include "testkit/anim_writer.hpp"
#include "formats/models/psys.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

TEST(Particles, WorldRecords) {
    auto words_a = particle_words(1, "smoke", 0x123);
    // The low half 0xFFFD is the signed kind, -3. The high half 0xBEEF supplies the id from its
    // lower byte, 0xEF, which is byte 6 of the record.
    words_a[1] = 0xBEEFFFFD;
    words_a[10] = 0x3FC00000;  // 1.5 at byte 40
    const auto words_b = particle_words(2, std::string(32, 'T') + "more");
    auto world = particle_world({words_a, words_b}, 200);
    auto r = psys::world_records(world);
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 2u);
    const ParticleRecord& a = (*r)[0];
    EXPECT_EQ(a.words, words_a);
    EXPECT_EQ(a.word0, 0x123u);
    EXPECT_EQ(a.word1_low, 0xFFFD);
    EXPECT_EQ(a.kind(), -3);
    EXPECT_EQ(a.id(), 0xEF);
    EXPECT_EQ(a.flags(), 1004u);
    EXPECT_EQ(a.f32_at(40), 1.5f);
    EXPECT_EQ(a.f32_at(41), 0.0f);   // not on a word
    EXPECT_EQ(a.f32_at(312), 0.0f);  // past the record
    EXPECT_EQ(a.byte_at(6), 0xEF);
    EXPECT_EQ(a.byte_at(7), 0xBE);
    EXPECT_EQ(a.byte_at(312), 0);
    EXPECT_EQ(a.word1_high, 0xBEEF);
    EXPECT_EQ(a.word2, 1002u);
    EXPECT_EQ(a.word3, 1003u);
    EXPECT_EQ(a.word4, 1004u);
    EXPECT_EQ(a.texture(), "smoke");
    EXPECT_EQ((*r)[1].texture(), std::string(32, 'T'));  // all 32 bytes without a NUL
    // The filler is 1000 times the first argument plus the word index. Word 77 is the last, as 78
    // words make 312 bytes.
    EXPECT_EQ((*r)[1].words[77], 2077u);

    auto bad_utf8 = particle_words(3,
                                   "a\xFF"
                                   "b");
    EXPECT_EQ(psys::world_records(particle_world({bad_utf8}))->at(0).texture(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Particles, WorldEdges) {
    auto two = particle_world({particle_words(1, "x"), particle_words(2, "y")});
    EXPECT_TRUE(psys::world_records(std::vector<std::uint8_t>(two.begin(), two.begin() + 119))->empty());
    EXPECT_TRUE(psys::world_records(particle_world({particle_words(1, "x")}, 120, 0))->empty());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Truncated want;
    };
    auto cut = two;
    cut.pop_back();
    auto wrap = particle_world({}, 120, 0xFFFFFFFF);
    // Sets the table offset at 0x74 to 0xFFFFFFF0. Together with the largest count, the expected
    // end needs 64-bit arithmetic.
    wrap[0x74] = 0xF0, wrap[0x75] = 0xFF, wrap[0x76] = 0xFF, wrap[0x77] = 0xFF;
    const std::vector<Case> cases = {
        {"last byte missing", cut, {120, 120 + 2 * 312}},
        {"count beyond", particle_world({particle_words(1, "x")}, 120, 3), {120, 120 + 3 * 312}},
        {"wrapping", wrap, {0xFFFFFFF0, 0xFFFFFFF0 + 312ull * 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        auto r = psys::world_records(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
    }
    EXPECT_EQ(psys::world_records(cut).error().text(), "file is truncated: needed bytes 0x78..0x2E8");
}
