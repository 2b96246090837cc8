// The reachability map: a breadth-first flood of simulated hero steps, one
// place per unit cell and height. It is the autopilot's hot loop (up to
// 400 000 places, eight simulated walks each), so every lookup goes through
// a flat hash table and the blocking items are sorted into 8-unit cells.
#include <algorithm>
#include <cmath>
#include <compare>
#include <deque>
#include <limits>
#include <queue>

#include "engine/log.hpp"
#include "formats/detmath.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/walker/walker.hpp"

namespace wux::walker {

namespace {

// Marks a place that routes did not reach; inside and in_sight skip places with this distance.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Places in one unit cell closer in height than this count as the same place, so floors further
// apart in one cell stay separate.
constexpr float kSameHeight = 2.0f;
// Raises the start of the sight line in in_sight above the feet, as a node's position lies on the
// floor.
constexpr float kChestHeight = 2.5f;
// A teleporter way costs this much however far it leads, in the same unit as walked distance.
constexpr float kHopCost = 6.0f;

// A strong 64-bit mix, so that neighbouring cells spread over the table.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// Rounds down rather than towards zero, so -0.5 falls in cell -1 and the cells on both sides of
// zero have equal width.
std::int32_t floor_i32(float v) { return saturating_cast<std::int32_t>(std::floor(v)); }

formats::Vec3 fv(const Vec3& v) { return formats::Vec3(v[0], v[1], v[2]); }

}  // namespace

// ---------------------------------------------------------------- CellTable

template <class V>
void CellTable<V>::reserve(std::size_t n) {
    // The capacity is a power of two, because the probes wrap with a mask, and at least twice n:
    // for n = 20 it goes 16, 32, 64.
    std::size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    // A request that the present size already covers does nothing, so the table does not shrink.
    if (cap <= keys_.size()) return;
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<V> values = std::move(values_);
    std::vector<std::uint8_t> used = std::move(used_);
    keys_.assign(cap, 0);
    values_.assign(cap, V{});
    used_.assign(cap, 0);
    // insert counts the entries again while they are placed anew, so the count must start from
    // zero. Slots have to be recomputed because the mask has changed.
    count_ = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (used[i]) insert(keys[i], values[i]);
}

template <class V>
void CellTable<V>::grow() {
    // Asking for the present capacity as the entry count doubles the table, 16 to 32. An empty
    // table asks for one entry and gets the smallest size, 16.
    reserve(std::max<std::size_t>(count_ + 1, keys_.size()));
}

template <class V>
V* CellTable<V>::find(std::uint64_t key) {
    if (keys_.empty()) return nullptr;
    const std::size_t mask = keys_.size() - 1;
    // Linear probing stops at the first free slot, which must exist: insert keeps at least half of
    // the slots unused. Taking a single key out by clearing its used flag would break the chains
    // that pass over it.
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        if (!used_[i]) return nullptr;
        if (keys_[i] == key) return &values_[i];
    }
}

template <class V>
const V* CellTable<V>::find(std::uint64_t key) const {
    return const_cast<CellTable*>(this)->find(key);
}

// An existing key keeps its value and comes back with false; fresh is stored only for a new key.
// The pointer holds until the table next grows, since growing moves the values.
template <class V>
std::pair<V*, bool> CellTable<V>::insert(std::uint64_t key, const V& fresh) {
    if ((count_ + 1) * 2 > keys_.size()) grow();
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        if (!used_[i]) {
            used_[i] = 1;
            keys_[i] = key;
            values_[i] = fresh;
            ++count_;
            return {&values_[i], true};
        }
        if (keys_[i] == key) return {&values_[i], false};
    }
}

// The member templates are defined in this source file, so a value type used elsewhere needs its
// instantiation here.
template class CellTable<std::uint32_t>;
template class CellTable<std::pair<std::uint32_t, std::uint32_t>>;

// ---------------------------------------------------------------- queries

float level_distance(const Vec3& a, const Vec3& b) { return Det::dhypot(a[0] - b[0], a[2] - b[2]); }

// Height plays no part in the cell: (3.7, 5, -0.2) lies in (3, -1). Places above one another share
// a cell and are told apart by their y.
Cell Map::cell(const Vec3& p) { return {floor_i32(p[0]), floor_i32(p[2])}; }

// Appends without looking for an equal place, so build asks at_cell first. The empty way range
// matters for a place that is not expanded: it then has no ways rather than a stray range.
std::uint32_t Map::add(const Vec3& at, const formats::FloorMemory& ground) {
    const auto n = std::uint32_t(nodes.size());
    nodes.push_back(Node{ground, at, UINT32_MAX});
    way_range.emplace_back(std::uint32_t(ways.size()), 0);
    // The table holds the first and last node of a cell, and next_in_cell links those between. If
    // node 7 opens a cell the entry is (7, 7); adding node 12 links 7 to 12 and makes it (7, 12),
    // so the chain keeps the order of adding.
    auto [slot, made] = cells_.insert(pack(cell(at)), {n, n});
    if (!made) {
        nodes[slot->second].next_in_cell = n;
        slot->second = n;
    }
    return n;
}

