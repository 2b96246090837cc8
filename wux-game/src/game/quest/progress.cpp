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
