#pragma once
// The level's node tree and the groups of nodes that move.
//
// Only what the level build needs exists yet: the node tree, the roots of the
// moving groups and the moving-group component. The mechanisms themselves
// (triggers, movers, rotators, animations) come with their own issue and fill
// in `Mechanics`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "formats/world/population.hpp"
#include "formats/world/world.hpp"

namespace wux::mechanics {

// The current level's world nodes with their parents and points; made by the
// level build.
struct LevelNodes {
    std::vector<formats::WorldNode> nodes;
    std::vector<std::optional<std::size_t>> parent;
    std::vector<formats::Vec3> points;  // each node's offset plus its ancestors'

    static LevelNodes make(std::vector<formats::WorldNode> nodes);

    // The first of the node, its parent, its grandparent ... that is in
    // `roots`; the walk takes at most as many parent steps as there are nodes.
    std::optional<std::size_t> group_of(std::size_t node, const std::set<std::size_t>& roots) const;
    // Parent steps from the node to its root (0 for a root or an unknown node).
    std::size_t depth(std::size_t node) const;
};

// The nodes that root moving groups: the node of every trigger placement
// that has one, of every rotator placement active for `players`, and of every
// object animation with a track.
std::set<std::size_t> moving_roots(const formats::Population& population, std::uint8_t players);

// A group of level geometry that the mechanisms move by its Transform.
struct MovingGroup {
    std::size_t root = 0;
    float fade = 0.0f;
};

// The current level's mechanisms; removed at every level change and made
// again for the new level.
struct Mechanics {};

}  // namespace wux::mechanics
