// What the hero tick reads of the game camera: whether a cut shows, the yaw
// of the camera that shows each slot, and the boss framing that holds the
// heroes inside its picture.
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"

namespace wux::player {

std::optional<TickCamera> tick_camera(const engine::World& world) {
    const auto* cam = world.get_resource<play_camera::PlayCamera>();
    if (!cam) return std::nullopt;
    TickCamera t;
    t.in_cut = cam->in_cut();
    for (std::size_t i = 0; i < party::kSlots; ++i) t.yaw[i] = cam->yaw_of(i);
    if (const auto* hold = cam->holding()) t.boss = *hold;
    return t;
}

}  // namespace wux::player
