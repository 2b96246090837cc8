/*
 * Turns the level's first-child and next-sibling links into parent links and summed points, then
 * answers ancestor questions from them. LevelNodes::make does this once per node list; group_of
 * and depth afterwards only climb the parent list, under a step limit so that a ring of parents
 * cannot hang them. moving_roots reads the population alone, so its indices are not checked
 * against any node tree.
 */
#include "game/mechanics/mechanics.hpp"

namespace wux::mechanics {

namespace {
constexpr std::uint32_t kTriggerClass = 5;
constexpr std::uint32_t kRotatorClass = 12;
}  // namespace

LevelNodes LevelNodes::make(std::vector<formats::WorldNode> nodes) {
    LevelNodes t;
    const std::size_t n = nodes.size();
    t.parent.assign(n, std::nullopt);
    for (std::size_t i = 0; i < n; ++i) {
        std::optional<std::size_t> c = nodes[i].first_child;
        // A damaged file may link siblings in a ring: a node that already has
        // its parent ends the walk.
        while (c && *c < n && !t.parent[*c]) {
            t.parent[*c] = i;
            c = nodes[*c].next_sibling;
        }
    }
    // Points need a second pass: a parent may stand later in the list than its child, so no sum is
    // complete before all parents are set.
    t.points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        formats::Vec3 p{0.0f};
        std::optional<std::size_t> at = i;
        for (std::size_t steps = 0; at && *at < n && steps <= n; ++steps) {
            p += nodes[*at].position;
            at = t.parent[*at];
        }
        t.points[i] = p;
    }
    // The list is moved in last because both passes above still read it.
    t.nodes = std::move(nodes);
    return t;
}

std::optional<std::size_t> LevelNodes::group_of(std::size_t node, const std::set<std::size_t>& roots) const {
    if (roots.empty()) return std::nullopt;
    std::size_t at = node;
    for (std::size_t steps = 0; steps <= parent.size(); ++steps) {
        // The node itself is tested first, so a root belongs to its own group. With roots 2 and 5,
        // and 5 below 2, a child of 5 yields 5.
        if (roots.contains(at)) return at;
        if (at >= parent.size() || !parent[at]) return std::nullopt;
        at = *parent[at];
    }
    return std::nullopt;
}

std::size_t LevelNodes::depth(std::size_t node) const {
    std::size_t d = 0;
    while (node < parent.size() && parent[node] && d <= parent.size()) {
        node = *parent[node];
        ++d;
    }
    return d;
}

std::set<std::size_t> moving_roots(const formats::Population& population, std::uint8_t players) {
    std::set<std::size_t> roots;
    for (const formats::Placement& p : population.placements) {
        const formats::ItemType* type = population.resolved_type(p);
        if (!type) continue;
        const std::uint32_t cls = type->item_class.position();
        if (cls != kTriggerClass && cls != kRotatorClass) continue;
        const formats::PlacementParams params = p.params(cls);
        if (const auto* t = std::get_if<formats::PlacementParams::Trigger>(&params.value)) {
            if (t->index) roots.insert(*t->index);
        } else if (const auto* r = std::get_if<formats::PlacementParams::Rotator>(&params.value)) {
            if (r->index && p.active_for(players)) roots.insert(*r->index);
        }
    }
    for (const formats::ObjectAnimation& a : population.animations) {
        if (a.track) roots.insert(a.node);
    }
    return roots;
}

}  // namespace wux::mechanics
