/*
 * Decodes 312-byte particle records into 78 host-order words and answers later reads from that
 * copy, not the source bytes. world_records finds the table through two header words and checks
 * its full extent once before handing each slice to parse, which does no bounds check itself.
 */
#include "formats/models/psys.hpp"

#include <bit>

namespace wux::formats {

ParticleRecord ParticleRecord::parse(Bytes r) {
    ParticleRecord p;
    for (std::size_t i = 0; i < kWords; ++i) p.words[i] = le32(r.data() + 4 * i);
    p.word0 = p.words[0];
    p.word1_low = std::uint16_t(p.words[1] & 0xFFFF);
    p.word1_high = std::uint16_t(p.words[1] >> 16);
    p.word2 = p.words[2];
    p.word3 = p.words[3];
    p.word4 = p.words[4];
    return p;
}

std::string ParticleRecord::texture() const {
    std::uint8_t bytes[32];
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint32_t w = words[16 + i];
        // Splitting words 16 to 23 low byte first restores the file's byte order on any host.
        for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = std::uint8_t(w >> (8 * b));
    }
    return cstr_lossy(Bytes(bytes, 32));
}

std::uint8_t ParticleRecord::byte_at(std::size_t offset) const {
    if (offset >= kSize) return 0;
    // Offset 6 picks word 1 shifted by 16, the byte id() returns.
    return std::uint8_t(words[offset / 4] >> (8 * (offset % 4)));
}

float ParticleRecord::f32_at(std::size_t offset) const {
    if (offset % 4 != 0 || offset >= kSize) return 0.0f;
    return std::bit_cast<float>(words[offset / 4]);
}

namespace psys {

Result<std::vector<ParticleRecord>, Truncated> world_records(Bytes d) {
    std::vector<ParticleRecord> out;
    if (d.size() < kWorldHeaderSize) return out;
    const std::uint64_t count = le32(d, kWorldCountOffset);
    if (count == 0) return out;
    const std::uint64_t offset = le32(d, kWorldTableOffset);
    // A 32-bit count times 312 cannot wrap in 64 bits, so the range check sees the true extent.
    const std::uint64_t bytes = count * ParticleRecord::kSize;
    if (!fits(offset, bytes, d.size())) return Err(Truncated{offset, offset + bytes});
    out.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k)
        out.push_back(ParticleRecord::parse(d.subspan(offset + k * ParticleRecord::kSize, ParticleRecord::kSize)));
    return out;
}

}  // namespace psys

}  // namespace wux::formats
