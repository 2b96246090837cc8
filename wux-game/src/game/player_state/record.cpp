#include "game/player_state/record.hpp"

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

}  // namespace wux::player_state
