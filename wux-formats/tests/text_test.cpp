/*
 * Builds text ROM files in memory, feeds them to TextRom::parse, and checks either the groups,
 * fonts and lists that come out or the exact error text. Most inputs begin as chunks, written from
 * sample() or made by hand, which text_rom_file joins into a file. Damage goes in at two stages:
 * put32 and resize alter a chunk before joining, while set_chunk_count and the truncation test
 * work on the finished file.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/byte_writer.hpp"
#include "testkit/chunk_writer.hpp"
#include "formats/tables/text.hpp"
#include "testkit/text_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

// The odd rows serve particular tests: MENU occurs twice so that lookups must choose, EMPTY and
// NONE hold nothing, and HINT has one valid UTF-8 string and one stray byte. With four groups, 3
// is the highest index a list may name.
TextRomSpec sample() {
    TextRomSpec s;
    s.groups = {{"MENU", {"Start", "Options", "Quit"}, 7, {1, 2, 3, 4, 5, 6, 7, 8}},
                {"EMPTY", {}, 0, {}},
                {"HINT", {"Caf\xC3\xA9", "bad \xFF byte"}, 0xDEADBEEF, {}},
                {"MENU", {"a", "b", "c", "late"}, 1, {}}};
    s.fonts = {"font8x8", "a-name-of-16-chr"};
    s.lists = {{"SCREENS", {0, 2}}, {"NONE", {}}};
    return s;
}

// Overwrites four bytes, low byte first: 0x10000 becomes 00 00 01 00. The vector does not grow, so
// at + 4 must not exceed its size.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

TEST(TextRom, RoundTrip) {
    auto r = TextRom::parse(text_rom_file(text_rom_chunks(sample())));
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->groups.size(), 4u);
    EXPECT_EQ(r->groups[0], (TextGroup{"MENU", {"Start", "Options", "Quit"}, 7, {1, 2, 3, 4, 5, 6, 7, 8}}));
    // Well-formed UTF-8 stays; a stray byte is its Latin-1 character (0xFF: U+00FF).
    EXPECT_EQ(r->groups[2].strings, (std::vector<std::string>{"Caf\xC3\xA9", "bad \xC3\xBF byte"}));
    EXPECT_EQ(r->groups[2].value, 0xDEADBEEFu);
    EXPECT_EQ(r->fonts, (std::vector<std::string>{"font8x8", "a-name-of-16-chr"}));
    ASSERT_EQ(r->lists.size(), 2u);
    EXPECT_EQ(r->lists[0], (TextList{"SCREENS", {0, 2}}));
    EXPECT_TRUE(r->lists[1].groups.empty());
}

TEST(TextRom, Lookups) {
    auto r = TextRom::parse(text_rom_file(text_rom_chunks(sample())));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->get("MENU", 1), "Options");
    EXPECT_EQ(r->get("menu", 1), std::nullopt);  // case matters
    // Only the first MENU counts: its index 3 is missing even though the later one has it.
    EXPECT_EQ(r->get("MENU", 3), std::nullopt);
    EXPECT_EQ(r->get("EMPTY", 0), std::nullopt);
    EXPECT_EQ(r->get("NOPE", 0), std::nullopt);
    // EMPTY is still found as a group, although get gave nullopt for it just as it did for the
    // unknown NOPE.
    ASSERT_NE(r->group("EMPTY"), nullptr);
    EXPECT_TRUE(r->group("EMPTY")->strings.empty());
    EXPECT_EQ(r->group("HINT")->strings.size(), 2u);
    ASSERT_NE(r->list("SCREENS"), nullptr);
    EXPECT_EQ(r->list("SCREENS")->groups, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(r->list("screens"), nullptr);
}

TEST(TextRom, OptionalChunks) {
    const auto c = text_rom_chunks(sample());
    // Lists need LIST, LOFF and LDEF together.
    auto no_ldef = TextRom::parse(text_rom_file(c, {"LDEF"}));
    ASSERT_TRUE(no_ldef.ok()) << no_ldef.error().text();
    EXPECT_TRUE(no_ldef->lists.empty());
    EXPECT_EQ(no_ldef->groups.size(), 4u);
    // FONT records past the end of the file leave the fonts empty.
    auto fonts_lie = text_rom_file(c);
    // The sample has two fonts, not 1000. The same lie about STRS is an error, as the Errors test
    // shows.
    set_chunk_count(fonts_lie, "FONT", 1000);
    auto f = TextRom::parse(fonts_lie);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(f->fonts.empty());
    EXPECT_EQ(f->lists.size(), 2u);
}

TEST(TextRom, Errors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const TextRomChunks good = text_rom_chunks(sample());
    // Every row changes its own copy of good, so no damage carries over to the next.
    auto bent = [&](auto change, std::vector<std::string> omit = {}) {
        TextRomChunks c = good;
        change(c);
        return text_rom_file(c, omit);
    };
    auto strs_lie = text_rom_file(good);
    set_chunk_count(strs_lie, "STRS", 1000);
    // TOFF entries are 4 bytes each. A group that starts at the last entry and asks for two
    // strings passes the end by exactly one.
    const std::uint32_t toff_entries = std::uint32_t(good.toff.size() / 4);
    // A STRS record holds its first TOFF entry at byte 0 and its string count at byte 4. The
    // expected texts also fix the order of the checks: with TEXT and SDEF both gone, TEXT is the
    // one reported. Cutting SDEF to 8 bytes leaves names for two of the four groups.
    const std::vector<Case> cases = {
        {"seven bytes", std::vector<std::uint8_t>(7, 0), "file is truncated: needed bytes 0x0..0x8"},
        {"no SDEF", text_rom_file(good, {"SDEF"}), "missing SDEF chunk"},
        {"no TEXT and no SDEF", text_rom_file(good, {"SDEF", "TEXT"}), "missing TEXT chunk"},
        {"no STRS", text_rom_file(good, {"STRS"}), "missing STRS chunk"},
        {"STRS lies", strs_lie, "missing STRS chunk"},
        {"group runs past TOFF",
         bent([&](TextRomChunks& c) { put32(c.strs, 0, toff_entries - 1), put32(c.strs, 4, 2); }),
         "STRS points outside its pool"},
        {"huge group", bent([&](TextRomChunks& c) { put32(c.strs, 4, 0xFFFFFFFFu); }), "STRS points outside its pool"},
        {"offset at the end of TEXT", bent([&](TextRomChunks& c) { put32(c.toff, 4, std::uint32_t(c.text.size())); }),
         "TOFF points outside its pool"},
        {"last string unterminated", bent([&](TextRomChunks& c) { c.text.back() = 'x'; }),
         "TOFF points outside its pool"},
        {"SDEF too short", bent([&](TextRomChunks& c) { c.sdef.resize(8); }), "SDEF points outside its pool"},
        {"SDEF past DEFS", bent([&](TextRomChunks& c) { put32(c.sdef, 4, 0x10000); }), "SDEF points outside its pool"},
        {"LIST past LOFF", bent([&](TextRomChunks& c) { put32(c.list, 4, 3); }), "LIST points outside its pool"},
        {"LOFF names no group", bent([&](TextRomChunks& c) { put32(c.loff, 4, 4); }), "LOFF points outside its pool"},
        {"LDEF past DEFS", bent([&](TextRomChunks& c) { put32(c.ldef, 0, 0xFFFFFFFFu); }),
         "LDEF points outside its pool"},
    };
    for (const Case& c : cases) {
        auto r = TextRom::parse(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().text(), c.text) << c.name;
    }
}

TEST(TextRom, SharedStringsCannotExhaustMemory) {
    // A thousand groups all naming one 4000-byte string: a small file that would
    // expand to megabytes.
    TextRomChunks c;
    ByteWriter text, strs, sdef;
    text.zeros(4000);
    for (std::size_t i = 0; i < 4000; ++i) text.bytes[i] = 'x';
    text.u8(0);
    for (int i = 0; i < 1000; ++i) {
        strs.le32(0).le32(1).zeros(12);
        sdef.le32(0);
    }
    c.text = text.bytes;
    // A single offset, 0, serves as the string of every group, and the name at offset 0 in DEFS is
    // shared the same way.
    c.toff = {0, 0, 0, 0};
    c.defs = {'g', 0};
    c.sdef = sdef.bytes;
    c.strs = strs.bytes;
    const auto bytes = text_rom_file(c);
    auto r = TextRom::parse(bytes);
    ASSERT_FALSE(r.ok());
    // The strings need 1000 x 4000 = 4,000,000 bytes, while 32 times a file of about 28,000 bytes
    // plus 1 MiB allows only about 2 million.
    EXPECT_EQ(r.error().text(), fmt::format("the texts of this {}-byte file would need more than {} bytes",
                                            bytes.size(), 32 * bytes.size() + (1 << 20)));
    // A hundred of them are fine.
    c.strs.resize(100 * 20);
    // SDEF shrinks along with STRS because each group needs its name entry. The strings now take
    // 400,000 bytes, which the fixed 1 MiB covers alone.
    c.sdef.resize(100 * 4);
    auto ok = TextRom::parse(text_rom_file(c));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->groups[99].strings[0].size(), 4000u);
}

TEST(TextRom, SurvivesEveryTruncation) {
    const auto bytes = text_rom_file(text_rom_chunks(sample()));
    // The loop stops one short of the full size, so each prefix lacks at least one byte; n = 0 is
    // the empty input.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(TextRom::parse(Bytes(bytes).first(n)).ok()) << n;
}
