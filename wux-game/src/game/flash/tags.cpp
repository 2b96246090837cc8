#include "game/flash/flash.hpp"

namespace wux::flash {

void set_tag(engine::World& world, engine::Entity entity, std::uint32_t tag) {
    if (const auto* now = world.get<engine::MeshTag>(entity)) {
        if (now->value != tag) world.get_mut<engine::MeshTag>(entity)->value = tag;
        return;
    }
    if (tag != 0 && world.is_alive(entity)) world.commands().insert(entity, engine::MeshTag{tag});
}

void tag_body(engine::World& world, std::span<const engine::Entity> meshes, std::uint32_t tag) {
    for (engine::Entity e : meshes) set_tag(world, e, tag);
}

}  // namespace wux::flash
