/*
 * Cuts UTF-8 text between characters and quotes text for messages. Both cuts return views into the
 * caller's bytes, which must outlive the result, and neither checks that the text is well formed.
 */
#include "net/text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "formats/bytes.hpp"

namespace wux::net {

namespace {

// True for bytes of the form 10xxxxxx: 0xA9 masks to 0x80, but the lead byte 0xC3 to 0xC0.
bool continuation(char c) { return (std::uint8_t(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if (continuation(s[i])) continue;
        // Stops at the start of character n + 1, so the last one kept has all its bytes.
        if (n == 0) break;
        --n;
    }
    return s.substr(0, i);
}

std::string_view cut_utf8(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    // The first byte to drop; for "aé" and max 2 it is the second byte of "é", so end steps back
    // to 1.
    std::size_t end = max;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && continuation(s[end])) --end;
    return s.substr(0, end);
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = std::uint8_t(s[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < s.size() && std::uint8_t(s[i + 1]) >= 0x80 && std::uint8_t(s[i + 1]) <= 0x9F) {
            // C1 control characters, U+0080 to U+009F.
            out += fmt::format("\\u{{{:x}}}", std::uint8_t(s[i + 1]));
            ++i;
        } else {
            out.push_back(char(c));
        }
    }
    out += '"';
    return out;
}

}  // namespace wux::net
