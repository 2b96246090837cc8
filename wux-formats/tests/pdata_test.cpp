/*
 * Checks how PlayerStats::parse reads a PDAT chunk out of a container built in memory. Success
 * carries an optional, which is empty when the chunk is absent or too short, while damage to the
 * container itself comes back as an error. The tests vary the chunk length, the directory order
 * and the tag, then cut or patch the container's bytes.
 */
#include <gtest/gtest.h>

#include "testkit/chunk_writer.hpp"
#include "formats/tables/pdata.hpp"
#include "testkit/pdata_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

TEST(PlayerStats, FieldsAndChunkLengths) {
    // Each expected value equals its own byte offset in the chunk, so a group is present once the
    // length reaches its last offset plus 4: 88 + 4 = 92, 100 + 4 = 104, 352 + 4 = 356.
    const PlayerStats full{{40, 44, 48, 52}, {56, 60, 64, 68}, {72, 76, 80, 84}, 88, {92, 96, 100}, {344, 348, 352}};
    PlayerStats no_extra = full;
    no_extra.extra = {};
    no_extra.tail = {};
    PlayerStats no_tail = full;
    no_tail.tail = {};
    struct Case {
        std::size_t length;
        std::optional<PlayerStats> want;
    };
    for (const Case& c : std::vector<Case>{{91, std::nullopt},
                                           {92, no_extra},
                                           {103, no_extra},
                                           {104, no_tail},
                                           {350, no_tail},
                                           {355, no_tail},
                                           {356, full},
                                           {400, full}}) {
        auto r = PlayerStats::parse(pdata_file(c.length));
        ASSERT_TRUE(r.ok()) << c.length;
        EXPECT_EQ(*r, c.want) << c.length;
    }
}

TEST(PlayerStats, WhichChunkCounts) {
    // The chunk ends at the next chunk in the file, so a short PDAT before a long
    // one has no statistics even though the file is long.
    ChunkWriter two;
    two.add("PDAT", 1, pdat_chunk(60)).add("PDAT", 1, pdat_chunk(356));
    auto first_short = PlayerStats::parse(two.finish());
    ASSERT_TRUE(first_short.ok());
    EXPECT_FALSE(*first_short);
    // The first in directory order is used.
    auto by_directory = PlayerStats::parse(two.finish({1, 0}));
    ASSERT_TRUE(by_directory.ok());
    ASSERT_TRUE(*by_directory);
    EXPECT_EQ((*by_directory)->tail[0], 344.0f);

    ChunkWriter other;
    other.add("PDAX", 1, pdat_chunk(356));
    auto none = PlayerStats::parse(other.finish());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

TEST(PlayerStats, OnlyABrokenContainerIsAnError) {
    auto r = PlayerStats::parse(std::vector<std::uint8_t>(7, 0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "file is truncated: needed bytes 0x0..0x8");
    const auto bytes = pdata_file(356);
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(PlayerStats::parse(Bytes(bytes).first(n)).ok()) << n;
    // A chunk offset past the directory is the container's error.
    auto lying = bytes;
    // This is the second byte of a little-endian offset, so 0x0008 becomes 0x1008. The end in the
    // message stays 0x16C, which is 8 + 356, where the chunk's data ends.
    lying[bytes.size() - 11] = 0x10;  // offset 0x1008
    auto l = PlayerStats::parse(lying);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error().text(), "file is truncated: needed bytes 0x1008..0x16C");
}
