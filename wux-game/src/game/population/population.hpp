#pragma once
// The current level's population.
//
// Only what the overlays and the level build need exists yet: the level's
// population resource, the counting summary of a spawn and the placement
// rotation. Placing the population's models and markers comes with its own
// issue and fills in `spawn`.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "formats/world/population.hpp"
#include "game/texanim/texanim.hpp"

namespace wux::population {

struct LevelPopulation {
    std::string name;  // the level's name
    formats::Population population;
    std::int16_t start = 0;  // the start entry the heroes begin at
    std::uint8_t players = 1;

    // The start entry's spot as (x, y, z, yaw in radians).
    std::optional<std::array<float, 4>> player_start() const {
        auto s = population.player_start(std::uint16_t(start));
        if (!s) return std::nullopt;
        return std::array<float, 4>{s->position.x, s->position.y, s->position.z, s->facing};
    }
};

// What of the population is drawn.
enum class PopulationView : std::uint8_t { ModelsAndMarkers, Models, Markers, Hidden };

constexpr std::string_view label(PopulationView v) {
    switch (v) {
        case PopulationView::ModelsAndMarkers: return "models + markers";
        case PopulationView::Models: return "models";
        case PopulationView::Markers: return "markers";
        case PopulationView::Hidden: return "hidden";
    }
    return "hidden";
}

// The rotation of a placement's stored angles.
glm::quat game_rotation(float a, float b, float c);

// What a population spawn made: the summary "{} starts, {} generators, ...;
// {} models" and the texture animations of the level's items.
struct Spawned {
    std::string summary;
    std::vector<texanim::TexAnim> texanims;
};

// Counts the placements active for `players` and the start and boss
// locators by category. (No models are placed yet: "0 models".)
Spawned spawn(const formats::Population& population, std::uint8_t players);

}  // namespace wux::population
