#include "formats/models/texture.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace wux::formats {

namespace {

constexpr std::uint8_t expand3(unsigned a) { return std::uint8_t((a << 5) | (a << 2) | (a >> 1)); }
constexpr std::uint8_t expand4(unsigned x) { return std::uint8_t((x << 4) | x); }
constexpr std::uint8_t expand5(unsigned x) { return std::uint8_t((x << 3) | (x >> 2)); }

std::vector<texture::Rgba> make_alpha_palette(std::size_t entries, unsigned shift) {
    std::vector<texture::Rgba> p(entries);
    for (std::size_t i = 0; i < entries; ++i) p[i] = {255, 255, 255, expand3(unsigned(i) >> shift)};
    return p;
}

}  // namespace

bool RgbaImage::has_transparency() const {
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255) return true;
    return false;
}

Result<TextureFormat, std::uint8_t> TextureFormat::from_selector(std::uint8_t s) {
    switch (s >> 4) {
        case 0:
            if ((s & 6) == 0) return TextureFormat{Kind::Rgb5a3, 0};
            return Err(s);
        case 1: return TextureFormat{Kind::Indexed4, 32};
        case 2: return TextureFormat{Kind::Indexed4, 64};
        case 3: return TextureFormat{Kind::Indexed8, 512};
        case 4: return TextureFormat{Kind::Indexed8, 1024};
        case 5:
        case 6:
        case 7: return Err(s);
        case 8: return TextureFormat{Kind::Alpha8, 0};
        default: return TextureFormat{Kind::Alpha4, 0};
    }
}

unsigned TextureFormat::bits_per_pixel() const {
    switch (kind) {
        case Kind::Indexed4:
        case Kind::Alpha4: return 4;
        case Kind::Indexed8:
        case Kind::Alpha8: return 8;
        default: return 16;
    }
}
unsigned TextureFormat::tile_width() const { return kind == Kind::Rgb5a3 ? 4 : 8; }
unsigned TextureFormat::tile_height() const { return bits_per_pixel() == 4 ? 8 : 4; }

std::string TextureError::text() const {
    switch (kind) {
        case Kind::NoTexture: return "binding has no texture (zero width or height)";
        case Kind::UnknownSelector: {
            static constexpr char hex[] = "0123456789ABCDEF";
            return std::string("format selector 0x") + hex[selector >> 4] + hex[selector & 15] +
                   " is outside the game's own tables";
        }
        default: return "texture data runs past the end of textures.ngc";
    }
}

namespace texture {

Rgba rgb5a3(std::uint16_t v) {
    if (v & 0x8000) return {expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31), 255};
    return {expand4((v >> 8) & 15), expand4((v >> 4) & 15), expand4(v & 15), expand3((v >> 12) & 7)};
}

std::vector<Rgba> palette(Bytes block, std::size_t entries) {
    std::vector<Rgba> p(entries);
    for (std::size_t i = 0; i < entries; ++i) p[i] = rgb5a3(be16(block.data() + 2 * i));
    return p;
}

const std::vector<Rgba>& shared_palette(TextureFormat::Kind kind) {
    static const std::vector<Rgba> alpha4 = make_alpha_palette(16, 1);
    static const std::vector<Rgba> alpha8 = make_alpha_palette(256, 5);
    return kind == TextureFormat::Kind::Alpha4 ? alpha4 : alpha8;
}

namespace {

// Walks the tiles of a TW x TH tiling, handing `row(n, out, cols)` each row
// of a tile that lies in the image: `n` is the row's first pixel number in the
// data, `cols` how many of its pixels lie in the image (TW as a constant, but
// at the right edge). Every pixel of the image is written once.
template <unsigned TW, unsigned TH, class Row>
void for_tile_rows(std::uint32_t width, std::uint32_t height, std::uint8_t* dst, Row&& row) {
    const std::uint32_t tiles_x = (width + TW - 1) / TW, tiles_y = (height + TH - 1) / TH;
    const std::size_t stride = std::size_t(width) * 4;
    std::size_t n = 0;
    for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
        const unsigned rows = std::min<std::uint32_t>(TH, height - ty * TH);
        std::uint8_t* band = dst + std::size_t(ty) * TH * stride;
        for (std::uint32_t tx = 0; tx < tiles_x; ++tx, n += TW * TH) {
            const unsigned cols = std::min<std::uint32_t>(TW, width - tx * TW);
            std::uint8_t* out = band + std::size_t(tx) * TW * 4;
            if (cols == TW) {
                for (unsigned r = 0; r < rows; ++r)
                    row(n + r * TW, out + r * stride, std::integral_constant<unsigned, TW>{});
            } else {
                for (unsigned r = 0; r < rows; ++r) row(n + r * TW, out + r * stride, cols);
            }
        }
    }
}

inline void put32(std::uint8_t* out, std::uint32_t v) { std::memcpy(out, &v, 4); }

