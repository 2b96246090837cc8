#pragma once
// The level flow as the rest of the game sees it: the request to go to a
// named level, the realms' level order, the records the level changes and
// the secret realm share, and the secret realm's messages.
//
// Every level change goes through ChangeLevelTo: it waits while a voice line
// plays, records a finished level in the living heroes' quests, and either
// rebuilds the level at once or begins the level intro, which builds it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/world/population.hpp"
#include "formats/world/world_data.hpp"
#include "game/world/world.hpp"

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

    // (realm, index) of a level folder name as the level order gives it: the
    // position in the realm's list, or the level's number when the realm has
    // no list. Unlike quest::level_of, "level" may be in any case and a
    // listed realm knows only its listed names.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> id(std::string_view name) const { return order.id(name); }
};

// The level the party last finished outside the tower, carried into it.
struct LevelTrail {
    std::optional<std::string> level;
};

// Secret levels' time limits in seconds, by lower-case level folder.
struct LevelClocks {
    std::map<std::string, std::int16_t, std::less<>> seconds;
};

// A level left through a secret exit, as it was left.
struct KeptLevel {
    std::string level;
    std::vector<std::uint64_t> gone;
    std::vector<std::uint64_t> open;
    std::vector<std::size_t> woken;  // pre-placed monsters already out
    std::array<float, 3> spot{};
    float yaw = 0.0f;
    bool operator==(const KeptLevel&) const = default;
};

// The way back from a secret level.
struct SecretReturn {
    std::optional<KeptLevel> kept;         // the level last left through a secret exit
    std::optional<KeptLevel> coming_back;  // the level the party is being sent back to
    std::optional<std::string> back_in;    // the level the party last came back to

    // The kept record, when `name` is the level being returned to.
    const KeptLevel* restoring(std::string_view name) const;
    // Going back to `name` shows the plain transition screen.
    bool coming_back_to(std::string_view name) const;
    // Where the party goes when the time of the secret level `here` is up:
    // the kept level (then being returned to), else the tower.
    std::string time_up(std::string_view here);
    // While `name` is built: its heroes start where they took the secret exit.
    void arrive(std::string_view name, formats::Population& population, std::uint16_t entry) const;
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

// The tower hub's level, which a finished level never leads into by an intro.
inline constexpr std::string_view kTowerLevel = "levelL1";
inline constexpr std::uint32_t kTowerRealm = 13;
// A level record's flag of a timed (secret) level.
inline constexpr std::uint32_t kTimedLevel = 0x04;

// Start-up: LevelIds, LevelClocks and LevelIntros from every world-data
// file of the copy.
void load_level_ids(engine::World& world);

// Carries out the last ChangeLevelTo of the frame once no voice line plays.
struct ChangeLevelToSystem {
    engine::MessageReader<ChangeLevelTo> requests;
    std::optional<ChangeLevelTo> pending;
    void operator()(engine::World& world);
};

// The step along the loaded level list from `current` to the level named
// `name` (ASCII case ignored); none when no level has that name.
std::optional<std::ptrdiff_t> step_to(std::span<const std::string> names, std::size_t current, std::string_view name);

struct ExitsPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::exits
