// The hazards' synced state: the record a sync point carries and the hash of
// the online checksum.
#include <cmath>

#include "engine/log.hpp"
#include "formats/siphash.hpp"
#include "game/hazards/hazards.hpp"

namespace wux::hazards {

// Tiles go into the record by position, without their placement, so load_synced needs the same
// tiles in the same order.
HazardsSave Hazards::save_synced() const {
    HazardsSave s;
    for (const Tile& t : tiles) s.tiles.emplace_back(t.timer, t.action, t.cycles, t.started);
    s.tile_guard = tile_guard;
    s.wall_guard = wall_guard;
    s.rng = rng;
    return s;
}

// All the checks come before the first write, so a refused record leaves the hazards wholly as
// they were and returns false.
bool Hazards::load_synced(const HazardsSave& s) {
    if (s.tiles.size() != tiles.size()) {
        engine::log::warn("", "sync point: the level's damage tiles don't line up; left as they are");
        return false;
    }
    // What no honest machine holds: a guard naming a tile the level lacks, a
    // timer that is not a number.
    for (std::size_t slot = 0; slot < kGuards; ++slot) {
        const TileGuard& g = s.tile_guard[slot];
        if (g && std::get<0>(*g) >= tiles.size()) {
            engine::log::warn("", "sync point: the hazards' record guards player {} by tile {} of {}; left as they are",
                              slot + 1, std::get<0>(*g), tiles.size());
            return false;
        }
        // An infinite guard would never count down in walls(), and no wall could hurt that hero
        // again.
        if (!std::isfinite(s.wall_guard[slot])) {
            engine::log::warn("",
                              "sync point: the hazards' record has a wall guard of {} for player {}; left as they are",
                              s.wall_guard[slot], slot + 1);
            return false;
        }
    }
    for (std::size_t i = 0; i < s.tiles.size(); ++i) {
        // An infinite pause would keep an animated tile at action 0 for good, because animate()
        // waits for it to run out.
        if (!std::isfinite(std::get<0>(s.tiles[i]))) {
            engine::log::warn("", "sync point: the hazards' record has a pause of {} for tile {}; left as they are",
                              std::get<0>(s.tiles[i]), i);
            return false;
        }
    }
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        Tile& t = tiles[i];
        // The order of the tie is the order in which save_synced writes the fields.
        std::tie(t.timer, t.action, t.cycles, t.started) = s.tiles[i];
    }
    tile_guard = s.tile_guard;
    wall_guard = s.wall_guard;
    rng = s.rng;
    return true;
}

// Machines can only agree when they write the same fields in the same order, so a field added to
// HazardsSave belongs here too.
std::uint64_t Hazards::sync_hash() const {
    SyncHasher h;
    for (const Tile& t : tiles) {
        h.write_f32(t.timer);
        h.write_u64(t.action);
        h.write_u32(t.cycles);
        h.write_bool(t.started);
    }
    h.write_len(tile_guard.size());
    for (const TileGuard& g : tile_guard) {
        // The 0 or 1 ahead of the pair keeps an empty guard apart from one on tile 0 at cycle 0.
        h.write_u64(g ? 1 : 0);
        if (g) {
            h.write_u64(std::get<0>(*g));
            h.write_u32(std::get<1>(*g));
        }
    }
    h.write_len(wall_guard.size());
    for (float w : wall_guard) h.write_f32(w);
    h.write_u32(rng);
    return h.finish();
}

std::uint64_t sync_hash(const engine::World& world) {
    const auto* h = world.get_resource<Hazards>();
    return h ? h->sync_hash() : 0;
}

}  // namespace wux::hazards
