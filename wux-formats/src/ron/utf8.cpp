/*
 * Checks, writes and reads UTF-8 one code point at a time. valid_utf8 accepts only complete,
 * shortest-form sequences that hold scalar values. append_utf8 and decode_utf8 check nothing: the
 * second needs text that is already valid, with the index on a lead byte.
 */
#include "ron/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace wux::ron {

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: records are almost all ASCII.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A byte of 0x80 or more has its top bit set, so one mask tests all eight in either
            // byte order.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        // C0 and C1 could only start overlong forms, and F5 upwards only values above 0x10FFFF, so
        // they fail like a stray continuation byte.
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // E0 80 80 has the right shape but decodes to 0, below the 0x800 where three-byte forms
        // begin.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || !is_scalar(cp)) return false;
        i += len;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

char32_t decode_utf8(std::string_view s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // The shift leaves the lead byte's payload mask: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes.
    char32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 0; k < extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

}  // namespace wux::ron
