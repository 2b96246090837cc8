/*
 * Parses arbitrary bytes as particle-system world records and asks each record for its texture, or
 * builds the error text.
 */
#include <cstddef>
#include <cstdint>

#include "formats/models/psys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = wux::formats::psys::world_records(wux::Bytes(data, size));
    if (!r) {
        (void)r.error().text();
        return 0;
    }
    for (const auto& p : *r) (void)p.texture();
    return 0;
}
