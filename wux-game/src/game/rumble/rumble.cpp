/*
 * Turns the frame's damage to heroes into rumble requests for gamepads. Each Update the system
 * drains two message queues into one list of hits, gives up during a camera cut, and then picks
 * one shake for each living hero whose player has rumble on. The pads are looked up afresh each
 * frame. A request goes to the hero's own pad, and also to unassigned pads when there is a single
 * local player.
 */
#include "game/rumble/rumble.hpp"

#include <vector>

#include "engine/input/input.hpp"
#include "engine/time.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::rumble {

// Bits of several groups may be set at once and the first match wins: 0xA0 holds 0x20 and 0x80, so
// it gives 0.6 for 20 sixtieths, not the medium 0.4 for 15.
Shake shake_of(std::uint32_t hit_bits) {
    if (hit_bits & kHeavyHits) return {0.8f, 30};
    if (hit_bits & kStrongHits) return {0.6f, 20};
    if (hit_bits & kMediumHits) return {0.4f, 15};
    return {0.2f, 10};
}

std::optional<Shake> strongest(std::span<const Hit> hits, std::size_t slot) {
    std::optional<Shake> best;
    for (const Hit& h : hits) {
        if (h.slot != slot) continue;
        const Shake s = shake_of(h.bits);
        if (!best || s.strength > best->strength) best = s;
    }
    return best;
}

void Rumble::operator()(engine::World& world) {
    // Both readers are emptied every frame, so a hit never shakes a later frame.
    hits.clear();
    for (const player_state::HurtHero& m : hurt.read(world))
        if (m.amount > 0.0f) hits.push_back({m.slot, m.hit});
    // These hits are stored with no bits, so they give the lightest shake, 0.2 for 10 sixtieths.
    for (const player_state::DamagePlayer& m : damage.read(world))
        if (m.amount > 0.0f) hits.push_back({m.slot, 0});
    if (hits.empty()) return;
    // Tested after the reads, so blows during a cut are dropped instead of being felt when it
    // ends.
    if (const auto* cam = world.get_resource<play_camera::PlayCamera>(); cam && cam->in_cut()) return;
    const auto* party = world.get_resource<party::Party>();
    const auto* options = world.get_resource<options::GameOptions>();
    if (!party || !options) return;

    std::size_t local = 0;
    for (const auto& slot : party->slots)
        if (slot && !slot->controls.skip_input) ++local;
    pads.clear();
    world.query<const engine::Gamepad>().each([&](engine::Entity e, const engine::Gamepad&) { pads.push_back(e); });
    if (pads.empty()) return;  // keyboard players feel nothing (and a world without pads has no rumble queue)

    engine::MessageWriter<engine::GamepadRumble> out(world);
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        const party::Member* m = party->get(s);
        if (!m || !m->record.alive || !options->players[s].rumble) continue;
        const auto shake = strongest(hits, s);
        if (!shake) continue;
        // The heaviest shake, 30 sixtieths, lasts half a second.
        const engine::Duration length = engine::from_secs(double(shake->sixtieths) / 60.0);
        for (engine::Entity pad : pads) {
            // A lone local player also feels it on the spare pads lying about.
            const bool own = m->controls.pad == pad;
            if (own || (local == 1 && !party->slot_of_pad(pad)))
                out.write({pad, shake->strength, shake->strength, length});
        }
    }
}

void RumblePlugin::build(engine::App& app) {
    app.add_systems(engine::Update, engine::system("rumble::rumble", Rumble{})
                                        .reads<player_state::HurtHero, player_state::DamagePlayer>()
                                        .writes<engine::GamepadRumble>());
}

}  // namespace wux::rumble
