/*
 * Turns row-by-row images into tiled texture bytes. One shared routine reorders the texels into
 * tiles and fills the cells beyond the image; the encoders choose the tile size and pack the
 * resulting sequence into bytes. Palettes aren't tiled: their entries are written in order and the
 * block is padded.
 */
#include "testkit/texture_writer.hpp"

namespace wux::testkit {

namespace {

// Texels in tile order: tile rows, tiles left to right, rows, pixels.
template <class T>
std::vector<T> tile_order(std::uint32_t width, std::uint32_t height, unsigned tw, unsigned th,
                          const std::vector<T>& texels, T pad) {
    std::vector<T> out;
    // Tile counts round up: 10 texels across 8-wide tiles give (10 + 7) / 8 = 2 tiles, and the
    // last six columns of the second are `pad`.
    for (std::uint32_t ty = 0; ty < (height + th - 1) / th; ++ty)
        for (std::uint32_t tx = 0; tx < (width + tw - 1) / tw; ++tx)
            for (unsigned r = 0; r < th; ++r)
                for (unsigned c = 0; c < tw; ++c) {
                    const std::uint32_t x = tx * tw + c, y = ty * th + r;
                    out.push_back(x < width && y < height ? texels[std::size_t(y) * width + x] : pad);
                }
    return out;
}

}  // namespace

std::vector<std::uint8_t> tiles_4bpp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& texels,
                                     std::uint8_t pad) {
    const auto seq = tile_order<std::uint8_t>(width, height, 8, 8, texels, pad);
    // Whole 8x8 tiles make the sequence length a multiple of 64, so the texels pair up; the left
    // one takes the high four bits: 5 and 12 become 0x5C.
    std::vector<std::uint8_t> out(seq.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::uint8_t(((seq[2 * i] & 15) << 4) | (seq[2 * i + 1] & 15));
    return out;
}

std::vector<std::uint8_t> tiles_8bpp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& texels,
                                     std::uint8_t pad) {
    return tile_order<std::uint8_t>(width, height, 8, 4, texels, pad);
}

std::vector<std::uint8_t> tiles_rgb5a3(std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint16_t>& texels, std::uint16_t pad) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : tile_order<std::uint16_t>(width, height, 4, 4, texels, pad)) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v & 0xFF));
    }
    return out;
}

std::vector<std::uint8_t> palette_block(const std::vector<std::uint16_t>& entries, std::size_t block_size,
                                        std::uint8_t filler) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : entries) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v & 0xFF));
    }
    // Entries longer than the block are kept whole, not cut.
    if (out.size() < block_size) out.resize(block_size, filler);
    return out;
}

}  // namespace wux::testkit
