#pragma once
// The hub tower: at every build of it the trophies the party has earned on
// earlier visits stand in their places (the runes on their rune place, the
// shards in the window frame), at most one new thing is chosen for the
// wizard to announce, every hero's record learns what the party has, and the
// wizard's scene is armed. It also keeps the came-from level (LevelTrail).
// The wizard himself stands at his lookout and idles, and gives his
// speeches on the party's first visit of a game and on its return from
// levelF2.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "formats/world/world_data.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/online/online.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::install {
class GameInstall;
}
namespace wux::character {
struct Animator;
}
namespace wux::formats {
struct Locator;
}

namespace wux::tower {

// The tower's own bank: its trophies' and the wizard's models.
inline constexpr std::string_view kBank = "ITEMS/levelL";
inline constexpr std::string_view kWizardModel = "WIZARD";
inline constexpr std::string_view kWindowFrame = "L1WINDOWFRAME";
inline constexpr std::string_view kRunePlace = "L1RUNEPLACE";
inline constexpr std::string_view kRune13Place = "L1RUNE13";
inline constexpr std::uint32_t kTowerRealm = 13;
// The thirteenth rune, and the level whose leaving tells of it.
inline constexpr std::uint32_t kRune13 = 12;
inline constexpr std::string_view kRune13Level = "levelh3";
// Shard places 1 to 8 and runes 0 to 11 in their masks.
inline constexpr std::uint32_t kShardBits = 0x1FE;
inline constexpr std::uint32_t kTwelveRunes = 0xFFF;
// The boss mark of the realm below.
inline constexpr std::uint32_t kUnderworldMark = 9;
// Fields before the wizard shows himself.
inline constexpr float kSceneDelay = 60.0f;
inline constexpr float kUnderworldDelay = 2.0f;
inline constexpr float kRankHold = 0.5f;

// A trophy piece: its model in the tower's bank and the level node it stands at.
struct Piece {
    std::string model;
    std::string_view node;
    bool operator==(const Piece&) const = default;
};
Piece shard_piece(std::uint32_t place);
Piece rune_piece(std::uint32_t rune);

// Put on a trophy set out from an earlier visit: wound to its clip's end.
struct WindOn {};

// The party's progress as the tower reads it, ORed over the heroes.
struct Progress {
    std::uint32_t shards = 0;  // shard announcements made before
    std::uint32_t runes = 0;   // runestone announcements made before
    std::uint32_t rune_mask = 0;
    std::uint32_t marks = 0;  // quest::boss_marks of the realms beaten
};

// At most one new thing to announce: a new rune first, else the missing
// thirteenth rune after levelH3, else a new shard; the underworld over
// anything but a rune once all twelve runes were announced and its realm is
// beaten.
std::optional<tower_scenes::Announce> announcement(const Progress& p, const std::optional<std::string>& came_from);
// How long the scene holds after the speech.
float hold_of(const std::optional<tower_scenes::Announce>& a, bool rank);

// The point of the first node of that name.
std::optional<formats::Vec3> node_at(const mechanics::LevelNodes& nodes, std::string_view name);

// A bank model with its particle systems.
using Built = effects::EffectModel;
// The named models of the tower's bank, read once, one texture cache shared.
std::map<std::string, Built, std::less<>> build_models(engine::World& world, const install::GameInstall& install,
                                                       std::string_view folder, const std::vector<std::string>& names);

void follow_levels(engine::World& world);
void place_trophies(engine::World& world);
void wind_on(engine::World& world);
// A new game: no came-from level, the speeches from the start.
struct FreshGame {
    engine::MessageReader<online::NewGame> games;
    void operator()(engine::World& world);
};

// What the last build of the tower took from the heroes' records as it armed
// the wizard's scene (per slot: the announced shards and runestones and the
// rank level before it), so that a build the party never saw spends nothing.
struct QuestMarks {
    std::uint32_t shards_announced = 0;
    std::uint32_t runes_announced = 0;
    std::optional<std::uint32_t> rank_level;
    bool operator==(const QuestMarks&) const = default;
};
struct TowerSpent {
    std::array<std::optional<QuestMarks>, 4> before{};
};
// The tower built behind the after-level screen is built again once the
// screen and the select screen after it close: its announcements and rank are
// given back to the heroes, and that build, the one the party sees, makes them.
void unseen_build(engine::World& world);

// ---- the standing wizard and his speeches

inline constexpr std::string_view kStandingWizard = "GWIZ";
inline constexpr std::uint8_t kWizardLookout = 0;
inline constexpr std::uint16_t kWelcomeCamera = 198;
inline constexpr std::string_view kWelcome = "WELCOMEMESSAGE";
inline constexpr std::string_view kAfterF2 = "GARMMESSAGE";
inline constexpr std::size_t kGestureClip = 6;
inline constexpr std::size_t kIdleClips = 3;

// On the standing wizard's root.
struct TowerWizard {
    std::size_t next = 1;  // the idle clip that plays next
    float last_time = 0.0f;
};

struct TowerSpeeches {
    std::vector<std::string> queue;  // text keys waiting to be shown
    std::uint32_t visits = 0;        // tower builds since the game started
    bool after_welcome = false;      // the welcome box was handed over and has not closed yet
    bool operator==(const TowerSpeeches&) const = default;
};

// The first lookout (kind 4) numbered `number`.
const formats::Locator* lookout(const std::vector<formats::Locator>& locators, std::uint8_t number);

// One idle check of the wizard's animator: the next clip starts when the last has ended.
void idle_step(TowerWizard& wizard, character::Animator& animator);

// Systems.
void place_wizard(engine::World& world);  // update, once per level build
void idle_wizard(engine::World& world);   // update, every frame
void arm_speeches(engine::World& world);  // update, once per level build
void speeches(engine::World& world);      // per frame offline, per lockstep tick online
// The standing wizard's and the speeches' systems, added by the tower's plug-in.
void add_wizard(engine::App& app);

struct TowerPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::tower
