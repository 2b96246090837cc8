#pragma once
// Particle-system records: 312 bytes (78 little-endian words) each, in a table
// of the world file and singly behind the particle nodes of animation trees.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

struct ParticleRecord {
    static constexpr std::size_t kSize = 312;
    static constexpr std::size_t kWords = 78;

    std::array<std::uint32_t, kWords> words{};  // as read
    // The fields the particle emitters read directly.
    std::uint32_t word0 = 0;
    std::uint16_t word1_low = 0;
    std::uint16_t word1_high = 0;
    std::uint32_t word2 = 0;
    std::uint32_t word3 = 0;
    std::uint32_t word4 = 0;

    // `record` holds at least kSize bytes; the caller checks the bounds.
    static ParticleRecord parse(Bytes record);
    // The texture name in bytes 64..96, cut at the first NUL.
    std::string texture() const;
    // The preset kind: the signed 16-bit value at byte 4.
    std::int16_t kind() const { return std::int16_t(words[1] & 0xFFFF); }
    // The id byte (byte 6): the character after "PSYS" in the names of the
    // world nodes that play this record.
    std::uint8_t id() const { return std::uint8_t(words[1] >> 16); }
    // The flag word at byte 16: which parameter groups the record sets.
    std::uint32_t flags() const { return words[4]; }
    // The byte, or the float of the 4-byte-aligned word, at a byte offset;
    // 0 past the record.
    std::uint8_t byte_at(std::size_t offset) const;
    float f32_at(std::size_t offset) const;
    bool operator==(const ParticleRecord&) const = default;
};

namespace psys {

// Header words of a world file that locate its particle table.
inline constexpr std::size_t kWorldCountOffset = 0x70;  // word 28: record count
inline constexpr std::size_t kWorldTableOffset = 0x74;  // word 29: table offset
inline constexpr std::size_t kWorldHeaderSize = 120;

// The particle records of a world file, in file order. A file shorter than its
// header, or with no records, gives an empty list; a table past the end gives
// the truncation error for the whole table.
Result<std::vector<ParticleRecord>, Truncated> world_records(Bytes world_file);

}  // namespace psys

}  // namespace wux::formats
