#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formats/tables/font.hpp"
#include "testkit/font_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

Bytes text(std::string_view s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

FontFile parsed(const FontSpec& spec) {
    auto r = FontFile::parse(font_file(spec));
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : FontFile{};
}

// Codes of the placed glyphs and icons, with their pen positions, then the end.
std::string describe(const std::vector<Placed>& placed) {
    std::string out;
    for (const Placed& p : placed) {
        if (auto g = std::get_if<Placed::Glyph>(&p.v)) out += fmt::format("{}@{} ", char(g->code), g->x);
        if (auto i = std::get_if<Placed::Icon>(&p.v)) out += fmt::format("*{}@{} ", i->letter, i->x);
        if (auto e = std::get_if<Placed::End>(&p.v)) out += fmt::format("end {}", e->advance);
    }
    return out;
}

}  // namespace

TEST(FontFile, Parse) {
    FontSpec spec;
    spec.icon_width = 255;
    spec.numeric = true;
    spec.other_bits = 0xFFFFFE00u;  // the rest of the word is not read
    spec.glyphs = {{'A', 8, {1, 2}}, {'B', 256, {3, 4}}};
    spec.terminator = false;
    spec.trailing = 15;  // a partial record is ignored
    auto f = parsed(spec);
    EXPECT_EQ(f.icon_width, 255u);
    EXPECT_TRUE(f.numeric);
    EXPECT_EQ(f.glyphs, (std::vector<Glyph>{{'A', 8, {1, 2}}, {'B', 256, {3, 4}}}));

    // The list ends at the first zero code.
    spec = {};
    spec.glyphs = {{'A', 8, {}}, {0, 9, {}}, {'C', 8, {}}};
    EXPECT_EQ(parsed(spec).glyphs.size(), 1u);
    EXPECT_TRUE(parsed(FontSpec{0, false, {}, 0, false, 0}).glyphs.empty());  // the bare 12-byte header
}

TEST(FontFile, Errors) {
    auto short_file = FontFile::parse(std::vector<std::uint8_t>(11, 0));
    ASSERT_FALSE(short_file.ok());
    EXPECT_EQ(short_file.error().text(), "font file is 11 bytes; the header alone is 12");
    FontSpec wide;
    wide.glyphs = {{'A', 8, {}}, {'B', 257, {}}};
    auto w = FontFile::parse(font_file(wide));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().text(), "glyph 1 (code 66) is 257 wide");
    wide.glyphs[1].width = 0xFFFFFFFFu;
    EXPECT_EQ(FontFile::parse(font_file(wide)).error().text(), "glyph 1 (code 66) is 4294967295 wide");

    // Every cut of a file: too short below the header, else the whole glyphs before the cut.
    FontSpec three;
    three.glyphs = {{'A', 8, {}}, {'B', 8, {}}, {'C', 8, {}}};
    const auto bytes = font_file(three);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        auto r = FontFile::parse(Bytes(bytes).first(n));
        ASSERT_EQ(r.ok(), n >= 12) << n;
        if (r.ok()) {
            EXPECT_EQ(r->glyphs.size(), std::min<std::size_t>((n - 12) / 16, 3)) << n;
        }
    }
}

TEST(FontFile, Layout) {
    FontSpec plain;
    plain.icon_width = 12;
    plain.glyphs = {{'a', 5, {}}, {'b', 6, {7, 8}}, {'a', 9, {}},  {'c', 4, {}},
                    {'c', 0, {}}, {'*', 3, {}},     {0xC3, 7, {}}, {'1', 2, {}}};
    FontSpec numeric = plain;
    numeric.numeric = true;
    numeric.glyphs = {{'1', 4, {}}, {'5', 6, {}}, {':', 2, {}}, {';', 3, {}}, {'x', 9, {}}, {'A', 5, {}}};
    const FontFile p = parsed(plain), n = parsed(numeric);
    struct Case {
        const FontFile* font;
        std::string_view text;
        const char* want;
    };
    for (const Case& c : std::vector<Case>{
             {&p, "", "end 0"},
             {&p, "ab", "a@0 b@9 end 15"},  // the later 'a' wins
             {&p, "c", "c@0 end 4"},        // a later zero width does not
             {&p, "*B", "*B@0 end 12"},
             {&p, "*b", "*@0 b@3 end 9"},
             {&p, "a*", "a@0 *@9 end 12"},
             {&p, "zq", "end 0"},  // unknown codes advance nothing
             {&p,
              "\xC3"
              "1",
              "\xC3@0 1@7 end 9"},
             {&n, "-1.5", ";@0 1@3 :@7 5@9 end 15"},
             {&n, "x1", "1@0 end 4"},          // letters are skipped
             {&n, "*A1", "*A@0 1@12 end 16"},  // icons still work
             {&n, "*", "end 0"},
             {&n, "\x80x1", "x@0 1@9 end 13"},  // a two-byte character
             {&n, "1\x80", "1@0 end 4"},        // cut short: the layout ends
         }) {
        EXPECT_EQ(describe(c.font->layout(text(c.text), 20)), c.want) << c.text;
    }
    // Spaces without a glyph advance by the space width; with one, by the glyph.
    EXPECT_EQ(describe(p.layout(text("a a"), 20)), "a@0 a@29 end 38");
    FontSpec spaced = plain;
    spaced.glyphs.push_back({' ', 1, {}});
    EXPECT_EQ(describe(parsed(spaced).layout(text("a a"), 20)), "a@0  @9 a@10 end 19");

    const auto placed = p.layout(text("b*Q"), 20);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], (Placed{Placed::Glyph{0, 'b', 6, {7, 8}}}));
    EXPECT_EQ(placed[1], (Placed{Placed::Icon{'Q', 6, 12}}));
    EXPECT_EQ(p.width(text("b*Q"), 20), 18u);
    EXPECT_EQ(p.width(text(""), 20), 0u);
}

TEST(FontFile, RomFontSlots) {
    struct Case {
        const char* name;
        int slot;
    };
    for (const Case& c :
         {Case{"font8x8", 0}, Case{"8Hifonts", 1}, Case{"scoratt", 5}, Case{"font32", 6}, Case{"scoratt8", 8},
          Case{"kanji20a", 12}, Case{"FONT32", 0}, Case{"font32 ", 0}, Case{"", 0}}) {
        EXPECT_EQ(font::slot_for_rom_font(c.name), c.slot) << c.name;
    }
}
