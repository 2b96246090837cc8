// Reading a whole RVZ image file by file, next to plain zstd decompression of
// the same groups from memory: the reader's overhead is its file reads, group
// cache and copies.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdlib>

#include "formats/disc/disc.hpp"
#include "testkit/disc_writer.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::formats;

namespace {

constexpr std::uint32_t kChunk = 0x20000;
constexpr int kLevel = 1;

struct Fixture {
    testkit::TempDir dir;
    std::filesystem::path rvz_path;
    std::uint64_t iso_size = 0;
    std::uint64_t file_bytes = 0;
    std::vector<std::vector<std::uint8_t>> groups;  // the image's groups, zstd-compressed
};

// About 96 MiB of files; WUX_BENCH_SMALL=1 makes it 8 MiB for quick runs.
const Fixture& fixture() {
    static const Fixture* f = [] {
        auto* fx = new Fixture;
        const char* small = std::getenv("WUX_BENCH_SMALL");
        const int files = small && *small && std::string(small) != "0" ? 6 : 64;
        testkit::DiscImage img;
        for (int i = 0; i < files; ++i) {
            const std::size_t size = (std::size_t(i) * 7919u % 2048u + 512u) << 10;
            img.add_file("files/f" + std::to_string(i) + ".bin", testkit::file_bytes(std::uint32_t(i + 1), size));
            fx->file_bytes += size;
        }
        const auto disc = img.build();
        fx->iso_size = disc.bytes.size();
        fx->rvz_path = fx->dir.write("bench.rvz", testkit::rvz_from_iso(disc.bytes, {.chunk_size = kChunk, .level = kLevel}));
        for (std::size_t at = 0; at < disc.bytes.size(); at += kChunk) {
            const std::size_t n = std::min<std::size_t>(kChunk, disc.bytes.size() - at);
            std::vector<std::uint8_t> z(ZSTD_compressBound(n));
            z.resize(ZSTD_compress(z.data(), z.size(), disc.bytes.data() + at, n, kLevel));
            fx->groups.push_back(std::move(z));
        }
        return fx;
    }();
    return *f;
}

void BM_RvzReadAllFiles(benchmark::State& state) {
    const Fixture& fx = fixture();
    auto disc = Disc::open(fx.rvz_path);
    if (!disc) {
        state.SkipWithError(disc.error().text().c_str());
        return;
    }
    for (auto _ : state) {
        for (const std::string& p : disc->paths()) {
            auto bytes = disc->read(p);
            if (!bytes) {
                state.SkipWithError(bytes.error().text().c_str());
                return;
            }
            benchmark::DoNotOptimize(bytes->data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fx.file_bytes));
}
BENCHMARK(BM_RvzReadAllFiles)->Unit(benchmark::kMillisecond);

void BM_ZstdDecompressGroups(benchmark::State& state) {
    const Fixture& fx = fixture();
    ZSTD_DCtx* d = ZSTD_createDCtx();
    std::vector<std::uint8_t> out(kChunk);
    for (auto _ : state) {
        for (const auto& g : fx.groups) {
            const std::size_t r = ZSTD_decompressDCtx(d, out.data(), out.size(), g.data(), g.size());
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(out.data());
        }
    }
    ZSTD_freeDCtx(d);
    state.SetBytesProcessed(std::int64_t(state.iterations() * fx.iso_size));
}
BENCHMARK(BM_ZstdDecompressGroups)->Unit(benchmark::kMillisecond);

}  // namespace
