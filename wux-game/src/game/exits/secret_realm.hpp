#pragma once
// The secret realm: the levels of realm S, reached through secret exits.
// It keeps the level left by a secret exit, runs a timed level's countdown
// and sends the party back when the time is up, counts the coins of the
// secret levels 1 to 9 (the last one unlocks the level's hidden class for
// every living hero and cuts the countdown to a second) and restores the
// level left once the party is back in it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/exits/exits.hpp"

namespace wux::exits::secret_realm {

inline constexpr std::uint32_t kSecretRealm = 12;
// The hidden classes are 8 to 16; the classes below are always open.
inline constexpr std::size_t kFirstHiddenClass = 8;
inline constexpr std::size_t kLastOpenClass = 7;
inline constexpr std::size_t kClasses = 17;
inline constexpr std::array<std::string_view, kClasses> kClassCodes{"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI",
                                                                    "SOR", "JES", "MIN", "FAL", "JAC", "TIG",
                                                                    "OGR", "UNI", "MED", "HYE", "SUM"};
// The hidden class each secret level (by its index in realm S) unlocks.
inline constexpr std::array<std::uint8_t, 9> kSecretCharacters{10, 11, 9, 8, 16, 12, 15, 14, 13};
// The HUD's pop-up codes of the coins: this plus the class index.
inline constexpr std::uint16_t kCoinPopup = 0x200;

// The countdown's sounds and volumes.
inline constexpr std::string_view kLastTick = "S_SECRETCLOCKEN";
inline constexpr std::string_view kEvenTick = "S_SECRETCLOCK1";
inline constexpr std::string_view kOddTick = "S_SECRETCLOCK2";
inline constexpr std::string_view kRunningOut = "S_TIMEISRUNNING";
inline constexpr std::int32_t kRunningOutSecond = 8;
inline constexpr std::int32_t kFirstCountSecond = 5;
inline constexpr std::uint8_t kTickVolume = 127;
inline constexpr std::uint8_t kExtraVolume = 224;
// What the last coin says and shows.
inline constexpr std::string_view kAllCoinsLine = "S_SECRETCHAR";
inline constexpr std::string_view kAllCoinsText = "ALLCOINS";
inline constexpr float kAllCoinsWait = 1.0f;

// A timed level's countdown.
struct LevelTimer {
    std::optional<std::int16_t> limit;  // seconds; none: not timed
    float total = 0.0f;                 // the countdown's length, for the hourglass
    float left = 0.0f;
    bool last = false;  // the last coin was taken: the final second runs silently
    bool over = false;

    bool operator==(const LevelTimer&) const = default;

    // A limit of L gives L + 0.99 s, so that the first second heard is L - 1.
    static LevelTimer of(std::optional<std::int16_t> limit);
    bool running() const { return limit && !over; }
    // The share of the countdown used, 0 to 1: the hourglass's fill.
    float gone() const;
    struct Second {
        std::int32_t s;
    };
    struct TimeUp {};
    // One tick of the countdown while it runs: a new whole second, the time
    // up, or nothing.
    std::optional<std::variant<Second, TimeUp>> step(float dt);
    // The last coin: one silent second left.
    void last_coin();
};

// The coins of the current level.
struct SecretCoins {
    std::uint32_t count = 0;                // coins in the level, as the items counted them
    std::optional<std::uint8_t> character;  // the hidden class it unlocks (secret levels 1 to 9)
    bool operator==(const SecretCoins&) const = default;
};

// The countdown and the coins as the machines of an online game agree on them.
struct SecretRealmSave {
    std::optional<std::int16_t> limit;
    float total = 0.0f;
    float left = 0.0f;
    bool last = false;
    bool over = false;
    std::uint32_t count = 0;
    std::optional<std::uint8_t> character;
    bool operator==(const SecretRealmSave&) const = default;

    static constexpr std::string_view ron_name = "SecretRealmSave";
    static void fields(auto& s, auto& v) {
        v("limit", s.limit);
        v("total", s.total);
        v("left", s.left);
        v("last", s.last);
        v("over", s.over);
        v("count", s.count);
        v("character", s.character);
    }
};
SecretRealmSave save_synced(const engine::World& world);
std::uint64_t sync_hash(const engine::World& world);

std::optional<std::string_view> class_code(std::size_t index);
std::uint16_t unlock_bit(std::size_t index);
// Whether a hero with the unlock mask may play the class.
bool class_open(std::size_t index, std::uint16_t mask);
// The HUD picture of a class's coin.
std::string coin_icon(std::size_t index);
std::optional<std::uint8_t> secret_character(std::uint32_t index);
// The tick sound of a whole second and the extra one (running out, the
// count from 5) when there is one; no count while the party is leaving.
std::pair<std::string_view, std::optional<std::string>> second_sounds(std::int32_t second, bool leaving);

void start_level(engine::World& world);
void run_timer(engine::World& world);
struct KeepLevel {
    engine::MessageReader<SecretExitTaken> exits;
    void operator()(engine::World& world);
};
struct CountCoins {
    engine::MessageReader<CoinTaken> coins;
    void operator()(engine::World& world);
};
void restore_level(engine::World& world);

struct SecretRealmPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::exits::secret_realm
