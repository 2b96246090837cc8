/*
 * Copies floats at fixed offsets out of one chunk, keeping a container that fails to parse, an
 * error, apart from one without usable statistics, an empty success.
 */
#include "formats/tables/pdata.hpp"

#include "formats/chunk.hpp"

namespace wux::formats {

namespace {

template <std::size_t N>
std::array<float, N> floats_at(Bytes b, std::size_t off) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = lef32(b, off + 4 * i);
    return out;
}

}  // namespace

Result<std::optional<PlayerStats>, Truncated> PlayerStats::parse(Bytes data) {
    auto file = ChunkFile::parse(data);
    if (!file) return Err(file.error());
    auto chunk = file->bytes("PDAT");
    if (!chunk || chunk->size() < 92) return std::optional<PlayerStats>();
    const Bytes b = *chunk;
    PlayerStats s;
    s.stats_a = floats_at<4>(b, 40);
    s.stats_b = floats_at<4>(b, 56);
    s.stats_c = floats_at<4>(b, 72);
    s.stat_d = lef32(b, 88);
    // Each optional group is read only if the chunk reaches its last byte: 92 + 12 = 104 here, 344
    // + 12 = 356 below.
    if (b.size() >= 104) s.extra = floats_at<3>(b, 92);
    if (b.size() >= 356) s.tail = floats_at<3>(b, 344);
    return std::optional<PlayerStats>(s);
}

}  // namespace wux::formats
