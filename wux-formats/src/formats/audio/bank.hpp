#pragma once
// Sound banks (AUDIO/{}.VBK, big-endian): the calls a catalog sound names and
// the DSP-ADPCM samples they play.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/audio/dsp.hpp"
#include "formats/audio/error.hpp"
#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

struct CallStep {
    std::uint16_t sample = 0;  // 12 bits
    bool loop_start = false;
    bool loop_back = false;
    bool operator==(const CallStep&) const = default;
};

struct CallSequence {
    std::vector<std::uint16_t> once;
    std::vector<std::uint16_t> looped;  // repeated for ever after `once`; empty when not looping
    bool operator==(const CallSequence&) const = default;
};

struct SoundCall {
    std::vector<CallStep> steps;
    std::uint16_t volume = 0;  // used clamped to 127
    std::uint16_t weight = 0;  // used clamped to 255
    std::uint16_t third = 0;   // not used

    Result<CallSequence, AudioError> sequence() const;
};

struct BankSample {
    std::string name;
    std::uint32_t rate = 0;
    DspHeader header;
    std::vector<std::uint8_t> data;

    // Whole frames of the data, capped at the header's sample count.
    std::vector<std::int16_t> decode() const;
};

struct SoundBank {
    std::vector<SoundCall> calls;
    std::vector<BankSample> samples;
    std::uint32_t version = 0;

    static Result<SoundBank, AudioError> parse(Bytes data);
};

}  // namespace wux::formats
