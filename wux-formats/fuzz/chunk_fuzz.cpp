/*
 * Parses the input as a chunk file, then fetches each chunk's bytes and its records of size 12 by
 * tag.
 */
#include <cstddef>
#include <cstdint>

#include "formats/chunk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto f = wux::formats::ChunkFile::parse(wux::Bytes(data, size));
    if (!f) return 0;
    for (const auto& c : f->chunks()) {
        (void)f->bytes(c.tag);
        if (auto r = f->records(c.tag, 12))
            for (auto rec : *r) (void)rec[0];
    }
    return 0;
}
