// Times reading every file of the RVZ benchmark disc once in a fresh process,
// as the game's start-up reads:
//
//   wux-rvz-read-tool write disc.rvz [MIB]   (96 MiB of files by default)
//   wux-rvz-read-tool each disc.rvz          (one thread, file by file, each dropped once read)
//   wux-rvz-read-tool keep disc.rvz          (one thread, file by file, all held as read_many holds them)
//   wux-rvz-read-tool many disc.rvz THREADS  (Disc::read_many of every file)
//
// Prints the milliseconds of the reads after opening the image.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_disc.hpp"
#include "formats/disc/disc.hpp"

using namespace wux;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s write|each|keep|many FILE [MIB|THREADS]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path path = argv[2];
    if (mode == "write") {
        std::uint64_t file_bytes = 0;
        const std::uint64_t mib = argc > 3 ? std::uint64_t(std::atoi(argv[3])) : 96;
        const auto rvz = bench::bench_rvz(bench::bench_disc(mib << 20, file_bytes));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(rvz.data()), std::streamsize(rvz.size()));
        std::printf("%llu bytes of files\n", static_cast<unsigned long long>(file_bytes));
        return 0;
    }
    auto disc = formats::Disc::open(path);
    if (!disc) {
        std::fprintf(stderr, "%s\n", disc.error().text().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    std::size_t failed = 0;
    std::vector<std::vector<std::uint8_t>> kept;
    if (mode == "each" || mode == "keep") {
        for (const std::string& p : disc->paths()) {
            auto b = disc->read(p);
            if (!b) {
                ++failed;
                continue;
            }
            bytes += b->size();
            if (mode == "keep") kept.push_back(std::move(*b));
        }
    } else if (mode == "many") {
        const unsigned threads = argc > 3 ? unsigned(std::atoi(argv[3])) : 0;
        for (const auto& b : disc->read_many(disc->paths(), formats::Parallel{.threads = threads})) {
            if (b)
                bytes += b->size();
            else
                ++failed;
        }
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %.1f ms, %llu bytes, %zu failed\n", mode.c_str(), ms, static_cast<unsigned long long>(bytes),
                failed);
    return failed ? 1 : 0;
}
