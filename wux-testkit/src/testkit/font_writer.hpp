#pragma once
// Writes font metric files (FONTS/*.fnt): a 12-byte header whose u32 at 4 holds
// the icon width (low byte) and the numeric flag (bit 8), then 16-byte glyph
// records (code, width, two extra words).
#include <array>
#include <cstdint>
#include <vector>

namespace wux::testkit {

struct FontGlyph {
    std::uint32_t code = 0;
    std::uint32_t width = 0;
    std::array<std::uint32_t, 2> extra{};
};

struct FontSpec {
    std::uint32_t icon_width = 0;
    bool numeric = false;
    std::vector<FontGlyph> glyphs;
    std::uint32_t other_bits = 0;  // OR-ed into the header word at 4
    bool terminator = true;        // a zero-code record after the glyphs
    std::size_t trailing = 0;      // stray bytes after everything
};

std::vector<std::uint8_t> font_file(const FontSpec& f);

}  // namespace wux::testkit
