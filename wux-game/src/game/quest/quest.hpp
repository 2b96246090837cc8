#pragma once
// A hero's quest progress and its rules: gems and gargoyle pieces gathered,
// the gates and exits they open, the levels finished, and the merging of two
// copies of one hero at an online sync point. Modules ask these rules rather
// than read the fields. The module's plug-in is here too; its systems are in
// game/quest/systems.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/ron/traits.hpp"

namespace wux::engine {
class App;
class World;
}  // namespace wux::engine

namespace wux::quest {

inline constexpr std::size_t kCrystalSlots = 9;
inline constexpr std::size_t kGargoyleSections = 3;
inline constexpr std::size_t kRealms = 14;
// Levels of a realm that count as finished, one bit each.
inline constexpr std::uint32_t kFinishedLevels = 8;

// Each crystal slot's colour (slot 0 is the tower's) and the gems that complete it.
inline constexpr std::array<std::string_view, kCrystalSlots> kCrystalColours{
    "TOWER", "ORANGE", "RED", "PURPLE", "BLUE", "GREEN", "YELLOW", "WHITE", "BLACK"};
inline constexpr std::array<std::int16_t, kCrystalSlots> kCrystalGoals{0, 15, 100, 125, 150, 175, 200, 225, 250};
inline constexpr std::array<std::int16_t, kGargoyleSections> kGargoyleGoals{12, 20, 28};
// The crystal slot of each gem kind; -1 for the kind that counts for none.
inline constexpr std::array<std::int8_t, 10> kGemSlots{4, 2, 6, 5, 1, 7, 8, 3, -1, 5};

// Tower gates: the gargoyle sections', the crystals' (1 to 8 by slot), and
// the last one, which runestone 12 opens.
inline constexpr std::uint8_t kFirstSectionGate = 101, kSecondSectionGate = 102;
inline constexpr std::array<std::uint8_t, 3> kThirdSectionGates{103, 104, 199};
inline constexpr std::uint8_t kLastGate = 255;
inline constexpr std::uint32_t kLastGateRune = 12;

struct Quest {
    std::array<std::int16_t, kCrystalSlots> crystals{};      // gems gathered; -1 once announced complete
    std::array<std::int16_t, kGargoyleSections> gargoyle{};  // pieces gathered; -1 once announced open
    std::uint16_t legendary = 0;                             // bit n: legendary item n taken
    std::array<std::uint8_t, kRealms> finished{};            // bit i of realm r: its level i finished
    std::uint32_t shards_announced = 0;
    std::uint32_t runes_announced = 0;
    std::optional<std::uint32_t> rank_level;  // the hero level whose rank was last announced

    bool operator==(const Quest&) const = default;

    // A gem of kind 0..9 counts towards its slot's crystal, up to the goal
    // (an announced crystal stays); the slot, none for kind 8 or above 9.
    std::optional<std::size_t> add_gem(std::uint32_t kind);
    // One more piece of a gargoyle section 0..2, up to its goal.
    void add_gargoyle(std::uint32_t section);
    static std::int16_t crystals_needed(std::size_t slot);
    static std::int16_t gargoyle_needed(std::size_t section);

    // The crystal of slot 0..8 is complete (announced or at its goal).
    bool crystals_open(std::uint32_t slot) const;
    // The gargoyle section 0..2 is complete.
    bool gargoyle_open(std::uint32_t section) const;
    // The tower gates this hero opens, in order: the announced sections',
    // the announced crystals', then the last gate for runestone 12.
    std::vector<std::uint8_t> tower_gates(std::uint32_t runestone_bits) const;

    // Realms 5, 6 and 8 open once others are beaten (6 also needs
    // runestones 0..11); every other realm is open.
    static bool realm_open(std::uint32_t realm, std::uint32_t realms_beaten, std::uint32_t runestone_bits);
    // An exit to level `level` of `realm`: the first level of an ordinary
    // realm is open, each further one once the level before is finished.
    bool exit_open(std::uint32_t realm, std::uint32_t level, std::uint32_t realms_beaten,
                   std::uint32_t runestone_bits) const;
    // Marks level `level` (below 8) of `realm` (below 14) finished.
    void finish_level(std::uint32_t realm, std::uint32_t level);
    // Sections and crystal slots that have reached their goal since they were
    // last asked: they are marked announced (-1).
    std::pair<std::vector<std::size_t>, std::vector<std::size_t>> newly_open();
    // Takes in the progress of another copy of the same hero's quest: an
    // announced (negative) count stays, else the other's announced count,
    // else the larger; bits are ORed; the larger rank level.
    void keep_progress(const Quest& other);
    // Levels finished, over every realm.
    std::uint32_t levels_finished() const;
    std::uint64_t sync_hash() const;

    static constexpr std::string_view ron_name = "Quest";
    static void fields(auto& s, auto& v) {
        v("crystals", s.crystals);
        v("gargoyle", s.gargoyle);
        v("legendary", s.legendary);
        // Records saved before these fields existed still load.
        v("finished", s.finished, ron::defaulted);
        v("shards_announced", s.shards_announced, ron::defaulted);
        v("runes_announced", s.runes_announced, ron::defaulted);
        v("rank_level", s.rank_level);
    }
};

// The realm and level index of a level name: "level" (lower case), a realm
// letter (A-K realms 1-11, L 13, S 12, T 0; either case), then a number
// n >= 1 (an optional "+", digits only) for index n - 1. None for any other
// name. Unlike LevelIds::id it never looks at the realms' level lists.
std::optional<std::pair<std::uint8_t, std::uint32_t>> level_of(std::string_view name);

// A new rank is due: the level entered another tenth, or reached 99.
bool rank_changed(std::uint32_t previous, std::uint32_t level);
// The boss trophies of the beaten realms (bit r for realm r): bit i for the
// realm at position i of the trophies' order.
std::uint32_t boss_marks(std::uint32_t realms_beaten);

// A piece of the tower hub that the quest shows or hides: the exit to one
// realm's level, or the shards' light ray.
struct TowerPiece {
    struct Exit {
        std::uint32_t realm = 0;
        std::uint32_t level_index = 0;
        bool operator==(const Exit&) const = default;
    };
    struct Ray {
        bool operator==(const Ray&) const = default;
    };
    std::variant<Exit, Ray> piece;

    bool operator==(const TowerPiece&) const = default;
    // "L1XPLIGHTRAY01" is the ray; "L1NSNC" + an upper-case realm letter +
    // number + "_ACTIVE" an exit; any other node name none.
    static std::optional<TowerPiece> named(std::string_view node_name);
};

// The party has earned the shards' light (a resource).
struct ShardLight {
    bool on = false;
};

// A number of the quest test variables: "0x" hexadecimal or decimal, with an
// optional "+", after trimming; none when it does not read as a u32.
std::optional<std::uint32_t> parse_number(std::string_view text);
// Once per run, at the first level built with a hero in slot 0: that hero's
// quest and progress from the test variables (WUX_CRYSTALS, WUX_BEATEN,
// WUX_GOLD, WUX_RUNES, WUX_ANNOUNCED, WUX_EXPERIENCE). The hero keeps them:
// a save writes them like any progress.
struct SeedTests {
    bool acted = false;
    void operator()(engine::World& world);
};

struct QuestPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::quest
