#pragma once
// A developer read-out of the heroes' records during play: one status line
// per hero in the top-left corner, and the tutorial hint that is up now in a
// centred line. Shown in play while the debug HUD is switched on
// (WUX_DEBUG_HUD, read once, or the option debug_overlay; F1 flips the
// option when developer keys are on).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "game/player_state/record.hpp"

namespace wux::status_hud {

struct StatusText {};
struct HintText {};

// One hero's status line.
std::string status_line(const player_state::PlayerState& record);
// The same appended to `out`.
void append_status_line(std::string& out, const player_state::PlayerState& record);

void spawn(engine::World& world);

// Rewrites the status block when the party or a hero's turbo changed, and
// the hint line when the hints changed.
class Update {
public:
    void operator()(engine::World& world);

private:
    std::optional<std::vector<std::int32_t>> turbos_;
    // Kept between frames, so that once grown a frame allocates nothing.
    std::vector<std::int32_t> turbos_now_;
    std::string text_;
    // Changed since last written: written when the block shows.
    bool status_due_ = true;
    bool hint_due_ = true;
};

class ShowInPlay {
public:
    void operator()(engine::World& world);

private:
    std::optional<bool> env_;
    std::vector<engine::Entity> nodes_;  // kept between frames
};

struct StatusHudPlugin {
    void build(engine::App& app);
};

}  // namespace wux::status_hud
