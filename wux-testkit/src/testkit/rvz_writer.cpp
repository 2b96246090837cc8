/*
 * Writes a disc image held in memory as an RVZ file. rvz_from_iso cuts the regions into groups of
 * chunk_size bytes, stores nothing for all-zero ones, run-packs and compresses the others as the
 * options ask, and collects them in `data` while noting their places. The tables and then the
 * header come after that, since they need those places and sizes. pack writes junk stretches as
 * seeds without reading the image there.
 */
#include "testkit/rvz_writer.hpp"

#include <zstd.h>

#include <algorithm>
#include <stdexcept>

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

namespace {

constexpr std::uint64_t kBlock = 0x8000;
constexpr std::uint32_t kJunkFlag = 0x80000000u;

std::vector<std::uint8_t> zstd(const std::uint8_t* p, std::size_t n, int level, bool declare_size = true) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(n));
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
    const std::size_t r = ZSTD_compress2(c, out.data(), out.size(), p, n);
    ZSTD_freeCCtx(c);
    if (ZSTD_isError(r)) throw std::runtime_error(ZSTD_getErrorName(r));
    out.resize(r);
    return out;
}

const JunkRange* junk_covering(const std::vector<JunkRange>& junk, std::uint64_t x) {
    for (const JunkRange& j : junk)
        if (j.offset <= x && x - j.offset < j.size) return &j;
    return nullptr;
}

// Literal runs for disc bytes, junk runs (split at 0x8000 blocks, each with its
// block's seed) for the junk stretches.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& iso, std::uint64_t b, std::uint64_t len,
                               const std::vector<JunkRange>& junk, std::uint32_t max_run) {
    ByteWriter w;
    std::uint64_t x = b;
    const std::uint64_t end = b + len;
    while (x < end) {
        if (const JunkRange* j = junk_covering(junk, x)) {
            // Ends at the nearest of group end, junk end and block end: junk from 0x7000 to 0x9000
            // within one group becomes two runs of 0x1000, the second with block 1's seed.
            const std::uint64_t run = std::min({end, j->offset + j->size, (x / kBlock + 1) * kBlock}) - x;
            w.be32(kJunkFlag | std::uint32_t(run));
            for (std::uint32_t v : junk_seed(j->seed, x / kBlock)) w.be32(v);
            x += run;
            continue;
        }
        std::uint64_t stop = x;
        while (stop < end && !junk_covering(junk, stop) && (max_run == 0 || stop - x < max_run)) ++stop;
        w.be32(std::uint32_t(stop - x)).raw(iso.data() + x, std::size_t(stop - x));
        x = stop;
    }
    return std::move(w.bytes);
}

}  // namespace

