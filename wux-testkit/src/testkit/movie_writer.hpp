#pragma once
// Writers for intro movies: RIFF/AVI structure (little-endian), the
// vector-quantised picture payload, frame data and an LZSS packer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wux::testkit {

// ---- RIFF ----

// One chunk: id, size, data, and a pad byte after odd-sized data.
std::vector<std::uint8_t> riff_chunk(const std::string& id, const std::vector<std::uint8_t>& data);
// A LIST chunk of the given type holding already-written chunks.
std::vector<std::uint8_t> riff_list(const std::string& type, const std::vector<std::vector<std::uint8_t>>& chunks);
// "RIFF", size, form type, then the chunks.
std::vector<std::uint8_t> riff_file(const std::string& form, const std::vector<std::vector<std::uint8_t>>& chunks);

// Main AVI header data (56 bytes) with the picture size at 32 and 36.
std::vector<std::uint8_t> avih_data(std::uint32_t width, std::uint32_t height);
// Stream header data (56 bytes): type at 0, scale at 20, rate at 24.
std::vector<std::uint8_t> strh_data(const std::string& type, std::uint32_t scale, std::uint32_t rate);
// Sound format data (16 bytes): tag, channels, rate, byte rate, align, bits.
std::vector<std::uint8_t> wave_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

struct AviSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t scale = 1;
    std::uint32_t rate = 15;
    std::vector<std::vector<std::uint8_t>> frames;  // frame data, stream 0 "00dc"
    // Stream 1 ("auds", chunks "01wb") when a format is given.
    std::optional<std::vector<std::uint8_t>> sound_format;
    std::vector<std::vector<std::uint8_t>> sound_chunks;
};

// hdrl (avih, video strl, sound strl), movi (frames and sound chunks
// alternating) and an idx1 index chunk.
std::vector<std::uint8_t> write_avi(const AviSpec& spec);

// ---- Pictures ----

using Vector12 = std::array<std::uint8_t, 12>;  // lower row L,R then upper row L,R of (Y, Cb, Cr)

// A vector whose four pixels share one colour.
inline Vector12 flat_vector(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    return {y, cb, cr, y, cb, cr, y, cb, cr, y, cb, cr};
}

struct VqPicture {
    bool whole = true;
    std::vector<Vector12> codebook;
    std::vector<std::uint8_t> bitmap;    // frames without the whole-frame flag
    std::uint32_t coded = 0;             // cell count written when not whole
    std::vector<std::uint16_t> indexes;  // one per coded cell, in coding order
};

// The payload: header, bitmap, codebook, high index bits (more than 256
// vectors) and the low index bytes. `width` and `height` size the high bits of
// a whole frame.
std::vector<std::uint8_t> vq_payload(const VqPicture& pic, std::uint32_t width, std::uint32_t height);

// The block bitmap of a picture: one bit per 4x4 block, rows of
// round_up(width, 32) / 4 bits from the bottom block row, most significant bit
// first. `coded(bx, by)` says which blocks are coded.
template <class F>
std::vector<std::uint8_t> vq_bitmap(std::uint32_t width, std::uint32_t height, F coded) {
    const std::size_t row_bits = ((width + 31) / 32 * 32) / 4;
    std::vector<std::uint8_t> bits(row_bits * (height / 4) / 8, 0);
    for (std::uint32_t by = 0; by < height / 4; ++by)
        for (std::uint32_t bx = 0; bx < width / 4; ++bx)
            if (coded(bx, by)) {
                const std::size_t bit = by * row_bits + bx;
                bits[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
            }
    return bits;
}

// Frame data: 8 unread bytes, the packing flag (0 = packed) and the payload,
// LZSS-packed when `pack` is set.
std::vector<std::uint8_t> vq_frame(const std::vector<std::uint8_t>& payload, bool pack);

// LZSS: groups of a 16-bit flag word (least significant bit first; 1 = copy)
// and up to 16 items, a literal byte or a two-byte copy of 3 to 18 bytes from
// 1 to 4095 bytes back. Unpacking may leave up to 15 zero bytes after the
// data (the last group's unused flag bits read as literals of zero).
std::vector<std::uint8_t> lzss_pack(const std::vector<std::uint8_t>& data);

}  // namespace wux::testkit
