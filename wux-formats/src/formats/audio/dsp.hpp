#pragma once
// DSP-ADPCM: the 96-byte big-endian channel header and the 8-byte frames of
// 14 four-bit samples that every bank sample and music stream is coded in.
#include <array>
#include <cstdint>
#include <vector>

#include "formats/audio/error.hpp"
#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

inline constexpr std::size_t kDspHeaderSize = 96;
inline constexpr std::size_t kDspFrameBytes = 8;
inline constexpr std::size_t kDspFrameSamples = 14;

// Running state of one channel.
class AdpcmDecoder {
public:
    AdpcmDecoder() = default;
    AdpcmDecoder(const std::array<std::int16_t, 16>& coefs, std::int32_t hist1, std::int32_t hist2)
        : coefs_(coefs), hist1_(hist1), hist2_(hist2) {}

    // Decodes one 8-byte frame into 14 samples; the history carries on.
    void decode_frame(const std::uint8_t* frame, std::int16_t* out) {
        const int k = (frame[0] >> 4) & 7;
        const int e = frame[0] & 15;
        // Products and sums wrap in 32 bits, so they are formed unsigned.
        const std::uint32_t c1 = std::uint32_t(std::int32_t(coefs_[2 * k]));
        const std::uint32_t c2 = std::uint32_t(std::int32_t(coefs_[2 * k + 1]));
        std::int32_t h1 = hist1_, h2 = hist2_;
        for (std::size_t i = 0; i < kDspFrameSamples; ++i) {
            const std::uint8_t b = frame[1 + i / 2];
            const int nibble = (i & 1) ? (b & 15) : (b >> 4);
            const std::int32_t signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
            const std::uint32_t sum =
                c1 * std::uint32_t(h1) + c2 * std::uint32_t(h2) + (std::uint32_t(signed_nibble) << e) * 2048u + 1024u;
            std::int32_t s = std::int32_t(sum) >> 11;
            s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
            h2 = h1;
            h1 = s;
            out[i] = std::int16_t(s);
        }
        hist1_ = h1;
        hist2_ = h2;
    }

    std::int32_t hist1() const { return hist1_; }
    std::int32_t hist2() const { return hist2_; }

private:
    std::array<std::int16_t, 16> coefs_{};
    std::int32_t hist1_ = 0;
    std::int32_t hist2_ = 0;
};

struct DspHeader {
    std::uint32_t sample_count = 0;
    std::uint32_t nibble_count = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t loop_flag = 0;
    std::uint16_t format = 0;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;
    std::uint32_t current_address = 0;
    std::array<std::int16_t, 16> coefs{};
    std::uint16_t gain = 0;
    std::uint16_t initial_ps = 0;
    std::int16_t hist1 = 0;
    std::int16_t hist2 = 0;
    std::uint16_t loop_ps = 0;
    std::int16_t loop_hist1 = 0;
    std::int16_t loop_hist2 = 0;

    // Reads the first 96 bytes.
    static Result<DspHeader, AudioError> parse(Bytes data);
    AdpcmDecoder decoder() const { return AdpcmDecoder(coefs, hist1, hist2); }
    bool operator==(const DspHeader&) const = default;
};

namespace dsp {

// Decodes up to `count` samples from whole frames of `data`; fewer when the
// data ends first.
std::vector<std::int16_t> decode(Bytes data, const DspHeader& header, std::size_t count);

}  // namespace dsp

}  // namespace wux::formats
