#include <algorithm>

#include "game/quest/quest.hpp"

namespace wux::quest {

namespace {

void keep_count(std::int16_t& mine, std::int16_t theirs) {
    if (mine < 0) return;
    mine = theirs < 0 ? theirs : std::max(mine, theirs);
}

}  // namespace

void Quest::keep_progress(const Quest& other) {
    for (std::size_t i = 0; i < crystals.size(); ++i) keep_count(crystals[i], other.crystals[i]);
    for (std::size_t i = 0; i < gargoyle.size(); ++i) keep_count(gargoyle[i], other.gargoyle[i]);
    legendary |= other.legendary;
    for (std::size_t i = 0; i < finished.size(); ++i) finished[i] |= other.finished[i];
    shards_announced |= other.shards_announced;
    runes_announced |= other.runes_announced;
    if (other.rank_level && (!rank_level || *other.rank_level > *rank_level)) rank_level = other.rank_level;
}

}  // namespace wux::quest

namespace wux::quest {

namespace {
constexpr std::array<std::int16_t, 9> kCrystalsNeeded{0, 15, 100, 125, 150, 175, 200, 225, 250};
constexpr std::array<std::int16_t, 3> kGargoyleNeeded{12, 20, 28};
// Runestone 12 opens the last gate.
constexpr std::uint32_t kLastGateRune = 0x1000;
constexpr std::uint8_t kLastGate = 255;
}  // namespace

std::int16_t Quest::crystals_needed(std::size_t slot) {
    return slot < kCrystalsNeeded.size() ? kCrystalsNeeded[slot] : 0;
}

std::int16_t Quest::gargoyle_needed(std::size_t kind) {
    return kind < kGargoyleNeeded.size() ? kGargoyleNeeded[kind] : 0;
}

void Quest::add_gem(std::size_t slot) {
    if (slot < crystals.size() && crystals[slot] >= 0 && crystals[slot] < kCrystalsNeeded[slot]) ++crystals[slot];
}

void Quest::add_gargoyle(std::size_t kind) {
    if (kind < gargoyle.size() && gargoyle[kind] >= 0 && gargoyle[kind] < kGargoyleNeeded[kind]) ++gargoyle[kind];
}

bool Quest::crystals_open(std::uint32_t need) const {
    if (need >= crystals.size()) return false;
    return crystals[need] < 0 || crystals[need] >= kCrystalsNeeded[need];
}

bool Quest::gargoyle_open(std::size_t index) const {
    if (index >= gargoyle.size()) return false;
    return gargoyle[index] < 0 || gargoyle[index] >= kGargoyleNeeded[index];
}

std::vector<std::uint8_t> Quest::tower_gates(std::uint32_t runestone_bits) const {
    std::vector<std::uint8_t> gates;
    for (std::uint8_t n = 1; n <= 8; ++n)
        if (crystals[n] < 0) gates.push_back(n);
    if (gargoyle[0] < 0) gates.push_back(101);
    if (gargoyle[1] < 0) gates.push_back(102);
    if (gargoyle[2] < 0) {
        gates.push_back(103);
        gates.push_back(104);
        gates.push_back(199);
    }
    if (runestone_bits & kLastGateRune) gates.push_back(kLastGate);
    return gates;
}

}  // namespace wux::quest
