// Goal planning: the map for the level's current state, the goals reachable
// over it, which of them to go for, and the report at the end of the run.
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "formats/siphash.hpp"
#include "game/breakables/breakables.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/walker/walker.hpp"

namespace wux::walker {

namespace {

using formats::ItemClass;

// Stands for "no route here": a distance counts as reached only if it is below this value.
constexpr float kInf = std::numeric_limits<float>::infinity();
// An exit that was marked this many times is no longer picked. Up to then it may be tried again
// even if nothing in the level has changed.
constexpr std::uint8_t kMostTries = 4;
// Other goals get a retry while their count is at most three, so the fourth try is the last one.
constexpr std::uint8_t kFreshTries = 3;
constexpr float kSwitchSight = 12.0f;

// Returns a pointer into the caller's vector, or null if the placement has no switch. The vector
// must outlive the pointer, which is why the callers keep the list in a local variable instead of
// passing a temporary.
const mechanics::Switch* switch_of(const std::vector<mechanics::Switch>& switches, std::uint64_t placement) {
    for (const mechanics::Switch& s : switches)
        if (s.placement == placement) return &s;
    return nullptr;
}

// Tells whether the placement is a turner at all. Its turning state goes to the out parameter,
// which may be null and is left untouched when nothing matches.
bool turner_of(const std::vector<mechanics::Mechanics::Turner>& turners, std::uint64_t placement, bool* turning) {
    for (const auto& t : turners)
        if (t.placement == placement) {
            if (turning) *turning = t.turning;
            return true;
        }
    return false;
}

// Distances are compared in steps of one sixteenth, so that tiny float differences don't decide
// between goals: 2.0 gives 32, and 2.03 gives 32.48 and so 32 as well, which makes them a tie.
std::uint32_t sixteenths(float d) { return saturating_cast<std::uint32_t>(d * 16.0f); }

}  // namespace

// Fingerprint of what the map depends on: the mechanics' shape and the items standing in the way.
// plan() reuses its map only while this value stays the same, so anything new that changes where
// the hero can walk has to be hashed here too.
std::uint64_t key(const items::LevelItems& items, const mechanics::Mechanics& mechanics) {
    SyncHasher h;
    h.write_u64(mechanics.shape_key());
    const auto in_way = items.in_way();
    h.write_len(in_way.size());
    for (const std::uint64_t p : in_way) h.write_u64(p);
    return h.finish();
}

// The volume in which a pad is looked for. A radius of the switch's own replaces the item's and
// turns the shape into a cylinder; only without one does a lift pad get double the item's radius.
items::Shape pad_shape(const items::Shape& shape, std::optional<float> radius, std::uint32_t kind) {
    items::Shape s = shape;
    if (radius) {
        s.kind = items::Shape::kCylinder;
        s.radius = *radius;
    } else if (kind == mechanics::kKindLiftpad) {
        s.radius *= 2.0f;
    }
    return s;
}

const Tried* Walker::tried_of(std::uint64_t placement) const {
    const auto it = tried.find(placement);
    return it == tried.end() ? nullptr : &it->second;
}

// Says whether a goal is worth going for: untried, or tried at most three times and last marked in
// another situation than the present one. A goal with count 2 marked in situation 5 is stale
// during 5 and fresh again from 6; with count 4 it stays stale.
bool Walker::fresh(const Tried* t) const {
    return !t || t->count == 0 || (t->count <= kFreshTries && t->situation != situations);
}

// Collects what can be reached from the start that dist was computed for, where dist holds one
// entry per map node. Items come first, then doors and blockers, then moving floors. Nothing is
// filtered by earlier tries here; plan() does that, and it also needs the full list to notice a
// changed situation.
std::vector<Goal> Walker::goals(const Sight& sight, std::span<const float> dist) const {
    const items::LevelItems& items = *sight.items;
    const auto switches = sight.mechanics->switches();
    const auto turners = sight.mechanics->turners();
    std::vector<Goal> out;
    // A goal without a node to stand on is dropped, so each goal in the list has a valid node
    // index.
    const auto add = [&](const items::Item& item, std::optional<std::uint32_t> node, Kind kind) {
        if (node) out.push_back({item.placement, item.position, *node, dist[*node], kind});
    };
    for (const items::Item& item : items.items) {
        if (!item.free()) continue;
        switch (item.item_class()) {
            case ItemClass::Powerup:
                if (item.item_type.subtype == items::kKey)
                    add(item, map->inside(item.shape, false, dist, sight.radius, sight.height), Kind::Key);
                break;
            case ItemClass::Trigger: {
                const mechanics::Switch* s = switch_of(switches, item.placement);
                if (!s) break;
                // A switch worked by attack needs only a place with a view of it within
                // kSwitchSight, while a pad has to be stood on. Chained switches give no goal.
                if (s->by_attack) {
                    add(item, map->in_sight(item.position, kSwitchSight, dist, *sight.collision), Kind::HitSwitch);
                } else if (!s->chained) {
                    add(item,
                        map->inside(pad_shape(item.shape, s->radius, s->kind), true, dist, sight.radius, sight.height),
                        Kind::Pad);
                }
                break;
            }
            case ItemClass::Exit:
                // Shut exits are left out until their flag clears. Since the goal list is part of
                // the situation hash, an exit that opens within reach also starts a new situation.
                if ((item.flags & items::kShut) || item.item_type.subtype == items::kSecretExit) break;
                add(item, map->inside(item.shape, true, dist, sight.radius, sight.height), Kind::Exit);
                break;
            case ItemClass::Rotator: {
                bool turning = true;
                // A turner that is already turning needs no visit, so it is no goal.
                if (turner_of(turners, item.placement, &turning) && !turning)
                    add(item, map->inside(item.shape, true, dist, sight.radius, sight.height), Kind::Turner);
                break;
            }
            default: break;
        }
    }

    // Doors and blockers: per placement the nearest node a step was stopped at.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> nearest;
    // Maps a placement to its index in nearest. The goals are emitted from the vector, in the
    // order the placements were first met, so the result doesn't depend on the hash map's
    // iteration order.
    std::unordered_map<std::uint64_t, std::size_t> at;
    for (const auto& [placement, node] : map->doors) {
        if (!(dist[node] < kInf)) continue;
        const auto [it, made] = at.emplace(placement, nearest.size());
        if (made)
            nearest.emplace_back(placement, node);
        else if (dist[node] < dist[nearest[it->second].second])
            nearest[it->second].second = node;
    }
    for (const auto& [placement, node] : nearest) {
        const items::Item* item = items.find(placement);
        if (!item) continue;
        Kind kind;
        switch (item->item_class()) {
            case ItemClass::Generator:
            case ItemClass::EnemyInfo: kind = Kind::Blocker; break;
            case ItemClass::Door: kind = Kind::Door; break;
            default:
                // Other items count as blockers only if they can be hit; the rest would hold the
                // hero up at something it can't remove.
                if (!breakables::hittable(*item)) continue;
                kind = Kind::Blocker;
        }
        out.push_back({placement, item->position, node, dist[node], kind});
    }

    // Moving floors: the reached places on each moving collision node.
    struct Group {
        Vec3 sum{};
        std::vector<std::uint32_t> nodes;
    };
    // An ordered map, so that the floor goals come out by rising collision node index on each run.
    std::map<std::size_t, Group> groups;
    const auto& cnodes = sight.collision->nodes();
    for (std::uint32_t n = 0; n < map->nodes.size(); ++n) {
        const formats::FloorMemory& g = map->nodes[n].ground;
        // Only places that stand on ground, are reached and rest on a node that moves belong to a
        // group. The range check has to come before the lookup in cnodes.
        if (!g.grounded || !(dist[n] < kInf) || g.node >= cnodes.size() || !cnodes[g.node].moves()) continue;
        Group& group = groups[g.node];
        for (int k = 0; k < 3; ++k) group.sum[k] += map->nodes[n].at[k];
        group.nodes.push_back(n);
    }
    for (const auto& [cnode, group] : groups) {
        const float count = float(group.nodes.size());
        const Vec3 mean{group.sum[0] / count, group.sum[1] / count, group.sum[2] / count};
        std::uint32_t best = group.nodes.front();
        float best_d = kInf;
        // The mean of the places may lie where nobody can stand, for instance in the hole of a
        // ring. The goal therefore leads to the group's place nearest to the mean.
        for (const std::uint32_t n : group.nodes) {
            const float d = level_distance(map->nodes[n].at, mean);
            if (d < best_d) {
                best_d = d;
                best = n;
            }
        }
        // Floors have no placement, so their goal number is kFloorGoal plus the collision node.
        // That lets them use the same tried and seen records as items; arrived() subtracts the
        // offset again for its text.
        out.push_back({kFloorGoal + cnode, mean, best, dist[best], Kind::Floor});
    }
    return out;
}

// Picks the next goal and returns a Route to it, or Idle if there is none. It refreshes the map
// first, then the situation, and only then judges freshness, since fresh() compares against the
// situation counter updated here.
State Walker::plan(const Sight& sight) {
    const std::uint64_t k = key(*sight.items, *sight.mechanics);
    std::optional<std::uint32_t> start;
    if (map && map->key == k) start = map->nearest(sight.at);
    // A new map is built if there is none, its key is out of date, or no node lies near the hero.
    // Links cut by route() are lost with the old map. The new one is built from the hero's
    // position, and node 0 serves as the start.
    if (!start) {
        const auto began = std::chrono::steady_clock::now();
        map = Map::build(sight.at, sight.ground, sight.radius, sight.height, *sight.collision, *sight.items,
                         *sight.mechanics, k);
        ++maps;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        engine::log::debug("walker", "map {} of {} places in {:.2f} s", maps, map->nodes.size(), took);
        start = 0;
    }
    const auto [dist, prev] = map->routes(*start);
    const std::vector<Goal> list = goals(sight, dist);

    const auto switches = sight.mechanics->switches();
    {
        SyncHasher h;
        std::vector<std::uint64_t> placements;
        placements.reserve(list.size());
        for (const Goal& g : list) placements.push_back(g.placement);
        // Sorted because the list's order can change with the map while the set of goals stays the
        // same, and that alone must not count as a new situation.
        std::sort(placements.begin(), placements.end());
        h.write_len(placements.size());
        for (const std::uint64_t p : placements) h.write_u64(p);
        const auto in_way = sight.items->in_way();
        h.write_len(in_way.size());
        for (const std::uint64_t p : in_way) h.write_u64(p);
        h.write_u32(sight.keys);
        for (const mechanics::Switch& s : switches) h.write_u8(s.done ? 1 : 0);
        const std::uint64_t now = h.finish();
        // Progress is any change in the reachable goals, the items in the way, the keys or the
        // switches. It makes goals with tries left fresh again and restarts the idle time that
        // steer() checks before it gives up.
        if (now != situation) {
            situation = now;
            ++situations;
            idle = 0;
        }
    }
    // Remembered for the whole run, because end() lists as never reached what is missing from this
    // set.
    for (const Goal& g : list) seen.insert(g.placement);

    const auto count_of = [&](const Goal& g) -> std::uint8_t {
        const Tried* t = tried_of(g.placement);
        return t ? t->count : 0;
    };
    const auto switch_on = [&](std::uint64_t placement) {
        const mechanics::Switch* s = switch_of(switches, placement);
        return s && s->done;
    };
    const Goal* exit = nullptr;
    for (const Goal& g : list)
        if (g.kind == Kind::Exit && count_of(g) < kMostTries && (!exit || g.dist < exit->dist)) exit = &g;

    const Goal* chosen = nullptr;
    // Without the all setting a reachable exit wins at once. With it, the exit waits until no
    // other goal is eligible.
    if (exit && !all) chosen = exit;
    const auto better = [&](const Goal& a, const Goal* b) {
        if (!b) return true;
        // Fewer tries come before a shorter way: an untried goal at distance 50 gives {0, 800} and
        // beats one tried once at distance 2, {1, 32}. On a tie the earlier goal in the list
        // stays.
        const std::pair<std::uint8_t, std::uint32_t> ka{count_of(a), sixteenths(a.dist)},
            kb{count_of(*b), sixteenths(b->dist)};
        return ka < kb;
    };
    if (!chosen) {
        for (const Goal& g : list) {
            const Tried* t = tried_of(g.placement);
            bool eligible = false;
            switch (g.kind) {
                case Kind::Pad:
                // An untried pad or switch is visited even if it is already on. After a first try
                // it is eligible only while it is off.
                case Kind::HitSwitch: eligible = fresh(t) && (count_of(g) == 0 || !switch_on(g.placement)); break;
                case Kind::Door: eligible = sight.keys >= 1 && fresh(t); break;
                case Kind::Turner:
                case Kind::Key:
                case Kind::Blocker: eligible = fresh(t); break;
                default: break;
            }
            if (eligible && better(g, chosen)) chosen = &g;
        }
    }
    if (!chosen && exit) chosen = exit;
    if (!chosen && !exit) {
        // Riding a moving floor is the last resort, taken only when no other goal is eligible and
        // no exit can be chosen.
        for (const Goal& g : list)
            if (g.kind == Kind::Floor && fresh(tried_of(g.placement)) && better(g, chosen)) chosen = &g;
    }
    if (!chosen) return Idle{0};

    Route r;
    r.goal = *chosen;
    // Follows prev from the goal back to the start, then reverses. With prev[7] = 3, prev[3] = 0
    // and start 0 this collects 7, 3, 0 and gives the path 0, 3, 7. The start is tested before
    // prev is read for it, and UINT32_MAX ends the loop.
    for (std::uint32_t n = chosen->node; n != UINT32_MAX; n = n == *start ? UINT32_MAX : prev[n]) r.path.push_back(n);
    std::reverse(r.path.begin(), r.path.end());
    r.best = kInf;
    return r;
}

// Records one finished try, whether it worked or not, and hands back the state to go on with.
// Storing the current situation is what keeps the goal from being fresh until something changes.
State Walker::mark(const Goal& goal, std::string text, State next) {
    engine::log::debug("walker", "{}", text);
    did.push_back(std::move(text));
    Tried& t = tried[goal.placement];
    // Stops at 255, since wrapping round to 0 would make the goal look untried.
    t.count = std::uint8_t(std::min<int>(t.count + 1, 255));
    t.situation = situations;
    return next;
}

// Writes the closing report. Setting it also ends the run: steer() then only releases the input
// and close() begins its countdown. Whatever belongs in the list of deeds must be added before
// this call.
void Walker::end(const Sight& sight, std::string_view outcome) {
    const auto switches = sight.mechanics->switches();
    const auto turners = sight.mechanics->turners();
    std::size_t on = 0;
    for (const mechanics::Switch& s : switches) on += s.done ? 1 : 0;
    std::vector<std::string> never;
    for (const items::Item& item : sight.items->items) {
        // Only items that are still there, free and missing from seen can be listed. A shut exit
        // can appear here although goals() leaves it out.
        if (item.gone || !item.free() || seen.contains(item.placement)) continue;
        std::string_view name;
        switch (item.item_class()) {
            case ItemClass::Powerup:
                if (item.item_type.subtype == items::kKey) name = "key";
                break;
            case ItemClass::Trigger:
                if (const mechanics::Switch* s = switch_of(switches, item.placement); s && !s->chained)
                    name = s->by_attack ? "hit switch" : "pad";
                break;
            case ItemClass::Exit:
                if (item.item_type.subtype != items::kSecretExit) name = "exit";
                break;
            case ItemClass::Rotator:
                if (turner_of(turners, item.placement, nullptr)) name = "turner";
                break;
            default: break;
        }
        if (name.empty()) continue;
        never.push_back(fmt::format("{} {} ({:.1f},{:.1f},{:.1f})", name, item.placement, item.position[0],
                                    item.position[1], item.position[2]));
    }
    const auto join = [](const std::vector<std::string>& parts) {
        std::string s;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) s += ", ";
            s += parts[i];
        }
        return s;
    };
    report = fmt::format(
        "walker: {} {} after {} ticks at ({:.1f},{:.1f},{:.1f}); {} of {} triggers on, {} maps; did: [{}]; never "
        "reached: [{}]",
        level, outcome, ticks, sight.at[0], sight.at[1], sight.at[2], on, switches.size(), maps, join(did),
        join(never));
    engine::log::info("", "{}", *report);
}

}  // namespace wux::walker
