#pragma once
// UTF-8 helpers of the RON reader and writer (the validity check is wux::valid_utf8).
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/bytes.hpp"

namespace wux::ron {

// A Unicode scalar value: not a surrogate, at most 0x10FFFF.
constexpr bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);
// Decodes the sequence at s[i] (the text is known to be valid UTF-8) and
// advances i past it.
char32_t decode_utf8(std::string_view s, std::size_t& i);

}  // namespace wux::ron
