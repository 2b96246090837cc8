/*
 * Words the truncation error, giving the needed byte range in hexadecimal.
 */
#include "formats/truncated.hpp"

#include <fmt/format.h>

namespace wux::formats {

std::string Truncated::text() const {
    return fmt::format("file is truncated: needed bytes 0x{:X}..0x{:X}", start, end);
}

}  // namespace wux::formats
