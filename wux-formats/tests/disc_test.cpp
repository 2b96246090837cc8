/*
 * Builds small GameCube disc images and raw file tables in memory, then checks how they are
 * recognised, opened and read. An image passes from the magic check to the boot header, then to
 * the file table, and file data is only fetched by a later read. The tests damage one stage at a
 * time and expect the error kind or text belonging to that stage. Others check the header fields,
 * how folder ranges turn into paths, lookups that ignore case, and reads from a real file on disk.
 */
#include <gtest/gtest.h>

#include "testkit/byte_writer.hpp"
#include "formats/disc/disc.hpp"
#include "testkit/disc_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::formats;
using wux::testkit::ByteWriter;
using wux::testkit::DiscImage;
using wux::testkit::patched_be32;

namespace {

using ByteVec = std::vector<std::uint8_t>;

// Takes the bytes by value and moves them into a source that the disc then owns, so a caller's
// buffer need not outlive the call.
Result<Disc, FstError> open_bytes(ByteVec bytes) {
    return Disc::open_image(std::make_unique<MemorySource>(std::move(bytes)));
}

// One raw file-table entry.
void entry(ByteWriter& w, std::uint8_t type, std::uint32_t name, std::uint32_t a, std::uint32_t b) {
    // An entry is 12 bytes, big-endian: one type byte, a 24-bit name offset and two words. For a
    // folder (type 1) the words are the parent's index and the index just past its last entry. For
    // a file they are the data offset and size. The top 8 bits of name are dropped.
    w.u8(type).u8(std::uint8_t(name >> 16)).u8(std::uint8_t(name >> 8)).u8(std::uint8_t(name)).be32(a).be32(b);
}

ByteVec small_disc() {
    return DiscImage().add_file("a.bin", {1, 2, 3}).add_file("DIR/b.bin", ByteVec(100, 7)).build().bytes;
}

}  // namespace

TEST(Disc, SniffsImageKinds) {
    ByteVec gc(32, 0);
    // The magic fills bytes 0x1C to 0x1F, so 32 bytes are just enough to recognise a GameCube
    // image. The 31-byte case below loses its last byte and must come out as Unknown.
    gc[0x1C] = 0xC2, gc[0x1D] = 0x33, gc[0x1E] = 0x9F, gc[0x1F] = 0x3D;
    ByteVec gc_rvz_tag = gc;  // the GameCube magic wins over a leading tag
    gc_rvz_tag[0] = 'R', gc_rvz_tag[1] = 'V', gc_rvz_tag[2] = 'Z', gc_rvz_tag[3] = 1;
    struct Case {
        ByteVec bytes;
        ImageKind kind;
    };
    // The fourth byte of the RVZ and WIA tags counts too: 'RVZ' followed by 2, or by nothing,
    // isn't recognised.
    const std::vector<Case> cases = {
        {gc, ImageKind::GameCube},
        {gc_rvz_tag, ImageKind::GameCube},
        {ByteVec(gc.begin(), gc.begin() + 31), ImageKind::Unknown},
        {{'R', 'V', 'Z', 1, 0, 0}, ImageKind::Rvz},  // a short RVZ needs no 32 bytes
        {{'R', 'V', 'Z', 2}, ImageKind::Unknown},
        {{'W', 'I', 'A', 1}, ImageKind::Wia},
        {{0x01, 0xC0, 0x0B, 0xB1}, ImageKind::Gcz},
        {{'C', 'I', 'S', 'O'}, ImageKind::Ciso},
        {{'W', 'B', 'F', 'S'}, ImageKind::Wbfs},
        {{'R', 'V', 'Z'}, ImageKind::Unknown},
        {{}, ImageKind::Unknown},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sniff_image(cases[i].bytes), cases[i].kind) << i;
}

