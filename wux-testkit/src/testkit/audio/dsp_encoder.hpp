#pragma once
// A small DSP-ADPCM encoder for test data: a fixed set of eight predictor
// coefficient pairs, and for every 14-sample frame a search over predictor and
// scale that keeps the choice with the least squared error.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "testkit/audio/audio_writers.hpp"

namespace wux::testkit {

// Eight second-order predictors in 11-bit fixed point, from none to strong.
inline constexpr std::array<std::int16_t, 16> kDspCoefs = {
    0, 0, 2048, 0, 4096, -2048, 3072, -1024, 1024, 0, 3584, -1536, 3968, -1920, 1536, 512,
};

struct DspEncoded {
    std::array<std::int16_t, 16> coefs{};
    std::vector<std::uint8_t> data;  // whole 8-byte frames
    std::uint32_t sample_count = 0;
    std::uint32_t nibble_count = 0;  // two header nibbles a frame plus the samples
};

DspEncoded dsp_encode(std::span<const std::int16_t> pcm, const std::array<std::int16_t, 16>& coefs = kDspCoefs);

// The channel header that goes with encoded data.
inline std::vector<std::uint8_t> dsp_header_for(const DspEncoded& enc) {
    DspHeaderSpec h;
    h.sample_count = enc.sample_count;
    h.nibble_count = enc.nibble_count;
    h.coefs = enc.coefs;
    return write_dsp_header(h);
}

// One frame from a header byte and 14 nibbles (-8..7), high nibble first.
std::array<std::uint8_t, 8> dsp_frame(std::uint8_t header, const std::array<std::int8_t, 14>& nibbles);

}  // namespace wux::testkit
