#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/disc/rvz.hpp"

// The fuzzer's bytes patch a valid header skeleton so that the tables and
// groups are reached; then the reader reads across the disc.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wux::formats;
    std::vector<std::uint8_t> file(data, data + size);
    if (file.size() >= 0x124) {
        std::memcpy(file.data(), "RVZ\x01", 4);
        const std::uint64_t n = file.size();
        for (int i = 0; i < 8; ++i) file[0x2C + i] = std::uint8_t(n >> (56 - 8 * i));
        file[0x48] = file[0x49] = file[0x4A] = 0, file[0x4B] = 1;   // GameCube
        file[0x4C] = file[0x4D] = file[0x4E] = 0, file[0x4F] &= 5;  // None or Zstd (or 1, 4: refused)
        file[0xD8] = file[0xD9] = file[0xDA] = file[0xDB] = 0;      // no partitions
    }
    auto r = RvzReader::open(std::make_unique<MemorySource>(std::move(file)));
    if (!r) {
        (void)r.error().text();
        return 0;
    }
    std::vector<std::uint8_t> buf(0x9000);
    const std::uint64_t len = (*r)->length();
    for (std::uint64_t at :
         {std::uint64_t(0), std::uint64_t(0x7E), std::uint64_t(0x80), std::uint64_t(0x8000), len / 2, len - 1}) {
        if (!(*r)->seek(SeekFrom::begin(at))) continue;
        auto n = (*r)->read(buf);
        if (!n) (void)n.error().text();
    }
    // The same groups through a visit on two threads, and through positioned reads.
    const ByteRange ranges[] = {{0, std::min<std::uint64_t>(len, 0x40000)}, {len / 2, 0x9000}, {0x7E, 4}};
    (*r)->visit(
        ranges, [](const RangePiece& p) { return p.error == nullptr || !p.error->text().empty(); },
        Parallel{.threads = 2, .in_flight = 2});
    if (auto n = (*r)->read_exact_at(0x8000, buf); !n) (void)n.error().text();
    return 0;
}
