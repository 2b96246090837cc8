/*
 * Pins the exact results of the deterministic maths functions, the bit patterns used for syncing,
 * the saturating casts and the random generator. Most checks compare bit patterns rather than
 * values, since a difference in the last bit already counts as a failure. The cases concentrate on
 * inputs where maths libraries or plain C++ casts may differ: signed zeros, NaNs, huge arguments
 * and values out of range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "formats/detmath.hpp"

using namespace wux;

namespace {

// Float == treats 0.0 and -0.0 as equal and a NaN as unequal to itself. Comparing the copied bits
// tells the zeros apart and lets NaNs match.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
std::uint64_t bits(double f) {
    std::uint64_t u;
    std::memcpy(&u, &f, 8);
    return u;
}
float from_bits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
constexpr float kPi = 3.14159265358979f;

}  // namespace

// A negative zero counts as positive here, unlike in std::atan2, which gives -pi for (-0, -1) and
// pi for (0, -0). These give +pi and +0.
TEST(Det, SignedZerosInAtan2) {
    EXPECT_EQ(bits(Det::datan2(-0.0f, -1.0f)), bits(Det::datan2(0.0f, -1.0f)));
    EXPECT_FLOAT_EQ(Det::datan2(-0.0f, -1.0f), kPi);
    EXPECT_EQ(bits(Det::datan2(0.0f, -0.0f)), 0u);
    EXPECT_EQ(bits(Det::datan2(-0.0f, 0.0f)), 0u);
    EXPECT_EQ(bits(Det::datan2(-0.0, -1.0)), bits(Det::datan2(0.0, -1.0)));
    EXPECT_EQ(bits(Det::datan2(0.0, -0.0)), 0u);
}

TEST(Det, ArcCosineIsNotClamped) {
    EXPECT_EQ(bits(Det::dacos(1.0f)), 0u);
    // The literal rounds to the next float above 1. An input that drifts even this far out of
    // range gives NaN, so callers must clamp it themselves.
    EXPECT_TRUE(std::isnan(Det::dacos(1.0000001f)));
    EXPECT_TRUE(std::isnan(Det::dasin(-1.0000001f)));
}

TEST(Det, SinCosPairMatchesSeparateCalls) {
    // The inputs near 3e38 are close to the largest float, where reducing the angle is hardest and
    // the paired and single versions could most easily part.
    for (float x : {0.0f, -0.0f, 0.5f, -2.25f, 100.0f, 12345.678f, 1.0e7f, 3.0e38f, -3.0e38f}) {
        auto [s, c] = Det::dsin_cos(x);
        EXPECT_EQ(bits(s), bits(Det::dsin(x))) << x;
        EXPECT_EQ(bits(c), bits(Det::dcos(x))) << x;
    }
    for (double x : {0.3, 1.0e15, -7.5}) {
        auto [s, c] = Det::dsin_cos(x);
        EXPECT_EQ(bits(s), bits(Det::dsin(x)));
        EXPECT_EQ(bits(c), bits(Det::dcos(x)));
    }
}

// Result bits for fixed inputs: a change of library, version or compile flags
// that moves any of these breaks online play between builds.
TEST(Det, GoldenBits) {
    struct Case {
        const char* op;
        float got;
        std::uint32_t want;
    };
    // One entry can be checked by hand: 0x40A00000 is exactly 5.0f, the hypotenuse of 3 and 4.
    const Case cases[] = {
        {"sin 1", Det::dsin(1.0f), 0x3F576AA4},
        {"cos 1", Det::dcos(1.0f), 0x3F0A5141},
        {"tan 0.5", Det::dtan(0.5f), 0x3F0BDA7B},
        {"asin 0.3", Det::dasin(0.3f), 0x3E9C00AD},
        {"acos 0.3", Det::dacos(0.3f), 0x3FA20FAF},
        {"atan 2", Det::datan(2.0f), 0x3F8DB70D},
        {"atan2 1 -2", Det::datan2(1.0f, -2.0f), 0x402B6374},
        {"pow 2 0.5", Det::dpowf(2.0f, 0.5f), 0x3FB504F3},
        {"pow 1.5 7.25", Det::dpowf(1.5f, 7.25f), 0x41974503},
        {"hypot 3 4", Det::dhypot(3.0f, 4.0f), 0x40A00000},
        {"log10 2", Det::dlog10(2.0f), 0x3E9A209B},
        {"sin 1000", Det::dsin(1000.0f), 0x3F53AE61},
    };
    for (const Case& c : cases) EXPECT_EQ(bits(c.got), c.want) << c.op << " gave 0x" << std::hex << bits(c.got);
    EXPECT_EQ(bits(Det::dlog10(0.5)), 0xBFD34413509F79FFull);
    EXPECT_EQ(bits(Det::dsin(1.0)), 0x3FEAED548F090CEEull);
}

TEST(Detmath, SyncBits) {
    EXPECT_EQ(detmath::sync_bits(0.0f), 0u);
    EXPECT_EQ(detmath::sync_bits(-0.0f), 0u);
    EXPECT_EQ(detmath::sync_bits(1.0f), 0x3F800000u);
    // Quiet and signalling NaNs of either sign and with different payloads all collapse to one
    // pattern.
    for (std::uint32_t nan : {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFFFFFFFu, 0x7FA12345u})
        EXPECT_EQ(detmath::sync_bits(from_bits(nan)), 0x7FC00000u) << std::hex << nan;
    EXPECT_EQ(detmath::sync_bits64(-0.0), 0u);
    EXPECT_EQ(detmath::sync_bits64(-std::numeric_limits<double>::quiet_NaN()), 0x7FF8000000000000ull);
    EXPECT_EQ(detmath::sync_bits64(1.0), 0x3FF0000000000000ull);
}

TEST(SaturatingCast, Limits) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ((saturating_cast<std::int32_t>(std::nanf(""))), 0);
    EXPECT_EQ((saturating_cast<std::int32_t>(inf)), INT32_MAX);
    EXPECT_EQ((saturating_cast<std::int32_t>(-inf)), INT32_MIN);
    EXPECT_EQ((saturating_cast<std::int32_t>(3.0e9f)), INT32_MAX);
    EXPECT_EQ((saturating_cast<std::int32_t>(-2.9f)), -2);
    EXPECT_EQ((saturating_cast<std::uint8_t>(-1.0f)), 0);
    EXPECT_EQ((saturating_cast<std::uint8_t>(255.9f)), 255);
    EXPECT_EQ((saturating_cast<std::uint8_t>(256.0f)), 255);
    EXPECT_EQ((saturating_cast<std::int16_t>(-40000.0)), INT16_MIN);
    // 4294967040 is 2^32 - 256, the largest float below 2^32, so it must pass through unchanged
    // rather than saturate.
    EXPECT_EQ((saturating_cast<std::uint32_t>(4294967040.0f)), 4294967040u);
    EXPECT_EQ((saturating_cast<std::int64_t>(1.0e19)), INT64_MAX);
}

TEST(XorShift32, KnownSequence) {
    // With shifts of 13, 17 and 5, seed 1 becomes 8193, the right shift changes nothing, and 8193
    // ^ 262176 is 270369. Each call advances the state, so the order of the checks matters.
    XorShift32 r{1};
    EXPECT_EQ(r.next(), 270369u);
    EXPECT_EQ(r.next(), 67634689u);
    EXPECT_EQ(r.next(), 2647435461u);
}
