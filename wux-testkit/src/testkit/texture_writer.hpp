#pragma once
// Encodes textures.ngc data: tiled texels (4-bit 8x8 tiles, 8-bit 8x4 tiles,
// 16-bit RGB5A3 4x4 tiles, 32 bytes each) and big-endian RGB5A3 palette blocks.
#include <cstdint>
#include <vector>

namespace wux::testkit {

// `texels` holds width x height values, rows top to bottom; tile cells past the
// image's right and bottom edges are written as `pad`.
std::vector<std::uint8_t> tiles_4bpp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& texels,
                                     std::uint8_t pad = 0);
std::vector<std::uint8_t> tiles_8bpp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& texels,
                                     std::uint8_t pad = 0);
std::vector<std::uint8_t> tiles_rgb5a3(std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint16_t>& texels, std::uint16_t pad = 0);
// Palette entries big-endian, then filler up to `block_size` bytes.
std::vector<std::uint8_t> palette_block(const std::vector<std::uint16_t>& entries, std::size_t block_size,
                                        std::uint8_t filler = 0xCD);

}  // namespace wux::testkit
