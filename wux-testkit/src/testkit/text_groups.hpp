#pragma once
// A text ROM's group as the reader hands it over, for tests that set up the
// game's text tables without writing a file: its name, its strings and its
// value, which the caption and message groups read as a float scale.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/tables/text.hpp"

namespace wux::testkit {

inline formats::TextGroup text_group(std::string name, std::vector<std::string> strings, float scale = 1.0f) {
    formats::TextGroup g;
    g.name = std::move(name);
    g.strings = std::move(strings);
    g.value = std::bit_cast<std::uint32_t>(scale);
    return g;
}

}  // namespace wux::testkit
