#include <algorithm>

#include "game/player_state/record.hpp"

namespace wux::player_state {

void PlayerState::keep_progress(const PlayerState& other) {
    level = std::max(level, other.level);
    experience = std::max(experience, other.experience);
    for (std::int32_t r : other.runestones) {
        if (std::find(runestones.begin(), runestones.end(), r) == runestones.end()) runestones.push_back(r);
    }
    quest.keep_progress(other.quest);
    coins = std::max(coins, other.coins);
    secret_characters |= other.secret_characters;
    realms_beaten |= other.realms_beaten;
    kills = std::max(kills, other.kills);
    generators = std::max(generators, other.generators);
    gold_found = std::max(gold_found, other.gold_found);
}

}  // namespace wux::player_state
