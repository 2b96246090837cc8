#include "engine/app.hpp"
#include "game/online/session.hpp"

namespace wux::online {

void OnlinePlugin::build(engine::App& app) {
    using namespace engine;
    // The engine runs every schedule's systems one at a time on the main
    // thread, in an order fixed at build time: the same on every machine.
    register_lockstep(app);
    app.add_systems(PreUpdate, system<&poll>());
    register_duties(app);
}

}  // namespace wux::online
