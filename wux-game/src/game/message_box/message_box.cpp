#include "game/message_box/message_box.hpp"

namespace wux::message_box {

void MessageBoxPlugin::build(engine::App& app) const { app.add_message<ShowMessage>(); }

}  // namespace wux::message_box
