#include "engine/messages.hpp"

namespace wux::engine {

namespace detail {
void throw_unregistered_message(std::string_view type) {
    throw MissingResource(fmt::format("message not registered: {} (App::add_message)", type));
}
}  // namespace detail

void message_update_system(World& world) {
    auto* reg = world.get_resource<MessageRegistry>();
    if (!reg || (reg->fixed_loop && !reg->ticked_since_swap)) return;
    auto& r = world.resource_mut<MessageRegistry>();
    r.ticked_since_swap = false;
    for (auto update : r.updaters) update(world);
}

}  // namespace wux::engine