std::optional<std::uint32_t> Map::at_cell(Cell c, float y) const {
    std::optional<std::uint32_t> found;
    each_in(c, [&](std::uint32_t n) {
        // The earliest place within the height limit wins, not the closest in height, so the
        // result depends on the order in which places were added.
        if (!found && std::fabs(nodes[n].at[1] - y) < kSameHeight) found = n;
    });
    return found;
}

// Looks at the cell of p and its eight neighbours and accepts places less than 1.2 away on the
// level. On equal distances the first one met stays.
std::optional<std::uint32_t> Map::nearest(const Vec3& p) const {
    const Cell c = cell(p);
    std::optional<std::uint32_t> best;
    float best_d = kInf;
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            each_in({c.first + dx, c.second + dz}, [&](std::uint32_t n) {
                const float d = level_distance(nodes[n].at, p);
                if (d < 1.2f && std::fabs(nodes[n].at[1] - p[1]) < kSameHeight && d < best_d) {
                    best_d = d;
                    best = n;
                }
            });
        }
    }
    return best;
}

std::vector<std::uint32_t> Map::around(const Vec3& p, float reach) const {
    std::vector<std::uint32_t> out;
    const Cell c = cell(p);
    // The extra cell covers a p that lies anywhere within its own cell: a reach of 2.5 gives r =
    // 4, a square of 9 by 9 cells. The exact distance then trims it, with no regard to height.
    const std::int32_t r = saturating_cast<std::int32_t>(std::ceil(reach)) + 1;
    for (std::int32_t dx = -r; dx <= r; ++dx)
        for (std::int32_t dz = -r; dz <= r; ++dz)
            each_in({c.first + dx, c.second + dz}, [&](std::uint32_t n) {
                if (level_distance(nodes[n].at, p) <= reach) out.push_back(n);
            });
    return out;
}

// Of the reachable places where a body of this size touches the shape, returns the one nearest its
// centre, not the one with the shortest route. dist must come from routes on this same map, as it
// is indexed by node.
std::optional<std::uint32_t> Map::inside(const items::Shape& shape, bool flag, std::span<const float> dist,
                                         float radius, float height) const {
    std::optional<std::uint32_t> best;
    float best_d = kInf;
    for (const std::uint32_t n : around(shape.centre, radius + shape.radius)) {
        if (!(dist[n] < kInf)) continue;
        Vec3 place = nodes[n].at;
        if (!items::contact(shape, flag, place, nodes[n].at, radius, height)) continue;
        const float d = level_distance(nodes[n].at, shape.centre);
        if (d < best_d) {
            best_d = d;
            best = n;
        }
    }
    return best;
}

std::optional<std::uint32_t> Map::in_sight(const Vec3& p, float reach, std::span<const float> dist,
                                           const formats::LevelCollision& collision) const {
    std::vector<std::uint32_t> candidates;
    for (const std::uint32_t n : around(p, reach))
        if (dist[n] < kInf && std::fabs(nodes[n].at[1] - p[1]) < 6.0f) candidates.push_back(n);
    // The shortest route comes first, so the costly wall tests can stop at the first clear line.
    // Equal distances keep the order given by around, which makes the choice repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return std::strong_order(dist[a], dist[b]) < 0; });
    for (const std::uint32_t n : candidates) {
        const Vec3& at = nodes[n].at;
        if (!collision.wall(formats::Vec3(at[0], at[1] + kChestHeight, at[2]), fv(p), 0.1f)) return n;
    }
    return std::nullopt;
}

bool Map::hop(std::uint32_t from, std::uint32_t to) const {
    for (const Way& w : links(from))
        if (w.to == to && w.hop) return true;
    return false;
}

void Map::cut(std::uint32_t from, std::uint32_t to) {
    auto& [first, count] = way_range[from];
    Way* begin = ways.data() + first;
    // The kept ways are packed to the front of this node's own slice and only its count shrinks.
    // The size of ways stays the same, so the start offsets of the other nodes remain valid. The
    // way back from `to` is not touched.
    Way* end = std::remove_if(begin, begin + count, [&](const Way& w) { return w.to == to; });
    count = std::uint32_t(end - begin);
}

