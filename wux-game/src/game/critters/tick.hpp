#pragma once
// The critter tick's system and the pieces of it that stand on their own.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/world.hpp"
#include "game/critters/machine.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::critters {

// The seconds intro step 2 waits on a level.
float intro_delay(std::int32_t level_number);
// The darkening is asked for: it holds at -0.8 a little longer.
void ask_darkening(Darkening& darkening, float now);
// One tick of the level light toward its target.
void step_darkening(Darkening& darkening, float now);
// One tick of the boss intro and its light.
void update_intro(CritterLevel& level);
// Statues set off by triggers (and WUX_WAKE_STATUES), waking, coming alive.
void wake_statues(engine::World& world, CritterLevel& level, std::span<const Hero> heroes,
                  std::span<const monsters::View> views, std::optional<float> wake_distance,
                  engine::Commands& commands);

// Blows critters landed on heroes over the run (the determinism gate counts them).
struct CritterBlows {
    std::uint64_t landed = 0;
};

// Fixed update, after the monsters: every critter's tick. Keeps its lists
// between ticks, and the screenshot countdown for the run.
struct TickCritters {
    TickCritters();
    void operator()(engine::World& world);

    std::vector<Hero> heroes;
    std::vector<play_camera::View> camera_views;
    std::vector<monsters::View> views;
    std::vector<HeroBlow> blows;
    std::vector<audio::PlaySoundAt> sounds;
    std::optional<float> wake_distance;  // WUX_WAKE_STATUES
    std::optional<std::string> shot_path;
    std::string shot_on = "death";
    std::uint32_t shot_delay = 8;
    std::optional<std::uint32_t> countdown;
};

}  // namespace wux::critters
