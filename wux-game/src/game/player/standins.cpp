// What holds every hero's input that other modules own: an open scroll box,
// and the few steps after one closes (the press that closed it does not also
// strike). The tower's scenes will hold it too once they are built.
#include "game/message_box/message_box.hpp"
#include "game/player/player.hpp"

namespace wux::player {

bool others_hold_input(const engine::World& world) {
    const auto* box = world.get_resource<message_box::MessageBox>();
    return box && box->holds_input();
}

}  // namespace wux::player
