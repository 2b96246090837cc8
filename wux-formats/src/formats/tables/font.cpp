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
    for (std::size_t off = 12; fits(off, 16, data.size()); off += 16) {
        Glyph g{le32(data, off), le32(data, off + 4), {le32(data, off + 8), le32(data, off + 12)}};
        if (g.code == 0) break;
        if (g.width > 256) return Err(FontError::TooWide{f.glyphs.size(), g.code, g.width});
        f.glyphs.push_back(g);
    }
    return f;
}

const Glyph* FontFile::glyph(std::uint32_t code) const {
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
        if (it->code == code && it->width != 0) return &*it;
    return nullptr;
}

std::vector<Placed> FontFile::layout(Bytes text, std::uint32_t space_width) const {
    std::vector<Placed> out;
    std::uint32_t x = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t c = text[i];
        if (c == '*' && i + 1 < text.size() && text[i + 1] >= 'A' && text[i + 1] <= 'Z') {
            out.push_back({Placed::Icon{char(text[i + 1]), x, icon_width}});
            x += icon_width;
            i += 2;
            continue;
        }
        std::uint32_t code = c;
        if (numeric) {
            if (c >= 0x80) {
                if (i + 1 >= text.size()) break;
                code = text[i + 1];
                i += 2;
            } else {
                ++i;
                if (c == '.') code = ':';
                else if (c == '-') code = ';';
                else if (c < '0' || c > '9') continue;
            }
        } else {
            ++i;
        }
        if (const Glyph* g = glyph(code)) {
            out.push_back({Placed::Glyph{x, code, g->width, g->extra}});
            x += g->width;
        } else if (code == 0x20) {
            x += space_width;
        }
    }
    out.push_back({Placed::End{x}});
    return out;
}

std::uint32_t FontFile::width(Bytes text, std::uint32_t space_width) const {
    const std::vector<Placed> placed = layout(text, space_width);
    if (const auto* end = std::get_if<Placed::End>(&placed.back().v)) return end->advance;
    return 0;
}

namespace font {

namespace {
constexpr std::array<std::string_view, 13> kSlots = {
    "font8x8", "8Hifonts", "bars",     "arrows",   "score",    "scoratt",  "font32",
    "initials", "scoratt8", "namefont", "kanji10a", "kanji10b", "kanji20a",
};
}  // namespace

std::uint8_t slot_for_rom_font(std::string_view name) {
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        if (kSlots[i] == name) return std::uint8_t(i);
    return 0;
}

}  // namespace font

}  // namespace wux::formats
