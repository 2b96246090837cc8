// Text ROM files: parse, then look every group and list up by name.
#include <cstddef>
#include <cstdint>

#include "formats/tables/text.hpp"
#include "fuzz_chunks.hpp"

static int run(const uint8_t* data, size_t size) {
    auto r = wux::formats::TextRom::parse(wux::Bytes(data, size));
    if (!r) {
        (void)r.error().text();
        return 0;
    }
    // The index equals the string count, one past the last position in `strings`: a group of 3 is
    // asked for index 3.
    for (const auto& g : r->groups) (void)r->get(g.name, g.strings.size());
    for (const auto& l : r->lists) (void)r->list(l.name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    // The second pass parses a file built from the same input with these chunk tags.
    const auto built = wux::fuzz::chunk_file_from(
        data, size, {"TEXT", "TOFF", "DEFS", "SDEF", "STRS", "FONT", "LIST", "LOFF", "LDEF"});
    return run(built.data(), built.size());
}
