#pragma once
// The level flow as the rest of the game sees it: the request to go to a
// named level, the realms' level order, and the secret realm's messages.
//
// Only the least of it is here yet: the level change is carried out at once
// (no intro, no waiting for voices, no quest progress); the secret realm's
// timer, coins and return come with the level-flow module.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/world/world_data.hpp"

namespace wux::exits {

// Go to the level of that name (ASCII case ignored). `finishing`: the party
// leaves the current level as finished (an exit reached, a boss beaten).
struct ChangeLevelTo {
    std::string level;
    bool finishing = false;

    static ChangeLevelTo to(std::string level) { return {std::move(level), false}; }
    static ChangeLevelTo finishing_at(std::string level) { return {std::move(level), true}; }
    bool operator==(const ChangeLevelTo&) const = default;
};

// The realms' level order from the disc's world data.
struct LevelIds {
    formats::LevelOrder order;

    std::optional<std::pair<std::uint32_t, std::uint32_t>> id(std::string_view name) const { return order.id(name); }
};

// A coin taken in the secret realm.
struct CoinTaken {
    bool operator==(const CoinTaken&) const = default;
};

// A hero took a secret exit: what the level left looks like, for the return.
struct SecretExitTaken {
    std::vector<std::uint64_t> changed;     // placements of items gone, leaving or opened
    std::vector<std::uint64_t> open_doors;  // placements of open doors
    std::array<float, 3> position{};        // the first living hero's
    float yaw = 0.0f;
    bool operator==(const SecretExitTaken&) const = default;
};

// Start-up: LevelIds from every world-data file of the copy.
void load_level_ids(engine::World& world);

// Carries out the last ChangeLevelTo of the frame as a ChangeLevel step from
// the current level; an unknown name is dropped with a warning.
struct ChangeLevelToSystem {
    engine::MessageReader<ChangeLevelTo> requests;
    void operator()(engine::World& world);
};

// The step along the loaded level list from `current` to the level named
// `name` (ASCII case ignored); none when no level has that name.
std::optional<std::ptrdiff_t> step_to(std::span<const std::string> names, std::size_t current, std::string_view name);

struct ExitsPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::exits
