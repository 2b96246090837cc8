/*
 * Checks, shortens and quotes UTF-8 text without ever failing on malformed bytes. Validation and
 * counting by characters share seq_len, which judges one sequence at a time; cutting to a byte
 * limit looks only at continuation bits. The shortening functions return views into the caller's
 * text, which must outlive them.
 */
#include "text.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace wux::net {

namespace {

// Length of the well-formed sequence starting at s[i], or 0.
std::size_t seq_len(std::string_view s, std::size_t i) {
    auto c = std::uint8_t(s[i]);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // Only the second byte's range ever narrows: after E0 and F0 to exclude overlong forms, after
    // ED to exclude surrogates, after F4 to stop at U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < n) return 0;
    for (std::size_t j = 1; j < n; ++j) {
        auto d = std::uint8_t(s[i + j]);
        if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

}  // namespace

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seq_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (; i < s.size() && n > 0; --n) {
        std::size_t len = seq_len(s, i);
        // A malformed byte counts as one character, so the loop always advances.
        i += len ? len : 1;
    }
    return s.substr(0, i);
}

std::string_view cut_utf8(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    // Reading s[end] is in range because the text is longer than max. For "aé", 3 bytes, and max
    // 2, s[2] is a continuation byte, so the cut moves to 1 and leaves "a".
    std::size_t end = max;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (std::uint8_t(s[end]) & 0xC0) == 0x80) --end;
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
        } else if (c == 0xC2 && i + 1 < s.size() && std::uint8_t(s[i + 1]) >= 0x80 &&
                   std::uint8_t(s[i + 1]) <= 0x9F) {
            // C1 control characters, U+0080 to U+009F.
            out += fmt::format("\\u{{{:x}}}", std::uint8_t(s[i + 1]));
            // The second byte is already part of the escape.
            ++i;
        } else {
            out.push_back(char(c));
        }
    }
    out += '"';
    return out;
}

}  // namespace wux::net