TEST(Disc, OpenRefusesWithTexts) {
    ByteVec disc = small_disc();
    // Long enough to hold the magic at 0x1C but shorter than the 0x440-byte boot header, so it
    // gets past the magic check and fails at the header instead.
    ByteVec magic_only(disc.begin(), disc.begin() + 0x100);
    struct Case {
        const char* name;
        ByteVec bytes;
        FstError::Kind kind;
        std::string text;
    };
    // The patches each hit one field: 0x424 holds the table's offset, 0x428 its size, and the
    // first word of the table holds the root's type, so zero there turns the root into a file.
    const std::vector<Case> cases = {
        {"three bytes", {1, 2, 3}, FstError::Kind::Malformed, "FST is malformed: no GameCube disc magic"},
        {"no magic", ByteVec(0x1000, 0), FstError::Kind::Malformed, "FST is malformed: no GameCube disc magic"},
        {"short rvz", {'R', 'V', 'Z', 1, 0, 0, 0, 0}, FstError::Kind::Rvz, "RVZ is malformed: header truncated"},
        {"wia", testkit::unsupported_image("WIA"), FstError::Kind::Unsupported, "WIA disc images aren't supported"},
        {"gcz", testkit::unsupported_image("GCZ"), FstError::Kind::Unsupported, "GCZ disc images aren't supported"},
        {"ciso", testkit::unsupported_image("CISO"), FstError::Kind::Unsupported, "CISO disc images aren't supported"},
        {"wbfs", testkit::unsupported_image("WBFS"), FstError::Kind::Unsupported, "WBFS disc images aren't supported"},
        {"short header", magic_only, FstError::Kind::Header, "disc image too short to contain a boot header"},
        {"table past the end", patched_be32(disc, 0x424, 0x10000000), FstError::Kind::Io,
         "io error: unexpected end of file"},
        // A table size near 4 GiB fails before a buffer of that size is made.
        {"huge table", patched_be32(disc, 0x428, 0xFFFFFFF0u), FstError::Kind::Io, "io error: unexpected end of file"},
        {"root not a folder", patched_be32(disc, DiscImage::kFstOffset, 0x00000000), FstError::Kind::Malformed,
         "FST is malformed: root entry is not a directory"},
    };
    for (const Case& c : cases) {
        auto d = open_bytes(c.bytes);
        ASSERT_FALSE(d.ok()) << c.name;
        EXPECT_EQ(d.error().kind, c.kind) << c.name;
        EXPECT_EQ(d.error().text(), c.text) << c.name;
    }
}

TEST(Disc, BootHeaderFields) {
    const std::string title64(64, 'T');
    // The bytes C9 and FF aren't ASCII and must each become one character. The id is split into
    // two literals because "\xFF01" would be read as a single escape.
    auto built = DiscImage()
                     .game_id(
                         "G\xC9X\xFF"
                         "01")
                     .title(title64)
                     .disc_number(1)
                     .version(2)
                     .build();
    auto d = open_bytes(built.bytes);
    ASSERT_TRUE(d.ok()) << d.error().text();
    const DiscHeader& h = d->header();
    EXPECT_EQ(h.game_id, "G\u00C9X\u00FF01");  // one character per byte
    EXPECT_EQ(h.maker, "01");
    EXPECT_EQ(h.title, title64);  // no zero byte: all 64 taken
    EXPECT_EQ(h.disc_number, 1);
    EXPECT_EQ(h.version, 2);
    EXPECT_EQ(h.fst_offset, built.fst_offset);
    EXPECT_EQ(h.fst_size, built.fst_size);
    EXPECT_EQ(d->kind(), ImageKind::GameCube);

    // The same reader serves a boot.bin on its own.
    MemorySource boot(ByteVec(built.bytes.begin(), built.bytes.begin() + 0x440));
    auto hb = DiscHeader::read_from(boot);
    ASSERT_TRUE(hb.ok());
    EXPECT_EQ(hb->game_id, h.game_id);
    EXPECT_EQ(DiscHeader::parse(ByteWriter().fixed("AB", 0x440).bytes).title, "");
    // One byte short of the 0x440 needed, so this pins the exact limit.
    MemorySource short_boot(ByteVec(0x43F, 0));
    auto hs = DiscHeader::read_from(short_boot);
    ASSERT_FALSE(hs.ok());
    EXPECT_EQ(hs.error().text(), "disc image too short to contain a boot header");
}

