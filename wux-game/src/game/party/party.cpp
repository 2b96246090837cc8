/*
 * Keeps gamepads matched to party slots and answers queries over the occupied ones. Two update
 * systems write a member's pad: attach_pads hands a lone local player an unclaimed pad that is
 * being used, and FindReturningPads gives a replugged pad back to the slot that lost it. They meet
 * in Controls::pad: an unplugged pad's entity stays there as the mark of the loss, and once
 * another pad overwrites it, the old one is not given back by name.
 */
#include "game/frontend/frontend.hpp"
#include "game/party/party.hpp"

#include <algorithm>

#include <glm/geometric.hpp>

#include "engine/log.hpp"
#include "engine/input/input.hpp"

namespace wux::party {

void Party::join(std::size_t slot, Member member) {
    if (slot < kSlots) slots[slot] = std::move(member);
}

// The pointer leads into the party's own storage, so it must not outlive the member there; null
// stands for an empty slot and for an index of 4 or more.
const Member* Party::get(std::size_t slot) const { return slot < kSlots && slots[slot] ? &*slots[slot] : nullptr; }

Member* Party::get(std::size_t slot) { return slot < kSlots && slots[slot] ? &*slots[slot] : nullptr; }

std::optional<std::size_t> Party::slot_of_pad(PadEntity pad) const {
    for (std::size_t s = 0; s < kSlots; ++s)
        if (slots[s] && slots[s]->controls.pad == pad) return s;
    return std::nullopt;
}

SlotList<std::size_t> Party::local_slots() const {
    SlotList<std::size_t> out;
    // Only skip_input rules a member out, so a keyboard player without a pad is local too and can
    // be handed one.
    for (std::size_t s = 0; s < kSlots; ++s)
        if (slots[s] && !slots[s]->controls.skip_input) out.push_back(s);
    return out;
}

SlotList<std::pair<std::size_t, const Member*>> Party::members() const {
    SlotList<std::pair<std::size_t, const Member*>> out;
    for (std::size_t s = 0; s < kSlots; ++s)
        if (slots[s]) out.emplace_back(s, &*slots[s]);
    return out;
}

SlotList<const player_state::PlayerState*> Party::states() const {
    SlotList<const player_state::PlayerState*> out;
    for (const auto& m : slots)
        if (m) out.push_back(&m->record);
    return out;
}

std::pair<std::uint32_t, std::uint32_t> Party::realms_and_runes() const {
    std::uint32_t realms = 0, runes = 0;
    for (const auto* state : states()) {
        realms |= state->realms_beaten;
        runes |= state->runestone_bits();
    }
    return {realms, runes};
}

std::vector<PadEntity> pads_taken_up(const Party& party, std::span<const PadSeen> pads) {
    std::vector<PadEntity> out;
    if (party.local_slots().size() != 1) return out;
    for (const PadSeen& p : pads) {
        if (party.slot_of_pad(p.pad)) continue;
        // The stick's length counts, not its single axes: (0.4, 0.4) is about 0.57 and takes the
        // pad up, while (0.5, 0) does not exceed the threshold.
        bool used = p.pressed_other_than_start || glm::length(p.left_stick) > 0.5f || glm::length(p.right_stick) > 0.5f;
        if (used) out.push_back(p.pad);
    }
    return out;
}

void attach_pads(Party& party, std::span<const PadSeen> pads) {
    const auto taken = pads_taken_up(party, pads);
    if (taken.empty()) return;
    // A non-empty list means there is exactly one local slot, so index 0 exists.
    const std::size_t s = party.local_slots()[0];
    // A pad the player already has is replaced without a check; it is then unclaimed, and using it
    // takes it up again.
    for (PadEntity pad : taken) {
        party.get(s)->controls.pad = pad;
        engine::log::info("party", "player {} takes up pad {}", s + 1, pad);
    }
}

void attach_pads(engine::World& world) {
    using engine::GamepadAxis;
    const Party* party = world.get_resource<Party>();
    if (!party) return;
    // On the select screen a pad that is used picks a hero of its own.
    if (const std::optional<frontend::Screen> screen = frontend::screen(world);
        screen && (*screen == frontend::Screen::Select || *screen == frontend::Screen::LoadingSelect))
        return;
    // Kept from frame to frame: a player with a pad allocates nothing here.
    static thread_local std::vector<PadSeen> seen;
    seen.clear();
    world.query<const engine::Gamepad>().each([&](engine::Entity e, const engine::Gamepad& g) {
        const auto& pressed = g.buttons.get_pressed();
        seen.push_back(PadSeen{
            e,
            std::any_of(pressed.begin(), pressed.end(),
                        [](engine::GamepadButton b) { return b != engine::GamepadButton::Start; }),
            {g.axis(GamepadAxis::LeftX), g.axis(GamepadAxis::LeftY)},
            {g.axis(GamepadAxis::RightX), g.axis(GamepadAxis::RightY)},
        });
    });
    if (!pads_taken_up(*party, seen).empty()) attach_pads(world.resource_mut<Party>(), seen);
}

void FindReturningPads::operator()(engine::World& world) {
    // Names are noted while the pads are present, because the disconnect branch below looks the
    // name up here and not in the component.
    world.query<const engine::Gamepad>().each([&](engine::Entity e, const engine::Gamepad& g) {
        if (std::none_of(names_.begin(), names_.end(), [&](const auto& n) { return n.first == e; }))
            names_.emplace_back(e, g.name);
    });
    for (const engine::GamepadConnection& c : connections_.read(world)) {
        Party* party = world.get_resource_mut<Party>();
        if (!party) return;
        if (!c.connected) {
            auto known =
                std::find_if(names_.begin(), names_.end(), [&](const auto& n) { return n.first == c.gamepad; });
            const std::string name = known != names_.end() ? known->second : std::string();
            if (known != names_.end()) names_.erase(known);
            if (auto slot = party->slot_of_pad(c.gamepad)) lost_.push_back({*slot, c.gamepad, name});
            continue;
        }
        const engine::Gamepad* g = world.get<engine::Gamepad>(c.gamepad);
        if (!g || party->slot_of_pad(c.gamepad)) continue;
        for (auto it = lost_.begin(); it != lost_.end(); ++it) {
            Member* m = party->get(it->slot);
            // A match needs the same name, a member still in the slot, and that member still on
            // the stale entity. Of two lost pads with one name, the one lost first is matched
            // first.
            if (it->name != g->name || !m || m->controls.pad != it->pad) continue;
            m->controls.pad = c.gamepad;
            engine::log::info("party", "player {} finds pad {} again", it->slot + 1, c.gamepad);
            // The erase invalidates the iterator, so the loop has to end here; that also keeps one
            // pad to one member.
            lost_.erase(it);
            break;
        }
    }
}

void PartyPlugin::build(engine::App& app) {
    app.add_systems(engine::Update, engine::system("party::attach_pads", [](engine::World& w) { attach_pads(w); }));
    // No order is set between the two systems: both pass over a pad that some slot holds, so
    // neither gives it to a second slot.
    app.add_systems(
        engine::Update,
        engine::system("party::find_returning_pads", FindReturningPads{}).reads<engine::GamepadConnection>());
}

}  // namespace wux::party
