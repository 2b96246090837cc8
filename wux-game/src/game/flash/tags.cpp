/*
 * Gives all mesh entities of a span one common tag through set_tag.
 */
#include "game/flash/flash.hpp"

namespace wux::flash {

void tag_body(engine::World& world, std::span<const engine::Entity> meshes, std::uint32_t tag) {
    for (engine::Entity e : meshes) set_tag(world, e, tag);
}

}  // namespace wux::flash
