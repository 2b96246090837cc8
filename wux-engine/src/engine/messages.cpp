#include "engine/messages.hpp"

namespace wux::engine {

void message_update_system(World& world) {
    auto* reg = world.get_resource<MessageRegistry>();
    if (!reg || (reg->fixed_loop && !reg->ticked_since_swap)) return;
    auto& r = world.resource_mut<MessageRegistry>();
    r.ticked_since_swap = false;
    for (auto update : r.updaters) update(world);
}

}  // namespace wux::engine
