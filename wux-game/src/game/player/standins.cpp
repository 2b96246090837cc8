// What holds every hero's input that other modules own: an open scroll box,
// and the few steps after one closes (the press that closed it does not also
// strike), and the wizard's scene while it has something to say.
#include "game/message_box/message_box.hpp"
#include "game/player/systems.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::player {

bool others_hold_input(const engine::World& world) {
    const auto* box = world.get_resource<message_box::MessageBox>();
    if (box && box->holds_input()) return true;
    const auto* scene = world.get_resource<tower_scenes::Scene>();
    return scene && scene->holds_heroes();
}

}  // namespace wux::player
