#pragma once
// Floating-point text in the shortest decimal that reads back to the same bits.
#include <string>

namespace wux::ron {

// As RON writes numbers: plain decimal, never an exponent, ".0" when there is
// no fractional part; inf and NaN by name, with a minus sign when the sign bit
// is set ("-0.0", "-inf", "-NaN").
void append_float(std::string& out, float v);
void append_float(std::string& out, double v);

// As the debug text of records shows numbers: like append_float, but in
// exponent form ("1e16", "1.5e-5") at 1e16 and above or below 1e-4 in
// magnitude; a NaN is "NaN" whatever its sign.
void append_debug_float(std::string& out, float v);
void append_debug_float(std::string& out, double v);

}  // namespace wux::ron
