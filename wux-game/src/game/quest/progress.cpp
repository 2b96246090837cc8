// The quest's rules.
#include <algorithm>
#include <bit>

#include "formats/siphash.hpp"
#include "game/quest/quest.hpp"

namespace wux::quest {

namespace {

// Realms that must be beaten first (bit r for realm r).
constexpr std::uint32_t kFifthRealmNeeds = 0xE9E;   // 1, 2, 3, 4, 7, 9, 10, 11
// The fifth realm's mask with bit 5 (0x20) added.
constexpr std::uint32_t kSixthRealmNeeds = 0xEBE;   // those and 5
constexpr std::uint32_t kEighthRealmNeeds = 0xEFE;  // 1 to 7, 9, 10, 11
// Runestones that must be held (bit n for runestone n).
constexpr std::uint32_t kSixthRealmRunes = 0xFFF;    // 0 to 11
// Bit 12, the addition here, is the same runestone that opens the tower's last gate.
constexpr std::uint32_t kEighthRealmRunes = 0x1FFF;  // 0 to 12

constexpr std::uint32_t kFifthRealm = 5;
constexpr std::uint32_t kSixthRealm = 6;
constexpr std::uint32_t kEighthRealm = 8;
// The eighth realm's level that its runestones open, not a finished level.
constexpr std::uint32_t kRunestoneLevel = 3;

// The realms whose bosses the tower's trophies stand for, in trophy order.
constexpr std::array<std::uint32_t, 12> kTrophyRealms{13, 7, 2, 1, 11, 4, 3, 9, 10, 5, 6, 8};

constexpr std::uint32_t kTopRank = 99;
constexpr std::uint32_t kRankSpan = 10;

// Every needed bit must be set; extra bits in the set do no harm.
bool holds(std::uint32_t set, std::uint32_t needed) { return (set & needed) == needed; }

// Merges one count so that a negative, announced one wins from either side. With 40 here, 75 there
// gives 75 and -1 there gives -1; a plain maximum would lose the announcement.
void keep_count(std::int16_t& mine, std::int16_t theirs) {
    if (mine < 0) return;
    mine = theirs < 0 ? theirs : std::max(mine, theirs);
}

}  // namespace

std::int16_t Quest::crystals_needed(std::size_t slot) { return slot < kCrystalSlots ? kCrystalGoals[slot] : 0; }

std::int16_t Quest::gargoyle_needed(std::size_t section) {
    return section < kGargoyleSections ? kGargoyleGoals[section] : 0;
}

std::optional<std::size_t> Quest::add_gem(std::uint32_t kind) {
    if (kind >= kGemSlots.size() || kGemSlots[kind] < 0) return std::nullopt;
    const auto slot = std::size_t(kGemSlots[kind]);
    // A full or announced crystal takes no more gems, yet its slot is still returned, so a
    // returned slot does not mean the count rose.
    if (crystals[slot] >= 0 && crystals[slot] < kCrystalGoals[slot]) ++crystals[slot];
    return slot;
}

void Quest::add_gargoyle(std::uint32_t section) {
    if (section < kGargoyleSections && gargoyle[section] >= 0 && gargoyle[section] < kGargoyleGoals[section])
        ++gargoyle[section];
}

bool Quest::crystals_open(std::uint32_t slot) const {
    if (slot >= kCrystalSlots) return false;
    // Slot 0 has a goal of 0, so it counts as complete from the start.
    return crystals[slot] < 0 || crystals[slot] >= kCrystalGoals[slot];
}

bool Quest::gargoyle_open(std::uint32_t section) const {
    if (section >= kGargoyleSections) return false;
    return gargoyle[section] < 0 || gargoyle[section] >= kGargoyleGoals[section];
}

// Only announced (negative) counts open gates here, so a count that has just reached its goal
// opens nothing until newly_open has marked it. That differs from crystals_open and gargoyle_open,
// which accept the goal itself.
std::vector<std::uint8_t> Quest::tower_gates(std::uint32_t runestone_bits) const {
    std::vector<std::uint8_t> gates;
    if (gargoyle[0] < 0) gates.push_back(kFirstSectionGate);
    if (gargoyle[1] < 0) gates.push_back(kSecondSectionGate);
    if (gargoyle[2] < 0) gates.insert(gates.end(), kThirdSectionGates.begin(), kThirdSectionGates.end());
    for (std::uint8_t slot = 1; slot < kCrystalSlots; ++slot)
        if (crystals[slot] < 0) gates.push_back(slot);
    if (runestone_bits & (1u << kLastGateRune)) gates.push_back(kLastGate);
    return gates;
}

bool Quest::realm_open(std::uint32_t realm, std::uint32_t beaten, std::uint32_t runes) {
    switch (realm) {
        case kFifthRealm: return holds(beaten, kFifthRealmNeeds);
        case kSixthRealm: return holds(beaten, kSixthRealmNeeds) && holds(runes, kSixthRealmRunes);
        case kEighthRealm: return holds(beaten, kEighthRealmNeeds);
        default: return true;
    }
}

bool Quest::exit_open(std::uint32_t realm, std::uint32_t level, std::uint32_t beaten, std::uint32_t runes) const {
    // Tests the bit of the level before, so level 3 looks at bit 2. Level 0 must be dealt with
    // first, as the unsigned subtraction would wrap and test bit 7. The modulo keeps the shift
    // within the eight stored bits.
    const auto finished_before = [&](std::uint32_t r) { return (finished[r] >> ((level - 1) % kFinishedLevels)) & 1; };
    switch (realm) {
        case kFifthRealm:
        // These two realms open as a whole; the level plays no part.
        case kSixthRealm: return realm_open(realm, beaten, runes);
        case kEighthRealm:
            if (!realm_open(realm, beaten, runes)) return false;
            if (level == 0) return true;
            // Runestones replace the finished-level test for this one level; the level after it
            // again needs this one finished.
            if (level == kRunestoneLevel) return holds(runes, kEighthRealmRunes);
            return finished_before(realm);
        default:
            if (level == 0) return true;
            // The range test comes first because the lambda indexes the array unchecked.
            return realm < kRealms && finished_before(realm);
    }
}

void Quest::finish_level(std::uint32_t realm, std::uint32_t level) {
    // Finishing a level again changes nothing, and a realm or level out of range is ignored.
    if (realm < kRealms && level < kFinishedLevels) finished[realm] |= std::uint8_t(1u << level);
}

// Returns sections first, crystals second. Asking changes the quest: each reported count becomes
// -1, so a second call does not report it again, and tower_gates starts to include its gates.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> Quest::newly_open() {
    std::pair<std::vector<std::size_t>, std::vector<std::size_t>> out;
    for (std::size_t s = 0; s < kGargoyleSections; ++s)
        if (gargoyle[s] == kGargoyleGoals[s]) {
            gargoyle[s] = -1;
            out.first.push_back(s);
        }
    // Starts at 1 because slot 0, with a goal of 0, would match at once with an untouched count.
    for (std::size_t s = 1; s < kCrystalSlots; ++s)
        if (crystals[s] == kCrystalGoals[s]) {
            crystals[s] = -1;
            out.second.push_back(s);
        }
    return out;
}

