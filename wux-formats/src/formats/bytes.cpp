/*
 * Converts and checks text held as raw bytes. utf8_lossy() repairs malformed UTF-8 while
 * valid_utf8() only judges it, and both accept the same sequences by different means: the first
 * narrows the range of the second byte, the second assembles the code point and tests it. The case
 * helpers work byte by byte on ASCII letters and ignore the locale.
 */
#include "formats/bytes.hpp"

#include <cstring>

namespace wux {

std::string utf8_lossy(Bytes b) {
    std::string out;
    out.reserve(b.size());
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < b.size()) {
        std::uint8_t c = b[i];
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte (excludes overlongs,
        // surrogates and code points past U+10FFFF).
        std::size_t n = 0;
        // Only the second byte's range depends on the lead. For ED A0 80, a surrogate, hi is 0x9F,
        // so A0 fails at once; each of the three bytes then becomes its own replacement.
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
            out += kReplacement;
            ++i;
            continue;
        }
        // Maximal subpart: consume the valid prefix, emit one replacement if it breaks.
        std::size_t j = 1;
        bool good = true;
        for (; j < n; ++j) {
            if (i + j >= b.size()) {
                good = false;
                break;
            }
            std::uint8_t d = b[i + j];
            std::uint8_t l = (j == 1) ? lo : 0x80, h = (j == 1) ? hi : 0xBF;
            if (d < l || d > h) {
                good = false;
                break;
            }
        }
        if (good) {
            out.append(reinterpret_cast<const char*>(b.data() + i), n);
            i += n;
        } else {
            out += kReplacement;
            // j counts the lead and the valid bytes after it, so the loop advances by at least one
            // and the offending byte is examined afresh. E2 82 41 gives one replacement followed
            // by "A".
            i += j;
        }
    }
    return out;
}

// Well-formed UTF-8: no overlongs, surrogates or code points past U+10FFFF.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: records are almost all ASCII.
        if (i + 8 <= n) {
            std::uint64_t w;
            // Copying avoids an unaligned read, and the mask is the same in every byte, so the
            // test doesn't depend on byte order.
            std::memcpy(&w, p + i, 8);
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
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07;
        else
            return false;
        // Because i is below n, the subtraction can't wrap, and the check keeps the loop below
        // inside the text.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Two-byte forms need no length test, since leads C0 and C1 were refused above. E0 80 80
        // assembles to 0 and fails as overlong; F4 90 80 80 gives 0x110000 and fails as too large.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    // Folding never changes a length, so unequal sizes settle the answer and make b[i] valid
    // below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string cstr_lossy(Bytes b) {
    std::size_t n = 0;
    while (n < b.size() && b[n] != 0) ++n;
    // The cut comes before decoding, so bytes after the terminator can't add replacement
    // characters.
    return utf8_lossy(b.first(n));
}

}  // namespace wux
