// A peer's magic record as the hero body carries it: the reader never
// crashes, and what it accepts writes back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/ron/ron.hpp"
#include "game/effects/effects.hpp"

using namespace wux;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = ron::from_text<effects::MagicState>(text);
    if (!record) return 0;
    const auto written = ron::to_text(*record);
    if (!written) __builtin_trap();
    const auto again = ron::from_text<effects::MagicState>(*written);
    if (!again) __builtin_trap();
    const auto rewritten = ron::to_text(*again);
    if (!rewritten || *rewritten != *written) __builtin_trap();
    return 0;
}
