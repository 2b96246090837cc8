// Blasts in online play: their keys in the checksum and at a sync point,
// and what applying the host's snapshot does to them.
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "formats/detmath.hpp"
#include "formats/siphash.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"

namespace wux::effects {

namespace {

// Does nothing when the message type was never registered in this world.
template <class M>
void drop(engine::World& world) {
    if (auto* m = world.get_resource_mut<engine::Messages<M>>()) m->clear();
}

}  // namespace

// The fields go in by a fixed order, so changing the order or the set changes every key.
std::uint64_t sync_key(const Blast& blast) {
    SyncHasher h;
    h.write_u32(blast.kind);
    for (float v : {blast.damage, blast.reach, blast.duration, blast.age}) h.write_u32(detmath::sync_bits(v));
    h.write_len(blast.at.size());
    for (float v : blast.at) h.write_u32(detmath::sync_bits(v));
    return h.finish();
}

// Adding the keys makes the result independent of the query's order, and two equal blasts still
// count twice. The sum wraps; no blasts give 0.
std::uint64_t blasts_key(engine::World& world) {
    std::uint64_t sum = 0;
    world.query<const Blast>().each([&](engine::Entity, const Blast& b) {
        if (hurts(b)) sum += sync_key(b);
    });
    return sum;
}

// Covers the messages that lead to damage. EffectAt, EffectOn and BankEffect only make looks, so
// they stay queued.
void drop_pending(engine::World& world) {
    drop<UsePotion>(world);
    drop<StrikePotion>(world);
    drop<BlastAt>(world);
    drop<SweepItems>(world);
    drop<CritterBlast>(world);
    drop<BreathAt>(world);
    drop<ChopAt>(world);
    drop<NextStage>(world);
    drop<ExplosionAt>(world);
    drop<WorldBurst>(world);
}

// The hit times are points on the clock, so they must move with it: an end at 12.5 shifted by -2
// becomes 10.5.
void shift_clock(engine::World& world, double seconds) {
    world.query<Blast>().each([&](engine::Entity, Blast& b) {
        for (auto& [target, until] : b.hits) until += seconds;
        for (auto& [placement, until] : b.item_hits) until += seconds;
    });
}

std::size_t spend_blasts(engine::World& world) {
    std::size_t n = 0;
    world.query<Blast>().each([&](engine::Entity, Blast& b) {
        if (!hurts(b)) return;
        // Blasts are emptied rather than despawned, so they still run out their time on screen.
        b.reach = 0.0f;
        b.damage = 0.0f;
        n += 1;
    });
    if (n >= 1) engine::log::info("effects", "sync point: {} blasts in flight hurt no more", n);
    return n;
}

}  // namespace wux::effects