// Every RGB5A3 value as its pixel's four bytes in memory order (256 KiB, made
// once), looked up by the value's two bytes read as a little-endian number:
// a texel is then one load, one lookup and one store, with no byte swap.
const std::uint32_t* rgb5a3_words_by_bytes() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(65536);
        for (std::uint32_t b = 0; b < t.size(); ++b) {
            const std::uint8_t bytes[2] = {std::uint8_t(b), std::uint8_t(b >> 8)};
            std::memcpy(&t[b], texture::rgb5a3(be16(bytes)).data(), 4);
        }
        return t;
    }();
    return table.data();
}

}  // namespace

RgbaImage untile(Bytes data, std::uint32_t width, std::uint32_t height, TextureFormat format,
                 const std::vector<Rgba>& pal) {
    RgbaImage img;
    img.width = width;
    img.height = height;
    img.pixels.resize(std::size_t(width) * height * 4);
    const std::uint8_t* src = data.data();
    std::uint8_t* dst = img.pixels.data();
    // The palette as words in memory order (16 entries for 4-bit data, 256 for 8-bit).
    std::array<std::uint32_t, 256> words{};
    for (std::size_t i = 0; i < std::min<std::size_t>(pal.size(), words.size()); ++i)
        std::memcpy(&words[i], pal[i].data(), 4);
    switch (format.bits_per_pixel()) {
        case 4: {
            // Two pixels per byte, the high nibble first: whole tile rows go a
            // byte at a time through a table of pixel pairs.
            std::array<std::uint64_t, 256> pairs;
            for (unsigned b = 0; b < 256; ++b)
                pairs[b] = std::uint64_t(words[b >> 4]) | std::uint64_t(words[b & 15]) << 32;
            for_tile_rows<8, 8>(width, height, dst, [&](std::size_t n, std::uint8_t* out, auto cols) {
                if constexpr (std::is_same_v<decltype(cols), unsigned>) {
                    for (unsigned c = 0; c < cols; ++c) put32(out + 4 * c, words[texture::nibble(src, n + c)]);
                } else {
                    const std::uint8_t* in = src + n / 2;  // n is even: whole tile rows start on a byte
                    for (unsigned c = 0; c < 4; ++c) std::memcpy(out + 8 * c, &pairs[in[c]], 8);
                }
            });
            break;
        }
        case 8:
            for_tile_rows<8, 4>(width, height, dst, [&](std::size_t n, std::uint8_t* out, auto cols) {
                for (unsigned c = 0; c < unsigned(cols); ++c) put32(out + 4 * c, words[src[n + c]]);
            });
            break;
        default: {
            const std::uint32_t* table = rgb5a3_words_by_bytes();
            for_tile_rows<4, 4>(width, height, dst, [&](std::size_t n, std::uint8_t* out, auto cols) {
                for (unsigned c = 0; c < unsigned(cols); ++c) put32(out + 4 * c, table[le16(src + 2 * (n + c))]);
            });
            break;
        }
    }
    return img;
}

namespace {

// Where a binding's texels lie, once every check `decode` makes has passed:
// its format, its palette block (indexed kinds) and the data of its tiles.
struct Layout {
    TextureFormat format;
    Bytes palette;
    Bytes tiles;
};

Result<Layout, TextureError> layout(Bytes textures, const MaterialBinding& b) {
    if (!b.is_textured()) return Err(TextureError::no_texture());
    auto fmt = TextureFormat::from_selector(b.selector);
    if (!fmt.ok()) return Err(TextureError::unknown_selector(fmt.error()));
    const TextureFormat f = *fmt;
    if (b.offset > textures.size()) return Err(TextureError::past_end());
    Bytes rest = textures.subspan(b.offset);
    Bytes pal;
    if (f.kind == TextureFormat::Kind::Indexed4 || f.kind == TextureFormat::Kind::Indexed8) {
        const std::size_t entries = f.kind == TextureFormat::Kind::Indexed4 ? 16 : 256;
        if (rest.size() < entries * 2) return Err(TextureError::past_end());
        pal = rest.first(entries * 2);
        if (f.palette_block > rest.size()) return Err(TextureError::past_end());
        rest = rest.subspan(f.palette_block);
    }
    const std::uint64_t tiles_x = (std::uint64_t(b.width) + f.tile_width() - 1) / f.tile_width();
    const std::uint64_t tiles_y = (std::uint64_t(b.height) + f.tile_height() - 1) / f.tile_height();
    if (tiles_x * tiles_y * 32 > rest.size()) return Err(TextureError::past_end());
    return Layout{f, pal, rest};
}

}  // namespace

Result<Ok, TextureError> check(Bytes textures, const MaterialBinding& binding) {
    auto l = layout(textures, binding);
    if (!l) return Err(l.error());
    return Ok{};
}

Result<RgbaImage, TextureError> decode(Bytes textures, const MaterialBinding& b) {
    auto l = layout(textures, b);
    if (!l) return Err(l.error());
    const TextureFormat f = l->format;
    if (f.kind == TextureFormat::Kind::Indexed4 || f.kind == TextureFormat::Kind::Indexed8)
        return untile(l->tiles, b.width, b.height, f, palette(l->palette, l->palette.size() / 2));
    static const std::vector<Rgba> none;
    return untile(l->tiles, b.width, b.height, f,
                  f.kind == TextureFormat::Kind::Rgb5a3 ? none : shared_palette(f.kind));
}

}  // namespace texture

}  // namespace wux::formats
