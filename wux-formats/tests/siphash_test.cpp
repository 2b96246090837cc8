/*
 * Checks the SipHash code against known digests, then checks SyncHasher against itself: splitting
 * the same bytes over several typed writes must not change the digest, and floats that count as
 * equal must hash alike. A hasher is fed through its write calls and then read with finish, so
 * each digest here comes from a new one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "formats/siphash.hpp"

using namespace wux;

namespace {

// Byte i holds i, the message pattern of the reference vectors. Values would wrap past 255, but
// the longest message here is 64 bytes.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(i);
    return v;
}

}  // namespace

TEST(SipHash, ReferenceVectors) {
    // SipHash-2-4 with key 00..0f, from the algorithm's paper; same rounds code.
    std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    struct Case {
        std::size_t len;
        std::uint64_t want;
    };
    // Length 0 hashes no message bytes; length 15 is one full 8-byte word plus a 7-byte tail.
    for (Case c : {Case{0, 0x726fdb47dd0e0e31ull}, Case{15, 0xa129ca6149be45e5ull}}) {
        SipHasher<2, 4> h(k0, k1);
        auto m = counting(c.len);
        h.write_bytes(m);
        EXPECT_EQ(h.finish(), c.want) << c.len;
    }
    // SipHash-1-3 with zero keys, as an independent implementation computes it.
    struct Case13 {
        std::vector<std::uint8_t> msg;
        std::uint64_t want;
    };
    const std::string hello = "hello world";
    for (const Case13& c :
         {Case13{counting(15), 0xf30eb725bb91c9eaull}, Case13{{hello.begin(), hello.end()}, 0xb1b1f2e707e4ac8aull},
          Case13{counting(64), 0x75e05fd5bbc870c6ull}}) {
        SyncHasher h;
        h.write_bytes(c.msg);
        EXPECT_EQ(h.finish(), c.want) << c.msg.size();
    }
}

TEST(SipHash, PiecewiseWritesEqualOneWrite) {
    auto m = counting(37);
    SyncHasher whole;
    whole.write_bytes(m);
    SyncHasher parts;
    parts.write_u8(m[0]);
    parts.write(m.data() + 1, 2);
    // Equals bytes 03..06 only if integers are fed low byte first. The pieces add up to
    // 1+2+4+13+8+9 = 37, and the u64 at offset 20 straddles an 8-byte word.
    parts.write_u32(0x06050403u);
    parts.write(m.data() + 7, 13);
    parts.write_u64(0x1b1a191817161514ull);
    parts.write(m.data() + 28, 9);
    EXPECT_EQ(parts.finish(), whole.finish());
}

TEST(SipHash, FloatsFoldZerosAndNaNs) {
    auto hash = [](float f) {
        SyncHasher h;
        h.write_f32(f);
        return h.finish();
    };
    // Sign bit set, exponent all ones and a nonzero mantissa: a NaN whose bits differ from the
    // usual quiet one.
    std::uint32_t other_nan_bits = 0xFFC01234u;
    float other_nan;
    std::memcpy(&other_nan, &other_nan_bits, 4);
    EXPECT_EQ(hash(0.0f), hash(-0.0f));
    EXPECT_EQ(hash(std::numeric_limits<float>::quiet_NaN()), hash(other_nan));
    EXPECT_NE(hash(1.0f), hash(-1.0f));
    SyncHasher a, b;
    a.write_f64(-0.0);
    b.write_u64(0);
    EXPECT_EQ(a.finish(), b.finish());
}
