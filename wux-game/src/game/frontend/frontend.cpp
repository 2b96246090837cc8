#include "game/frontend/frontend.hpp"

#include "game/bootstrap/bootstrap.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"

namespace wux::frontend {

void FrontendPlugin::build(engine::App& app) {
    engine::World& world = app.world();
    // The title screen would let the players pick their heroes; until it
    // exists, the default first hero plays.
    if (!play_at_once && world.has_resource<level::LoadedGame>() && world.has_resource<party::Party>()) {
        party::Party fresh = bootstrap::first_party(world.resource<level::LoadedGame>().install, bootstrap::Args{}, true);
        world.resource_mut<party::Party>().join(0, std::move(*fresh.get(0)));
    }
    app.insert_resource(Frontend{Screen::Playing});
}

}  // namespace wux::frontend
