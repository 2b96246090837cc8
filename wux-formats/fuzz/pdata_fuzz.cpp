// Player-data files.
#include <cstddef>
#include <cstdint>

#include "formats/tables/pdata.hpp"
#include "fuzz_chunks.hpp"

// The result of each parse is dropped except for its error text, which is built so that the
// message code runs too.
static int run(const uint8_t* data, size_t size) {
    auto r = wux::formats::PlayerStats::parse(wux::Bytes(data, size));
    if (!r) (void)r.error().text();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    // `built` is a local because `run` parses a view of its bytes.
    const auto built = wux::fuzz::chunk_file_from(data, size, {"PDAT", "PDAT"});
    return run(built.data(), built.size());
}
