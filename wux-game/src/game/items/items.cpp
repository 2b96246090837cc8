/*
 * Looks items up by placement, carries them along on moving nodes and tests whether a body touches
 * an item's shape. Items are matched by their placement number, not their list position, and
 * lookups scan the list in order. For moving items, riders names the placement and node of each
 * one not gone, and ride then takes that node's pose and updates the record.
 */
#include "game/items/items.hpp"

#include <cmath>

namespace wux::items {

namespace {
constexpr float kReachOffset = 2.5f;
}

Item* LevelItems::find(std::size_t placement) {
    for (Item& i : items)
        if (i.placement == placement) return &i;
    return nullptr;
}

const Item* LevelItems::find(std::size_t placement) const {
    for (const Item& i : items)
        if (i.placement == placement) return &i;
    return nullptr;
}

// Clears the done mark along with the change; the frame is left as it stands.
void LevelItems::play(Item& item, std::uint32_t action) {
    item.action = action;
    item.action_done = false;
}

std::vector<std::pair<std::size_t, std::size_t>> LevelItems::riders() const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const Item& i : items)
        if (i.node && !i.gone) out.emplace_back(i.placement, *i.node);
    return out;
}

std::optional<engine::Entity> LevelItems::ride(std::size_t placement, const formats::NodePose& pose) {
    Item* item = find(placement);
    if (!item) return std::nullopt;
    item->position = pose.apply(item->on_node);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            item->rotation[3 * i + j] = pose.r[3 * i] * item->rotation_on_node[j] +
                                        pose.r[3 * i + 1] * item->rotation_on_node[3 + j] +
                                        pose.r[3 * i + 2] * item->rotation_on_node[6 + j];
    item->shape.centre = item->position;
    return item->entity;
}

LevelItems at_placements(const formats::Population& population, float radius, float half_height) {
    LevelItems out;
    for (std::size_t k = 0; k < population.placements.size(); ++k) {
        Item item;
        item.placement = k;
        item.position = item.on_node = population.placements[k].position;
        item.shape.centre = item.position;
        item.shape.radius = radius;
        item.shape.half_height = half_height;
        out.items.push_back(item);
    }
    return out;
}

// Compares distance on the ground plane first, then height. The body's position is its lower end,
// hence the added half height: at level 0 with half heights 1 and 2, dy is 1 - 2.5 = -1.5, within
// 3, so they touch.
bool contact(const Shape& shape, bool, Vec3, Vec3 at, float radius, float half_height) {
    const float dx = at.x - shape.centre.x, dz = at.z - shape.centre.z;
    const float reach = shape.radius + radius;
    if (!(dx * dx + dz * dz <= reach * reach)) return false;
    const float dy = (at.y + half_height) - (shape.centre.y + kReachOffset);
    return std::fabs(dy) <= shape.half_height + half_height;
}

}  // namespace wux::items
