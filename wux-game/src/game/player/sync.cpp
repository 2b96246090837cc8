/*
 * Moves the heroes between machines at a sync point. save_synced turns each occupied party slot
 * into a HeroSave with times made relative to the fixed clock. merge_heroes lets each machine's
 * report replace the heroes it controls in another list, and load_synced checks a list whole
 * before writing records, death states and bodies back into the world. sync_hash digests the same
 * records and bodies straight from the world, so two machines can be compared without building a
 * list. All of these pair saves, party members and hero entities by slot number.
 */
#include "game/player/sync.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/ron/finite.hpp"
#include "formats/sync_fields.hpp"
#include "game/character/character.hpp"
#include "game/frontend/frontend.hpp"
#include "game/party/party.hpp"
#include "game/shop/shop.hpp"

namespace wux::player {

namespace {

// Without a FixedTime resource the clock counts as 0, so times pass through unshifted.
double clock_now(const engine::World& world) {
    const auto* t = world.get_resource<engine::FixedTime>();
    return t ? t->elapsed_secs_f64() : 0.0;
}

bool known_class(std::string_view code) { return character::class_index(code).has_value(); }

// The popup's float is a clock time: saving shifts it by minus the sender's clock and loading by
// plus the receiver's. A record without a popup is left alone.
void shift_popup(player_state::PlayerState& record, float by) {
    if (record.popup) record.popup->second += by;
}

}  // namespace

// Turns the two absolute times into offsets from `now`: a stun_until of 95.5 at clock 90 travels
// as 5.5, and a receiver whose clock reads 200 restores it as 205.5. An attack that has already
// started gives a negative offset.
HeroBody HeroBody::of(const Player& p, const character::Animator& animator, double now) {
    HeroBody body{static_cast<const SyncedBody&>(p), {animator.clip, animator.time}};
    body.stun_until -= now;
    body.attack_started -= now;
    return body;
}

void HeroBody::apply(Player& p, double now) const {
    // The slice assignment also copies the two relative times, so they must be made absolute after
    // it, not before.
    static_cast<SyncedBody&>(p) = *this;
    p.stun_until = stun_until + now;
    p.attack_started = attack_started + now;
    // What was under way on this machine between ticks is dropped.
    p.grab.reset();
    p.wall_hit.reset();
    p.struck.clear();
    p.pending_stun.reset();
    p.throw_state = kNotThrown;
    p.pending_blows = {};
    p.teleported = true;
}

void HeroBody::hash_into(SyncHasher& h) const { sync_fields::hash_into(h, *this); }

// Covers the death state as well, which the world-wide sync_hash leaves out, and writes the body
// flag before the body where that one writes it after. The two digests are therefore not
// interchangeable.
std::uint64_t HeroSave::sync_hash() const {
    SyncHasher h;
    h.write_u8(slot);
    h.write_u64(record.sync_hash());
    h.write_bool(fallen.first);
    h.write_f32(fallen.second);
    h.write_bool(body.has_value());
    if (body) body->hash_into(h);
    return h.finish();
}

std::vector<HeroSave> save_synced(engine::World& world) {
    const double now = clock_now(world);
    // Bodies are gathered in one pass over the entities, then looked up by slot below. A member
    // without a hero entity still gets a save, with no body.
    std::vector<std::pair<std::size_t, HeroBody>> bodies;
    world.query<const Player, const character::Animator>().each(
        [&](engine::Entity, const Player& p, const character::Animator& a) {
            bodies.emplace_back(p.slot, HeroBody::of(p, a, now));
        });
    const auto* party = world.get_resource<party::Party>();
    const auto* shop = world.get_resource<shop::ShopScreen>();
    std::vector<HeroSave> out;
    if (!party) return out;
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party->get(slot);
        if (!m) continue;
        HeroSave s;
        s.slot = std::uint8_t(slot);
        s.record = m->record;
        shift_popup(s.record, -float(now));
        // While the shop is open, the purchases held by its screen stand in for the record's own
        // `bought` in the save; the member's record itself is not changed.
        if (shop && shop->is_open() && shop->slots[slot]) s.record.bought = shop->slots[slot]->bought;
        if (const std::optional<frontend::Death> d = frontend::hero_death(world, slot)) s.fallen = {d->fallen, d->time};
        auto it = std::find_if(bodies.begin(), bodies.end(), [&](const auto& b) { return b.first == slot; });
        if (it != bodies.end()) s.body = it->second;
        out.push_back(std::move(s));
    }
    return out;
}

// The checks run from cheap to deep: list length, then runestone count, then a walk over every
// number, then the caps. The first failure names the reason. With 4 slots, a list of 5 heroes is
// refused, while a single hero in slot 7 passes and is skipped later.
std::optional<std::string> refusal(std::span<const HeroSave> heroes) {
    if (heroes.size() > party::kSlots)
        return fmt::format("{} heroes, more than the {} party slots", heroes.size(), party::kSlots);
    for (const HeroSave& s : heroes) {
        if (s.record.runestones.size() > player_state::PlayerState::kMostRunestones)
            return fmt::format("the hero in slot {} holds {} runestones, more than {}", s.slot,
                               s.record.runestones.size(), player_state::PlayerState::kMostRunestones);
        if (const auto at = ron::non_finite(s))
            return fmt::format("the hero in slot {} has a number that is not finite ({})", s.slot, *at);
        if (const auto why = player_state::beyond_caps(s.record, known_class))
            return fmt::format("the hero in slot {} holds what no game gives ({})", s.slot, *why);
    }
    return std::nullopt;
}

