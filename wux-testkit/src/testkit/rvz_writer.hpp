#pragma once
// Writes RVZ images of GameCube discs: the file header and disc struct, the
// raw-data and group tables, and the groups (stored, zstd-compressed, all-zero,
// or packed into literal and junk runs).
//
//   auto rvz = rvz_from_iso(disc.bytes, {.chunk_size = 0x20000, .junk = disc.junk});
#include <cstdint>
#include <vector>

#include "testkit/disc_writer.hpp"

namespace wux::testkit {

struct RvzRegion {
    std::uint64_t offset = 0;  // disc offset of the stored stretch
    std::uint64_t size = 0;
};

struct RvzOptions {
    std::uint32_t chunk_size = 0x20000;  // disc bytes per group
    bool zstd = true;                    // compression method 5 (tables and groups); false: method 0
    int level = 1;                       // zstd level
    bool pack = false;                   // store every non-zero group as packed data
    std::vector<JunkRange> junk{};       // junk stretches of the disc, stored as junk runs
    std::vector<RvzRegion> regions{};    // stored stretches; empty: 0x80 to the end of the disc
    std::uint32_t max_run = 0;           // packed literal runs of at most this many bytes (0: no limit)
    bool declare_size = true;            // zstd groups say their decoded size in the frame header
};

// The image as an RVZ file. Groups that are all zeros are stored with size 0;
// a zstd group that does not shrink is stored as it is.
std::vector<std::uint8_t> rvz_from_iso(const std::vector<std::uint8_t>& iso, const RvzOptions& options = {});

// Fixed offsets of the RVZ header that tests patch.
namespace rvz_offsets {
constexpr std::size_t kDiscStructSize = 0x0C, kIsoSize = 0x24, kFileSize = 0x2C, kDiscType = 0x48, kCompression = 0x4C,
                      kChunkSize = 0x54, kPartitionCount = 0xD8, kRawCount = 0xFC, kRawOffset = 0x100, kRawSize = 0x108,
                      kGroupCount = 0x10C, kGroupOffset = 0x110, kGroupSize = 0x118, kHeaderSize = 0x124;
}

}  // namespace wux::testkit
