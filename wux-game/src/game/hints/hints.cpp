#include "game/hints/hints.hpp"

#include "engine/messages.hpp"

namespace wux::hints {

void HintsPlugin::build(engine::App& app) {
    app.add_message<ShowHint>();
    app.world().init_resource<Hints>();
}

}  // namespace wux::hints
