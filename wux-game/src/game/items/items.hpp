#pragma once
// The level's items.
//
// Only what the mechanisms use exists yet: the level's item list with each
// item's touch shape, action and place on a moving node, the touch test and
// the carrying of riding items. The items themselves (pick-ups, chests,
// breaking) come with their own issue and fill the list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/world.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/population.hpp"

namespace wux::items {

using formats::Vec3;

// An item's touch shape.
struct Shape {
    std::uint8_t kind = 1;  // 1: a vertical cylinder
    Vec3 centre{0.0f};      // at its foot
    float radius = 0.0f;
    float half_height = 0.0f;
};

struct Item {
    std::size_t placement = 0;
    Shape shape;
    bool gone = false;
    bool leaving = false;
    bool held = false;
    bool inside = false;
    std::optional<std::size_t> node;
    std::uint32_t action = 0;
    bool action_done = false;
    std::uint32_t actions = 0;  // actions of its animation tree
    std::int32_t state = 0;
    Vec3 position{0.0f};
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
    // Where it stands in its node's frame (its place at level start).
    Vec3 on_node{0.0f};
    std::array<float, 9> rotation_on_node{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::optional<engine::Entity> entity;
};

// Every item of the level.
struct LevelItems {
    std::vector<Item> items;
    std::uint32_t realm = 0;  // 1..11 for the levels of the letters A..K

    // The first item of the placement.
    Item* find(std::size_t placement);
    const Item* find(std::size_t placement) const;
    Shape view_of(const Item& item) const { return item.shape; }
    void play(Item& item, std::uint32_t action);
    void set_state(Item& item, std::int32_t state) { item.state = state; }
    // (placement, node) of every live item on a node, in item order.
    std::vector<std::pair<std::size_t, std::size_t>> riders() const;
    // Moves the riding item of the placement by its node's pose; its entity.
    std::optional<engine::Entity> ride(std::size_t placement, const formats::NodePose& pose);
};

// Until the items are built: one item per placement, standing at it with a
// touch cylinder of that radius and half height.
LevelItems at_placements(const formats::Population& population, float radius, float half_height);

// Whether a body (radius, half height) at `at` touches the shape: within the
// summed radii across, and its middle within reach of the shape's middle
// (2.5 above its foot).
bool contact(const Shape& shape, bool push, Vec3 from, Vec3 at, float radius, float half_height);

}  // namespace wux::items
