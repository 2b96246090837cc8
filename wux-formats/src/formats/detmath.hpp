#pragma once
// Deterministic maths for the simulation. Every transcendental function goes
// through Det, which calls a portable software implementation compiled into the
// program, so results are bit-identical on every machine of an online session.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

namespace wux {

struct Det {
    static float dsin(float x);
    static float dcos(float x);
    static float dtan(float x);
    static float dasin(float x);
    static float dacos(float x);
    static float datan(float x);
    // Angle of the vector (x, y); a negative zero in either argument counts as +0.
    static float datan2(float y, float x);
    // Two separate calls, so each half equals dsin/dcos bit for bit.
    static std::pair<float, float> dsin_cos(float x);
    static float dpowf(float x, float exponent);
    static float dhypot(float x, float y);
    static float dlog10(float x);

    static double dsin(double x);
    static double dcos(double x);
    static double dtan(double x);
    static double dasin(double x);
    static double dacos(double x);
    static double datan(double x);
    static double datan2(double y, double x);
    static std::pair<double, double> dsin_cos(double x);
    static double dpowf(double x, double exponent);
    static double dhypot(double x, double y);
    static double dlog10(double x);
};

namespace detmath {

// Pi in single precision (0x40490FDB), the one value every angle uses.
inline constexpr float kPi = std::numbers::pi_v<float>;
static_assert(kPi == 3.14159265f);

// What a sync hash writes in place of a float: both zeros fold to 0 and every
// NaN to one quiet NaN, otherwise the IEEE-754 bits.
std::uint32_t sync_bits(float v);
std::uint64_t sync_bits64(double v);

}  // namespace detmath

// Float-to-integer conversion that saturates: NaN gives 0, values beyond the
// target's range give its limit, everything else truncates toward zero.
// A plain cast of an out-of-range float is undefined behaviour.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F v) {
    if (v != v) return 0;
    constexpr F lo = F(std::numeric_limits<I>::min());
    // max() + 1 is a power of two, so it is exact in F.
    constexpr F hi_excl = F(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_excl) return std::numeric_limits<I>::max();
    return I(v);
}

// The game's one random source: 32-bit xorshift with shifts 13, 17, 5.
struct XorShift32 {
    std::uint32_t state = 1;
    constexpr std::uint32_t next() {
        std::uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }
};

}  // namespace wux
