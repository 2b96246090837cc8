#pragma once
// Limited transform walks: for a schedule that reads the placement of some
// bodies' roots but of nothing below them, a walk that stops at those roots.
#include "engine/schedule.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"

namespace wux::engine {

// Marks an entity whose descendants only a full walk places: a limited walk
// places the entity itself and stops there. For a body whose nodes only the
// frame reads (posed for drawing), so that a root moved in a tick is not
// followed there by all of its nodes.
struct TransformWalkStop {};

// On a tree's root: while `held`, every walk, full or limited, places the
// root and nothing below it, and keeps the tree listed; the first full walk
// after it is let go places what the walks left, as a walk of everything
// would. For a body that no view sees, whose nodes nothing else reads: its
// owner leaves it unposed and holds it, and lets it go before it is seen.
struct TransformWalkHold {
    bool held = false;
};

// For a system that writes the placements of many nodes of whole trees in
// one run (a body's pose): it lists what it wrote, and the mark and simple
// steps that follow take the list in place of asking which tree each
// placement stamped in that run is in. Every placement stamped `stamp` must
// be of an entity listed or of one in the tree of an entity listed: one
// outside them is left as it was placed until it changes again.
struct WrittenPlacements {
    Tick stamp = 0;  // the world's change tick in the run that wrote them
    std::vector<Entity> entities;
};

// The running system's list: an empty one the first time it is asked for in
// a run (what an earlier run listed was taken by the steps or is stale).
WrittenPlacements& written_placements(World& world);

// Step 2 of a limited walk: as propagate_parent_transforms, but places
// nothing below an entity with a TransformWalkStop. The next full step 2
// places what it left, whether or not anything changed in between.
void propagate_parent_transforms_to_stops(World& world);

// The three steps with the limited step 2, chained, as a new set of systems.
Systems limited_transform_propagation();

// The room of step 2's laid-out trees in a world: how many node lists it
// holds and how many nodes they have room for together, those kept from
// trees that went away included. A warm world lays new trees out in room it
// has, so that neither grows.
struct LaidOutRoom {
    std::size_t lists = 0;
    std::size_t nodes = 0;
    std::size_t roots = 0;  // root indices the walk has an entry for
};
LaidOutRoom laid_out_room(const World& world);

// Room made now for `trees` more trees of up to `nodes` nodes each, laid out
// by step 2 as bodies are spawned: a level's set-up gives it for the bodies
// it can hold, so that a body count reaching a new high in play allocates
// nothing for its layout.
void reserve_laid_out_trees(World& world, std::size_t trees, std::size_t nodes);

}  // namespace wux::engine
