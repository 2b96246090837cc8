// The tiles' and walls' fixed-tick systems.
#include <algorithm>
#include <cmath>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/hazards/hazards.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::hazards {

namespace {

template <class T>
void send(engine::World& world, std::vector<T>& out) {
    engine::write_all_if_registered(world, out);
    out.clear();
}

// The record of the hero's slot, when the slot holds a member.
const player_state::PlayerState* record_of(const party::Party* party, std::size_t slot) {
    const party::Member* m = party ? party->get(slot) : nullptr;
    return m ? &m->record : nullptr;
}

// Gathered while the heroes are visited and sent by tiles() once the query is over.
struct TileOut {
    std::vector<player_state::HurtHero> hurts;
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<hints::ShowHint> hints;
};

// Shared by all tiles for one tick. The factor of 1 and the false stand when the world has no
// MonsterLevel.
struct TileLevel {
    float factor = 1.0f;
    std::uint64_t realm = 0;
    bool fire_boss = false;
};

// The tile's item when the tile can hurt now: looked up once per tick, not per hero.
std::optional<items::ItemView> hurting_item(const Tile& tile, const items::LevelItems& items) {
    if (!(tile.flags & kTileHurts) || (tile.action != kTileActiveA && tile.action != kTileActiveB)) return std::nullopt;
    std::optional<items::ItemView> v = items.view(tile.placement);
    if (!v || !v->free) return std::nullopt;
    return v;
}

// True means contact, not damage: a blow for which take_blow returns 0 still gives a hint, and a
// sound if the tile has one, and still makes the caller set the guard.
bool tile_hurts(const Tile& tile, const std::optional<items::ItemView>& v, player::Player& hero,
                const player_state::PlayerState& record, const TileLevel& level, TileOut& out) {
    const std::size_t slot = hero.slot;
    if (!v) return false;
    items::Vec3 place = hero.mover.position;
    if (!items::contact(v->shape, true, place, hero.mover.position, record.radius, record.half_height)) return false;

    Vec3 push{};
    // The push runs against the tile's second axis with the height dropped, so it stays
    // horizontal.
    if (tile.kind & kTilePushBits) push = {-v->shape.axes[1][0], 0.0f, -v->shape.axes[1][2]};
    const std::uint32_t flags = tile.kind | kTileBlow;
    const float taken = hero.take_blow(flags, push, tile.damage * level.factor);
    if (taken != 0.0f) out.hurts.push_back({slot, taken, flags, tile_cry(tile.subtype)});
    if (const auto sound = tile_sound(level.realm, tile.subtype, level.fire_boss))
        out.sounds.push_back(audio::PlaySoundAt::panned(std::string(*sound), hero.mover.position, tile_volume(*sound)));
    out.hints.push_back({slot, kHintDamageTile});
    engine::log::debug("hazards", "damage tile {} hurts player {} for {:.1f}", tile.placement, slot + 1, taken);
    return true;
}

// Stopped time holds every animated tile at its first action with a fresh pause.
void hold_tiles(Hazards& h, items::LevelItems& items) {
    // Only tiles away from their first action are restarted, so a long stop does not replay action
    // 0 every tick. The second loop clears the actions this test reads, so it has to come after.
    for (const Tile& t : h.tiles) {
        if (!(t.flags & kTileAnimated)) continue;
        const auto v = items.view(t.placement);
        if (t.action != 0 || (v && v->state != 0)) {
            items.play(t.placement, 0);
            items.set_state(t.placement, 0);
        }
    }
    for (Tile& t : h.tiles) {
        if (!(t.flags & kTileAnimated)) continue;
        // Marked as started so that animate() does not swap the pause below for a first one when
        // time resumes.
        t.started = true;
        t.action = 0;
        // Set again on every stopped tick, so the whole pause still lies ahead when time resumes.
        t.timer = kTimeStopPause;
    }
}

// Action 0 lasts until the timer runs out, the others until the item reports done, and then the
// next one follows. With three actions the round is 0, 1, 2, 0, and cycles rises by 3.
void animate(Hazards& h, items::LevelItems& items, float tile_time) {
    for (Tile& t : h.tiles) {
        const auto v = items.view(t.placement);
        // The test for zero actions also keeps the remainder below from dividing by zero.
        if (!v || !(t.flags & kTileAnimated) || v->actions == 0) continue;
        if (!t.started) {
            t.started = true;
            items.play(t.placement, 0);
            items.set_state(t.placement, 0);
            t.timer = off_fields(h, t.off, tile_time);
            continue;
        }
        if (t.action != 0) {
            if (!v->done) continue;
        } else {
            t.timer -= kFieldsPerTick;
            if (t.timer > 0.0f) continue;
        }
        t.action = (t.action + 1) % v->actions;
        // Each change of action makes the guards taken on this tile stale, so a hero can be hurt
        // again.
        ++t.cycles;
        engine::log::trace("hazards", "damage tile {} action {}", t.placement, t.action);
        items.play(t.placement, t.action);
        items.set_state(t.placement, t.action);
        if (t.action == 0) t.timer = off_fields(h, t.off, tile_time);
    }
}

}  // namespace

