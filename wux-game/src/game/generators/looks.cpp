// A generator's looks by strength, and its wreck.
#include "game/damage/damage.hpp"
#include "game/generators/generators.hpp"
#include "game/items/items.hpp"

namespace wux::generators {

// An index past the end of the looks and an empty look both leave `look` unset, but the entity is
// still listed, so a caller can remove what has nothing to show. The children are copied, so the
// entries stay usable while commands change the entities.
std::vector<LookEntry> look_of(engine::World& world, std::uint64_t placement, std::uint64_t index) {
    std::vector<LookEntry> out;
    world.query<const population::PlacementIndex>().each([&](engine::Entity e, const population::PlacementIndex& p) {
        if (p.index != placement) return;
        LookEntry entry{std::nullopt, e, {}};
        if (const auto* looks = world.get<population::GeneratorLooks>(e);
            looks && index < looks->looks.size() && !looks->looks[index].empty())
            entry.look = looks->looks[index];
        if (const auto* children = world.get<engine::Children>(e)) entry.children = children->list;
        out.push_back(std::move(entry));
    });
    return out;
}

void swap_look(engine::World& world, const population::LookMeshes& look, engine::Entity entity,
               std::span<const engine::Entity> children) {
    // The change is queued first and applied on the next line, along with whatever else already
    // waited in the world's queue.
    damage::show_look(world.commands(), entity, look, children);
    world.apply_commands();
}

bool wreck_queued(engine::World& world, engine::Commands& commands, engine::Entity generator, std::uint64_t placement) {
    bool rubble = false;
    for (const LookEntry& entry : look_of(world, placement, 0)) {
        if (entry.look) {
            damage::show_look(commands, entry.entity, *entry.look, entry.children);
            rubble = true;
        } else {
            commands.despawn(entry.entity);
        }
    }
    commands.despawn(generator);
    // One entity with rubble is enough to keep the placement's item; with no entity at all for the
    // placement, the item is freed as well.
    if (!rubble) {
        if (auto* items = world.get_resource_mut<items::LevelItems>()) items->free(placement, commands);
    }
    return rubble;
}

void wreck(engine::World& world, engine::Entity generator, std::uint64_t placement) {
    wreck_queued(world, world.commands(), generator, placement);
    world.apply_commands();
}

}  // namespace wux::generators
