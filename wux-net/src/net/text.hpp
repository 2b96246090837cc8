#pragma once
// Text helpers for what crosses the wire: strict UTF-8 checks, cutting by
// characters or bytes without splitting one, and quoting for messages.
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/bytes.hpp"

namespace wux::net {

// Well-formedness is wux::valid_utf8 (bytes.hpp).
// The first `n` characters of well-formed UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n);
// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view s, std::size_t max);
// The text between double quotes, with quotes, backslashes and control
// characters escaped by a backslash.
std::string quoted(std::string_view s);

}  // namespace wux::net
