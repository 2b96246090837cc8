/*
 * Checks the RVZ reader, and the disc layer on top of it, against discs built in memory. A
 * DiscImage is built, rvz_from_iso packs it, and the result is opened through a MemorySource, then
 * read, decoded or visited and compared with the original bytes. For the failure tests, header
 * fields or table entries are patched between packing and opening, and the exact error text is
 * expected. The two discs are built once and shared between tests, so a test changes only its own
 * copy of an image.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <zstd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "testkit/byte_writer.hpp"
#include "formats/detmath.hpp"
#include "formats/disc/disc.hpp"
#include "testkit/disc_writer.hpp"
#include "formats/disc/rvz.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::formats;
using wux::testkit::ByteWriter;
using wux::testkit::DiscImage;
using wux::testkit::RvzOptions;
namespace off = wux::testkit::rvz_offsets;

namespace {

using ByteVec = std::vector<std::uint8_t>;

// A disc of several megabytes: nested folders, files of many sizes (one empty),
// junk files across 0x8000 blocks, and zero padding at the end (all-zero groups).
const testkit::BuiltDisc& sample_disc() {
    // The static is filled on the first call and shared by the tests afterwards. The expected
    // bytes are taken from this same object, so it has to stay unchanged.
    static const testkit::BuiltDisc disc = [] {
        DiscImage img;
        img.game_id("WUXE00").title("Sample");
        std::uint32_t seed = 1;
        for (const char* level : {"A1", "A2", "L1"})
            for (const char* name : {"objects.ngc", "textures.ngc", "WORLDS.PS2"}) {
                // Spreads the sizes using the seed: seeds 1, 2 and 3 give 377004, 754007 and
                // 231010 bytes. The + 1 keeps a file from being empty; empty.bin covers that case
                // on purpose.
                const std::size_t size = (seed * 377003u) % 900000u + 1;
                img.add_file(std::string("LEVELS/") + level + "/" + name, testkit::file_bytes(seed++, size));
            }
        img.add_junk_file("LEVELS/A1/pad.bin", 0x12345, 7);
        // Bytes that do not compress: stored as they are even in a zstd image.
        XorShift32 rng{99};
        // 0x50000 bytes are two and a half groups of 0x20000, so wherever the file lands at least
        // one whole group holds nothing but noise and ends up stored.
        ByteVec noise(0x50000);
        for (auto& b : noise) b = std::uint8_t(rng.next() >> 24);
        img.add_file("Movies/intro.avi", std::move(noise));
        img.add_file("Sound/music/theme.vbk", testkit::file_bytes(seed++, 1 << 20));
        img.add_file("empty.bin", {});
        img.add_junk_file("junk.bin", 0x300, 9);
        img.add_file("opening.bnr", testkit::file_bytes(seed++, 6000));
        // The padding is three times 0x20000, so at least two whole groups of that size are zeros,
        // whatever offset the padding starts at.
        img.tail_padding(0x60000);
        return img.build();
    }();
    return disc;
}

// Cuts the expected bytes straight out of the built image by the file's placement, so the code
// under test has no part in what it is compared with.
ByteVec file_of(const testkit::BuiltDisc& d, const testkit::PlacedFile& f) {
    return ByteVec(d.bytes.begin() + f.offset, d.bytes.begin() + f.offset + f.size);
}

// Swaps the case of ASCII letters and leaves the other characters alone: `LEVELS/A1/pad.bin`
// becomes `levels/a1/PAD.BIN`. Used to show that path lookup ignores case.
std::string flip_case(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

// Takes the bytes by value and moves them into the source, so a caller that passes a named image
// keeps its own copy.
std::unique_ptr<MemorySource> mem(ByteVec b) { return std::make_unique<MemorySource>(std::move(b)); }

// A small disc stored uncompressed in 0x8000-byte groups, so tests can patch its tables.
const testkit::BuiltDisc& small_disc() {
    // Both files are longer than one 0x8000 group, so damage to a single group hits a file while
    // other groups still read.
    static const testkit::BuiltDisc disc = DiscImage()
                                               .add_file("a.bin", testkit::file_bytes(1, 0x9000))
                                               .add_file("b.bin", testkit::file_bytes(2, 0x14000))
                                               .build();
    return disc;
}
ByteVec small_rvz(bool zstd = false) {
    return testkit::rvz_from_iso(small_disc().bytes, RvzOptions{.chunk_size = 0x8000, .zstd = zstd});
}

std::uint64_t be64_at(const ByteVec& b, std::size_t at) { return be64(b.data() + at); }

// Both take an image, an offset and a value and return the changed image. Passing a const image
// copies it, so one base image can serve many cases.
constexpr auto patch32 = testkit::patched_be32;
constexpr auto patch64 = testkit::patched_be64;

// Rewrites a table of the image in place (decoded and encoded again when the
// image is zstd-compressed); `offset_at`/`size_at` are its header fields.
ByteVec patch_table(ByteVec rvz, std::size_t offset_at, std::size_t size_at,
                    const std::function<void(ByteWriter&)>& edit) {
    // Method 5 is Zstandard, and then the tables themselves are zstd frames too. Otherwise the
    // table lies in the file as plain big-endian entries.
    const bool zstd = be32(rvz.data() + off::kCompression) == 5;
    const std::size_t at = std::size_t(be64_at(rvz, offset_at));
    const std::size_t size = be32(rvz.data() + size_at);
    ByteWriter t;
    t.raw(rvz.data() + at, size);
    if (zstd) {
        // The buffer is sized from the frame's own header, so this works only for table frames
        // that declare their content size.
        ByteVec plain(std::size_t(ZSTD_getFrameContentSize(t.bytes.data(), size)));
        ZSTD_decompress(plain.data(), plain.size(), t.bytes.data(), size);
        t.bytes = plain;
    }
    edit(t);
    if (zstd) {
        ByteVec z(ZSTD_compressBound(t.size()));
        // ZSTD_compressBound gives the worst case; the resize cuts the buffer to the length really
        // produced.
        z.resize(ZSTD_compress(z.data(), z.size(), t.bytes.data(), t.size(), 1));
        t.bytes = z;
    }
    // The new table goes over the old one at the same offset and nothing behind it moves. An edit
    // must therefore not make the stored table outgrow the room it has there.
    std::copy(t.bytes.begin(), t.bytes.end(), rvz.begin() + std::ptrdiff_t(at));
    // A table compressed again can have a different length, so the header's size field has to
    // follow it. Otherwise the frame would look cut short or run into leftover bytes.
    return patch32(std::move(rvz), size_at, std::uint32_t(t.size()));
}
// The group table's entries: (stored size word, packed size) each.
std::vector<std::pair<std::uint32_t, std::uint32_t>> group_entries(const ByteVec& rvz) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // Uses patch_table only for its decoding: the edit just reads, and the returned image is
    // dropped. An entry is 12 bytes: the file offset in units of 4 bytes, the stored size word and
    // the packed size.
    patch_table(rvz, off::kGroupOffset, off::kGroupSize, [&](ByteWriter& t) {
        for (std::size_t i = 0; i + 12 <= t.size(); i += 12)
            out.emplace_back(be32(t.bytes.data() + i + 4), be32(t.bytes.data() + i + 8));
    });
    return out;
}

// The edit sees the decoded table, where group n's entry starts at byte 12 * n. For group 1 the
// offset is at 12, the size word at 16 and the packed size at 20.
ByteVec patch_groups(ByteVec rvz, const std::function<void(ByteWriter&)>& edit) {
    return patch_table(std::move(rvz), off::kGroupOffset, off::kGroupSize, edit);
}

Result<std::size_t, IoError> read_at(RvzReader& r, std::uint64_t pos, std::span<std::uint8_t> out) {
    // One seek and one read, so the count returned may be smaller than `out`: a read ends where
    // its group or its source does. Callers compare the count as well as the bytes.
    auto s = r.seek(SeekFrom::begin(pos));
    EXPECT_TRUE(s.ok());
    return r.read(out);
}

}  // namespace

TEST(Rvz, PlainAndRvzImagesReadBackEveryFile) {
    const auto& disc = sample_disc();
    ASSERT_GT(disc.bytes.size(), std::size_t(5) << 20);
    struct Variant {
        const char* name;
        RvzOptions options;
    };
    // Group sizes run from 0x8000 to 6 MiB. The last is no power of two and still opens, while
    // HeaderChecks sees 0x30000 refused: such sizes are taken only as multiples of 2 MiB.
    const std::vector<Variant> variants = {
        {"zstd, junk runs", {.chunk_size = 0x20000, .junk = disc.junk}},
        {"stored, junk runs", {.chunk_size = 0x8000, .zstd = false, .junk = disc.junk}},
        {"zstd, all packed", {.chunk_size = 0x200000, .pack = true, .junk = disc.junk}},
        {"zstd, 6 MiB groups", {.chunk_size = 0x600000}},
        {"zstd, no declared sizes", {.chunk_size = 0x20000, .pack = true, .junk = disc.junk, .declare_size = false}},
        // Packed data far larger than its group: unpacked while it is decoded.
        {"zstd, short runs", {.chunk_size = 0x8000, .pack = true, .junk = disc.junk, .max_run = 3}},
    };
    // The plain disc goes first, so images[1] is the first variant. The group count below and the
    // real-file check at the end both rely on that position.
    std::vector<std::pair<std::string, ByteVec>> images = {{"plain", disc.bytes}};
    for (const Variant& v : variants) images.emplace_back(v.name, testkit::rvz_from_iso(disc.bytes, v.options));
    // The first image holds every kind of group: zero, stored, compressed, packed.
    int zero = 0, stored = 0, compressed = 0, packed = 0;
    for (auto [size, packed_size] : group_entries(images[1].second)) {
        zero += size == 0;
        // The top bit of the size word marks a compressed group and the other 31 bits are its
        // length: 0x80000006 means 6 compressed bytes. Packing has its own word, so one group can
        // count as both compressed and packed.
        stored += size != 0 && !(size >> 31);
        compressed += (size >> 31) != 0;
        packed += packed_size != 0;
    }
    EXPECT_GT(zero, 0);
    EXPECT_GT(stored, 0);
    EXPECT_GT(compressed, 0);
    EXPECT_GT(packed, 1);

    std::vector<std::string> want_paths;
    for (const auto& f : disc.files) want_paths.push_back(f.path);
    for (auto& [name, bytes] : images) {
        SCOPED_TRACE(name);
        auto d = Disc::open_image(mem(bytes));
        ASSERT_TRUE(d.ok()) << d.error().text();
        EXPECT_EQ(d->kind(), name == "plain" ? ImageKind::GameCube : ImageKind::Rvz);
        EXPECT_EQ(d->header().game_id, "WUXE00");
        EXPECT_EQ(d->header().title, "Sample");
        EXPECT_EQ(d->paths(), want_paths);
        for (const auto& f : disc.files) {
            const ByteVec want = file_of(disc, f);
            // Each file is read by its path as written and with the case swapped, and both have to
            // find the same bytes.
            for (const std::string& p : {f.path, flip_case(f.path)}) {
                auto got = d->read(p);
                ASSERT_TRUE(got.ok()) << p << ": " << got.error().text();
                ASSERT_TRUE(*got == want) << p;
            }
        }
        // The zero tail, to the last byte.
        auto tail = d->read_at(disc.bytes.size() - 0x60000, 0x60000);
        ASSERT_TRUE(tail.ok());
        EXPECT_EQ(*tail, ByteVec(0x60000, 0));
        // The last byte exists but the one after it does not; the whole read fails instead of
        // returning one byte.
        EXPECT_FALSE(d->read_at(disc.bytes.size() - 1, 2).ok());
    }

    // Through a real file as well.
    testkit::TempDir dir;
    // Writes the first variant to disk and opens it by path, so the file-backed source is used in
    // place of the one in memory.
    auto d = Disc::open(dir.write("game.rvz", images[1].second));
    ASSERT_TRUE(d.ok()) << d.error().text();
    for (const auto& f : disc.files) {
        if (f.path == "LEVELS/L1/WORLDS.PS2") {
            EXPECT_EQ(*d->read("levels/l1/worlds.ps2"), file_of(disc, f));
        }
    }
}

TEST(Rvz, HeaderChecks) {
    const ByteVec rvz = small_rvz();
    const ByteVec zrvz = small_rvz(true);
    struct Case {
        const char* name;
        ByteVec bytes;
        RvzError::Kind kind;
        std::string text;
    };
    // Each case changes one thing in an image that otherwise opens. Unsupported is for valid RVZ
    // features this reader does not take, Malformed for values that cannot be right. In the wrap
    // case the table offset is 2^64 - 3; adding its 24 bytes in 64 bits gives 21, so a check on
    // the plain sum would let it through.
    const std::vector<Case> cases = {
        {"header truncated", ByteVec(rvz.begin(), rvz.begin() + 0x11C), RvzError::Kind::Malformed,
         "RVZ is malformed: header truncated"},
        {"disc struct", patch32(rvz, off::kDiscStructSize, 0xD4), RvzError::Kind::Malformed,
         "RVZ is malformed: disc struct is only 0xd4 bytes"},
        {"method 6", patch32(rvz, off::kCompression, 6), RvzError::Kind::Malformed,
         "RVZ is malformed: unknown compression method 6"},
        {"chunk 0x4000", patch32(rvz, off::kChunkSize, 0x4000), RvzError::Kind::Malformed,
         "RVZ is malformed: chunk size 0x4000"},
        {"chunk 0x30000", patch32(rvz, off::kChunkSize, 0x30000), RvzError::Kind::Malformed,
         "RVZ is malformed: chunk size 0x30000"},
        {"chunk 2 GiB", patch32(rvz, off::kChunkSize, 0x80000000u), RvzError::Kind::Malformed,
         "RVZ is malformed: chunk size 0x80000000"},
        {"chunk past 64 MiB", patch32(rvz, off::kChunkSize, 0x4200000), RvzError::Kind::Malformed,
         "RVZ is malformed: chunk size 0x4200000"},
        {"wii disc", patch32(rvz, off::kDiscType, 2), RvzError::Kind::Unsupported,
         "RVZ of a Wii disc (only GameCube discs are supported)"},
        {"partitions", patch32(rvz, off::kPartitionCount, 1), RvzError::Kind::Unsupported,
         "RVZ of a Wii disc (only GameCube discs are supported)"},
        {"bzip2", patch32(rvz, off::kCompression, 2), RvzError::Kind::Unsupported,
         "RVZ with Bzip2 compression (only Zstandard is supported)"},
        {"cut short", ByteVec(rvz.begin(), rvz.end() - 1), RvzError::Kind::Malformed,
         fmt::format("RVZ is malformed: file is {} bytes, header says {} (truncated download?)", rvz.size() - 1,
                     rvz.size())},
        {"table past the end", patch64(rvz, off::kRawOffset, rvz.size() - 4), RvzError::Kind::Malformed,
         "RVZ is malformed: entry table past the end of the file"},
        {"table size wraps", patch64(rvz, off::kRawOffset, ~std::uint64_t(0) - 2), RvzError::Kind::Malformed,
         "RVZ is malformed: entry table past the end of the file"},
        {"short table", patch32(rvz, off::kRawCount, 2), RvzError::Kind::Malformed,
         "RVZ is malformed: entry table is 24 bytes, need 48"},
        {"short zstd table", patch32(zrvz, off::kRawCount, 2), RvzError::Kind::Malformed,
         "RVZ is malformed: entry table is 24 bytes, need 48"},
        {"truncated frame", patch32(zrvz, off::kRawSize, be32(zrvz.data() + off::kRawSize) - 1),
         RvzError::Kind::Malformed, "RVZ is malformed: zstd frame truncated"},
        {"raw past disc", patch64(rvz, off::kIsoSize, small_disc().bytes.size() - 1), RvzError::Kind::Malformed,
         "RVZ is malformed: raw data past the end of the disc"},
        {"group range", patch32(rvz, off::kGroupCount, 3), RvzError::Kind::Malformed,
         "RVZ is malformed: raw data group range"},
        {"group count", patch_table(rvz, off::kRawOffset, off::kRawSize, [](ByteWriter& t) { t.put_be32(20, 99); }),
         RvzError::Kind::Malformed, "RVZ is malformed: raw data group range"},
    };
    for (const Case& c : cases) {
        // These faults have to surface on open, before a read is made.
        auto r = RvzReader::open(mem(c.bytes));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
    // One input is too short to hold the magic and the other has a wrong fourth byte. Both are far
    // shorter than a header yet are not called truncated, so the magic is judged first.
    for (const ByteVec& b : {ByteVec{'R', 'V', 'Z'}, ByteVec{'R', 'V', 'Z', 2, 0, 0}}) {
        auto h = RvzHeader::parse(b);
        ASSERT_FALSE(h.ok());
        EXPECT_EQ(h.error().text(), "not an RVZ file");
    }
    // Through the disc layer, the RVZ error shows as it is.
    auto d = Disc::open_image(mem(patch32(rvz, off::kCompression, 3)));
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().kind, FstError::Kind::Rvz);
    // The disc error carries the RVZ error inside it, so a caller can still tell an unsupported
    // image from a malformed one.
    EXPECT_EQ(d.error().rvz.kind, RvzError::Kind::Unsupported);
    EXPECT_EQ(d.error().text(), "RVZ with Lzma compression (only Zstandard is supported)");
}

TEST(Rvz, TablesAreBoundedByTheDisc) {
    // No table needs more entries than the disc has 0x8000-byte blocks (the
    // group table one more per raw-data entry), whatever its stored size.
    const ByteVec rvz = small_rvz(), zrvz = small_rvz(true);
    const std::uint64_t iso = small_disc().bytes.size();
    // Rounds up, so a last partial block counts as a whole one: 0x18001 bytes would need 4 blocks.
    const std::uint32_t blocks = std::uint32_t((iso + 0x7FFF) / 0x8000);
    // A group table of `count` entries of zeros, which compresses to a few bytes, at the end of the file.
    auto zero_groups = [](ByteVec b, std::uint32_t count) {
        // An entry of zeros has stored size 0 and stands for a group of zeros, so the table is
        // valid in itself and only its length is under test.
        const ByteVec plain(std::size_t(count) * 12);
        ByteVec z(ZSTD_compressBound(plain.size()));
        z.resize(ZSTD_compress(z.data(), z.size(), plain.data(), plain.size(), 1));
        // Taken before the table is appended, this is the offset where it will start. The old
        // table stays in the file, but the header no longer points at it.
        const std::uint64_t at = b.size();
        b = patch64(std::move(b), off::kGroupOffset, at);
        b = patch32(std::move(b), off::kGroupSize, std::uint32_t(z.size()));
        b = patch32(std::move(b), off::kGroupCount, count);
        b.insert(b.end(), z.begin(), z.end());
        const std::uint64_t size = b.size();
        // The header's file size has to match the longer file, because open compares the two.
        return patch64(std::move(b), off::kFileSize, size);
    };
    auto too_many = [&](std::uint64_t count, std::uint64_t disc, std::uint64_t most) {
        return fmt::format("RVZ is malformed: entry table has {} entries, a disc of {} bytes needs at most {}", count,
                           disc, most);
    };
    const std::uint64_t four_gib = std::uint64_t(1) << 32;
    // The count alone decides: 1 << 22 entries of 12 bytes would expand to 48 MiB from a small
    // frame, and they are refused for their number. For disc size the limit is inclusive: exactly
    // 4 GiB opens and one byte more does not.
    const struct {
        const char* name;
        ByteVec bytes;
        std::string error;  // empty: opens
    } cases[] = {
        {"groups at the bound", zero_groups(zrvz, blocks + 1), ""},
        {"groups past the bound", zero_groups(zrvz, blocks + 2), too_many(blocks + 2, iso, blocks + 1)},
        {"groups expanding to 48 MiB", zero_groups(zrvz, 1u << 22), too_many(1u << 22, iso, blocks + 1)},
        {"every group", patch32(zrvz, off::kGroupCount, 0xFFFFFFFFu), too_many(0xFFFFFFFFu, iso, blocks + 1)},
        {"raw data", patch32(rvz, off::kRawCount, blocks + 2), too_many(blocks + 2, iso, blocks + 1)},
        {"a 4 GiB disc", patch64(zrvz, off::kIsoSize, four_gib), ""},
        {"a larger disc", patch64(zrvz, off::kIsoSize, four_gib + 1),
         fmt::format("RVZ is malformed: disc of {} bytes is larger than a GameCube disc can be", four_gib + 1)},
    };
    for (const auto& c : cases) {
        auto r = RvzReader::open(mem(c.bytes));
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().text();
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().text(), c.error) << c.name;
        }
    }
}

TEST(Rvz, BadGroupsFailTheirReadsOnly) {
    // Group 1 of the small image is disc bytes 0x8000..0x10000.
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string text;
    };
    // Makes an edit that sets one word of group 1's entry: field 0 is the offset, 4 the size word
    // and 8 the packed size. The outer 12 skips group 0's entry.
    auto entry1 = [](std::size_t field, std::uint32_t v) { return [=](ByteWriter& t) { t.put_be32(12 + field, v); }; };
    // Group 1's stored bytes start with a run header of length 0 and are packed data.
    auto empty_run = [] {
        ByteVec rvz = small_rvz();
        std::size_t at = 0;
        rvz = patch_groups(std::move(rvz), [&](ByteWriter& t) {
            // Offsets in the table count units of 4 bytes. The position is kept because the
            // group's own bytes are changed after the table has been patched.
            at = std::size_t(be32(t.bytes.data() + 12)) * 4;
            // A packed size other than 0 turns the plain stored group into packed data, so its
            // first four bytes are now read as a run header.
            t.put_be32(20, 0x8000);
        });
        std::fill(rvz.begin() + std::ptrdiff_t(at), rvz.begin() + std::ptrdiff_t(at) + 4, 0);
        return rvz;
    };
    const ByteVec undeclared = testkit::rvz_from_iso(small_disc().bytes, {.chunk_size = 0x8000, .declare_size = false});
    // Each image has one false statement about group 1. An offset word of 0x3FFFFFFF means byte
    // 0xFFFFFFFC, far past the end. In the last case the compressed mark is cleared, so the zstd
    // frame itself is taken for the group's bytes and comes out too short.
    const std::vector<Case> cases = {
        {"past the end", patch_groups(small_rvz(), entry1(0, 0x3FFFFFFF)),
         "RVZ is malformed: group 1 lies past the end of the file"},
        // Lying packed sizes are refused before anything is made for them.
        {"packed size past any runs", patch_groups(small_rvz(true), entry1(8, 0xFFFFFFFFu)),
         "RVZ is malformed: group 1 claims 4294967295 bytes of packed data, more than runs covering 32768 bytes can "
         "take"},
        {"packed size past the stored bytes",
         patch_groups(small_rvz(true),
                      [](ByteWriter& t) {
                          // The size word says compressed with 6 stored bytes, and the next word
                          // promises 1 MiB from them.
                          t.put_be32(16, 0x80000006u);
                          t.put_be32(20, 0x100000);
                      }),
         "RVZ is malformed: group 1 claims 1048576 bytes of packed data, more than its 6 stored bytes can expand to"},
        {"run of 0 bytes", empty_run(), "RVZ is malformed: packed run of 0 bytes"},
        // Frames that do not say their size are decoded in one call into the size promised.
        {"undeclared, more than promised", patch_groups(undeclared, entry1(8, 0x100)),
         "RVZ is malformed: group 1 decompressed to more than 256 bytes, expected 256"},
        {"undeclared, less than promised", patch_groups(undeclared, entry1(8, 0x9000)),
         "RVZ is malformed: group 1 decompressed to 32768 bytes, expected 36864"},
        {"short stored", patch_groups(small_rvz(), entry1(4, 0x100)),
         "RVZ is malformed: group 1 decompressed to 256 bytes, expected 32768"},
        {"zstd packed size", patch_groups(small_rvz(true), entry1(8, 0x100)),
         "RVZ is malformed: group 1 decompressed to 32768 bytes, expected 256"},
        {"zstd frame cut",
         patch_groups(
             small_rvz(true),
             [](ByteWriter& t) { t.put_be32(16, 0x80000000u | ((be32(t.bytes.data() + 16) & 0x7FFFFFFF) - 1)); }),
         "RVZ is malformed: zstd frame truncated"},
        {"not compressed",
         patch_groups(small_rvz(true), [](ByteWriter& t) { t.put_be32(16, be32(t.bytes.data() + 16) & 0x7FFFFFFF); }),
         "RVZ is malformed: group 1 decompressed to"},
    };
    const ByteVec& iso = small_disc().bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RvzReader::open(mem(c.bytes));
        // Opening succeeds although group 1 is bad: these faults come to light only when the group
        // is decoded.
        ASSERT_TRUE(r.ok()) << r.error().text();
        ByteVec buf(16);
        // 0x8010 lies inside group 1. The failed read leaves the stream at this offset, which the
        // seek further down confirms.
        auto bad = read_at(**r, 0x8010, buf);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().kind, IoError::Kind::InvalidData);
        // Only the start of the text is compared, because the last case ends with the length of a
        // zstd frame, and that depends on the compressor.
        EXPECT_EQ(bad.error().text().substr(0, c.text.size()), c.text);
        // A read of the whole group, decoded in place, and a decode-only pass fail alike.
        ByteVec whole(0x8000);
        auto in_place = (*r)->read_exact_at(0x8000, whole);
        ASSERT_FALSE(in_place.ok());
        EXPECT_EQ(in_place.error().text().substr(0, c.text.size()), c.text);
        const ByteRange group1{0x8000, 0x8000};
        auto decoded = (*r)->decode_groups(std::span(&group1, 1));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().text().substr(0, c.text.size()), c.text);
        // Nothing moved; other groups still read.
        EXPECT_EQ(*(*r)->seek(SeekFrom::current(0)), 0x8010u);
        // 0x10000 is the first byte of group 2, right behind the bad one.
        ASSERT_EQ(*read_at(**r, 0x10000, buf), 16u);
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), iso.begin() + 0x10000));
    }
    // The disc layer shows the reason inside its I/O text.
    auto d = Disc::open_image(mem(cases[0].bytes));
    ASSERT_TRUE(d.ok());
    // a.bin reaches into group 1, so reading it fails although the disc itself opened.
    auto a = d->read("a.bin");
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().text(), "io error: RVZ is malformed: group 1 lies past the end of the file");
}

TEST(Rvz, LyingSizesReserveNothingLarge) {
    // A 64 MiB group (the largest accepted) of stored size 0 reads as zeros without being made.
    const std::uint64_t huge = 0x4000000;
    // Disc size and group size are both set to 64 MiB, so a single group spans the whole disc.
    ByteVec rvz = patch64(small_rvz(), off::kIsoSize, huge);
    rvz = patch32(rvz, off::kChunkSize, std::uint32_t(huge));
    rvz = patch_table(rvz, off::kRawOffset, off::kRawSize, [&](ByteWriter& t) {
        // A raw-data entry has its length at byte 8 and its group count at byte 20. The first 0x80
        // disc bytes come from the header, so the raw data is that much shorter, and one group
        // covers it.
        t.put_be64(8, huge - 0x80);
        t.put_be32(20, 1);
    });
    rvz = patch_groups(rvz, [](ByteWriter& t) { t.put_be32(4, 0); });
    auto r = RvzReader::open(mem(rvz));
    ASSERT_TRUE(r.ok()) << r.error().text();
    // Filled with ones, so the zeros expected below must really have been written by the read.
    ByteVec buf(64, 1);
    ASSERT_EQ(*read_at(**r, huge - 64, buf), 64u);
    EXPECT_EQ(buf, ByteVec(64, 0));

    // A group that claims 64 MiB of zstd output but holds a few bytes.
    ByteVec z = patch64(small_rvz(true), off::kIsoSize, huge);
    z = patch32(z, off::kChunkSize, std::uint32_t(huge));
    // The same enlarged layout, but group 0 keeps its old frame, which holds 0x8000 bytes. The
    // image opens, and the mismatch of 32768 against 67108864 appears on the first read.
    z = patch_table(z, off::kRawOffset, off::kRawSize, [&](ByteWriter& t) {
        t.put_be64(8, huge - 0x80);
        t.put_be32(20, 1);
    });
    auto rz = RvzReader::open(mem(z));
    ASSERT_TRUE(rz.ok()) << rz.error().text();
    auto bad = read_at(**rz, 0x100, buf);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "RVZ is malformed: group 0 decompressed to 32768 bytes, expected 67108864");
}

TEST(Rvz, StreamSemantics) {
    const auto& disc = sample_disc();
    auto r = RvzReader::open(mem(testkit::rvz_from_iso(disc.bytes, {.chunk_size = 0x20000, .junk = disc.junk})));
    ASSERT_TRUE(r.ok());
    RvzReader& rvz = **r;
    EXPECT_EQ(rvz.length(), disc.bytes.size());

    // The disc head comes from the header, one source per call.
    ByteVec buf(0x100);
    // The read asks for 0x100 bytes and gets 0x80, since the header copy ends there and the next
    // bytes come from a group. Starting at 0x7E, only 2 bytes are left before that edge.
    ASSERT_EQ(*read_at(rvz, 0, buf), 0x80u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 0x80, disc.bytes.begin()));
    ASSERT_EQ(*read_at(rvz, 0x7E, std::span(buf).first(16)), 2u);
    // Reading the disc head must not decode a group.
    EXPECT_EQ(rvz.groups_decoded(), 0u);
    EXPECT_EQ(*rvz.read(std::span(buf).first(0)), 0u);

    // End, seeks.
    EXPECT_EQ(*read_at(rvz, disc.bytes.size(), buf), 0u);
    // Seeking past the end is allowed; the read there returns 0 bytes, not an error.
    EXPECT_EQ(*read_at(rvz, disc.bytes.size() + 100, buf), 0u);
    auto before = rvz.seek(SeekFrom::begin(0x1234));
    // From 0x1234 this would land on -1. The seek is refused and the position stays, as the next
    // seek by 0 shows.
    auto neg = rvz.seek(SeekFrom::current(-0x1235));
    ASSERT_FALSE(neg.ok());
    EXPECT_EQ(neg.error().kind, IoError::Kind::InvalidInput);
    EXPECT_EQ(neg.error().text(), "seek before start");
    EXPECT_EQ(*rvz.seek(SeekFrom::current(0)), *before);
    EXPECT_FALSE(rvz.seek(SeekFrom::end(-std::int64_t(disc.bytes.size()) - 1)).ok());
    EXPECT_EQ(*rvz.seek(SeekFrom::end(-4)), disc.bytes.size() - 4);
    ASSERT_EQ(*rvz.read(buf), 4u);

    // Four groups are kept: reading five in turn and then the first decodes it again.
    const std::uint64_t first = rvz.groups_decoded();
    // Group 5 pushes out group 1, so the last read decodes group 1 again, which makes 6 decodes
    // for 6 reads. That in turn pushes out group 2.
    for (std::uint64_t g : {1, 2, 3, 4, 5, 1}) ASSERT_EQ(*read_at(rvz, g * 0x20000 + 7, std::span(buf).first(1)), 1u);
    EXPECT_EQ(rvz.groups_decoded() - first, 6u);
    // Groups 5, 4, 3 and 1 are the four now held, so these reads leave the count at 6. Group 2 is
    // left out because reading it would decode once more.
    for (std::uint64_t g : {5, 4, 3, 1}) ASSERT_EQ(*read_at(rvz, g * 0x20000 + 9, std::span(buf).first(1)), 1u);
    EXPECT_EQ(rvz.groups_decoded() - first, 6u);
    // A read stops at the end of its group.
    ASSERT_EQ(*read_at(rvz, 0x40000 - 3, buf), 3u);
}

TEST(Rvz, DecodeOnlyPassesTakeEachGroupOnce) {
    const auto& disc = sample_disc();
    auto r = RvzReader::open(mem(testkit::rvz_from_iso(disc.bytes, {.chunk_size = 0x20000})));
    ASSERT_TRUE(r.ok());
    // Two ranges in group 1 and one over groups 1 and 2; the disc head needs no group.
    const ByteRange ranges[] = {{0x20005, 0x10}, {0x20100, 0x10}, {0x3FFF0, 0x20}, {0, 0x80}};
    // The result counts groups, not ranges: group 1 is touched by three ranges but counted once,
    // and group 2 makes it 2.
    EXPECT_EQ(*(*r)->decode_groups(ranges), 2u);
    EXPECT_EQ(*(*r)->decode_groups(ranges, 0x20001), 1u);  // group 1 starts before: another pass's
    EXPECT_EQ((*r)->groups_decoded(), 0u);                 // nothing was read
    // Starts 4 bytes before the end and asks for 8. A range that leaves the disc is an error and
    // is not shortened.
    const ByteRange past{disc.bytes.size() - 4, 8};
    auto bad = (*r)->decode_groups(std::span(&past, 1));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "unexpected end of file");
}

TEST(Rvz, RawDataStartsOnA0x8000Boundary) {
    const ByteVec& iso = small_disc().bytes;
    // Declares raw data from 0x8080 for 0x10000 bytes, so it ends at 0x18080. Its start is not on
    // a block edge, and the reader has to count from 0x8000.
    auto r = RvzReader::open(mem(testkit::rvz_from_iso(iso, {.regions = {{0x8080, 0x10000}}})));
    ASSERT_TRUE(r.ok()) << r.error().text();
    ByteVec buf(0x100);
    auto bad = read_at(**r, 0x100, buf);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "RVZ is malformed: disc offset 0x100 is not stored in the RVZ");
    // 0x8000 lies before the declared start but in the same block, so it reads. 0x17F80 plus 0x100
    // ends exactly at 0x18080, the last place where a full read fits.
    for (std::uint64_t at : {0x8000, 0x8080, 0x17F80}) {
        ASSERT_EQ(*read_at(**r, at, buf), 0x100u) << at;
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), iso.begin() + std::ptrdiff_t(at))) << at;
    }
    EXPECT_FALSE(read_at(**r, 0x18080, buf).ok());
}

TEST(Rvz, UnpackRegeneratesJunk) {
    // The second argument is the block number: the data is unpacked for disc offset 0x10000, and
    // 0x10000 / 0x8000 is 2.
    const auto seed = testkit::junk_seed(5, 2);
    const ByteVec literal = testkit::file_bytes(4, 0x100);
    ByteWriter p;
    // A run starts with a 32-bit header whose top bit marks junk and whose other bits give the
    // length. Literal bytes or the generator seed follow. Here 0x100 literal and 0x7F00 junk bytes
    // make up the 0x8000 expected.
    p.be32(0x100).raw(literal).be32(0x80000000u | 0x7F00);
    for (std::uint32_t w : seed) p.be32(w);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(rvz::unpack(p.bytes, out, 0x8000, 0x10000).ok());
    ByteVec want = literal;
    // The junk begins 0x100 into the block, after the literal run, so its bytes are those the
    // generator gives for disc offset 0x10100, not for the start of the block.
    const ByteVec junk = testkit::junk_at(5, 0x10100, 0x7F00);
    want.insert(want.end(), junk.begin(), junk.end());
    EXPECT_EQ(out, want);

    // A group that starts inside a block skips the generator bytes before it.
    ByteWriter q;
    q.be32(0x80000000u | 0x200);
    for (std::uint32_t w : testkit::junk_seed(5, 1)) q.be32(w);
    ASSERT_TRUE(rvz::unpack(q.bytes, out, 0x200, 0x8100).ok());
    EXPECT_EQ(out, testkit::junk_at(5, 0x8100, 0x200));

    struct Case {
        ByteVec packed;
        std::size_t expected;
        const char* text;
    };
    // The expected size is 8 throughout. The header 0xFFFFFFFF asks for 2^31 - 1 junk bytes and is
    // refused for its length even though its seed is missing too. A run of length 0 is refused in
    // both forms, since it would use up input without covering anything.
    const std::vector<Case> cases = {
        {{0, 0, 0}, 8, "RVZ is malformed: packed run header"},
        {{0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, "RVZ is malformed: packed data overruns the group"},
        {{0x80, 0, 0, 8, 1, 2, 3}, 8, "RVZ is malformed: packed junk seed"},
        {{0, 0, 0, 8, 1, 2, 3, 4}, 8, "RVZ is malformed: packed literal run"},
        {{0, 0, 0, 4, 1, 2, 3, 4}, 8, "RVZ is malformed: packed data covers 4 of 8 bytes"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 8, "RVZ is malformed: packed data overruns the group"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 8, "RVZ is malformed: packed run of 0 bytes"},
        {{0x80, 0, 0, 0}, 8, "RVZ is malformed: packed run of 0 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> o;
        auto r = rvz::unpack(c.packed, o, c.expected, 0);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
        // A failed unpack leaves no partial output behind.
        EXPECT_TRUE(o.empty()) << c.text;
    }

    // Packed data that arrives in pieces of any size gives the same group.
    for (std::size_t step : {1, 3, 71, 0x1000}) {
        ByteVec got(0x8000);
        // Writes straight into `got`, which must have its full size beforehand and outlive the
        // unpacker. With a step of 1, headers and seed words are split between calls, so it has to
        // keep its state from one feed to the next.
        rvz::Unpacker u(got, 0x10000);
        for (std::size_t at = 0; at < p.bytes.size(); at += step)
            ASSERT_TRUE(u.feed(Bytes(p.bytes).subspan(at, std::min(step, p.bytes.size() - at))).ok()) << step;
        // Called after the last piece, because only then is it known that no more data will come.
        ASSERT_TRUE(u.finish().ok()) << step;
        EXPECT_EQ(got, want) << step;
    }
}

namespace {

// The bytes of `ranges` as a visit hands them over, checking that pieces come in order.
std::vector<ByteVec> visited(const Disc& d, const std::vector<ByteRange>& ranges, const Parallel& parallel,
                             std::vector<std::string>* errors = nullptr) {
    std::vector<ByteVec> out(ranges.size());
    // `last` and `out` have no lock, so this helper relies on the sink being called by one thread
    // at a time, even when several decode.
    std::size_t last = 0;
    d.visit(
        ranges,
        [&](const RangePiece& piece) {
            EXPECT_GE(piece.range, last);
            last = piece.range;
            // An error piece adds no bytes, so the range stays short in the result. Returning true
            // lets the visit go on to the next range; without an `errors` list the text is
            // dropped.
            if (piece.error) {
                if (errors) errors->push_back(piece.error->text());
                return true;
            }
            // `at` is the piece's offset within its range. Matching it with the bytes collected so
            // far shows that no piece is missing, repeated or out of place.
            EXPECT_EQ(piece.at, out[piece.range].size());
            out[piece.range].insert(out[piece.range].end(), piece.bytes.begin(), piece.bytes.end());
            return true;
        },
        parallel);
    return out;
}

}  // namespace

TEST(Rvz, VisitsAndBatchesDecodeOnSeveralThreads) {
    const auto& disc = sample_disc();
    std::vector<ByteRange> files;
    std::vector<std::string> paths;
    for (const auto& f : disc.files) {
        files.push_back({f.offset, f.size});
        paths.push_back(flip_case(f.path));
    }
    // Out of disc order, overlapping, empty, the whole disc, and the disc head alone.
    std::vector<ByteRange> odd = {
        {0x300000, 0x50000}, {0x10, 0x200000}, {0x310000, 0x100}, {0x100, 0}, {0, disc.bytes.size()}};
    // From here on `paths` is one longer than `files` and shifted after index 1, so an index into
    // one list does not fit the other.
    paths.insert(paths.begin() + 2, "no/such/file");
    for (const RvzOptions& o : {RvzOptions{.chunk_size = 0x20000, .junk = disc.junk},
                                RvzOptions{.chunk_size = 0x8000, .zstd = false, .pack = true, .junk = disc.junk},
                                RvzOptions{.chunk_size = 0x20000, .junk = disc.junk, .declare_size = false}}) {
        auto d = Disc::open_image(mem(testkit::rvz_from_iso(disc.bytes, o)));
        ASSERT_TRUE(d.ok()) << d.error().text();
        // One thread, four threads with fewer groups in flight than threads, and the default
        // settings must give the same bytes.
        for (const Parallel& p : {Parallel{.threads = 1}, Parallel{.threads = 4, .in_flight = 3}, Parallel{}}) {
            SCOPED_TRACE(fmt::format("chunk {:#x}, zstd {}, threads {}, in flight {}", o.chunk_size, o.zstd, p.threads,
                                     p.in_flight));
            const auto got = visited(*d, files, p);
            for (std::size_t i = 0; i < files.size(); ++i) ASSERT_EQ(got[i], file_of(disc, disc.files[i])) << i;
            const auto got_odd = visited(*d, odd, p);
            for (std::size_t i = 0; i < odd.size(); ++i) {
                const auto from = disc.bytes.begin() + std::ptrdiff_t(odd[i].offset);
                ASSERT_TRUE(got_odd[i] == ByteVec(from, from + std::ptrdiff_t(odd[i].length))) << i;
            }
            // A batch of files reads as file by file, the missing one included.
            const auto batch = d->read_many(paths, p);
            ASSERT_EQ(batch.size(), paths.size());
            for (std::size_t i = 0; i < paths.size(); ++i) {
                auto one = d->read(paths[i]);
                // Results come back in the order of the paths, and the missing file fails only its
                // own entry, with the same text as a single read.
                ASSERT_EQ(batch[i].ok(), one.ok()) << paths[i];
                if (one) {
                    EXPECT_TRUE(*batch[i] == *one) << paths[i];
                } else
                    EXPECT_EQ(batch[i].error().text(), one.error().text());
            }
        }
    }
}

TEST(Rvz, VisitsHoldAtMostTheGroupsInFlight) {
    const auto& disc = sample_disc();
    auto reader = RvzReader::open(mem(testkit::rvz_from_iso(disc.bytes, {.chunk_size = 0x8000})));
    ASSERT_TRUE(reader.ok());
    const RvzReader& r = **reader;
    // While the sink holds the first group, the others may decode at most two ahead.
    std::uint64_t decoded_meanwhile = 0;
    int calls = 0;
    // Covers 0x100000 / 0x8000 = 32 groups starting with group 1, far more than the sink accepts.
    const ByteRange all{0x8000, 0x100000};
    r.visit(
        std::span(&all, 1),
        [&](const RangePiece&) {
            if (++calls == 1) {
                // The pause gives the eight threads time to run ahead, so a limit that is not kept
                // would show as a higher count.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                decoded_meanwhile = r.groups_decoded();
            }
            // False on the fifth call ends the visit, so `calls` stays at 5 although 27 more
            // groups lie in the range.
            return calls < 5;  // and a sink that says stop ends the visit
        },
        Parallel{.threads = 8, .in_flight = 3});
    EXPECT_EQ(calls, 5);
    EXPECT_GE(decoded_meanwhile, 1u);
    // With three in flight, this is the group the sink holds and two more.
    EXPECT_LE(decoded_meanwhile, 3u);
    // Five groups were delivered, and at most two beyond them may have been decoded before the
    // stop.
    EXPECT_LE(r.groups_decoded(), 5u + 2u);
}

namespace {

// An image whose reads at one file offset are slow on every thread but the one
// that made it: a decoding thread that the system holds up.
class SlowSource final : public DiscSource {
public:
    SlowSource(ByteVec bytes, std::uint64_t slow_at) : inner_(std::move(bytes)), slow_at_(slow_at) {}
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override { return inner_.read(out); }
    Result<std::uint64_t, IoError> seek(SeekFrom from) override { return inner_.seek(from); }
    std::uint64_t length() const override { return inner_.length(); }
    Result<Ok, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        // Only a read that begins exactly at this file offset is delayed, so the test has to pass
        // the start of a group's stored bytes.
        if (offset == slow_at_ && std::this_thread::get_id() != owner_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return inner_.read_exact_at(offset, out);
    }

private:
    MemorySource inner_;
    std::uint64_t slow_at_;
    // Set when the object is constructed, so the thread that builds the source counts as the
    // owner. In the test below that is also the thread that calls visit.
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace

TEST(Rvz, VisitsMoveOnPastAThreadHeldUp) {
    const auto& disc = sample_disc();
    const ByteVec rvz = testkit::rvz_from_iso(disc.bytes, {.chunk_size = 0x8000});
    for (std::uint32_t group : {1, 2, 40}) {
        std::size_t at = 0;
        // The edit only looks up where the group's stored bytes begin, 4 times the offset word in
        // its entry, and the patched copy is discarded. SlowSource needs exactly this offset.
        patch_groups(rvz, [&](ByteWriter& t) { at = std::size_t(be32(t.bytes.data() + 12 * group)) * 4; });
        auto opened = RvzReader::open(std::make_unique<SlowSource>(rvz, at));
        ASSERT_TRUE(opened.ok());
        const RvzReader& r = **opened;
        ByteVec got;
        const ByteRange all{0, disc.bytes.size()};
        r.visit(
            std::span(&all, 1),
            [&](const RangePiece& piece) {
                EXPECT_EQ(piece.error, nullptr);
                got.insert(got.end(), piece.bytes.begin(), piece.bytes.end());
                return true;
            },
            Parallel{.threads = 4, .in_flight = 6});
        // The pieces are appended as they come, so equality shows that the delayed group neither
        // went missing nor changed the order.
        EXPECT_TRUE(got == disc.bytes) << group;
    }
}

TEST(Rvz, VisitsReportBadRangesAndGoOn) {
    // Group 1 (disc bytes 0x8000..0x10000) lies past the end of the file.
    ByteVec rvz = patch_groups(small_rvz(), [](ByteWriter& t) { t.put_be32(12, 0x3FFFFFFF); });
    auto d = Disc::open_image(mem(rvz));
    ASSERT_TRUE(d.ok());
    const ByteVec& iso = small_disc().bytes;
    // The first range lies inside the bad group and the second runs into it from group 0. The
    // third reads from group 2, the fourth passes the end of the disc by 0x10 bytes, and the last
    // needs only the disc head.
    const std::vector<ByteRange> ranges = {
        {0x9000, 0x100}, {0x7000, 0x2000}, {0x10000, 0x1000}, {iso.size() - 0x10, 0x20}, {0x20, 0x10}};
    for (const Parallel& p : {Parallel{.threads = 1}, Parallel{.threads = 3, .in_flight = 2}}) {
        std::vector<std::string> errors;
        const auto got = visited(*d, ranges, p, &errors);
        // One error for each bad range, in the order of the ranges, even with several threads.
        EXPECT_EQ(errors, (std::vector<std::string>{"RVZ is malformed: group 1 lies past the end of the file",
                                                    "RVZ is malformed: group 1 lies past the end of the file",
                                                    "unexpected end of file"}));
        // Ranges that come after a failed one still arrive in full. The failed ranges are judged
        // by their errors only, not by bytes that may have come first.
        EXPECT_TRUE(got[2] == ByteVec(iso.begin() + 0x10000, iso.begin() + 0x11000));
        EXPECT_TRUE(got[4] == ByteVec(iso.begin() + 0x20, iso.begin() + 0x30));
    }
}
