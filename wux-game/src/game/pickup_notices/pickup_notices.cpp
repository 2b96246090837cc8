#include "game/pickup_notices/pickup_notices.hpp"

namespace wux::pickup_notices {

void PickupNoticesPlugin::build(engine::App& app) const { app.add_message<PickupNotice>(); }

}  // namespace wux::pickup_notices
