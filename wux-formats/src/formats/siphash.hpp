#pragma once
// SipHash, the project's one hash for sync checks: SipHash-1-3 with both keys
// zero (SyncHasher). Floats are folded first (detmath::sync_bits) so that both
// zeros hash alike and every NaN hashes as one value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/bytes.hpp"

namespace wux {

template <int CompressionRounds, int FinalRounds>
class SipHasher {
public:
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    void write(const void* data, std::size_t size);
    void write_bytes(Bytes b) { write(b.data(), b.size()); }
    void write_u8(std::uint8_t v) { write(&v, 1); }
    void write_u16(std::uint16_t v);
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);
    void write_i32(std::int32_t v) { write_u32(std::uint32_t(v)); }
    void write_i64(std::int64_t v) { write_u64(std::uint64_t(v)); }
    void write_bool(bool v) { write_u8(v ? 1 : 0); }
    // A count of entries (a list's length) as 8 bytes.
    void write_len(std::size_t n) { write_u64(std::uint64_t(n)); }
    void write_f32(float v);   // folded
    void write_f64(double v);  // folded
    // The text's bytes, then one 0xFF byte, so that adjacent texts cannot run together.
    void write_str(std::string_view s);

    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);
    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;  // pending bytes, little-endian
    std::size_t ntail_ = 0;   // 0..7
    std::uint64_t length_ = 0;
};

using SyncHasher = SipHasher<1, 3>;

extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

}  // namespace wux
