// The determinism gate: plays the scripted session and compares every sample
// with the golden file; its last line says how many samples agree and what
// the session did. `--write` regenerates the golden file instead (a
// deliberate act: its commit says why the simulation changed).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "game_gate.hpp"

int main(int argc, char** argv) {
    const bool write = argc == 3 && std::string_view(argv[1]) == "--write";
    if (argc != 2 && !write) {
        std::fprintf(stderr, "usage: wux-game-gate [--write] GOLDEN\n");
        return 2;
    }
    const std::filesystem::path golden = argv[argc - 1];
    // The game's own news (actions, projectiles) would bury the verdict.
    spdlog::set_level(spdlog::level::warn);
    const wux::game_gate::Run run = wux::game_gate::run();
    if (write) {
        const std::filesystem::path temp = golden.string() + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            for (const auto& l : run.lines) out << l << '\n';
            out.flush();
            if (!out) {
                std::fprintf(stderr, "can't write %s\n", temp.c_str());
                return 1;
            }
        }
        std::error_code ec;
        std::filesystem::rename(temp, golden, ec);
        if (ec) {
            std::fprintf(stderr, "can't replace %s: %s\n", golden.c_str(), ec.message().c_str());
            return 1;
        }
        std::printf("wrote %zu samples to %s\ngate: %s\n", run.samples, golden.c_str(), run.counted.c_str());
        return 0;
    }
    if (run.apart) {
        std::fprintf(stderr, "the session's two machines part: %s\n", run.apart->c_str());
        std::printf("gate: FAILED %s\n", run.counted.c_str());
        return 1;
    }
    std::ifstream in(golden, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "can't read the golden file %s\n", golden.c_str());
        return 1;
    }
    std::vector<std::string> expected;
    for (std::string l; std::getline(in, l);) expected.push_back(l);
    if (const auto diff = wux::game_gate::first_difference(run.lines, expected, run.field_names())) {
        std::fprintf(stderr, "the session differs from %s: first at %s\n", golden.c_str(), diff->c_str());
        std::printf("gate: FAILED %s\n", run.counted.c_str());
        return 1;
    }
    std::printf("gate: %zu samples agree %s\n", run.samples, run.counted.c_str());
    return 0;
}
