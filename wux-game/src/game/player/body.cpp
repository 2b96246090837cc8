/*
 * Builds a hero's starting state and moves an existing hero outright. Both write the new place to
 * the current pose, the previous pose and the ground height, so none of these still refers to the
 * old one.
 */
#include "game/player/systems.hpp"

namespace wux::player {

Player Player::spawned(std::size_t slot, Vec3 position, float facing, const ClassValues& values) {
    Player p;
    p.slot = slot;
    p.mover.position = position;
    p.mover.facing = facing;
    p.mover.speed = values.speed;
    p.ground = {position[1], std::nullopt};
    p.previous = {position, facing};
    p.look.yaw = facing;
    p.look.previous = {facing, 0.0f};
    p.safe_spot = {position, facing};
    p.class_index = values.class_index;
    p.hand_node = values.hand_node;
    p.strength = values.strength;
    p.armour = values.armour;
    p.base_speed = values.speed;
    p.radius = values.radius;
    return p;
}

// Indexes 8 to 15 fold onto 0 to 7, so 11 gives 3; others pass unchanged.
std::optional<std::size_t> Player::base_class() const {
    if (class_index && *class_index >= 8 && *class_index <= 15) return *class_index - 8;
    return class_index;
}

void Player::teleport(Vec3 position, float facing) {
    mover.position = position;
    mover.facing = facing;
    ground = {position[1], std::nullopt};
    previous = {position, facing};
    teleported = true;
}

}  // namespace wux::player
