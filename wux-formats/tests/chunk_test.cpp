#include <gtest/gtest.h>

#include "testkit/byte_writer.hpp"
#include "formats/chunk.hpp"
#include "testkit/chunk_writer.hpp"

using namespace wux;
using namespace wux::formats;
using wux::testkit::ByteWriter;
using wux::testkit::ChunkWriter;

namespace {

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

}  // namespace

TEST(ChunkFile, ParseErrors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ChunkError want;
        const char* text;
    };
    // Directory at 0x100 with two entries in a 0x110-byte file.
    ByteWriter short_dir;
    short_dir.le32(0x100).le32(2).zeros(0x110 - 8);
    // Directory at 0x180, one entry pointing past it at 0x200.
    ByteWriter late_chunk;
    late_chunk.le32(0x180).le32(1).zeros(0x180 - 8).str("ABCD").le32(0x200).le32(1).le32(0);
    // A directory offset near 4 GiB with a count that would wrap in 32 bits.
    ByteWriter wrap;
    wrap.le32(0xFFFFFFF0u).le32(0x10000000u);
    std::vector<Case> cases = {
        {"seven bytes", filled(7, 0), {0, 8}, "file is truncated: needed bytes 0x0..0x8"},
        {"directory past end", short_dir.bytes, {0x100, 0x120}, "file is truncated: needed bytes 0x100..0x120"},
        {"chunk after directory", late_chunk.bytes, {0x200, 0x180}, "file is truncated: needed bytes 0x200..0x180"},
        {"wrapping directory", wrap.bytes, {0xFFFFFFF0u, 0xFFFFFFF0ull + 16ull * 0x10000000ull}, nullptr},
    };
    for (const Case& c : cases) {
        auto r = ChunkFile::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.want) << c.name;
        if (c.text) {
            EXPECT_EQ(r.error().text(), c.text) << c.name;
        }
    }
}

TEST(ChunkFile, TagsAndLookups) {
    ChunkWriter w;
    w.add("LEVL", 2, filled(16, 1)).add("ITEM", 3, filled(24, 2)).add("LEVL", 9, filled(4, 3));
    auto bytes = w.finish();
    auto f = ChunkFile::parse(bytes);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f->chunks().size(), 3u);
    EXPECT_EQ(f->chunks()[0].tag, "LEVL");
    // Tags compare exactly, case included.
    EXPECT_FALSE(f->get("levl"));
    EXPECT_FALSE(f->bytes("NONE"));
    // A duplicate tag: only the first in directory order is found.
    EXPECT_EQ(f->get("LEVL")->count, 2u);

    auto recs = f->records("ITEM", 8);
    ASSERT_TRUE(recs);
    ASSERT_EQ(recs->size(), 3u);
    for (Bytes r : *recs) {
        EXPECT_EQ(r.size(), 8u);
        EXPECT_EQ(r[0], 2);
    }
    // Records that would run past the end give nothing, never a partial list.
    EXPECT_FALSE(f->records("LEVL", 0x10000));
    auto req = f->required_records("LEVL", 0x10000);
    ASSERT_TRUE(req);
    ASSERT_FALSE(req->ok());
    EXPECT_EQ(req->error(), (ChunkError{8, 8 + 0x20000}));
    EXPECT_FALSE(f->required_records("NONE", 4));
}

TEST(ChunkFile, EmptyDirectoryAndZeroCount) {
    auto empty = ChunkWriter().finish();
    auto f = ChunkFile::parse(empty);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(f->chunks().empty());
    EXPECT_FALSE(f->records("LEVL", 4));

    ChunkWriter w;
    w.add("NONE", 0, {});
    auto bytes = w.finish();
    auto g = ChunkFile::parse(bytes);
    ASSERT_TRUE(g.ok());
    auto recs = g->records("NONE", 8);
    ASSERT_TRUE(recs);  // an empty sequence, not nothing
    EXPECT_TRUE(recs->empty());
}

TEST(ChunkFile, ChunkBytesEndAtNextChunkInFileOrder) {
    ChunkWriter w;
    w.add("AAAA", 1, filled(12, 0xA)).add("BBBB", 1, filled(20, 0xB)).add("CCCC", 1, filled(4, 0xC));
    // Directory order C, A, B differs from file order A, B, C.
    auto bytes = w.finish({2, 0, 1});
    auto f = ChunkFile::parse(bytes);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->bytes("AAAA")->size(), 12u);
    EXPECT_EQ(f->bytes("BBBB")->size(), 20u);
    EXPECT_EQ(f->bytes("CCCC")->size(), 4u);  // the last chunk ends at the directory
    EXPECT_EQ((*f->bytes("BBBB"))[0], 0xB);
}

TEST(ChunkFile, SharedOffsetsGetTheSameBytes) {
    ByteWriter w;
    // Two entries at offset 8, one at 16, directory at 24.
    w.le32(24).le32(3).zeros(16);
    for (auto [tag, off] : {std::pair{"A", 8}, {"B", 8}, {"C", 16}})
        w.str(std::string("   ") + tag).le32(off).le32(1).le32(0);
    auto f = ChunkFile::parse(w.bytes);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->bytes("A   ")->size(), 8u);
    EXPECT_EQ(f->bytes("B   ")->size(), 8u);
    EXPECT_EQ(f->bytes("C   ")->size(), 8u);
}
