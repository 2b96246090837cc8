/*
 * Forwards each function to SLEEF's scalar plain C routines, and turns floats into canonical bits
 * for hashing. The u10 and u05 in the names are error bounds of 1.0 and 0.5 ULP; choosing another
 * variant can change result bits, so all machines in a session must use the same ones.
 */
#include "formats/detmath.hpp"

#include <sleef.h>

#include <cstring>

namespace wux {

float Det::dsin(float x) { return Sleef_sinf1_u10purec(x); }
float Det::dcos(float x) { return Sleef_cosf1_u10purec(x); }
float Det::dtan(float x) { return Sleef_tanf1_u10purec(x); }
float Det::dasin(float x) { return Sleef_asinf1_u10purec(x); }
float Det::dacos(float x) { return Sleef_acosf1_u10purec(x); }
float Det::datan(float x) { return Sleef_atanf1_u10purec(x); }
// Adding +0 turns -0 into +0 and leaves other numbers alone. Without it, datan2(-0, -1) would give
// -pi instead of pi.
float Det::datan2(float y, float x) { return Sleef_atan2f1_u10purec(y + 0.0f, x + 0.0f); }
std::pair<float, float> Det::dsin_cos(float x) {
    float s = Sleef_sinf1_u10purec(x);
    float c = Sleef_cosf1_u10purec(x);
    return {s, c};
}
float Det::dpowf(float x, float e) { return Sleef_powf1_u10purec(x, e); }
float Det::dhypot(float x, float y) { return Sleef_hypotf1_u05purec(x, y); }
float Det::dlog10(float x) { return Sleef_log10f1_u10purec(x); }

double Det::dsin(double x) { return Sleef_sind1_u10purec(x); }
double Det::dcos(double x) { return Sleef_cosd1_u10purec(x); }
double Det::dtan(double x) { return Sleef_tand1_u10purec(x); }
double Det::dasin(double x) { return Sleef_asind1_u10purec(x); }
double Det::dacos(double x) { return Sleef_acosd1_u10purec(x); }
double Det::datan(double x) { return Sleef_atand1_u10purec(x); }
double Det::datan2(double y, double x) { return Sleef_atan2d1_u10purec(y + 0.0, x + 0.0); }
std::pair<double, double> Det::dsin_cos(double x) {
    double s = Sleef_sind1_u10purec(x);
    double c = Sleef_cosd1_u10purec(x);
    return {s, c};
}
double Det::dpowf(double x, double e) { return Sleef_powd1_u10purec(x, e); }
double Det::dhypot(double x, double y) { return Sleef_hypotd1_u05purec(x, y); }
double Det::dlog10(double x) { return Sleef_log10d1_u10purec(x); }

namespace detmath {

// The comparison with zero matches -0 too, whose bits would otherwise be 0x80000000, and only a
// NaN differs from itself. Other values keep their bits: 1.0f gives 0x3F800000.
std::uint32_t sync_bits(float v) {
    if (v == 0.0f) return 0;
    if (v != v) return 0x7FC00000u;
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

std::uint64_t sync_bits64(double v) {
    if (v == 0.0) return 0;
    if (v != v) return 0x7FF8000000000000ull;
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
}

}  // namespace detmath
}  // namespace wux
