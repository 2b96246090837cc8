#pragma once
// The truncation error shared by the chunk, world, model, animation and
// texture-modifier readers: the whole byte range the reader needed.
#include <cstdint>
#include <string>

namespace wux::formats {

struct Truncated {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text() const;
    bool operator==(const Truncated&) const = default;
};

}  // namespace wux::formats
