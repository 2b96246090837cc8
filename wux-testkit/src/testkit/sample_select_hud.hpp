#pragma once
// The sample copy's select screen and HUD pictures, in the UI folder SELECT:
// the columns' banners, plates and borders, a portrait, shadow, weapon and
// name plate for every hero class (the portraits in the four colours), the
// button glyphs, the statistics glow, and the HUD's panels, counters' icons,
// runestones, realm keys, turbo meter, quest pieces and the pick-up plates'
// pictures. Also the scroll texts (TEXT/SCROLL_E.ROM) that the sample's
// scrolls and gates ask for.
#include <string>
#include <vector>

#include "testkit/game_copy.hpp"

namespace wux::testkit {

void add_sample_select_hud(GameCopy& copy);

}  // namespace wux::testkit