std::vector<std::uint8_t> rvz_from_iso(const std::vector<std::uint8_t>& iso, const RvzOptions& o) {
    std::vector<RvzRegion> regions = o.regions;
    // The first 0x80 bytes are left out of the default region because the header carries them.
    if (regions.empty() && iso.size() > 0x80) regions.push_back({0x80, iso.size() - 0x80});

    ByteWriter raw_table, group_table, data;
    std::uint32_t group_count = 0;
    struct Placed {
        std::uint64_t at;  // offset within `data`
        std::uint32_t stored, packed;
        bool compressed;
    };
    std::vector<Placed> groups;
    for (const RvzRegion& r : regions) {
        // Groups start at the block boundary at or below the region, while the table keeps the
        // region's own offset and size. An image of 0x50000 bytes with the default region and
        // chunks of 0x20000 gives start 0 and 3 groups, the last of 0x10000 bytes.
        const std::uint64_t start = r.offset / kBlock * kBlock, end = r.offset + r.size;
        const std::uint64_t count = (end - start + o.chunk_size - 1) / o.chunk_size;
        raw_table.be64(r.offset).be64(r.size).be32(group_count).be32(std::uint32_t(count));
        for (std::uint64_t g = 0; g < count; ++g, ++group_count) {
            const std::uint64_t b = start + g * o.chunk_size;
            const std::uint64_t len = std::min<std::uint64_t>(o.chunk_size, end - b);
            const std::uint8_t* p = iso.data() + b;
            const bool touches_junk = std::any_of(o.junk.begin(), o.junk.end(), [&](const JunkRange& j) {
                return j.offset < b + len && b < j.offset + j.size;
            });
            // A junk stretch may be zero in the image yet stand for other bytes, so it must not
            // take the empty-group path.
            if (!touches_junk && std::all_of(p, p + len, [](std::uint8_t v) { return v == 0; })) {
                groups.push_back({data.size(), 0, 0, false});
                continue;
            }
            std::vector<std::uint8_t> payload;
            std::uint32_t packed = 0;
            if (o.pack || touches_junk) {
                payload = pack(iso, b, len, o.junk, o.max_run);
                // This is the size before zstd; it stays 0 for a payload that is not run-packed.
                packed = std::uint32_t(payload.size());
            } else {
                payload.assign(p, p + len);
            }
            bool compressed = false;
            if (o.zstd) {
                auto z = zstd(payload.data(), payload.size(), o.level, o.declare_size);
                // Compression that saves nothing is dropped for this group alone, which is why the
                // flag is kept per group.
                if (z.size() < payload.size()) {
                    payload = std::move(z);
                    compressed = true;
                }
            }
            data.align(4);
            groups.push_back({data.size(), std::uint32_t(payload.size()), packed, compressed});
            data.raw(payload);
        }
    }

    // Layout: header, raw-data table, group table, groups (4-aligned: the group
    // table stores offsets divided by 4).
    auto table = [&](const std::vector<std::uint8_t>& t) { return o.zstd ? zstd(t.data(), t.size(), o.level) : t; };
    const auto raw_stored = table(raw_table.bytes);
    const std::uint64_t raw_at = rvz_offsets::kHeaderSize;
    const std::uint64_t group_at = raw_at + raw_stored.size();
    const std::uint64_t group_table_size = 12 * groups.size();
    // The stored group table may be compressed, so its size is known only once
    // the data offsets in it are; the data goes after the uncompressed size bound.
    const std::uint64_t data_at = (group_at + ZSTD_compressBound(group_table_size) + 3) / 4 * 4;
    // data_at and the starts of stored groups are multiples of 4, so the division loses nothing;
    // an empty group's start may be rounded down, but it has no bytes there. The size's top bit is
    // the compressed flag.
    for (const Placed& g : groups)
        group_table.be32(std::uint32_t((data_at + g.at) / 4))
            .be32(g.stored | (g.compressed ? 0x80000000u : 0))
            .be32(g.packed);
    const auto group_stored = table(group_table.bytes);

    ByteWriter w;
    // 0xDC counts the bytes from the be32(1) line to zeros(7): 16 + 128 + 36 + 32 + 8 = 220. A
    // field added there changes this count and moves the raw-data table, which raw_at expects at
    // kHeaderSize.
    w.str("RVZ").u8(1).be32(0x01000000u).be32(0x00030000u).be32(0xDC).zeros(20);
    w.be64(iso.size()).be64(0).zeros(20);
    w.be32(1).be32(o.zstd ? 5 : 0).be32(std::uint32_t(o.level)).be32(o.chunk_size);
    for (std::size_t i = 0; i < 0x80; ++i) w.u8(i < iso.size() ? iso[i] : 0);
    w.be32(0).be32(0).be64(0).zeros(20);
    w.be32(std::uint32_t(raw_table.size() / 24)).be64(raw_at).be32(std::uint32_t(raw_stored.size()));
    w.be32(group_count).be64(group_at).be32(std::uint32_t(group_stored.size()));
    w.u8(0).zeros(7);
    w.raw(raw_stored).raw(group_stored);
    // Fills the gap that arises because data_at was set from a size bound, before the group table
    // was stored.
    w.zeros(data_at - w.size()).raw(data.bytes);
    // Comes last, as the total is known only now.
    w.put_be64(rvz_offsets::kFileSize, w.size());
    return std::move(w.bytes);
}

}  // namespace wux::testkit
