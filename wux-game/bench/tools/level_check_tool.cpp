// Times the start-up check of the benchmark copy once in a fresh process,
// next to only reading the same files, as the game's real start-up runs:
//
//   wux-level-check-tool write copy.rvz [LEVELS]   (60 levels by default)
//   wux-level-check-tool check copy.rvz            (check_levels over every level)
//   wux-level-check-tool read copy.rvz             (read_files of every level, one batch)
//
// Prints the milliseconds of the step after opening the copy.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/level/level.hpp"
#include "level_copy.hpp"

using namespace wux;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s write|check|read FILE [LEVELS]\n", argv[0]);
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
    const auto start = std::chrono::steady_clock::now();
    std::size_t failed = 0;
    if (mode == "check") {
        for (const auto& r : level::check_levels(*g, g->levels)) failed += r ? 0 : 1;
    } else if (mode == "read") {
        for (const auto& f : level::read_files(*g, g->levels)) failed += f.objects && f.textures && f.world ? 0 : 1;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.1f ms, %zu levels, %zu failed\n", mode.c_str(), ms, g->levels.size(), failed);
    return failed ? 1 : 0;
}