// Progress is only ever added, and merging the same copy twice gives the same result as once.
void Quest::keep_progress(const Quest& other) {
    for (std::size_t i = 0; i < crystals.size(); ++i) keep_count(crystals[i], other.crystals[i]);
    for (std::size_t i = 0; i < gargoyle.size(); ++i) keep_count(gargoyle[i], other.gargoyle[i]);
    legendary |= other.legendary;
    for (std::size_t i = 0; i < finished.size(); ++i) finished[i] |= other.finished[i];
    shards_announced |= other.shards_announced;
    runes_announced |= other.runes_announced;
    // A missing rank level on the other side leaves this one alone; a missing one here takes
    // whatever the other has.
    if (other.rank_level && (!rank_level || *other.rank_level > *rank_level)) rank_level = other.rank_level;
}

std::uint32_t Quest::levels_finished() const {
    std::uint32_t n = 0;
    for (std::uint8_t bits : finished) n += std::uint32_t(std::popcount(bits));
    return n;
}

std::uint64_t Quest::sync_hash() const {
    SyncHasher h;
    for (std::int16_t c : crystals) h.write_i32(c);
    for (std::int16_t g : gargoyle) h.write_i32(g);
    h.write_u32(legendary);
    for (std::uint8_t f : finished) h.write_u32(f);
    h.write_u32(shards_announced);
    h.write_u32(runes_announced);
    // Written apart from the value so that no rank level and a rank level of 0 feed the hash
    // differently.
    h.write_bool(rank_level.has_value());
    h.write_u32(rank_level.value_or(0));
    return h.finish();
}

bool rank_changed(std::uint32_t previous, std::uint32_t level) {
    // Going from 9 to 10 changes the tenth. Going from 98 to 99 does not, so the second test
    // catches it; staying at 99 gives false.
    return previous / kRankSpan != level / kRankSpan || (level >= kTopRank && previous < kTopRank);
}

std::uint32_t boss_marks(std::uint32_t realms_beaten) {
    std::uint32_t marks = 0;
    for (std::size_t i = 0; i < kTrophyRealms.size(); ++i)
        if ((realms_beaten >> kTrophyRealms[i]) & 1) marks |= 1u << i;
    return marks;
}

}  // namespace wux::quest
