// The exits' rule of progress.
#include "game/exits/exit_open.hpp"

namespace wux::exits {

namespace {

// Realms that must be beaten first (bit r for realm r).
constexpr std::uint32_t kFifthRealmNeeds = 0xE9E;   // 1, 2, 3, 4, 7, 9, 10, 11
constexpr std::uint32_t kSixthRealmNeeds = 0xEBE;   // those and 5
constexpr std::uint32_t kEighthRealmNeeds = 0xEFE;  // 1 to 7, 9, 10, 11
// Runestones that must be held (bit n for runestone n).
constexpr std::uint32_t kSixthRealmRunes = 0xFFF;    // 0 to 11
constexpr std::uint32_t kEighthRealmRunes = 0x1FFF;  // 0 to 12

constexpr std::uint32_t kFifthRealm = 5;
constexpr std::uint32_t kSixthRealm = 6;
constexpr std::uint32_t kEighthRealm = 8;
// The eighth realm's level that its runestones open, not a finished level.
constexpr std::uint32_t kRunestoneLevel = 3;
// A realm's finished levels count eight round.
constexpr std::uint32_t kFinishedBits = 8;

// A level from the second on opens once the level before it is finished.
bool finished_before(const quest::Quest& q, std::uint32_t realm, std::uint32_t level) {
    if (realm >= q.finished.size()) return false;
    return (q.finished[realm] >> ((level - 1) % kFinishedBits)) & 1;
}

}  // namespace

bool realm_open(std::uint32_t beaten, std::uint32_t needed) { return (beaten & needed) == needed; }

bool exit_open(const quest::Quest& q, std::uint32_t realm, std::uint32_t level, std::uint32_t runes,
               std::uint32_t beaten) {
    switch (realm) {
        case kFifthRealm: return realm_open(beaten, kFifthRealmNeeds);
        case kSixthRealm: return realm_open(beaten, kSixthRealmNeeds) && (runes & kSixthRealmRunes) == kSixthRealmRunes;
        case kEighthRealm:
            if (!realm_open(beaten, kEighthRealmNeeds)) return false;
            if (level == 0) return true;
            if (level == kRunestoneLevel) return (runes & kEighthRealmRunes) == kEighthRealmRunes;
            return finished_before(q, realm, level);
        default: return level == 0 || finished_before(q, realm, level);
    }
}

bool exit_open(const player_state::PlayerState& hero, std::uint32_t realm, std::uint32_t level) {
    return exit_open(hero.quest, realm, level, hero.runestone_bits(), hero.realms_beaten);
}

bool party_opens(const party::Party& party, std::uint32_t realm, std::uint32_t level) {
    return any(party, [&](const player_state::PlayerState& hero) { return exit_open(hero, realm, level); });
}

}  // namespace wux::exits
