#pragma once
// Turns fuzz input into a file for a reader. An odd first byte hands the rest
// over as it is; an even one edits a valid fixture, so that blind inputs still
// reach past the magic numbers: bit 1 cuts it at a chosen length, then every
// three bytes overwrite one byte (16-bit position, value), and bit 2 makes each
// edit a 32-bit word of 0xFFFFFFFF or 0 instead, to make counts and sizes lie.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wux::fuzz {

inline std::vector<std::uint8_t> shape(const std::uint8_t* data, std::size_t size,
                                       const std::vector<std::uint8_t>& fixture) {
    if (size == 0) return {};
    const std::uint8_t mode = data[0];
    if (mode & 1) return std::vector<std::uint8_t>(data + 1, data + size);
    std::vector<std::uint8_t> out = fixture;
    std::size_t i = 1;
    if ((mode & 2) && i + 2 <= size) {
        out.resize(std::size_t(data[i] | (data[i + 1] << 8)) % (out.size() + 1));
        i += 2;
    }
    for (; i + 3 <= size && !out.empty(); i += 3) {
        const std::size_t at = std::size_t(data[i] | (data[i + 1] << 8)) % out.size();
        if (mode & 4) {
            for (std::size_t k = 0; k < 4 && at + k < out.size(); ++k) out[at + k] = (data[i + 2] & 1) ? 0xFF : 0;
        } else {
            out[at] = data[i + 2];
        }
    }
    return out;
}

}  // namespace wux::fuzz
