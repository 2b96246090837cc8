#pragma once
// The disc of the RVZ benchmarks, also written by the tool that times reads
// in a fresh process: files that compress to about half, one in eight of
// them disc junk (stored as packed junk runs), written as the common disc
// tool writes groups: zstd frames that do not say their decoded size.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/disc_writer.hpp"
#include "testkit/rvz_writer.hpp"

namespace wux::bench {

inline constexpr std::uint32_t kChunk = 0x20000;
inline constexpr int kLevel = 1;

// About `want` bytes of files; `file_bytes` gets their exact total.
inline testkit::BuiltDisc bench_disc(std::uint64_t want, std::uint64_t& file_bytes) {
    testkit::DiscImage img;
    file_bytes = 0;
    for (std::uint32_t i = 0; file_bytes < want; ++i) {
        const std::size_t size =
            std::min<std::uint64_t>((std::size_t(i) * 7919u % 2048u + 512u) << 10, want - file_bytes);
        const std::string path = "files/f" + std::to_string(i) + ".bin";
        if (i % 8 == 7) {
            img.add_junk_file(path, size, i);
        } else {
            img.add_file(path, testkit::file_bytes(i + 1, size));
        }
        file_bytes += size;
    }
    return img.build();
}

inline std::vector<std::uint8_t> bench_rvz(const testkit::BuiltDisc& disc) {
    return testkit::rvz_from_iso(disc.bytes,
                                 {.chunk_size = kChunk, .level = kLevel, .junk = disc.junk, .declare_size = false});
}

}  // namespace wux::bench