bool load_records(engine::World& world, std::span<const HeroSave> heroes) {
    // Checked before the first write, so a bad hero late in the list cannot leave earlier slots
    // already replaced.
    if (const auto why = refusal(heroes)) {
        engine::log::warn("heroes", "sync point: {}; left as they are", *why);
        return false;
    }
    if (heroes.empty()) return true;
    const double now = clock_now(world);
    // Taken mutably even when no slot matches: systems that watch the party run again.
    auto* party = world.get_resource_mut<party::Party>();
    if (!party) return true;
    for (const HeroSave& s : heroes) {
        if (s.slot >= party::kSlots) continue;
        party::Member* m = party->get(s.slot);
        if (!m) continue;
        // The record arrives with its popup relative to the sender's clock, so the shift has to
        // follow the copy.
        m->record = s.record;
        shift_popup(m->record, float(now));
    }
    return true;
}

bool load_synced(engine::World& world, std::span<const HeroSave> heroes) {
    const double now = clock_now(world);
    // Goes first because it holds the refusal check: a refused list must leave death states and
    // bodies untouched too.
    if (!load_records(world, heroes)) return false;
    for (const HeroSave& s : heroes) {
        if (s.slot < party::kSlots) frontend::set_hero_death(world, s.slot, {s.fallen.first, s.fallen.second});
    }
    world.query<engine::Mut<Player>, engine::Mut<character::Animator>, engine::Mut<engine::Visibility>>().each(
        [&](engine::Entity, engine::Mut<Player> p, engine::Mut<character::Animator> a,
            engine::Mut<engine::Visibility> vis) {
            auto it = std::find_if(heroes.begin(), heroes.end(), [&](const HeroSave& s) { return s.slot == p->slot; });
            if (it == heroes.end()) return;
            // Visibility follows the death state even when the save carries no body, and is
            // written only when it differs. A hero without a save keeps its visibility, body and
            // clip.
            vis.set_if_neq(it->fallen.first ? engine::Visibility::Hidden : engine::Visibility::Inherited);
            if (!it->body) return;
            it->body->apply(p.write(), now);
            // HeroBody::apply does not touch the animator, so the clip index and its time are put
            // back here.
            a.write().set_clip(it->body->clip.first, it->body->clip.second);
        });
    return true;
}

// Body times are hashed relative to this machine's clock, as they are in a save. Without a party
// the result is the hash of no input.
std::uint64_t sync_hash(engine::World& world) {
    const double now = clock_now(world);
    SyncHasher h;
    const auto* party = world.get_resource<party::Party>();
    if (!party) return h.finish();
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        const party::Member* m = party->get(slot);
        if (!m) continue;
        h.write_u8(std::uint8_t(slot));
        h.write_u64(m->record.sync_hash());
        bool found = false;
        // Queries the world again for each slot instead of collecting bodies in a vector as
        // save_synced does: this fixes the slot order without allocating. `found` keeps a second
        // entity with the same slot out of the hash.
        world.query<const Player, const character::Animator>().each(
            [&](engine::Entity, const Player& p, const character::Animator& a) {
                if (found || p.slot != slot) return;
                found = true;
                HeroBody::of(p, a, now).hash_into(h);
            });
        h.write_bool(found);
    }
    return h.finish();
}

void test_diverge(engine::World& world) {
    bool done = false;
    world.query<engine::Mut<Player>>().each([&](engine::Entity, engine::Mut<Player> p) {
        if (done) return;
        done = true;
        // The mover is among the hashed body fields, so moving it half a unit, say from 12.0 to
        // 12.5, makes this machine's hash differ.
        p.write().mover.position[0] += 0.5f;
    });
}

}  // namespace wux::player

namespace wux::resync {

// Changes `heroes` in place and never adds to it: a reported slot that the list lacks is ignored.
// Reports from machines without an entry in `owners` are dropped before they are checked.
void merge_heroes(std::vector<player::HeroSave>& heroes, std::span<const HeroReport> reports, const Owners& owners) {
    for (const auto& report : reports) {
        const std::uint8_t machine = report.first;
        const auto& theirs = report.second;
        auto owner = std::find_if(owners.begin(), owners.end(), [&](const auto& o) { return o.first == machine; });
        if (owner == owners.end()) continue;
        // Bounded before anything is merged: at most a hero a party slot,
        // each within its record's caps.
        if (const auto why = player::refusal(theirs)) {
            engine::log::warn("heroes", "sync point: machine {} reports {}; left out of the merge", machine, *why);
            continue;
        }
        // If machine 2 owns slot 1 and reports slots 0 and 1, only controls[1] is set, so its slot
        // 0 is passed over and its slot 1 merged.
        std::array<bool, party::kSlots> controls{};
        for (const std::uint8_t s : owner->second)
            if (s < party::kSlots) controls[s] = true;
        // A machine speaks for its own heroes only: what it says of another
        // machine's hero is that machine's to say.
        for (const player::HeroSave& p : theirs) {
            if (p.slot >= party::kSlots || !controls[p.slot]) continue;
            auto t = std::find_if(heroes.begin(), heroes.end(), [&](const auto& h) { return h.slot == p.slot; });
            if (t == heroes.end()) continue;
            player::HeroSave merged{p.slot, p.record, p.fallen, p.body};
            // Needs the host's record still in place, so it must run before `*t` is overwritten.
            // The death state and body come from the report unchanged.
            merged.record.keep_progress(t->record);
            *t = std::move(merged);
        }
    }
}

}  // namespace wux::resync
