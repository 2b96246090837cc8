#pragma once
// Which exits the heroes' progress opens: the realms they have beaten, the
// runestones they hold and the levels they have finished. Read when a
// level's items are built; an exit no hero opens is shut.
#include <cstdint>
#include <utility>

#include "game/party/party.hpp"
#include "game/player_state/record.hpp"
#include "game/quest/quest.hpp"

namespace wux::exits {

// Whether the beaten realms `beaten` (bit r for realm r) hold every bit of
// `needed`.
bool realm_open(std::uint32_t beaten, std::uint32_t needed);

// Whether an exit to level index `level` of `realm` (the realm numbers of
// `quest::level_of`) is open to a hero of quest `q` who holds the runestones
// `runes` (bit n for runestone n) and has beaten the realms `beaten`.
bool exit_open(const quest::Quest& q, std::uint32_t realm, std::uint32_t level, std::uint32_t runes,
               std::uint32_t beaten);

// The same for one hero's own record: its quest, runestones and beaten realms.
bool exit_open(const player_state::PlayerState& hero, std::uint32_t realm, std::uint32_t level);

// Whether one hero of the party satisfies `holds` on its own: slots 0 to 3
// in order, empty ones skipped, the first that does ends the search.
template <class Holds>
bool any(const party::Party& party, Holds&& holds) {
    for (const auto& slot : party.slots)
        if (slot && holds(std::as_const(slot->record))) return true;
    return false;
}

// Whether the party opens the exit: one hero's progress must open it alone.
bool party_opens(const party::Party& party, std::uint32_t realm, std::uint32_t level);

}  // namespace wux::exits