TEST(Fst, MalformedTables) {
    // Makes a root and one file, followed directly by the string table, so name_off counts from
    // byte 24. With four string bytes, offset 5 is past the table, while offset 4 is exactly at
    // its end and fails as a name without a terminator.
    auto with_name = [](std::uint32_t name_off, const char* strings, std::size_t len) {
        ByteWriter w;
        entry(w, 1, 0, 0, 2);
        entry(w, 0, name_off, 0, 0);
        w.raw(strings, len);
        return w.bytes;
    };
    // The root claims three entries, but only two are present.
    ByteWriter overrun;
    entry(overrun, 1, 0, 0, 3);
    entry(overrun, 0, 0, 0, 0);
    struct Case {
        const char* name;
        ByteVec bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"short", ByteVec(11, 1), "FST is malformed: root entry is not a directory"},
        {"root is a file", ByteVec(12, 0), "FST is malformed: root entry is not a directory"},
        {"count overruns", overrun.bytes, "FST is malformed: entry count overruns the table"},
        {"name past strings", with_name(5, "abc\0", 4), "FST is malformed: name offset past string table"},
        {"name at the end", with_name(4, "abc\0", 4), "FST is malformed: unterminated name"},
        {"no zero", with_name(0, "abc", 3), "FST is malformed: unterminated name"},
    };
    for (const Case& c : cases) {
        auto f = Fst::parse(c.bytes);
        ASSERT_FALSE(f.ok()) << c.name;
        EXPECT_EQ(f.error().text(), c.text) << c.name;
    }

    // Nested folders whose full paths would add up to hundreds of megabytes.
    const std::string name(100, 'n');
    // All entries share the one 100-letter name at offset 0. The table takes only 2001 * 12 + 101
    // = 24113 bytes, yet each file's path would need about 101,100 characters, or some 101 million
    // for the 1000 files. The parser has to refuse before building them.
    ByteWriter deep;
    const std::uint32_t folders = 1000, files = 1000, n = 1 + folders + files;
    entry(deep, 1, 0, 0, n);
    // Folder i + 1 names entry i as its parent and ends at n, like the others, so each folder lies
    // inside the one before and the files all land in the innermost.
    for (std::uint32_t i = 0; i < folders; ++i) entry(deep, 1, 0, i, n);
    for (std::uint32_t i = 0; i < files; ++i) entry(deep, 0, 0, 0, 0);
    deep.str(name).u8(0);
    auto f = Fst::parse(deep.bytes);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text(), "FST is malformed: file paths are too long");
}

TEST(Fst, NestingAndLookups) {
    // root(7): A(end 5) { x, B(end 5) { y } ... } z
    ByteWriter w;
    entry(w, 1, 0, 0, 7);
    entry(w, 1, 0, 0, 5);    // 1 "A", ends before 5
    entry(w, 0, 2, 10, 1);   // 2 "x"
    // The end index 4 is the very next entry, so B is empty.
    entry(w, 1, 4, 1, 4);    // 3 "B", ends before 4
    entry(w, 0, 6, 20, 2);   // 4 "y": after B's end, so in A
    entry(w, 2, 8, 30, 3);   // 5 "z": after A's end, so in the root (any type but 1 is a file)
    entry(w, 0, 10, 40, 4);  // 6 "Z"
    w.str("A").u8(0).str("x").u8(0).str("B").u8(0).str("y").u8(0).str("z").u8(0).str("Z").u8(0);
    auto f = Fst::parse(w.bytes);
    ASSERT_TRUE(f.ok()) << f.error().text();
    // Only files are listed, in table order and with their stored case. The empty folder B leaves
    // no trace, and z and Z both stay even though a lookup can reach only one of them.
    EXPECT_EQ(f->paths(), (std::vector<std::string>{"A/x", "A/y", "z", "Z"}));
    EXPECT_EQ(f->get("a/X"), (FileEntry{10, 1}));
    EXPECT_EQ(f->get("A/Y"), (FileEntry{20, 2}));
    EXPECT_EQ(f->get("z"), (FileEntry{40, 4}));  // the later of two case-twins wins
    // Paths have no leading slash and a lookup doesn't strip one. A folder's own path finds
    // nothing either.
    EXPECT_FALSE(f->get("/A/x"));
    EXPECT_FALSE(f->get("A/B/y"));
    EXPECT_FALSE(f->get("A"));

    ByteWriter root_only;
    // A root that counts only itself, with no string table at all, is a valid empty disc.
    entry(root_only, 1, 0, 0, 1);
    auto empty = Fst::parse(root_only.bytes);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->paths().empty());
}

