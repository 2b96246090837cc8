/*
 * Replaces the running game's state with that of a snapshot agreed on at a sync point. apply first
 * refuses a clock out of range, then clears what still refers to the old state: queued messages,
 * the old time and projectiles in flight. Only then does it hand each part to its module's
 * load_synced. Optional parts the snapshot lacks are passed over, and a part that is refused
 * neither stops nor undoes the others; the closing log line tells which was which.
 */
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "game/breakables/breakables.hpp"
#include "game/critters/sync.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/effects/magic.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/hits.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/resync/resync.hpp"
#include "game/shop/shop.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::resync {

namespace {

// A world that has no queue for T is passed over.
template <class T>
void drop(engine::World& world) {
    if (auto* q = world.get_resource_mut<engine::Messages<T>>()) q->clear();
}

}  // namespace

// Messages still queued were meant for the state about to be replaced. Left in place, an old hit
// would strike a restored hero, and on one machine only if the queues differed, so the games would
// part again. A new message that changes synced state needs a line here.
void drop_pending(engine::World& world) {
    drop<combat::Hit>(world);
    drop<monsters::MonsterHit>(world);
    drop<monsters::DeathDrain>(world);
    drop<player_state::DamagePlayer>(world);
    drop<player_state::HurtHero>(world);
    drop<damage::HurtHero>(world);
    drop<player_state::HealPlayer>(world);
    drop<player_state::SpendPower>(world);
    drop<player::GrabHero>(world);
    drop<player::ThrowHero>(world);
    drop<player::ReleaseHero>(world);
    drop<projectiles::HeroShot>(world);
    drop<projectiles::MonsterShot>(world);
    drop<breakables::BlastItem>(world);
    effects::drop_pending(world);
}

// Moves the fixed clock to the snapshot's time, forwards or back, and shifts the effects' times by
// the same amount: from 12.5 s to 12.0 s they move by -0.5 s. The value must fit a signed 64-bit
// count, which apply checks beforehand.
void set_clock(engine::World& world, std::uint64_t nanoseconds) {
    auto& old = world.resource_mut<engine::FixedTime>();
    const engine::Duration target{std::int64_t(nanoseconds)};
    if (old.elapsed() == target) return;
    const double before = old.elapsed_secs_f64();
    const double after = engine::secs_f64(target);
    engine::log::info("sync point", "the game clock goes from {:.3f} s to {:.3f} s", before, after);
    // Built from zero, so the target may lie before the present time. The timestep, held state,
    // overstep and requested ticks are carried over, as a fresh clock would lose them; they are
    // read before old is overwritten.
    engine::FixedTime fresh;
    fresh.set_timestep(old.timestep());
    fresh.set_held(old.held());
    fresh.advance_by(target);
    fresh.accumulate(old.overstep());
    fresh.run_ticks(old.requested_ticks());
    old = fresh;
    effects::shift_clock(world, after - before);
}

void apply(engine::World& world, GameState state) {
    // The fixed clock counts signed nanoseconds: no machine's clock is past them.
    if (state.clock > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        engine::log::warn("sync point", "the snapshot's clock at {} ns is past any game's; the snapshot is refused",
                          state.clock);
        // Nothing has been changed up to here, so a refused snapshot leaves the game as it was.
        return;
    }
    for (const player::HeroSave& h : state.heroes) {
        std::optional<std::array<float, 3>> place;
        if (h.body)
            place =
                std::array<float, 3>{h.body->mover.position[0], h.body->mover.position[1], h.body->mover.position[2]};
        engine::log::info("sync point", "player {} at {}: health {:.0f}, gold {}, keys {}, experience {}", h.slot + 1,
                          place ? fmt::format("Some({})", *place) : std::string("None"), h.record.health, h.record.gold,
                          h.record.keys, h.record.experience);
    }
    if (state.monsters)
        engine::log::info("sync point", "{} monsters, {} generators", state.monsters->monsters.size(),
                          state.monsters->generators.size());
    drop_pending(world);
    set_clock(world, state.clock);
    projectiles::clear(world);
    // The snapshot holds only a key of the blasts, not the blasts themselves, so they can't be
    // restored. When the keys differed, or a machine sent none, every machine that applies the
    // snapshot spends its own.
    if (state.blasts_differ) effects::spend_blasts(world);

    // What each hook took, for one line at the end.
    std::vector<std::string> restored, refused;
    auto note = [&](std::string_view part, bool ok) { (ok ? restored : refused).emplace_back(part); };
    note(fmt::format("{} heroes", state.heroes.size()), player::load_synced(world, state.heroes));
    if (state.monsters) note("monsters", monsters::load_synced(world, *state.monsters));
    if (state.items) note("items", items::load_synced(world, *state.items));
    note("loot", loot::load_synced(world, state.loot));
    if (state.critters) note("critters", critters::load_synced(world, *state.critters));
    if (state.camera) {
        // Listed as restored without asking for an answer, unlike the parts that go through note.
        play_camera::load_synced(world, *state.camera);
        restored.emplace_back("camera");
    }
    if (auto* m = world.get_resource_mut<mechanics::Mechanics>(); m && state.mechanics) {
        const bool loaded = m->load_synced(*state.mechanics);
        // The switches are settled only on mechanisms that took the snapshot; after a refusal they
        // would belong to a different state.
        if (loaded) mechanics::settle(world, state.switches);
        note("mechanisms", loaded);
    }
    if (state.breakables) note("breakables", breakables::load_synced(world, *state.breakables));
    if (auto* h = world.get_resource_mut<hazards::Hazards>(); h && state.hazards)
        note("hazards", h->load_synced(*state.hazards));
    // The machines' scenes went apart: every machine ends its own at once.
    if (state.scene_differs) tower_scenes::end(world);
    if (auto* voices = world.get_resource_mut<audio::VoiceQueues>()) note("voices", voices->load_synced(state.voices));
    if (auto* box = world.get_resource_mut<message_box::MessageBox>())
        note("message box", message_box::load_synced(*box, state.boxes));
    // The snapshot's flag is true only if every merged machine had the shop open. This can close a
    // screen but doesn't open one.
    if (auto* screen = world.get_resource_mut<shop::ShopScreen>(); screen && !state.shop && screen->is_open()) {
        engine::log::info("sync point", "the shop screen isn't up on every machine: it closes");
        screen->close();
    }
    engine::log::info("sync point", "restored {}{}", fmt::join(restored, ", "),
                      refused.empty() ? std::string() : fmt::format("; refused {}", fmt::join(refused, ", ")));
}

}  // namespace wux::resync
