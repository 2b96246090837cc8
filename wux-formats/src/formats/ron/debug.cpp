/*
 * Quotes a string for debug text, escaping quotes, backslashes and ASCII control characters and
 * copying other bytes, UTF-8 included, unchanged.
 */
#include "formats/ron/debug.hpp"

#include <fmt/format.h>

namespace wux::ron::detail {

void append_debug_string(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char c : s) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the u < 0x20 test
        // below.
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\0': out.append("\\0"); break;
            default:
                if (u < 0x20 || u == 0x7F)
                    out.append(fmt::format("\\u{{{:x}}}", unsigned(u)));
                else
                    out.push_back(c);
        }
    }
    out.push_back('"');
}

}  // namespace wux::ron::detail
