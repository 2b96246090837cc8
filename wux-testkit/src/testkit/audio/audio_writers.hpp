#pragma once
// Writers for the audio files: the sound catalog (little-endian), sound banks,
// DSP-ADPCM channel headers and music streams (big-endian), coded from their
// byte layouts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wux::testkit {

// ---- Sound catalog ----

struct CatalogGroupSpec {
    std::string name;
    std::vector<std::uint32_t> banks;
    std::optional<std::uint32_t> declared = std::nullopt;  // bank count written, when it should lie
};

struct CatalogModeSpec {
    std::string name;
    std::vector<CatalogGroupSpec> groups;
    std::optional<std::uint32_t> declared = std::nullopt;  // group count written, when it should lie
};

struct CatalogBankSpec {
    std::string name;
    std::string alias;
    std::uint16_t first_sound = 0;
    std::uint16_t sound_count = 0;
};

struct CatalogSoundSpec {
    std::string name;
    std::uint32_t word = 0;  // bits 0-11 call, 16-31 bank
    float length = 0.0f;
};

inline std::uint32_t sound_word(std::uint16_t bank, std::uint16_t call) { return (std::uint32_t(bank) << 16) | call; }

struct CatalogSpec {
    std::vector<CatalogModeSpec> modes;
    std::vector<CatalogBankSpec> banks;
    std::vector<CatalogSoundSpec> sounds;
};

// Header, then the bank, sound and mode arrays in that order.
std::vector<std::uint8_t> write_catalog(const CatalogSpec& spec);

// ---- DSP-ADPCM channel header ----

struct DspHeaderSpec {
    std::uint32_t sample_count = 0;
    std::uint32_t nibble_count = 0;
    std::uint32_t sample_rate = 32000;
    std::array<std::int16_t, 16> coefs{};
    std::uint16_t initial_ps = 0;
    std::int16_t hist1 = 0;
    std::int16_t hist2 = 0;
};

std::vector<std::uint8_t> write_dsp_header(const DspHeaderSpec& spec);

// ---- Sound banks ----

struct StepSpec {
    std::uint16_t sample = 0;
    bool loop_start = false;
    bool loop_back = false;
};

// The words of one call: its steps (the last one marked) and three parameters.
std::vector<std::uint16_t> call_words(const std::vector<StepSpec>& steps, std::uint16_t volume, std::uint16_t weight,
                                      std::uint16_t third = 0);

struct VbkSampleSpec {
    std::string name;
    std::uint32_t rate = 32000;
    std::vector<std::uint8_t> header;  // 96 bytes
    std::vector<std::uint8_t> data;
};

struct VbkSpec {
    std::uint32_t version = 0x0106;
    std::uint32_t call_count = 0;
    std::vector<std::uint16_t> words;  // the call list
    std::vector<VbkSampleSpec> samples;
    std::optional<std::uint32_t> declared_samples;
};

std::vector<std::uint8_t> write_vbk(const VbkSpec& spec);

// ---- Music streams ----

struct AdsSpec {
    std::uint32_t codec = 0x20;
    std::uint32_t rate = 32000;
    std::uint32_t channels = 1;  // written as is
    std::uint32_t interleave = 16;
    std::vector<std::vector<std::uint8_t>> headers;  // one 96-byte header per channel
    std::vector<std::uint8_t> body;
    std::optional<std::uint32_t> declared_body;  // body size written, when it should lie
};

std::vector<std::uint8_t> write_ads(const AdsSpec& spec);

// Lays per-channel frame data out in blocks of `interleave` bytes, channel 0's
// block first in every round; short channels are padded with zero frames.
std::vector<std::uint8_t> interleave_blocks(const std::vector<std::vector<std::uint8_t>>& channels,
                                            std::uint32_t interleave);

}  // namespace wux::testkit
