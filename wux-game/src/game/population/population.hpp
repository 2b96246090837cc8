#pragma once
// The current level's population.
//
// Only what the overlays read exists yet; placing the population comes with
// its own issue and fills in this module.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/world/population.hpp"

namespace wux::population {

struct LevelPopulation {
    std::string name;  // the level's name
    formats::Population population;
    std::int16_t start = 0;  // the start entry the heroes begin at

    // Slot 0's start as (x, y, z, yaw in radians).
    std::optional<std::array<float, 4>> player_start() const {
        auto s = population.player_start(0);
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

}  // namespace wux::population
