/*
 * Turns a float or double into decimal text by reducing it to its shortest digits and an exponent,
 * then laying those out in fixed or exponent form. In both forms the special cases come first: NaN
 * and the infinities are written whole, and for other values only the minus sign is, so the digit
 * code sees magnitudes alone. Everything is appended to the caller's string.
 */
#include "formats/ron/floats.hpp"

#include <charconv>
#include <cmath>

namespace wux::ron {
namespace {

// v = d[0].d[1..n) x 10^exp, the fewest digits that read back to v.
struct Digits {
    char d[24];
    int n = 0;
    int exp = 0;
};

template <class F>
Digits shortest(F v) {
    // v is finite and not negative here.
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that round-trip for the type F itself,
    // so 0.1f gives the single digit 1.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    Digits out;
    const char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') out.d[out.n++] = *p;
    // to_chars writes "e+XX" or "e-XX".
    ++p;
    bool neg = *p == '-';
    ++p;
    int e = 0;
    for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
    out.exp = neg ? -e : e;
    while (out.n > 1 && out.d[out.n - 1] == '0') --out.n;
    return out;
}

// With the digits 15, exponent 3 gives 1500.0 (zeros pad the whole part), exponent 0 gives 1.5 and
// exponent -3 gives 0.0015.
void append_fixed(std::string& out, const Digits& g) {
    if (g.exp >= 0) {
        int whole = g.exp + 1;
        for (int i = 0; i < whole; ++i) out.push_back(i < g.n ? g.d[i] : '0');
        out.push_back('.');
        if (g.n > whole)
            out.append(g.d + whole, std::size_t(g.n - whole));
        else
            out.push_back('0');
    } else {
        out.append("0.");
        out.append(std::size_t(-g.exp - 1), '0');
        out.append(g.d, std::size_t(g.n));
    }
}

template <class F>
bool special(std::string& out, F v, bool signed_nan) {
    if (std::isnan(v)) {
        if (signed_nan && std::signbit(v)) out.push_back('-');
        out.append("NaN");
        return true;
    }
    if (std::isinf(v)) {
        out.append(v < 0 ? "-inf" : "inf");
        return true;
    }
    // The sign bit is tested rather than v < 0, so negative zero keeps its minus.
    if (std::signbit(v)) out.push_back('-');
    return false;
}

template <class F>
void fixed(std::string& out, F v) {
    if (special(out, v, true)) return;
    append_fixed(out, shortest(std::fabs(v)));
}

template <class F>
void debug(std::string& out, F v) {
    if (special(out, v, false)) return;
    F a = std::fabs(v);
    Digits g = shortest(a);
    // Zero is below 1e-4 but is still written as 0.0.
    if (a == F(0) || (a >= F(1e-4) && a < F(1e16))) {
        append_fixed(out, g);
        return;
    }
    out.push_back(g.d[0]);
    if (g.n > 1) {
        out.push_back('.');
        out.append(g.d + 1, std::size_t(g.n - 1));
    }
    out.push_back('e');
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, g.exp);
    out.append(buf, r.ptr);
}

}  // namespace

void append_float(std::string& out, float v) { fixed(out, v); }
void append_float(std::string& out, double v) { fixed(out, v); }
void append_debug_float(std::string& out, float v) { debug(out, v); }
void append_debug_float(std::string& out, double v) { debug(out, v); }

}  // namespace wux::ron
