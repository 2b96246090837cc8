/*
 * Parses the input as a file table and looks up every path it lists.
 */
#include <cstddef>
#include <cstdint>

#include "formats/disc/fst.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto f = wux::formats::Fst::parse(wux::Bytes(data, size));
    if (!f) return 0;
    for (const std::string& p : f->paths()) (void)f->get(p);
    return 0;
}