TEST(Disc, ReadsFilesByPathFromAFile) {
    const ByteVec big = testkit::file_bytes(3, 70000);
    // A prefix applies to the files added after it until it is changed, so the first two files go
    // under Game and the last one goes in the root.
    auto built = DiscImage()
                     .prefix("Game")
                     .add_file("LEVELS/A1/objects.ngc", big)
                     .add_file("LEVELS/A1/empty.bin", {})
                     .prefix("")
                     .add_file("opening.bnr", {9, 8, 7})
                     .build();
    // Declared before the disc, so it is destroyed after it, and the image file stays in place
    // while the disc reads from it.
    testkit::TempDir dir;
    auto d = Disc::open(dir.write("game.iso", built.bytes));
    ASSERT_TRUE(d.ok()) << d.error().text();
    EXPECT_EQ(d->paths(),
              (std::vector<std::string>{"Game/LEVELS/A1/objects.ngc", "Game/LEVELS/A1/empty.bin", "opening.bnr"}));
    for (const char* p : {"Game/LEVELS/A1/objects.ngc", "game/levels/a1/OBJECTS.NGC"}) {
        auto r = d->read(p);
        ASSERT_TRUE(r.ok()) << p;
        EXPECT_EQ(*r, big) << p;
    }
    auto e = d->read("GAME/levels/A1/EMPTY.BIN");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(e->empty());
    auto missing = d->read("/opening.bnr");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, FstError::Kind::NotFound);
    // The text quotes the path as the caller gave it, slash included.
    EXPECT_EQ(missing.error().text(), "no such file on disc: /opening.bnr");
    // The disc stays usable after a failed read.
    EXPECT_EQ(*d->read("OPENING.BNR"), (ByteVec{9, 8, 7}));

    auto nofile = Disc::open(dir.path() / "absent.iso");
    ASSERT_FALSE(nofile.ok());
    EXPECT_EQ(nofile.error().kind, FstError::Kind::Io);
    EXPECT_EQ(nofile.error().text(), "io error: No such file or directory");
}

TEST(Disc, FileEntriesPastTheImageFailOnRead) {
    auto built = DiscImage().add_file("a.bin", ByteVec(64, 1)).add_file("b.bin", ByteVec(64, 2)).build();
    // Entry 1 is a.bin: move its data past the end, give b.bin a size of nearly 4 GiB.
    ByteVec bytes = patched_be32(built.bytes, built.fst_offset + 12 + 4, 0xFFFFFF00u);
    // Entry 2, b.bin, starts 24 bytes into the table and its size is the word at byte 8 of the
    // entry.
    bytes = patched_be32(std::move(bytes), built.fst_offset + 24 + 8, 0xFFFFFFFFu);
    auto d = open_bytes(bytes);
    // Opening succeeds because file ranges aren't checked against the image until a read asks for
    // them.
    ASSERT_TRUE(d.ok());
    for (const char* p : {"a.bin", "b.bin"}) {
        auto r = d->read(p);
        ASSERT_FALSE(r.ok()) << p;
        EXPECT_EQ(r.error().text(), "io error: unexpected end of file") << p;
    }
    // The image ends with the data of b.bin, whose bytes are 2. This also shows that a range
    // ending exactly at the last byte is accepted, and that the disc still reads after the two
    // failures.
    auto tail = d->read_at(bytes.size() - 4, 4);
    ASSERT_TRUE(tail.ok());
    EXPECT_EQ(*tail, ByteVec(4, 2));
}
