#include <cstddef>
#include <cstdint>

#include "formats/disc/disc.hpp"

// Any bytes as a disc image (plain or RVZ): open it and read every file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wux::formats;
    auto disc = Disc::open_image(std::make_unique<MemorySource>(std::vector<std::uint8_t>(data, data + size)));
    if (!disc) {
        (void)disc.error().text();
        return 0;
    }
    for (const std::string& p : disc->paths()) {
        auto r = disc->read(p);
        if (!r) (void)r.error().text();
    }
    return 0;
}
