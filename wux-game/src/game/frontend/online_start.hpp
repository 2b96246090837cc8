#pragma once
// The scripted online start (WUX_ONLINE=host or join), until the online
// screens are built, and the start of an online game on this machine.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"

namespace wux::online {
struct Hero;
}

namespace wux::frontend {

void add_online_start(engine::App& app);
// The host's start reached this machine: the party from the picks (this
// machine's own slot played here, the others by their machines), a fresh
// game, the lockstep's run begins and the current level loads again.
void begin_online(engine::World& world, const std::vector<std::pair<std::uint8_t, online::Hero>>& heroes);

}  // namespace wux::frontend
