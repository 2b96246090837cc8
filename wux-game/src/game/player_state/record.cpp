/*
 * Hashes a hero's record, changes its carried goods and checks it against the caps. The key and
 * potion pick-ups clamp to the room left and return what was really taken. The beyond_caps
 * overloads change nothing and describe the first value out of range; the one for a whole record
 * runs the shared checks, then the quest's, then those of the other classes, and last calls itself
 * on the record put aside.
 */
#include "game/player_state/record.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "formats/ron/debug.hpp"
#include "formats/siphash.hpp"

namespace wux::player_state {

// Two machines agree only if they write the same fields in the same order, so adding or moving a
// write changes every hash. Coins, class, body size, play time and the other class records are
// left out, and a difference there does not show.
std::uint64_t PlayerState::sync_hash() const {
    SyncHasher h;
    h.write_f32(health);
    h.write_u32(level);
    h.write_u32(experience);
    h.write_u32(gold);
    h.write_u32(keys);
    for (const auto* list : {&potions, &runestones}) {
        // The length goes in first so that an entry moving from the end of one list to the start
        // of the next still changes the hash.
        h.write_len(list->size());
        for (std::int32_t x : *list) h.write_i32(x);
    }
    h.write_u32(realms_beaten);
    h.write_bool(alive);
    h.write_i32(warning_timer);
    h.write_u32(kills);
    h.write_u32(generators);
    h.write_u32(gold_found);
    // The nested records go in as their debug text, floats unfolded.
    std::string text;
    text.reserve(1536);
    ron::append_debug(text, powers);
    text.push_back(' ');
    ron::append_debug(text, quest);
    text.push_back(' ');
    ron::append_debug(text, bits);
    text.push_back(' ');
    ron::append_debug(text, bought);
    h.write_str(text);
    return h.finish();
}

std::uint32_t PlayerState::runestone_bits() const {
    std::uint32_t bits_held = 0;
    for (std::int32_t r : runestones)
        if (r >= 0 && r < 32) bits_held |= std::uint32_t(1) << r;
    return bits_held;
}

namespace {
constexpr std::uint32_t kMaxGold = 99999;
}  // namespace

void PlayerState::add_gold(std::uint32_t n) {
    // The sum is made in 64 bits so it cannot wrap before the cap applies. With 99990 gold, adding
    // 20 leaves 99999 held, while gold_found still rises by the full 20.
    gold = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(gold) + n, kMaxGold));
    gold_found = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(gold_found) + n, UINT32_MAX));
}

bool PlayerState::use_key() {
    if (keys == 0) return false;
    --keys;
    return true;
}

std::uint32_t PlayerState::take_keys(std::uint32_t n) {
    // A count already at or over the cap gives no room instead of wrapping below zero. With 8 keys
    // and 3 offered, 1 is taken and returned.
    const std::uint32_t room = keys < kMostKeys ? kMostKeys - keys : 0;
    const std::uint32_t t = std::min(room, n);
    keys += t;
    return t;
}

std::uint32_t PlayerState::take_potions(std::uint32_t n, std::int32_t kind) {
    const std::size_t room = potions.size() < kMostPotions ? kMostPotions - potions.size() : 0;
    const auto t = std::uint32_t(std::min<std::size_t>(room, n));
    potions.insert(potions.end(), t, kind);
    return t;
}

// ---------------------------------------------------------------- caps

namespace {

// One bit for each realm, from bit 0 up. The shift needs kRealms to stay below 32.
constexpr std::uint32_t kRealmBits = (std::uint32_t(1) << quest::kRealms) - 1;

}  // namespace

std::optional<std::string> beyond_caps(std::uint32_t level, std::uint32_t keys, std::span<const std::int32_t> potions,
                                       std::span<const std::int32_t> runestones, std::uint32_t realms_beaten) {
    if (level > PlayerState::kTopLevel) return fmt::format("level {} above {}", level, PlayerState::kTopLevel);
    if (keys > PlayerState::kMostKeys) return fmt::format("keys {} above {}", keys, PlayerState::kMostKeys);
    if (potions.size() > PlayerState::kMostPotions)
        return fmt::format("potions: {} of them, more than {}", potions.size(), PlayerState::kMostPotions);
    for (std::int32_t kind : potions)
        if (kind < 0 || kind > PlayerState::kLastPotionKind) return fmt::format("potions: a potion of kind {}", kind);
    if (runestones.size() > PlayerState::kMostRunestones)
        return fmt::format("runestones: {} of them, more than {}", runestones.size(), PlayerState::kMostRunestones);
    std::uint32_t held = 0;
    for (std::int32_t r : runestones) {
        // The range test must come before the shift below, which is undefined for a negative count
        // or one of 32 and more.
        if (r < 0 || r >= PlayerState::kRunestoneValues) return fmt::format("runestones: runestone {}", r);
        const std::uint32_t bit = std::uint32_t(1) << std::uint32_t(r);
        if (held & bit) return fmt::format("runestones: runestone {} twice", r);
        held |= bit;
    }
    if (realms_beaten & ~kRealmBits)
        return fmt::format("realms_beaten {:#x} beyond the {} realms", realms_beaten, quest::kRealms);
    return std::nullopt;
}

std::optional<std::string> beyond_caps(const quest::Quest& q) {
    for (std::size_t i = 0; i < q.crystals.size(); ++i)
        if (q.crystals[i] > quest::kCrystalGoals[i])
            return fmt::format("quest.crystals.{} {} past its goal {}", i, q.crystals[i], quest::kCrystalGoals[i]);
    for (std::size_t i = 0; i < q.gargoyle.size(); ++i)
        if (q.gargoyle[i] > quest::kGargoyleGoals[i])
            return fmt::format("quest.gargoyle.{} {} past its goal {}", i, q.gargoyle[i], quest::kGargoyleGoals[i]);
    return std::nullopt;
}

std::optional<std::string> beyond_caps(const ClassRecord& r, KnownClass known) {
    // Without a `known` test the class goes unchecked. Unlike a whole record, a class record with
    // an empty class gets no exemption here.
    if (known && !known(r.class_)) return fmt::format("class {:?}", r.class_);
    return beyond_caps(r.level, r.keys, r.potions, r.runestones, r.realms_beaten);
}

std::optional<std::string> beyond_caps(const PlayerState& s, KnownClass known) {
    // A record without a class is the fresh default one.
    if (known && !s.class_.empty() && !known(s.class_)) return fmt::format("class {:?}", s.class_);
    // Written as a negated comparison so that a NaN health, which compares false with everything,
    // is refused too.
    if (!(s.health <= PlayerState::kMostHealth))
        return fmt::format("health {} above {}", s.health, PlayerState::kMostHealth);
    if (auto why = beyond_caps(s.level, s.keys, s.potions, s.runestones, s.realms_beaten)) return why;
    if (auto why = beyond_caps(s.quest)) return why;
    if (s.others.size() > PlayerState::kMostOthers)
        return fmt::format("others: {} records, more than {}", s.others.size(), PlayerState::kMostOthers);
    for (std::size_t i = 0; i < s.others.size(); ++i)
        if (auto why = beyond_caps(s.others[i], known)) return fmt::format("others.{}: {}", i, *why);
    // The record put aside is a whole PlayerState, so this recurses until a record has none of its
    // own. Each level puts its prefix before the reason, as in "olbrey: keys 12 above 9".
    if (s.olbrey)
        if (auto why = beyond_caps(s.olbrey->state, known)) return fmt::format("olbrey: {}", *why);
    return std::nullopt;
}

}  // namespace wux::player_state
