#pragma once
// Online play as the rest of the game sees it: its plug-in and whether the
// lockstep runs.
#include <cstdint>

#include "engine/schedule.hpp"
#include "engine/world.hpp"

namespace wux::engine {
class App;
}

namespace wux::online {

// While `running`, ticks run only when every machine's inputs for them have
// arrived, and per-tick clocks advance in the tick rather than per frame.
struct Lockstep {
    bool running = false;
    std::uint32_t tick = 0;    // lockstep ticks run
    bool level_built = false;  // set by a level build, cleared by the settling
    bool unsettle = false;     // a level change began: ticks wait until the new level has settled
};

// A fresh game starts (the level change forgets the realm it came from).
struct NewGame {};

// Run conditions; without the resource the lockstep counts as off.
bool lockstep_running(const engine::World& world);
engine::Condition lockstep_on();
engine::Condition lockstep_off();

struct OnlinePlugin {
    void build(engine::App& app);
};

}  // namespace wux::online
