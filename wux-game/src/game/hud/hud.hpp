#pragma once
// The debug HUD: a report in the top-left corner about the game copy, the
// level checks made at start, the level now built, the sound, the population
// and the developer keys. Shown while the option debug_overlay is on or
// WUX_DEBUG_HUD is on.
#include <string>

#include "engine/app.hpp"

namespace wux::hud {

// Marks the HUD's text node.
struct HudText {};

void spawn_hud(engine::World& world);
// Shows or hides the node; the visibility is written only when it changes.
void toggle_hud(engine::World& world);
// Rebuilds the text when the game, the level stats, the sound status or the
// population view changed; without level stats the text stays empty.
void update_hud(engine::World& world);

// The party status block shares the top-left corner: while it shows, the
// report starts below it; the position is written only when it changes.
void make_room_for_status(engine::World& world);

// The whole report; needs LoadedGame and CurrentLevelStats.
std::string hud_text(const engine::World& world);

struct HudPlugin {
    void build(engine::App& app);
};

}  // namespace wux::hud
