#pragma once
// The quest module's systems: the tower's announcements of completed crystals
// and gargoyle sections, the tower's exit pieces and the quest test variables.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "game/quest/quest.hpp"

namespace wux::quest {

// The announcer's line of each gargoyle section opened and of each crystal
// (by slot, from 1) completed.
inline constexpr std::array<std::string_view, kGargoyleSections> kSectionVoices{"S_FNGS4WST", "S_FTHS4WST",
                                                                                "S_CLWS4BTL"};
inline constexpr std::array<std::string_view, kCrystalSlots> kCrystalVoices{
    "", "S_CRYS4TWN", "S_CRYS4MNT", "S_CRYS4CST", "S_CRYS4SKY", "S_CRYS4FOR", "S_CRYS4DES", "S_CRYS4ICE", "S_CRYS4DRM"};
inline constexpr std::string_view kSectionText = "UNLOCKSECTION";
inline constexpr std::string_view kCrystalText = "UNLOCKLEVEL";
// At most one batch of announcements in this many seconds.
inline constexpr double kAnnounceGap = 3.0;

// In the tower, announces the crystals and gargoyle sections the heroes
// have completed since the last time, and marks them announced.
struct AnnounceUnlocks {
    std::optional<double> last;  // the clock's time of the last announcement
    bool fixed = false;          // stepped by the lockstep tick, on the fixed clock
    void operator()(engine::World& world);
};
// Shows the tower's exit pieces the party opens and the shards' ray while
// the party has earned its light.
void show_tower_pieces(engine::World& world);

}  // namespace wux::quest