// Dijkstra's search over the ways. It returns the cost to each node and the node before it;
// unreached nodes have kInf and UINT32_MAX, and the start has cost 0 with no predecessor. A start
// outside the map leaves everything unreached.
std::pair<std::vector<float>, std::vector<std::uint32_t>> Map::routes(std::uint32_t start) const {
    std::vector<float> dist(nodes.size(), kInf);
    std::vector<std::uint32_t> prev(nodes.size(), UINT32_MAX);
    using Entry = std::pair<std::uint32_t, std::uint32_t>;  // (distance x 64, node)
    std::vector<Entry> storage;
    storage.reserve(nodes.size());
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap(std::greater<>{}, std::move(storage));
    if (start >= nodes.size()) return {std::move(dist), std::move(prev)};
    dist[start] = 0.0f;
    heap.push({0, start});
    while (!heap.empty()) {
        const auto [k, n] = heap.top();
        heap.pop();
        // A node is pushed again when a shorter route turns up, and its older entries are dropped
        // here. The slack exceeds 1/64, the step of the integer keys. A cost of 3.3 is stored as
        // 211, read back as about 3.297, and skipped once the node's cost has fallen to 2.
        if (float(k) / 64.0f > dist[n] + 0.02f) continue;
        for (const Way& w : links(n)) {
            const float d = dist[n] + w.cost;
            if (d < dist[w.to]) {
                dist[w.to] = d;
                prev[w.to] = n;
                heap.push({saturating_cast<std::uint32_t>(d * 64.0f), w.to});
            }
        }
    }
    return {std::move(dist), std::move(prev)};
}

// ---------------------------------------------------------------- the build

const std::vector<std::pair<std::uint64_t, items::Shape>>* Map::Blockers::at(const Vec3& p) const {
    const Cell c{floor_i32(p[0] * 0.125f), floor_i32(p[2] * 0.125f)};
    const std::uint32_t* i = grid.find(pack(c));
    return i ? &lists[*i] : nullptr;
}

// Walks the hero from a node towards a point in short moves. Reached may lie away from the target,
// since a wall can turn the motion aside; Blocked names the item in the way, and Failed means a
// fall or no progress.
Map::Step Map::step(std::uint32_t node, float tx, float tz, Build& b) {
    Vec3 at = nodes[node].at;
    formats::FloorMemory ground = nodes[node].ground;
    const float mx = tx - at[0], mz = tz - at[2];
    // Two moves per unit of distance, rounded up, keep each at half a unit or less: 1.4 units take
    // 3 moves. At least one is made, so the division below has no zero divisor.
    const std::uint32_t n = std::max(saturating_cast<std::uint32_t>(std::ceil(2.0f * Det::dhypot(mx, mz))), 1u);
    const formats::Vec3 sub(mx / float(n), 0.0f, mz / float(n));
    const float fell = b.collision.kill_height() + 0.5f;
    for (std::uint32_t s = 0; s < n; ++s) {
        const Vec3 before = at;
        const formats::PlayerMove made = b.collision.move_player(fv(at), sub, kHeroBody, ground);
        ++moves;
        if (at[1] + made.motion.y <= fell) return Failed{};
        // Hardly any level motion means the hero is stuck against the level, so the remaining
        // moves are not tried.
        if (std::fabs(made.motion.x) + std::fabs(made.motion.z) < 0.001f) return Failed{};
        at = {at[0] + made.motion.x, at[1] + made.motion.y, at[2] + made.motion.z};
        if (const auto* list = b.blockers.at(at)) {
            for (const auto& [placement, shape] : *list) {
                bool touched = false;
                Vec3 place = before;
                if (shape.kind != items::Shape::kWall) {
                    touched = items::contact(shape, false, place, at, b.radius, b.height).has_value();
                } else {
                    // Walls are looked up again in the level items and skipped unless they stop a
                    // step. One with its own wall data is tested along the whole move from before
                    // to the new place, others by plain contact.
                    const items::Item* item = b.items.find(placement);
                    if (!item || !b.items.stops_step(placement)) continue;
                    Vec3 to = at;
                    touched = item->wall
                                  ? items::wall_contact(*item->wall, before, to, b.radius).has_value()
                                  : items::contact(item->shape, false, place, at, b.radius, b.height).has_value();
                }
                if (touched) return Blocked{placement};
            }
        }
    }
    if (ground.floor_y <= fell) return Failed{};
    // The place is put on the floor height, so that heights compared within a cell are floor
    // heights.
    at[1] = ground.floor_y;
    return Reached{at, ground};
}

