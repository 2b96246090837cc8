/*
 * Parses arbitrary bytes as texture modifiers and evaluates each one at extreme inputs: the
 * largest tick, a negative scroll time and both ends of the 32-bit action range.
 */
#include <cstddef>
#include <cstdint>

#include "formats/models/texmod.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto mods = wux::formats::TexMod::parse_all(wux::Bytes(data, size));
    if (!mods) {
        (void)mods.error().text();
        return 0;
    }
    for (const auto& m : *mods) {
        (void)m.frame(~std::uint64_t(0));
        (void)m.scroll(-12345.5);
        (void)m.action_frame(INT32_MIN);
        (void)m.action_frame(INT32_MAX);
    }
    return 0;
}
