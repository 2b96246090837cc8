// Stand-ins for what the hero tick asks of modules that are not built yet:
// the message box and tower scenes. Each gives the quiet answer (nothing
// holds input) so that the tick stays honest; their owners replace this file.
#include "game/player/player.hpp"

namespace wux::player {

bool others_hold_input(const engine::World&) { return false; }

}  // namespace wux::player
