// Times the start-up check of the benchmark copy once in a fresh process,
// next to only reading the same files and to only decoding them, as the
// game's real start-up runs:
//
//   wux-level-check-tool write copy.rvz [LEVELS]   (60 levels by default)
//   wux-level-check-tool check copy.rvz            (check_levels over every level)
//   wux-level-check-tool read copy.rvz             (read_files of every level, one batch)
//   wux-level-check-tool decode copy.rvz           (the zstd groups under every level's files)
//
// `decode` is the floor the check is measured against: it shares the levels
// out as the check does (one at a time, in install order, among the shared
// work pool's threads), and each thread only decodes the groups under its
// level's files into one scratch buffer, every group once (a group that two
// levels share goes to the earlier one); nothing is copied, kept or parsed.
//
// Prints the milliseconds of the step after opening the copy, and the CPU
// time all its threads spent on it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <fmt/format.h>

#include "formats/disc/rvz.hpp"
#include "formats/work_pool.hpp"
#include "game/level/level.hpp"
#include "level_copy.hpp"

using namespace wux;

namespace {

// A level's files as disc ranges.
struct LevelRanges {
    std::vector<formats::ByteRange> files;
    std::uint64_t from = 0;  // groups starting before this belong to an earlier level
};

std::optional<std::vector<LevelRanges>> level_ranges(const install::GameInstall& g) {
    const auto* image = std::get_if<install::ImageSource>(&g.source);
    if (!image) return std::nullopt;
    std::vector<LevelRanges> out(g.levels.size());
    std::vector<std::uint64_t> ends;
    for (std::size_t i = 0; i < g.levels.size(); ++i) {
        for (std::string_view file : level::kLevelFiles) {
            const auto e = image->disc->fst().get(fmt::format("{}LEVELS/{}/{}", image->prefix, g.levels[i], file));
            if (!e || e->size == 0) continue;
            out[i].files.push_back({e->offset, e->size});
            ends.push_back(std::uint64_t(e->offset) + e->size);
        }
    }
    std::sort(ends.begin(), ends.end());
    for (LevelRanges& l : out) {
        if (l.files.empty()) continue;
        std::uint64_t first = UINT64_MAX;
        for (const formats::ByteRange& r : l.files) first = std::min(first, r.offset);
        // The last end of another level's file at or before this level's first byte.
        const auto before = std::upper_bound(ends.begin(), ends.end(), first);
        l.from = before == ends.begin() ? 0 : *(before - 1);
    }
    return out;
}

double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s write|check|read|decode FILE [LEVELS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path path = argv[2];
    if (mode == "write") {
        const std::size_t levels = argc > 3 ? std::size_t(std::atoi(argv[3])) : 60;
        std::printf("%llu bytes of level files\n",
                    static_cast<unsigned long long>(bench::write_level_copy(path, levels)));
        return 0;
    }
    auto g = install::GameInstall::locate(path);
    if (!g) {
        std::fprintf(stderr, "%s\n", g.error().text().c_str());
        return 1;
    }
    std::unique_ptr<formats::RvzReader> rvz;
    std::vector<LevelRanges> ranges;
    if (mode == "decode") {
        auto file = formats::FileSource::open(path);
        auto opened = file ? formats::RvzReader::open(std::move(*file))
                           : Result<std::unique_ptr<formats::RvzReader>, formats::RvzError>(
                                 Err(formats::RvzError::from_io(std::move(file.error()))));
        auto found = level_ranges(*g);
        if (!opened || !found) {
            std::fprintf(stderr, "%s is not an RVZ image\n", path.c_str());
            return 1;
        }
        rvz = std::move(*opened);
        ranges = std::move(*found);
    }
    const double cpu_start = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    std::size_t failed = 0;
    if (mode == "check") {
        for (const auto& r : level::check_levels(*g, g->levels)) failed += r ? 0 : 1;
    } else if (mode == "read") {
        for (const auto& f : level::read_files(*g, g->levels)) failed += f.objects && f.textures && f.world ? 0 : 1;
    } else if (mode == "decode") {
        std::atomic<std::size_t> bad{0};
        formats::WorkPool::shared().run(ranges.size(), [&](std::size_t i) {
            if (!rvz->decode_groups(ranges[i].files, ranges[i].from)) ++bad;
        });
        failed = bad.load();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.1f ms (cpu %.1f ms), %zu levels, %zu failed\n", mode.c_str(), ms, cpu_ms() - cpu_start,
                g->levels.size(), failed);
    return failed ? 1 : 0;
}
