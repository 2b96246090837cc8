/*
 * Computes SipHash over bytes fed in pieces. Input is gathered into 8-byte little-endian words,
 * each mixed into the four state words by compress(), while up to 7 left-over bytes wait in the
 * tail. The result depends only on the byte sequence, not on how it was split between calls.
 */
#include "formats/siphash.hpp"

#include <cstring>

#include "formats/detmath.hpp"

namespace wux {
namespace {

// b must lie in 1..63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) sip_round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

template <int C, int D>
void SipHasher<C, D>::write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += size;
    // Fills up a pending word first. With 3 bytes waiting, a write of 10 uses 5 to complete the
    // word and leaves 5 as the new tail.
    while (size > 0 && ntail_ != 0) {
        tail_ |= std::uint64_t(*p++) << (8 * ntail_);
        --size;
        if (++ntail_ == 8) {
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }
    for (; size >= 8; p += 8, size -= 8) compress(le64(p));
    for (; size > 0; --size) tail_ |= std::uint64_t(*p++) << (8 * ntail_++);
}

template <int C, int D>
void SipHasher<C, D>::write_u16(std::uint16_t v) {
    // Splitting by shifts fixes the byte order, so the hash is the same on every machine.
    std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    write(b, 2);
}

template <int C, int D>
void SipHasher<C, D>::write_u32(std::uint32_t v) {
    std::uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(v >> (8 * i));
    write(b, 4);
}

template <int C, int D>
void SipHasher<C, D>::write_u64(std::uint64_t v) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = std::uint8_t(v >> (8 * i));
    write(b, 8);
}

template <int C, int D>
void SipHasher<C, D>::write_f32(float v) {
    write_u32(detmath::sync_bits(v));
}

template <int C, int D>
void SipHasher<C, D>::write_f64(double v) {
    write_u64(detmath::sync_bits64(v));
}

template <int C, int D>
void SipHasher<C, D>::write_str(std::string_view s) {
    write(s.data(), s.size());
    // 0xFF never occurs in valid UTF-8, so "ab" then "c" hashes different bytes from "a" then
    // "bc".
    write_u8(0xFF);
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const {
    // Works on copies, so more data may be written afterwards and finish() called again.
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The top byte takes the length modulo 256 and the tail fills at most the lower 56 bits, so
    // they cannot overlap.
    std::uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    for (int i = 0; i < C; ++i) sip_round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xff;
    for (int i = 0; i < D; ++i) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

// The member bodies live in this file, so another pair of round counts needs its own line here and
// in the header to link.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

}  // namespace wux
