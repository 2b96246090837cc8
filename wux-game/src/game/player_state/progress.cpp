/*
 * Raises and lowers a hero's level with its experience, and merges two copies of one hero. The
 * level is stored rather than derived, so gains and losses both step it along one cumulative curve
 * until it fits again. The merge takes the larger number or the union of bits and runestones.
 */
#include <algorithm>
#include <set>
#include <cstdint>

#include "game/player_state/record.hpp"

namespace wux::player_state {

void PlayerState::keep_progress(const PlayerState& other) {
    level = std::max(level, other.level);
    experience = std::max(experience, other.experience);
    // A set of what is held keeps this linear in n log n; the list never
    // grows past what one record may hold.
    std::set<std::int32_t> held(runestones.begin(), runestones.end());
    for (std::int32_t r : other.runestones) {
        if (held.size() >= kMostRunestones) break;
        if (held.insert(r).second) runestones.push_back(r);
    }
    quest.keep_progress(other.quest);
    coins = std::max(coins, other.coins);
    secret_characters |= other.secret_characters;
    realms_beaten |= other.realms_beaten;
    kills = std::max(kills, other.kills);
    generators = std::max(generators, other.generators);
    gold_found = std::max(gold_found, other.gold_found);
}

std::uint64_t PlayerState::experience_to_leave(std::uint32_t level) {
    const std::uint64_t l = level;
    // The two formulas meet at level 60, where both give 169800, so the curve has no jump there.
    if (l < 60) return l * (30 * l + 1030);
    return 4600 * l - 106200;
}

bool PlayerState::add_experience(std::uint32_t n) {
    experience = n > UINT32_MAX - experience ? UINT32_MAX : experience + n;
    const std::uint32_t before = level;
    while (level < kTopLevel && experience >= experience_to_leave(level)) ++level;
    if (level == before) return false;
    if (alive) health += 100.0f;
    return true;
}

std::uint32_t PlayerState::drain_step() const {
    if (level > 60) return 46;
    return (std::max<std::uint32_t>(level, 1) * 60 + 940) / 100;
}

void PlayerState::lose_experience() {
    const std::uint32_t step = drain_step();
    // At level 2 with 1065 experience the step is 10, which leaves 1055. That is under the 1060
    // needed to leave level 1, so the level falls back to 1.
    experience = experience > step ? experience - step : 0;
    while (level > 1 && experience < experience_to_leave(level - 1)) --level;
}

}  // namespace wux::player_state
