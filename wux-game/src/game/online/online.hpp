#pragma once
// Online play as the rest of the game sees it: its plug-in, whether the
// lockstep runs, the command bits and controls of a machine's input, the
// schedule run once per lockstep tick, and the hooks through which the modules' state enters the
// checksum, the desync test and a fresh game.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/schedule.hpp"
#include "engine/world.hpp"

namespace wux::engine {
class App;
}

namespace wux::online {

// While `running`, ticks run only when every machine's inputs for them have
// arrived, and per-tick clocks advance in the tick rather than per frame.
struct Lockstep {
    bool running = false;
    std::uint32_t tick = 0;    // lockstep ticks run
    bool level_built = false;  // set by a level build, cleared by the settling
    bool unsettle = false;     // a level change began: ticks wait until the new level has settled
};

// A fresh game starts (the level change forgets the realm it came from).
struct NewGame {};

// Run conditions; without the resource the lockstep counts as off.
bool lockstep_running(const engine::World& world);
engine::Condition lockstep_on();
engine::Condition lockstep_off();

// Command bits in a player's button word, acted on at their rising edge.
inline constexpr std::uint32_t kSyncBit = 0x2;   // host: a sync point
inline constexpr std::uint32_t kQuitBit = 0x4;   // slot 0: quit the level
inline constexpr std::uint32_t kShopBit = 0x40;  // open the shop
inline constexpr std::uint32_t kInventoryBit = 0x80;
inline constexpr std::uint8_t kHoldSamples = 12;  // samples a command is held for

// This machine's controls as sampled for the lockstep, once a frame.
struct LocalControls {
    std::optional<std::pair<std::uint32_t, std::uint8_t>> hold;
    std::array<float, 4> sticks{};
    std::uint32_t buttons = 0;
};

// The schedule run once per lockstep tick, after the fixed step.
enum class NetTickSchedule : std::uint8_t { NetTick };
inline constexpr NetTickSchedule NetTick = NetTickSchedule::NetTick;
// The set of online::drive, which the sampling runs before.
enum class OnlineSet : std::uint8_t { Drive };

// ---- what the modules hand the online module when they build
//
// The checksum, the desync test and a fresh game reach each module through
// the hooks it registers here, keyed by its place: the checksum's parts and
// a fresh game's resets run in the order of the keys, whatever order the
// modules were built in. A module missing from the app has no entry: its
// checksum part is 0, its desync words do nothing, and nothing of it is
// reset.

// The parts of the game-state checksum, in the order they are combined.
enum class SyncPart : std::uint8_t {
    Level,
    Party,
    Heroes,
    Monsters,
    Critters,
    Projectiles,
    Generators,
    MonsterLevel,
    CritterLevel,
    Items,
    Mechanics,
    Breakables,
    Hazards,
    Blasts,
    Camera,
};
inline constexpr std::size_t kChecksumParts = 15;
inline constexpr std::array<std::string_view, kChecksumParts> kSyncPartNames = {
    "level",         "party", "heroes",    "monsters",   "critters", "projectiles", "generators", "monster level",
    "critter level", "items", "mechanics", "breakables", "hazards",  "blasts",      "camera"};
static_assert(std::size_t(SyncPart::Camera) + 1 == kChecksumParts);

// What a fresh game forgets, in the order it is forgotten.
enum class FreshPart : std::uint8_t {
    ShopScreen,
    Voices,
    MessageBox,
    Snapshot,
    HeroPad,
    TimeStop,
    EnemyScale,
    Inputs,
    TowerSpeeches,
};
inline constexpr std::size_t kFreshParts = 9;
static_assert(std::size_t(FreshPart::TowerSpeeches) + 1 == kFreshParts);

// The desync test's words (WUX_DESYNC_AT=TICK:WORD), each taken by the module
// whose part it changes ("clock" is the online module's own); any other word,
// kDesyncDefault included, gives a coin to the first party member.
inline constexpr std::string_view kDivergeHero = "hero";
inline constexpr std::string_view kDivergeMonster = "monster";
inline constexpr std::string_view kDivergeKill = "kill";
inline constexpr std::string_view kDivergeGenerator = "generator";
inline constexpr std::string_view kDivergeCritter = "critter";
inline constexpr std::string_view kDivergeSlay = "slay";
inline constexpr std::string_view kDivergeBarrel = "barrel";
inline constexpr std::string_view kDivergeChest = "chest";
inline constexpr std::string_view kDivergeItem = "item";
inline constexpr std::string_view kDivergeDoor = "door";
inline constexpr std::string_view kDivergeBox = "box";
inline constexpr std::string_view kDivergeScene = "scene";
inline constexpr std::string_view kDivergeMover = "mover";
inline constexpr std::string_view kDivergeClock = "clock";
inline constexpr std::string_view kDesyncDefault = "coin";

using PartHash = std::function<std::uint64_t(engine::World&)>;
using Diverge = std::function<void(engine::World&, std::string_view word)>;
using WorldStep = std::function<void(engine::World&)>;
using SlotStep = std::function<void(engine::World&, std::size_t slot)>;

// The registry (a resource, made by the first module that registers).
struct SyncHooks {
    std::array<PartHash, kChecksumParts> parts;
    std::vector<std::pair<std::string, Diverge>> words;  // in the order registered; one hook per word
    std::array<WorldStep, kFreshParts> fresh;
    std::vector<SlotStep> departures;  // a slot's player left: what of theirs goes with them
    // The lines WUX_SYNC_LOG=items adds to each sync line; none without items.
    std::function<std::optional<std::string>(engine::World&)> item_lines;

    // A part's value; 0 when no module registered it.
    std::uint64_t part(engine::World& world, SyncPart p) const;
    // The hook for a desync word; null when none took it.
    const Diverge* word(std::string_view w) const;
};

// Each registers one hook; a second for the same part or word replaces the
// first (departures are all kept, in the order registered).
void add_checksum(engine::App& app, SyncPart part, PartHash hash);
void add_diverge(engine::App& app, std::string_view word, Diverge hook);
void add_fresh(engine::App& app, FreshPart part, WorldStep reset);
void add_departure(engine::App& app, SlotStep leave);
void add_item_lines(engine::App& app, std::function<std::optional<std::string>(engine::World&)> lines);
// The same on a world (tests that build only some of the modules).
void add_checksum(engine::World& world, SyncPart part, PartHash hash);
void add_diverge(engine::World& world, std::string_view word, Diverge hook);
void add_fresh(engine::World& world, FreshPart part, WorldStep reset);
void add_departure(engine::World& world, SlotStep leave);

// The checksum of this machine's game, part by part and combined.
using ChecksumParts = std::array<std::pair<std::string_view, std::uint64_t>, kChecksumParts>;
ChecksumParts checksum_parts(engine::World& world);
std::uint64_t combine(const ChecksumParts& parts);

// The desync test (WUX_DESYNC_AT=TICK[:PART]): at lockstep tick TICK this
// machine's game is made to go its own way in one part.
struct DesyncTest {
    std::uint32_t tick = 0;
    std::string part;
    bool operator==(const DesyncTest&) const = default;
};
// The variable's value; none (the test off) when unset or malformed.
std::optional<DesyncTest> parse_desync(std::optional<std::string_view> value);
// This machine's game goes its own way in `part`.
void diverge(engine::World& world, std::string_view part);

// This machine's own party slot in an online game; none offline or before
// the host has given it one.
std::optional<std::uint8_t> my_slot(const engine::World& world);

struct OnlinePlugin {
    void build(engine::App& app);
};

}  // namespace wux::online
