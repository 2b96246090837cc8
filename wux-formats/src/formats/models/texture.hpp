#pragma once
// textures.ngc: the pixels of a model's textures, found through the model's
// material bindings. Tiled 4- and 8-bit indexed textures with RGB5A3 palettes,
// 16-bit RGB5A3 textures, and two alpha-only encodings with built-in palettes.
// Texel and palette values are big-endian.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/models/model.hpp"
#include "formats/result.hpp"

namespace wux::formats {

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // rows top to bottom, R G B A per pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool has_transparency() const;
};

struct TextureFormat {
    enum class Kind : std::uint8_t { Indexed4, Indexed8, Alpha4, Alpha8, Rgb5a3 };
    Kind kind = Kind::Rgb5a3;
    std::uint32_t palette_block = 0;  // bytes of the palette block (indexed kinds only)

    // The format a selector byte names; the selector back when it names none.
    static Result<TextureFormat, std::uint8_t> from_selector(std::uint8_t selector);
    unsigned bits_per_pixel() const;
    unsigned tile_width() const;
    unsigned tile_height() const;
    bool operator==(const TextureFormat&) const = default;
};

struct TextureError {
    enum class Kind : std::uint8_t { NoTexture, UnknownSelector, PastEnd };
    Kind kind = Kind::PastEnd;
    std::uint8_t selector = 0;  // for UnknownSelector

    static TextureError no_texture() { return {Kind::NoTexture, 0}; }
    static TextureError unknown_selector(std::uint8_t s) { return {Kind::UnknownSelector, s}; }
    static TextureError past_end() { return {Kind::PastEnd, 0}; }
    std::string text() const;
    bool operator==(const TextureError&) const = default;
};

namespace texture {

// An RGBA colour packed as its four bytes in memory order.
using Rgba = std::array<std::uint8_t, 4>;

Rgba rgb5a3(std::uint16_t v);
// `entries` big-endian RGB5A3 values from the start of `block` (which holds them).
std::vector<Rgba> palette(Bytes block, std::size_t entries);
// The built-in palette of an alpha format (16 entries for Alpha4, 256 for Alpha8).
const std::vector<Rgba>& shared_palette(TextureFormat::Kind kind);
// Pixel n of 4-bit data: the high nibble of byte n/2 when n is even, else the low one.
inline std::uint8_t nibble(const std::uint8_t* data, std::size_t n) {
    std::uint8_t b = data[n / 2];
    return (n % 2 == 0) ? std::uint8_t(b >> 4) : std::uint8_t(b & 15);
}
// Untiles `data` (which holds every tile) into a width x height image, colours
// from `pal` for the indexed and alpha kinds.
RgbaImage untile(Bytes data, std::uint32_t width, std::uint32_t height, TextureFormat format,
                 const std::vector<Rgba>& pal);

Result<RgbaImage, TextureError> decode(Bytes textures, const MaterialBinding& binding);
// What `decode` would fail with, without making the image (untiling itself
// never fails).
Result<Ok, TextureError> check(Bytes textures, const MaterialBinding& binding);

}  // namespace texture

}  // namespace wux::formats