// Tiles move on first, so contact is judged by this tick's actions. Stopped time returns early: no
// tile hurts anyone and the guards stay.
void tiles(engine::World& world) {
    auto* h = world.get_resource_mut<Hazards>();
    auto* items = world.get_resource_mut<items::LevelItems>();
    if (!h || !items) return;
    float tile_time = 1.0f;
    TileLevel level;
    level.realm = items->realm;
    if (const auto* m = world.get_resource<monsters::MonsterLevel>()) {
        tile_time = m->tuning.tile_time;
        level.factor = m->tuning.hazard_damage;
        level.fire_boss = m->tuning.boss_enemy == kFireHoleBossEnemy;
    }
    const auto* stop = world.get_resource<player_state::TimeStop>();
    if (stop && stop->on) {
        hold_tiles(*h, *items);
        return;
    }
    animate(*h, *items, tile_time);

    const auto* party = world.get_resource<party::Party>();
    // Kept from tick to tick, so that a tick allocates nothing once it has grown.
    thread_local std::vector<std::optional<items::ItemView>> hurting;
    hurting.clear();
    // One entry per tile, empty ones included, so that hurting[i] belongs to tiles[i].
    for (const Tile& t : h->tiles) hurting.push_back(hurting_item(t, *items));
    TileOut out;
    world.query<player::Player>().each([&](player::Player& hero) {
        const std::size_t s = std::min<std::size_t>(hero.slot, kGuards - 1);
        const player_state::PlayerState* record = record_of(party, s);
        if (!record) return;
        if (const TileGuard& g = h->tile_guard[s]) {
            const auto [i, c] = *g;
            // The guard spares the hero from every tile, not only the one it names. Hurt by tile 3
            // at cycle count 7, the hero is left alone until tile 3 counts 8, even after walking
            // off it.
            if (i < h->tiles.size() && h->tiles[i].cycles == c) return;
        }
        h->tile_guard[s].reset();
        if (!record->alive || (record->bits.special & player_state::power::kLevitate)) return;
        for (std::size_t i = 0; i < h->tiles.size(); ++i) {
            if (tile_hurts(h->tiles[i], hurting[i], hero, *record, level, out)) {
                h->tile_guard[s] = std::tuple{std::uint64_t(i), h->tiles[i].cycles};
                // One tile a tick at most; the lowest index wins.
                break;
            }
        }
    });
    send(world, out.hurts);
    send(world, out.sounds);
    send(world, out.hints);
}

// Unlike a tile's guard, a wall's is a plain timer per slot, which starts at kWallGuard and loses
// kWallGuardStep a tick.
void walls(engine::World& world) {
    auto* h = world.get_resource_mut<Hazards>();
    const auto* nodes = world.get_resource<mechanics::LevelNodes>();
    if (!h || !nodes) return;
    for (float& g : h->wall_guard) g = std::max(g - kWallGuardStep, 0.0f);
    const auto* mechanics = world.get_resource<mechanics::Mechanics>();
    const auto* party = world.get_resource<party::Party>();
    std::vector<player_state::DamagePlayer> out;
    world.query<player::Player>().each([&](player::Player& hero) {
        const std::size_t s = std::min<std::size_t>(hero.slot, kGuards - 1);
        const player_state::PlayerState* record = record_of(party, s);
        if (!record || !record->alive || h->wall_guard[s] > 0.0f || !hero.wall_hit) return;
        const auto& [node, touch] = *hero.wall_hit;
        // The flags of the node and of every node above it.
        std::uint32_t f = 0;
        std::optional<std::size_t> n = node;
        // The step limit ends the climb even if the parent links form a loop.
        for (std::size_t steps = 0; n && steps <= nodes->nodes.size(); ++steps) {
            if (*n < nodes->nodes.size()) f |= nodes->nodes[*n].kind;
            if (mechanics) f |= mechanics->node_flags(*n);
            n = *n < nodes->parent.size() ? nodes->parent[*n] : std::nullopt;
        }
        // Returning here leaves the guard unset, so a harmless wall does not shield the hero from
        // a harmful one.
        if (!wall_hurts(f)) return;
        const WallBlow blow = wall_blow((f & kWallDamageBits) >> kWallDamageShift);
        Vec3 push{};
        if (blow.push) {
            const float dx = hero.mover.position[0] - touch[0];
            const float dz = hero.mover.position[2] - touch[2];
            // Scales the way from the touch point to the hero to length 1: an offset of 3 and 4
            // gives 0.2 and a push of 0.6 and 0.8. With no offset the inverse is infinite and the
            // push stays zero.
            const float inv = 1.0f / std::sqrt(dx * dx + dz * dz);
            if (std::isfinite(inv)) push = {dx * inv, 0.0f, dz * inv};
        }
        const float taken = hero.take_blow(blow.flags, push, blow.damage);
        if (taken != 0.0f) out.push_back({hero.slot, taken});
        engine::log::debug("hazards", "wall node {} hurts player {} for {:.1f}", node, hero.slot + 1, taken);
        // Set even when nothing was taken, so the next blow waits either way.
        h->wall_guard[s] = kWallGuard;
    });
    send(world, out);
}

}  // namespace wux::hazards
