/*
 * Turns the Lockstep resource into run conditions for the schedule; the flag is looked up each
 * time a condition is evaluated.
 */
#include "game/online/online.hpp"

namespace wux::online {

bool lockstep_running(const engine::World& world) {
    const Lockstep* l = world.get_resource<Lockstep>();
    return l && l->running;
}

engine::Condition lockstep_on() {
    return [](const engine::World& w) { return lockstep_running(w); };
}

engine::Condition lockstep_off() {
    return [](const engine::World& w) { return !lockstep_running(w); };
}

}  // namespace wux::online
