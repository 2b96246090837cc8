#pragma once
// The between-levels screens: the after-level tally, the shop and the
// inventory. One shared screen, ShopScreen, holds a panel per party slot;
// each hero moves through its own panel's stages with its own presses, and
// the screen closes when every panel is done. The shop's goods, the classes'
// statistics and the levels' tally marks are read once at start-up into
// ShopData. The front end (offline) or online play opens the screen and steps
// it; this module draws it and turns its sound requests into sound messages.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/bytes.hpp"
#include "formats/chunk.hpp"
#include "formats/tables/pdata.hpp"
#include "formats/tables/text.hpp"
#include "game/font/font.hpp"
#include "game/party/party.hpp"
#include "game/player_state/record.hpp"

namespace wux::install {
class GameInstall;
}

namespace wux::shop {

// ---- The shop's data

inline constexpr std::string_view kShopFile = "SHPDATA/SHOP.WAD";
inline constexpr std::size_t kItemRecord = 80;
inline constexpr std::size_t kLevelRecord = 268;
inline constexpr std::size_t kClasses = 17;
extern const std::array<std::string_view, kClasses> CLASS_CODES;

struct ShopItem {
    std::string icon;
    std::string name;  // may hold line breaks
    float text_scale = 1.0f;
    std::uint32_t item_type = 0;
    std::int32_t price = 0;
    std::int32_t amount = 0;
    bool operator==(const ShopItem&) const = default;
};

// Gold, kill and experience marks of one level.
using Marks = std::array<std::int32_t, 3>;

struct ShopData {
    std::vector<ShopItem> items;
    std::set<std::string, std::less<>> model_textures;  // upper-cased
    std::map<std::string, formats::PlayerStats, std::less<>> class_stats;
    std::map<std::string, Marks, std::less<>> marks;  // by lower-case "level{name}"
    std::optional<formats::TextRom> text;

    static ShopData load(const install::GameInstall& install);
};

// The shop's own pictures (the folder INVENTORY).
struct ShopTextures {
    font::UiTextures ui;
};

// A fixed-size text field: its bytes up to the first NUL, each byte one
// character (bytes above 127 become U+0080..U+00FF, in UTF-8).
std::string cstr(Bytes field);
std::vector<ShopItem> parse_items(const formats::Records& records);
std::vector<std::pair<std::string, Marks>> parse_marks(const formats::Records& records);

// ---- The screen

enum class ShopKind : std::uint8_t { AfterLevel = 0, Shop = 1, Inventory = 2 };
std::string_view kind_name(ShopKind k);

// The stage of one hero's panel.
namespace stage {
inline constexpr std::uint8_t kTally = 0;
inline constexpr std::uint8_t kLevelUp = 1;
inline constexpr std::uint8_t kFinal = 2;
inline constexpr std::uint8_t kList = 3;
inline constexpr std::uint8_t kAfterShopping = 4;
inline constexpr std::uint8_t kInventory = 5;
inline constexpr std::uint8_t kClosing = 6;
inline constexpr std::uint8_t kDone = 7;
}  // namespace stage

// The random source's seeds: the screen's on its first opening, a
// potion's draw when the source ran dry.
inline constexpr std::uint32_t kOpenSeed = 0x2545F491u;
inline constexpr std::uint32_t kDrawSeed = 0x9E3779B9u;
// One 32-bit xorshift step (13, 17, 5); a zero seed is replaced first.
std::uint32_t random(std::uint32_t& seed);

struct Totals {
    std::uint32_t kills = 0;
    std::uint32_t generators = 0;
    std::uint32_t gold_found = 0;
    float play_seconds = 0.0f;
    bool operator==(const Totals&) const = default;
};

struct ShopOpen {
    std::optional<std::string> level;
    std::array<std::optional<player_state::PlayerState>, 4> start{};
    std::array<std::uint32_t, 4> kills{};
    std::array<player_state::StatBonus, 4> bought{};
    std::array<Totals, 4> totals{};
    std::optional<std::array<player_state::StatBonus, 4>> before;
    std::array<bool, 4> skip{};
    ShopKind kind = ShopKind::Shop;
};

struct ShopSound {
    struct Play {
        std::string name;
        bool operator==(const Play&) const = default;
    };
    struct PlayAt {
        std::string name;
        std::uint8_t param = 0;
        bool operator==(const PlayAt&) const = default;
    };
    struct Loop {
        std::optional<std::string> name;
        bool operator==(const Loop&) const = default;
    };
    struct LevelUp {
        std::string voice;
        bool operator==(const LevelUp&) const = default;
    };
    std::variant<Play, PlayAt, Loop, LevelUp> v;
    bool operator==(const ShopSound&) const = default;
};

// The tally rows.
inline constexpr std::size_t kGold = 0, kKills = 1, kExperience = 2;

struct Tally {
    std::optional<std::size_t> rising;
    std::array<std::int64_t, 3> counts{};
    std::array<std::size_t, 3> order{0, 2, 1};
    std::array<float, 3> heights{};
    std::array<float, 3> shown{20.0f, 20.0f, 20.0f};

