#pragma once
// Player-data files (PDATA/<class>.WAD): a class's base statistics from the
// file's PDAT chunk.
#include <array>
#include <optional>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

struct PlayerStats {
    std::array<float, 4> stats_a{};  // chunk bytes 40-55
    std::array<float, 4> stats_b{};  // 56-71
    std::array<float, 4> stats_c{};  // 72-87
    float stat_d = 0;                // 88
    std::array<float, 3> extra{};    // 92-103, zero in a shorter chunk
    std::array<float, 3> tail{};     // 344-355, zero in a shorter chunk

    // Only a broken container is an error; a file without a usable PDAT chunk
    // (absent, or under 92 bytes) has no statistics.
    static Result<std::optional<PlayerStats>, Truncated> parse(Bytes data);
    bool operator==(const PlayerStats&) const = default;
};

}  // namespace wux::formats