Map Map::build(const Vec3& at, const formats::FloorMemory& ground, float radius, float height,
               const formats::LevelCollision& collision, const items::LevelItems& items, const mechanics::Mechanics&,
               std::uint64_t key) {
    Build b{collision, items, radius, height, {}, {}};
    for (const std::uint64_t placement : items.in_way()) {
        const auto view = items.view(placement);
        if (!view) continue;
        const items::Shape& s = view->shape;
        // Walls get a fixed wide reach in place of their half extents. The hero's radius and one
        // more unit are added because step looks up the single cell it stands in, so a blocker
        // must be listed in the cells from which it can be touched.
        float reach = s.kind == items::Shape::kWall ? 24.0f : std::max(s.half_extents[0], s.half_extents[1]) + s.radius;
        reach += radius + 1.0f;
        const float cx = s.centre[0], cz = s.centre[2];
        // With centre 10 and reach 5 the span 5 to 15 times 0.125 is 0.625 to 1.875, so the item
        // is listed in cells 0 and 1.
        const std::int32_t x0 = floor_i32((cx - reach) * 0.125f), x1 = floor_i32((cx + reach) * 0.125f);
        const std::int32_t z0 = floor_i32((cz - reach) * 0.125f), z1 = floor_i32((cz + reach) * 0.125f);
        for (std::int32_t x = x0; x <= x1; ++x) {
            for (std::int32_t z = z0; z <= z1; ++z) {
                // The value offered is the index that the next list will get. It is stored only
                // for a new cell, and then the list must be added at once to keep the two in step.
                auto [slot, made] = b.blockers.grid.insert(pack({x, z}), std::uint32_t(b.blockers.lists.size()));
                if (made) b.blockers.lists.emplace_back();
                b.blockers.lists[*slot].emplace_back(placement, s);
            }
        }
    }
    for (const items::ItemView& v : items.views()) {
        if (!v.free || v.item_type->item_class.kind != formats::ItemClass::Transporter) continue;
        const auto to = items.transporter_to(v.placement);
        if (!to) continue;
        // The destination is moved to the floor found by the probe. A transporter without a
        // destination or a floor gives no hop.
        const auto hit =
            collision.floor_probe(formats::Vec3((*to)[0], (*to)[1] - 1.0f, (*to)[2]), 4.0f, -10.0f, radius, 0);
        if (hit) b.teleporters.emplace_back(v.shape, Vec3{(*to)[0], hit->point.y, (*to)[2]});
    }

    Map map;
    map.key = key;
    map.nodes.reserve(4096);
    map.way_range.reserve(4096);
    map.ways.reserve(4096 * 8);
    map.cells_.reserve(4096);
    map.add(at, ground);
    // The queue is the nodes themselves: they are expanded in the order they were added.
    for (std::uint32_t next = 0; next < map.nodes.size(); ++next) {
        if (map.nodes.size() >= kMaxPlaces) {
            engine::log::warn("walker", "the map is full at {} places", map.nodes.size());
            break;
        }
        // Copied, because add below can grow nodes and move its elements.
        const Vec3 here = map.nodes[next].at;
        const Cell c = cell(here);
        // A node's ways form one unbroken run: its start is taken here and its length at the end
        // of the loop body, so nothing may push ways for another node in between.
        map.way_range[next].first = std::uint32_t(map.ways.size());
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            for (std::int32_t dz = -1; dz <= 1; ++dz) {
                if (dx == 0 && dz == 0) continue;
                // Aims at the middle of the neighbouring cell: from cell (3, -1) with dx = 1 and
                // dz = 0 the target is (4.5, -0.5).
                const Step s = map.step(next, float(c.first + dx) + 0.5f, float(c.second + dz) + 0.5f, b);
                if (const auto* blocked = std::get_if<Blocked>(&s)) {
                    // Records the item together with the place from which it was met. No way is
                    // added, and the same pair can occur again from another direction.
                    map.doors.emplace_back(blocked->placement, next);
                    continue;
                }
                const auto* r = std::get_if<Reached>(&s);
                if (!r) continue;
                const Cell rc = cell(r->at);
                if (rc == c && std::fabs(r->at[1] - here[1]) < kSameHeight) continue;
                std::optional<std::uint32_t> target = map.at_cell(rc, r->at[1]);
                if (!target) target = map.add(r->at, r->ground);
                if (*target == next) continue;
                // The cost is level distance plus height change, so one unit across with half a
                // unit up costs 1.5. It is measured to where the step ended, which can differ
                // slightly from the place already kept for that cell.
                map.ways.push_back({*target, level_distance(r->at, here) + std::fabs(r->at[1] - here[1]), false});
            }
        }
        for (const auto& [shape, d] : b.teleporters) {
            // The contact test takes the feet and measures from the waist
            // itself, as the hero's own touch of a pad does.
            Vec3 feet = here;
            if (!items::contact(shape, false, feet, here, radius, height)) continue;
            // A destination this close to the pad would gain nothing over walking.
            if (level_distance(d, here) < kSameHeight) continue;
            std::optional<std::uint32_t> target = map.at_cell(cell(d), d[1]);
            if (!target) target = map.add(d, formats::FloorMemory{0, 0, d[1]});
            map.ways.push_back({*target, kHopCost, true});
        }
        map.way_range[next].second = std::uint32_t(map.ways.size()) - map.way_range[next].first;
    }
    return map;
}

}  // namespace wux::walker
