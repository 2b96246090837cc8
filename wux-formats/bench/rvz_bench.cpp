// Reading a whole RVZ image: file by file through the group cache, the whole
// disc and every file through visits on one core and on all of them, a batch
// of files, and plain zstd decompression of the same groups from memory (the
// floor for one core).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "bench_disc.hpp"
#include "formats/disc/disc.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::formats;

namespace {

using wux::bench::kChunk;

struct Fixture {
    testkit::TempDir dir;
    std::filesystem::path rvz_path;
    std::uint64_t iso_size = 0;
    std::uint64_t file_bytes = 0;
    std::vector<std::vector<std::uint8_t>> groups;  // the image's groups, zstd-compressed
};

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

// The disc's size: about 96 MiB of files; WUX_BENCH_SMALL=1 makes it 8 MiB for
// quick runs, WUX_BENCH_DISC_MIB=N about N MiB (1024 for a whole-disc figure).
std::uint64_t disc_bytes_wanted() {
    if (const char* mib = std::getenv("WUX_BENCH_DISC_MIB"); mib && std::atoi(mib) > 0)
        return std::uint64_t(std::atoi(mib)) << 20;
    return env_on("WUX_BENCH_SMALL") ? std::uint64_t(8) << 20 : std::uint64_t(96) << 20;
}

const Fixture& fixture() {
    static const Fixture* f = [] {
        auto* fx = new Fixture;
        const auto disc = wux::bench::bench_disc(disc_bytes_wanted(), fx->file_bytes);
        fx->iso_size = disc.bytes.size();
        fx->rvz_path = fx->dir.write("bench.rvz", wux::bench::bench_rvz(disc));
        for (std::size_t at = 0; at < disc.bytes.size(); at += kChunk) {
            const std::size_t n = std::min<std::size_t>(kChunk, disc.bytes.size() - at);
            std::vector<std::uint8_t> z(ZSTD_compressBound(n));
            z.resize(ZSTD_compress(z.data(), z.size(), disc.bytes.data() + at, n, wux::bench::kLevel));
            fx->groups.push_back(std::move(z));
        }
        return fx;
    }();
    return *f;
}

double process_cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::optional<Disc> open_disc(benchmark::State& state) {
    auto disc = Disc::open(fixture().rvz_path);
    if (!disc) {
        state.SkipWithError(disc.error().text().c_str());
        return std::nullopt;
    }
    return std::move(*disc);
}

std::vector<ByteRange> every_file(const Disc& disc) {
    std::vector<ByteRange> ranges;
    for (const std::string& p : disc.paths()) {
        const auto e = disc.fst().get(p);
        ranges.push_back({e->offset, e->size});
    }
    return ranges;
}

// One visit over `ranges`; the sink touches every piece, as a consumer would.
void visit_all(benchmark::State& state, const std::vector<ByteRange>& ranges, std::uint64_t bytes) {
    auto disc = open_disc(state);
    if (!disc) return;
    const Parallel parallel{.threads = unsigned(state.range(0))};
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        bool failed = false;
        disc->visit(
            ranges,
            [&](const RangePiece& piece) {
                if (piece.error) {
                    failed = true;
                    return false;
                }
                sum += piece.bytes.size() ? piece.bytes.back() : 0;
                benchmark::DoNotOptimize(piece.bytes.data());
                return true;
            },
            parallel);
        if (failed) {
            state.SkipWithError("a visit failed");
            return;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
    // CPU time of all threads per visit: what the hand-over costs, whatever
    // else the machine is running.
    state.counters["all_cpu_ms"] = (process_cpu_seconds() - cpu_before) * 1000.0 / double(state.iterations());
}

void threads_args(benchmark::internal::Benchmark* b) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    b->ArgName("threads")->Arg(1);
    if (cores >= 4) b->Arg(4);
    if (cores > 4) b->Arg(int(cores));
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_RvzReadAllFiles(benchmark::State& state) {
    const Fixture& fx = fixture();
    auto disc = open_disc(state);
    if (!disc) return;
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

// The raw range: every byte of the disc, in order.
void BM_RvzVisitWholeDisc(benchmark::State& state) {
    const Fixture& fx = fixture();
    visit_all(state, {ByteRange{0, fx.iso_size}}, fx.iso_size);
}
BENCHMARK(BM_RvzVisitWholeDisc)->Apply(threads_args);

void BM_RvzVisitEveryFile(benchmark::State& state) {
    const Fixture& fx = fixture();
    auto disc = open_disc(state);
    if (!disc) return;
    visit_all(state, every_file(*disc), fx.file_bytes);
}
BENCHMARK(BM_RvzVisitEveryFile)->Apply(threads_args);

// A batch of files held whole, as the start-up check of the levels reads them.
void BM_RvzReadMany(benchmark::State& state) {
    const Fixture& fx = fixture();
    auto disc = open_disc(state);
    if (!disc) return;
    const Parallel parallel{.threads = unsigned(state.range(0))};
    for (auto _ : state) {
        auto files = disc->read_many(disc->paths(), parallel);
        for (const auto& f : files) {
            if (!f) {
                state.SkipWithError(f.error().text().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(files.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fx.file_bytes));
}
BENCHMARK(BM_RvzReadMany)->Apply(threads_args);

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

// The same on several threads, each taking every n-th group with no hand-over
// at all: what the cores give today, to judge the visits against.
void BM_ZstdDecompressGroupsSplit(benchmark::State& state) {
    const Fixture& fx = fixture();
    const unsigned n = unsigned(state.range(0));
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < n; ++t) {
            threads.emplace_back([&, t] {
                ZSTD_DCtx* d = ZSTD_createDCtx();
                std::vector<std::uint8_t> out(kChunk);
                for (std::size_t g = t; g < fx.groups.size(); g += n) {
                    const std::size_t r =
                        ZSTD_decompressDCtx(d, out.data(), out.size(), fx.groups[g].data(), fx.groups[g].size());
                    benchmark::DoNotOptimize(r);
                    benchmark::DoNotOptimize(out.data());
                }
                ZSTD_freeDCtx(d);
            });
        }
        for (auto& t : threads) t.join();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * fx.iso_size));
    state.counters["all_cpu_ms"] = (process_cpu_seconds() - cpu_before) * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_ZstdDecompressGroupsSplit)->Apply(threads_args);

}  // namespace