    // Counts and divisors (each at least 1) into heights and the rising order.
    static Tally make(std::array<std::int64_t, 3> counts, std::array<std::int64_t, 3> divisors);
};

// Stats in the order Strength, Armor, Magic, Speed.
using Stats = std::array<float, 4>;

struct StatsPage {
    std::array<bool, 4> changed{};
    std::array<float, 4> time{};
    bool show_health = false;
    float health_time = 0.0f;
    std::uint32_t level = 0;
    Stats before{}, after{};
    float health_before = 0.0f, health_after = 0.0f;
    float limit = 0.0f;
    std::uint8_t kind = 0;  // 0 level-up, 1 after shopping
};

// Bits of List::marks.
inline constexpr std::uint8_t kBuyable = 2;
inline constexpr std::uint8_t kOwned = 4;

struct Slot;

struct Presses {
    bool up = false, down = false, accept = false, x = false, back = false;
};

// The shop list of one hero.
struct List {
    std::vector<float> positions;
    std::vector<float> flash;
    std::vector<std::uint8_t> marks;
    std::vector<bool> skip;
    std::size_t cursor = 0, top = 0, count = 1;
    float scroll = 0.0f;
    std::uint32_t gold_at_open = 0;
    float heap = 0.0f;
    bool settled = false;

    void mark(const std::vector<ShopItem>& items, const player_state::PlayerState& hero, const Stats& stats);
    // One step; true when the hero leaves the list.
    bool frame(Slot& slot, const std::vector<ShopItem>& items, const std::vector<float>& offsets,
               player_state::PlayerState& hero, const Presses& p, float elapsed, std::uint32_t& seed,
               std::vector<ShopSound>& sounds);
};

struct ClassRange {
    // (start, maximum) of Strength, Armor, Magic, Speed.
    std::array<std::pair<float, float>, 4> stats{};
    static ClassRange of(const formats::PlayerStats& s);
};

struct Slot {
    Tally tally;
    List list;
    std::optional<std::string> rank_title;
    std::optional<std::string> magic_title;
    bool has_class_stats = false;
    ClassRange class_stats;
    std::size_t colour = 0;
    std::size_t class_ = kClasses;
    Totals totals;
    player_state::StatBonus before_bonus, bought;
    StatsPage page;
    std::int32_t start_level = 1;
    bool guide = false;
    std::uint8_t stage = 0;
    float timer = 0.0f;
    float inventory_timer = 0.0f;
    bool inventory_shown = false;
    bool closing = false;
};

// What the item types do (the shop file's item type).
bool owns(std::uint32_t item_type, const player_state::PlayerState& hero);
std::optional<std::size_t> owned_slot(const std::array<player_state::Power, player_state::kPowerSlots>& powers,
                                      std::int32_t kind, std::uint32_t value);
std::int64_t sale_price(std::int32_t price);
float max_health(std::uint32_t level);
// A hero's stats at that level with that bonus.
Stats raw_stats(const Slot& slot, std::uint32_t level, const player_state::StatBonus& bonus);
// The level that experience reaches (1..99).
std::uint32_t level_for(std::uint32_t experience);
// The heap's target height for that gold, in 64 bits.
std::int64_t gold_heap(std::uint32_t gold, std::uint32_t gold_at_open);

struct ShopScreen {
    std::array<std::optional<Slot>, 4> slots{};
    std::vector<ShopItem> items;
    std::vector<float> offsets;
    std::vector<bool> has_icon;
    std::vector<ShopSound> sounds;
    std::optional<std::string> tally_sound;
    float clock = 0.0f;
    std::uint32_t seed = 0;
    bool tally_playing = false;
    bool final_level = false;
    std::optional<ShopKind> kind;

    bool is_open() const { return kind.has_value(); }
    void open(const ShopData& data, const party::Party& party, const ShopOpen& request);
    void close();
    static List new_list(const std::vector<ShopItem>& items, const Slot& slot, const player_state::PlayerState& hero);
};

StatsPage page_for(std::uint8_t kind, const Slot& slot, std::uint32_t level);
std::vector<float> item_offsets(const std::vector<ShopItem>& items, const std::vector<bool>& has_icon);

// Steps every panel once: 0 open, 1 closed, 2 closed now after an
// after-level screen with a hero on it.
std::uint8_t tick(ShopScreen& screen, const std::array<Presses, 4>& presses, party::Party& party, float elapsed);

// ---- Drawing and the plug-in

enum class ShopDraw : std::uint8_t { Draw };

void load_shop(engine::World& world);
void draw_screen(engine::World& world);
void play_sounds(engine::World& world);

// The glow's alpha for the screen's clock.
float glow(float clock);

struct ShopPlugin {
    void build(engine::App& app);
};

}  // namespace wux::shop
