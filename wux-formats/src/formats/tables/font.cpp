/*
 * Reads glyph records from a font file and measures or lays out byte text with them. Layout and
 * width run the same placing walk, one collecting entries and the other discarding them, so the
 * width equals the advance in the layout's last entry. The walk finds each glyph through the same
 * code lookup.
 */
#include "formats/tables/font.hpp"

#include <fmt/format.h>

namespace wux::formats {

std::string FontError::text() const {
    struct Visit {
        std::string operator()(const TooShort& e) const {
            return fmt::format("font file is {} bytes; the header alone is 12", e.length);
        }
        std::string operator()(const TooWide& e) const {
            return fmt::format("glyph {} (code {}) is {} wide", e.index, e.code, e.width);
        }
    };
    return std::visit(Visit{}, v);
}

Result<FontFile, FontError> FontFile::parse(Bytes data) {
    if (data.size() < 12) return Err(FontError::TooShort{data.size()});
    FontFile f;
    const std::uint32_t flags = le32(data, 4);
    f.icon_width = flags & 0xFF;
    f.numeric = (flags & 0x100) != 0;
    // Records are 16 bytes each, starting at offset 12. A code of 0 ends the list before its width
    // is checked, and leftover bytes too few for a record are ignored.
    for (std::size_t off = 12; fits(off, 16, data.size()); off += 16) {
        Glyph g{le32(data, off), le32(data, off + 4), {le32(data, off + 8), le32(data, off + 12)}};
        if (g.code == 0) break;
        if (g.width > 256) return Err(FontError::TooWide{f.glyphs.size(), g.code, g.width});
        f.glyphs.push_back(g);
    }
    return f;
}

const Glyph* FontFile::glyph(std::uint32_t code) const {
    // The returned pointer goes into glyphs, so changing that vector can leave it dangling.
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
        if (it->code == code && it->width != 0) return &*it;
    return nullptr;
}

std::vector<Placed> FontFile::layout(Bytes text, std::uint32_t space_width) const {
    std::vector<Placed> out;
    const std::uint32_t end = place(
        text, space_width,
        [&](std::uint32_t x, const Glyph& g) {
            out.push_back({Placed::Glyph{x, g.code, g.width, g.extra}});
        },
        [&](std::uint32_t x, char letter) {
            out.push_back({Placed::Icon{letter, x, icon_width}});
        });
    out.push_back({Placed::End{end}});
    return out;
}

std::uint32_t FontFile::width(Bytes text, std::uint32_t space_width) const {
    return place(
        text, space_width, [](std::uint32_t, const Glyph&) {}, [](std::uint32_t, char) {});
}

namespace font {

namespace {
// A name's position here is its slot number, so the order must stay.
constexpr std::array<std::string_view, 13> kSlots = {
    "font8x8",  "8Hifonts", "bars",     "arrows",   "score",    "scoratt",  "font32",
    "initials", "scoratt8", "namefont", "kanji10a", "kanji10b", "kanji20a",
};
}  // namespace

std::uint8_t slot_for_rom_font(std::string_view name) {
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        if (kSlots[i] == name) return std::uint8_t(i);
    // This is also the slot of font8x8, so a caller cannot tell an unknown name from that one.
    return 0;
}

}  // namespace font

}  // namespace wux::formats
