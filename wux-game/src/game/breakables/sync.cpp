// The breakables in online play: their record at a sync point, the merge of
// two machines' records, applying the host's, the checksum word and the
// divergence test hook.
#include <algorithm>
#include <map>

#include "engine/log.hpp"
#include "formats/siphash.hpp"
#include "game/breakables/breakables.hpp"

namespace wux::breakables {

namespace {

// A hit that breaks a breakable whatever its armour, from nobody.
combat::Hit breaking_hit(engine::World& world, engine::Entity e) {
    combat::Hit h;
    h.target = e;
    h.by = engine::Entity::PLACEHOLDER;
    // Armour is a signed byte, at most 127, so taking it off a million changes nothing that
    // matters.
    h.amount = kBreakingBlow;
    h.flags = 0;
    // Without a transform the hit keeps its default position and is still returned.
    if (const auto* t = world.get<engine::Transform>(e)) h.at = {t->translation.x, t->translation.y, t->translation.z};
    h.kind = combat::TargetKind::Breakable;
    h.missile = true;
    return h;
}

}  // namespace

// Broken breakables are left out, so a missing placement means broken to whoever reads the record.
BreakablesSave save_synced(engine::World& world) {
    BreakablesSave s;
    world.query<const Breakable>().each([&](engine::Entity, const Breakable& b) {
        if (b.hit_points > 0) s.standing.emplace_back(b.item, b.hit_points);
    });
    // The order in which entities are visited is not relied on, and `load_synced` refuses a record
    // that is not ascending.
    std::sort(s.standing.begin(), s.standing.end());
    return s;
}

bool BreakablesSave::keep_progress(const BreakablesSave& other) {
    if (other.standing.size() > kMostStanding) {
        engine::log::warn("breakables",
                          "sync point: a machine's breakables' record lists {} entries; left out of the merge",
                          other.standing.size());
        return false;
    }
    std::map<std::uint64_t, std::int32_t> theirs;
    for (const auto& [placement, hp] : other.standing) {
        auto [it, added] = theirs.emplace(placement, hp);
        // A placement listed twice counts at its smaller hit points; here, unlike in
        // `load_synced`, it does not spoil the record.
        if (!added) it->second = std::min(it->second, hp);
    }
    std::vector<std::pair<std::uint64_t, std::int32_t>> kept;
    // Walking our own list keeps its order. With (4, 30) and (9, 10) here and only (4, 12) there,
    // the result is (4, 12): 9 was broken on the other machine.
    for (const auto& [placement, hp] : standing)
        if (auto it = theirs.find(placement); it != theirs.end())
            kept.emplace_back(placement, std::min(hp, it->second));
    standing = std::move(kept);
    return true;
}

bool load_synced(engine::World& world, const BreakablesSave& save) {
    if (save.standing.size() > kMostStanding) {
        engine::log::warn("breakables", "sync point: the breakables' record lists {} entries; left as they are",
                          save.standing.size());
        return false;
    }
    // The whole record is checked into this map before any breakable changes, so a refusal halfway
    // leaves the level as it was.
    std::map<std::uint64_t, std::int32_t> listed;
    for (const auto& [placement, hp] : save.standing) {
        // The map's last key is the largest placement so far. An equal one passes this test and is
        // caught as a duplicate below.
        if (!listed.empty() && placement < listed.rbegin()->first) {
            engine::log::warn("breakables",
                              "sync point: the breakables' record lists placement {} after {}; left as they are",
                              placement, listed.rbegin()->first);
            return false;
        }
        if (!listed.emplace(placement, hp).second) {
            engine::log::warn("breakables",
                              "sync point: the breakables' record lists placement {} twice; left as they are",
                              placement);
            return false;
        }
    }
    // Entities are only collected during the query; the hits are built and written once it has
    // ended.
    std::vector<engine::Entity> broken;
    world.query<Breakable>().each([&](engine::Entity e, Breakable& b) {
        if (b.hit_points <= 0) return;
        const auto it = listed.find(b.item);
        // Listed at 0 hit points or below counts as broken.
        if (it != listed.end() && it->second > 0)
            b.hit_points = it->second;
        else
            broken.push_back(e);
    });
    if (!broken.empty()) {
        engine::log::info("breakables", "sync point: {} breakables broken on another machine break here",
                          broken.size());
        // The breakables are not broken on the spot: each gets a hit message and keeps its hit
        // points until that is handled.
        for (engine::Entity e : broken) engine::write_if_registered(world, breaking_hit(world, e));
    }
    return true;
}

void test_diverge(engine::World& world) {
    std::optional<std::pair<std::uint64_t, engine::Entity>> first;
    world.query<const Breakable>().each([&](engine::Entity e, const Breakable& b) {
        // Choosing the smallest placement makes the pick independent of the order in which
        // entities are visited.
        if (b.hit_points > 0 && (!first || b.item < first->first)) first = std::pair{b.item, e};
    });
    if (!first) return;
    engine::log::info("breakables", "WUX_DESYNC_AT: breakable {} breaks", first->first);
    engine::write_if_registered(world, breaking_hit(world, first->second));
}

std::uint64_t sync_hash(engine::World& world) {
    std::uint64_t sum = 0;
    world.query<const Breakable>().each([&](engine::Entity, const Breakable& b) {
        // A broken breakable whose entity remains adds the same as one with no entity: nothing.
        if (b.hit_points <= 0) return;
        SyncHasher h;
        h.write_u64(b.item);
        h.write_i32(b.hit_points);
        // Each breakable gets its own hasher and the words are added, so the visiting order cannot
        // change the result. Unsigned overflow simply wraps.
        sum += h.finish();
    });
    return sum;
}

}  // namespace wux::breakables
