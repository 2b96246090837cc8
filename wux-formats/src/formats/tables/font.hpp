#pragma once
// Bitmap font metrics (FONTS/*.fnt): glyph codes and widths, the advance of
// inline icons and the digits-only mode; laying out a byte text with them.
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

struct Glyph {
    std::uint32_t code = 0;
    std::uint32_t width = 0;  // at most 256
    std::array<std::uint32_t, 2> extra{};
    bool operator==(const Glyph&) const = default;
};

struct Placed {
    struct Glyph {
        std::uint32_t x = 0;
        std::uint32_t code = 0;
        std::uint32_t width = 0;
        std::array<std::uint32_t, 2> extra{};
        bool operator==(const Glyph&) const = default;
    };
    struct Icon {
        char letter = 'A';  // 'A'-'Z'
        std::uint32_t x = 0;
        std::uint32_t width = 0;
        bool operator==(const Icon&) const = default;
    };
    struct End {
        std::uint32_t advance = 0;
        bool operator==(const End&) const = default;
    };
    std::variant<Glyph, Icon, End> v;
    bool operator==(const Placed&) const = default;
};

struct FontError {
    struct TooShort {
        std::uint64_t length = 0;
        bool operator==(const TooShort&) const = default;
    };
    struct TooWide {
        std::uint64_t index = 0;
        std::uint32_t code = 0;
        std::uint32_t width = 0;
        bool operator==(const TooWide&) const = default;
    };
    using Variant = std::variant<TooShort, TooWide>;

    Variant v;
    template <class T>
    requires std::is_constructible_v<Variant, T> &&(!std::is_same_v<T, FontError>)FontError(T e) : v(std::move(e)) {}
    std::string text() const;
    bool operator==(const FontError&) const = default;
};

struct FontFile {
    std::vector<Glyph> glyphs;
    std::uint32_t icon_width = 0;  // 0-255
    bool numeric = false;          // digits-only mode

    static Result<FontFile, FontError> parse(Bytes data);

    // The last glyph with that code and a non-zero width.
    const Glyph* glyph(std::uint32_t code) const;
    // Places the text left to right; always ends with one Placed::End.
    std::vector<Placed> layout(Bytes text, std::uint32_t space_width) const;
    std::uint32_t width(Bytes text, std::uint32_t space_width) const;
    // The same placing without a list: `glyph(x, glyph)` for each drawn glyph
    // and `icon(x, letter)` for each icon marker; returns the end's advance.
    template <class OnGlyph, class OnIcon>
    std::uint32_t place(Bytes text, std::uint32_t space_width, OnGlyph&& on_glyph, OnIcon&& on_icon) const;
};

template <class OnGlyph, class OnIcon>
std::uint32_t FontFile::place(Bytes text, std::uint32_t space_width, OnGlyph&& on_glyph, OnIcon&& on_icon) const {
    std::uint32_t x = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t c = text[i];
        if (c == '*' && i + 1 < text.size() && text[i + 1] >= 'A' && text[i + 1] <= 'Z') {
            on_icon(x, char(text[i + 1]));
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
                if (c == '.')
                    code = ':';
                else if (c == '-')
                    code = ';';
                else if (c < '0' || c > '9')
                    continue;
            }
        } else {
            ++i;
        }
        if (const Glyph* g = glyph(code)) {
            on_glyph(x, *g);
            x += g->width;
        } else if (code == 0x20) {
            x += space_width;
        }
    }
    return x;
}

namespace font {

// The game's fixed font slot (0-12) of a font file name; unknown names give 0.
std::uint8_t slot_for_rom_font(std::string_view name);

}  // namespace font

}  // namespace wux::formats
