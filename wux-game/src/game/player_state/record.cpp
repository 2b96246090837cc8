#include "game/player_state/record.hpp"

#include <algorithm>
#include <cstdint>

#include "formats/ron/debug.hpp"
#include "formats/siphash.hpp"

namespace wux::player_state {

std::uint64_t PlayerState::sync_hash() const {
    SyncHasher h;
    h.write_f32(health);
    h.write_u32(level);
    h.write_u32(experience);
    h.write_u32(gold);
    h.write_u32(keys);
    for (const auto* list : {&potions, &runestones}) {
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
constexpr std::uint32_t kMaxKeys = 9;
constexpr std::size_t kMaxPotions = 9;
}  // namespace

void PlayerState::add_gold(std::uint32_t n) {
    gold = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(gold) + n, kMaxGold));
    gold_found = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(gold_found) + n, UINT32_MAX));
}

bool PlayerState::use_key() {
    if (keys == 0) return false;
    --keys;
    return true;
}

std::uint32_t PlayerState::take_keys(std::uint32_t n) {
    const std::uint32_t room = keys < kMaxKeys ? kMaxKeys - keys : 0;
    const std::uint32_t t = std::min(room, n);
    keys += t;
    return t;
}

std::uint32_t PlayerState::take_potions(std::uint32_t n, std::int32_t kind) {
    const std::size_t room = potions.size() < kMaxPotions ? kMaxPotions - potions.size() : 0;
    const auto t = std::uint32_t(std::min<std::size_t>(room, n));
    potions.insert(potions.end(), t, kind);
    return t;
}

}  // namespace wux::player_state
