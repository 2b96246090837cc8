/*
 * Keeps the players of a party in a fixed set of slots, some of which may be empty, and answers
 * questions about them by slot or by pad. The lists it returns are in slot order and point at the
 * members themselves rather than at copies. attach_pads builds on these lookups to give a newly
 * used pad to a lone local player.
 */
#include "party/party.hpp"

#include <glm/geometric.hpp>
#include <spdlog/spdlog.h>

namespace wux::party {

void Party::join(std::size_t slot, Member member) {
    if (slot < SLOTS) slots[slot] = std::move(member);
}

const Member* Party::get(std::size_t slot) const {
    return slot < SLOTS && slots[slot] ? &*slots[slot] : nullptr;
}

Member* Party::get(std::size_t slot) {
    return slot < SLOTS && slots[slot] ? &*slots[slot] : nullptr;
}

std::optional<std::size_t> Party::slot_of_pad(PadEntity pad) const {
    for (std::size_t s = 0; s < SLOTS; ++s)
        if (slots[s] && slots[s]->controls.pad == pad) return s;
    return std::nullopt;
}

std::vector<std::size_t> Party::local_slots() const {
    std::vector<std::size_t> out;
    for (std::size_t s = 0; s < SLOTS; ++s)
        if (slots[s] && !slots[s]->controls.skip_input) out.push_back(s);
    return out;
}

std::vector<std::pair<std::size_t, const Member*>> Party::members() const {
    std::vector<std::pair<std::size_t, const Member*>> out;
    for (std::size_t s = 0; s < SLOTS; ++s)
        if (slots[s]) out.emplace_back(s, &*slots[s]);
    return out;
}

std::vector<const player_state::PlayerState*> Party::states() const {
    std::vector<const player_state::PlayerState*> out;
    for (const auto& m : slots)
        if (m) out.push_back(&m->record);
    return out;
}

std::pair<std::uint32_t, std::uint32_t> Party::realms_and_runes() const {
    std::uint32_t realms = 0, runes = 0;
    // Bits are joined over all members, so one player's progress counts for the party:
    // realms_beaten of 1 and 4 give 5.
    for (const auto* state : states()) {
        realms |= state->realms_beaten;
        runes |= state->runestone_bits();
    }
    return {realms, runes};
}

void attach_pads(Party& party, std::span<const PadSeen> pads) {
    auto local = party.local_slots();
    // With several local players it would be unclear whose pad it is, so nothing is attached then.
    if (local.size() != 1) return;
    const std::size_t s = local[0];
    for (const PadSeen& p : pads) {
        if (party.slot_of_pad(p.pad)) continue;
        // A stick must be pushed past half its length: (0.4, 0.4) is about 0.57 and counts, while
        // (0.3, 0.3) is about 0.42 and does not.
        bool used = p.pressed_other_than_start || glm::length(p.left_stick) > 0.5f ||
                    glm::length(p.right_stick) > 0.5f;
        if (!used) continue;
        if (Member* m = party.get(s)) {
            m->controls.pad = p.pad;
            spdlog::info("party: player {} takes up pad {}", s + 1, p.pad);
        }
    }
}

}  // namespace wux::party
