#pragma once
// Every hero's persistent record: what it is, what it has, its power slots,
// counters and the records of the other classes it has played. The record's
// own operations (class changes, the guide, power slots and timers, damage and
// healing) are declared here; the systems and messages around them are in
// player_state.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/boxed.hpp"
#include "formats/tables/pdata.hpp"
#include "game/quest/quest.hpp"
#include "formats/ron/traits.hpp"

namespace wux::player_state {

enum class SlotState : std::uint8_t { Empty = 0, Held = 1, On = 2, Off = 3 };
constexpr std::array<std::string_view, 4> ron_variants(SlotState) { return {"Empty", "Held", "On", "Off"}; }

// One power slot. `time` 0 marks an empty slot; a negative time is a power
// held without a time limit.
struct Power {
    std::int32_t subtype = 0;  // 5 weapon, 6 armour, 7 speed, 8 magic, 9 special
    std::uint32_t value = 0;
    float amount = 0.0f;
    float time = 0.0f;
    SlotState state = SlotState::Empty;

    bool operator==(const Power&) const = default;
    static constexpr std::string_view ron_name = "Power";
    static void fields(auto& s, auto& v) {
        v("subtype", s.subtype);
        v("value", s.value);
        v("amount", s.amount);
        v("time", s.time);
        v("state", s.state);
    }
};

// The powers in force, recomputed every tick by the power timers.
struct PowerBits {
    std::uint32_t weapon = 0;
    std::uint32_t armour = 0;
    std::uint32_t special = 0;
    float speed = 0.0f;
    float magic = 0.0f;
    float turbo = 0.0f;

    bool operator==(const PowerBits&) const = default;
    static constexpr std::string_view ron_name = "PowerBits";
    static void fields(auto& s, auto& v) {
        v("weapon", s.weapon);
        v("armour", s.armour);
        v("special", s.special);
        v("speed", s.speed);
        v("magic", s.magic);
        v("turbo", s.turbo);
    }
};

struct StatBonus {
    float strength = 0.0f;
    float armour = 0.0f;
    float magic = 0.0f;
    float speed = 0.0f;

    bool operator==(const StatBonus&) const = default;
    static constexpr std::string_view ron_name = "StatBonus";
    static void fields(auto& s, auto& v) {
        v("strength", s.strength);
        v("armour", s.armour);
        v("magic", s.magic);
        v("speed", s.speed);
    }
};

// What a hero achieved with one class it played before.
struct ClassRecord {
    std::string class_;
    std::uint32_t level = 0;
    std::uint32_t experience = 0;
    float health = 0.0f;
    std::uint32_t gold = 0;
    std::uint32_t keys = 0;
    std::vector<std::int32_t> potions;
    std::vector<std::int32_t> runestones;
    std::uint32_t realms_beaten = 0;
    StatBonus bought;
    std::uint32_t kills = 0;
    std::uint32_t generators = 0;
    std::uint32_t gold_found = 0;
    std::uint64_t play_fields = 0;

    bool operator==(const ClassRecord&) const = default;
    static constexpr std::string_view ron_name = "ClassRecord";
    static void fields(auto& s, auto& v) {
        v("class", s.class_);
        v("level", s.level);
        v("experience", s.experience);
        v("health", s.health);
        v("gold", s.gold);
        v("keys", s.keys);
        v("potions", s.potions);
        v("runestones", s.runestones);
        v("realms_beaten", s.realms_beaten);
        v("bought", s.bought);
        v("kills", s.kills);
        v("generators", s.generators);
        v("gold_found", s.gold_found);
        v("play_fields", s.play_fields);
    }
};

struct Character;

inline constexpr std::size_t kPowerSlots = 11;

// Where a class's statistics sit in its PDAT record: each pair is the value
// at level 1 (which grows with the level) and its ceiling.
struct ClassStats {
    float strength[2];
    float speed[2];
    float armour[2];
    float height;
    float radius;
    float head_height;
    float powerup_time;

    static ClassStats of(const formats::PlayerStats& s) {
        return {{s.stats_a[0], s.stats_a[1]},
                {s.stats_a[2], s.stats_a[3]},
                {s.stats_b[0], s.stats_b[1]},
                s.stats_c[0],
                s.stats_c[1],
                s.stats_c[2],
                s.stat_d};
    }
};

// The body size a record takes from its class, or the stand-in size without
// statistics.
struct BodySize {
    float radius = 1.5f;
    float half_height = 2.5f;
    float head_height = 4.4f;
    float powerup_time = 1.0f;

    static BodySize of(const std::optional<formats::PlayerStats>& stats);
};

// Power kinds and the bits the records test.
namespace power {
inline constexpr std::int32_t WEAPON = 5;
inline constexpr std::int32_t kArmour = 6;
inline constexpr std::int32_t SPEED = 7;
inline constexpr std::int32_t MAGIC = 8;
inline constexpr std::int32_t SPECIAL = 9;
// special
inline constexpr std::uint32_t kLevitate = 0x1;
inline constexpr std::uint32_t kXray = 0x2;
inline constexpr std::uint32_t kInvisible = 0x4;
inline constexpr std::uint32_t kStopTime = 0x8;
inline constexpr std::uint32_t kFireBreath = 0x10;
inline constexpr std::uint32_t kAcidBreath = 0x20;
inline constexpr std::uint32_t kElecBreath = 0x40;
inline constexpr std::uint32_t kBreaths = kFireBreath | kAcidBreath | kElecBreath;
inline constexpr std::uint32_t PHOENIX = 0x80;
inline constexpr std::uint32_t kGrowth = 0x100;
inline constexpr std::uint32_t kEnemyShrink = 0x200;
inline constexpr std::uint32_t VIMO = 0x400;
inline constexpr std::uint32_t kBossHorns = 0x1000;
inline constexpr std::uint32_t kBossMask = 0x2000;
inline constexpr std::uint32_t kBossHeads = kBossHorns | kBossMask;
inline constexpr std::uint32_t kBossQuillRight = 0x4000;
inline constexpr std::uint32_t kBossQuillLeft = 0x8000;
inline constexpr std::uint32_t kSpeedBit = 0x10000;
inline constexpr std::uint32_t TURBO = 0x80000;
inline constexpr std::uint32_t kHandOfDeath = 0x200000;
inline constexpr std::uint32_t kHealthVamp = 0x400000;
// weapon
inline constexpr std::uint32_t kSuperCrossbow = 0x100000;
inline constexpr std::uint32_t kHammer = 0x10000000;
// armour
inline constexpr std::uint32_t kInvulnerable = 0x10000;
inline constexpr std::uint32_t kAntiDeath = 0x80000;
inline constexpr std::uint32_t kGoldInvuln = 0x100000;
}  // namespace power

// A hero's persistent record. Default values are the fresh record of a class
// without stats.
struct PlayerState {
    float health = 500.0f;
    std::uint32_t level = 1;
    std::uint32_t experience = 0;
    std::uint32_t gold = 0;
    std::uint32_t keys = 0;
    std::vector<std::int32_t> potions;
    std::array<Power, kPowerSlots> powers{};
    std::vector<std::int32_t> runestones;
    quest::Quest quest;
    std::optional<std::pair<std::uint16_t, float>> popup;  // notice code, game-clock time
    std::uint32_t coins = 0;
    std::uint16_t secret_characters = 0;
    std::uint32_t realms_beaten = 0;
    bool alive = true;
    std::string class_;
    float radius = 1.5f;
    float half_height = 2.5f;
    float head_height = 4.4f;
    float powerup_time = 1.0f;
    PowerBits bits;
    std::int32_t warning_timer = 0;
    StatBonus bought;
    std::uint32_t kills = 0;
    std::uint32_t generators = 0;
    std::uint32_t gold_found = 0;
    std::uint64_t play_fields = 0;  // sixtieths of a second
    std::vector<ClassRecord> others;
    Boxed<Character> olbrey;  // own record put aside while playing the guide

    bool operator==(const PlayerState&) const = default;

    // The desync check's hash: SipHash-1-3 over the simulated fields, with the
    // power slots, quest, power bits and bought stats as their debug text.
    std::uint64_t sync_hash() const;
    // Bit r for every runestone r in 0..31 held.
    std::uint32_t runestone_bits() const;
    // Whether this hero's own progress opens the exit to that realm's level.
    bool exit_open(std::uint32_t realm, std::uint32_t level) const {
        return quest.exit_open(realm, level, realms_beaten, runestone_bits());
    }

    // A new hero's record, or the record of a class never played before.
    static PlayerState fresh(std::string class_code, const BodySize& size);

    // Takes in the progress another machine's copy of this hero has and this
    // one lacks (levels, experience, counters, runestones, realms, quest);
    // nothing else changes. Runestones stop at kMostRunestones.
    void keep_progress(const PlayerState& other);

    // Classes and the guide (members.cpp).
    ClassRecord class_record() const;
    // Puts the current class's achievements aside and takes up those of the
    // new class (fresh ones for a class never played); powers, quest and the
    // other records stay.
    void change_class(std::string_view code, const std::optional<formats::PlayerStats>& stats);
    // Plays the guide: the own record is put aside (only the first time).
    void become_olbrey(std::string_view variant, const std::optional<formats::PlayerStats>& stats);
    // Back from the guide: the own record returns with the guide's `alive`;
    // the variant stored with it, or none when the record is not the guide.
    std::optional<std::string> leave_olbrey();

    // Power slots (powers.cpp). The slot index used, 0..10.
    std::size_t grant_power(std::int32_t subtype, std::uint32_t value, float amount, float seconds);
    // The slots in force (switched on, time not 0), in slot order.
    std::vector<std::size_t> active_powers() const;
    // Counts the timers of the slots in force down by `step` seconds, clears
    // spent slots and recomputes `bits`.
    void tick_powers(float step);
    // One use of the first slot in force of that kind sharing a bit.
    void spend_power(std::int32_t subtype, std::uint32_t value);

    // Experience (progress.cpp). The experience that takes a hero of `level`
    // to the next level; what the Death's drain takes; the drain itself (the
    // level falls back while the experience is under the threshold below).
    static std::uint64_t experience_to_leave(std::uint32_t level);
    static constexpr std::uint32_t kTopLevel = 99;
    // What the game gives a hero at most: keys and potions carried, potion
    // kinds (1 to 4, and the potions cheat's 0), runestone values (one bit
    // each of the runestone mask, each held once), the records of other
    // classes (one a class), and health (the guide's 9999 with room for the
    // gains that pass the cap).
    static constexpr std::uint32_t kMostKeys = 9;
    static constexpr std::size_t kMostPotions = 9;
    static constexpr std::int32_t kLastPotionKind = 4;
    static constexpr std::int32_t kRunestoneValues = 32;
    static constexpr std::size_t kMostRunestones = std::size_t(kRunestoneValues);
    static constexpr std::size_t kMostOthers = 17;
    static constexpr float kMostHealth = 99999.0f;
    // Adds experience (saturating) and takes every level it now pays for; a
    // living hero gains 100 health once for them. True when a level was gained.
    bool add_experience(std::uint32_t n);
    std::uint32_t drain_step() const;
    void lose_experience();

    // Pick-ups (record.cpp). Gold held at 99999 (what was found counts
    // whole, saturating); keys and potions at 9 each, the number taken
    // returned.
    void add_gold(std::uint32_t n);
    bool use_key();
    std::uint32_t take_keys(std::uint32_t n);
    std::uint32_t take_potions(std::uint32_t n, std::int32_t kind);

    // Health (damage.cpp).
    float max_health() const;
    void heal(float amount);
    // True when this call killed the hero.
    bool damage(float amount);

    static constexpr std::string_view ron_name = "PlayerState";
    static void fields(auto& s, auto& v) {
        v("health", s.health);
        v("level", s.level);
        v("experience", s.experience);
        v("gold", s.gold);
        v("keys", s.keys);
        v("potions", s.potions);
        v("powers", s.powers);
        v("runestones", s.runestones);
        v("quest", s.quest);
        v("popup", s.popup);
        v("coins", s.coins);
        v("secret_characters", s.secret_characters);
        v("realms_beaten", s.realms_beaten);
        v("alive", s.alive);
        v("class", s.class_);
        v("radius", s.radius);
        v("half_height", s.half_height);
        v("head_height", s.head_height);
        v("powerup_time", s.powerup_time);
        v("bits", s.bits);
        v("warning_timer", s.warning_timer);
        v("bought", s.bought);
        v("kills", s.kills);
        v("generators", s.generators);
        v("gold_found", s.gold_found);
        v("play_fields", s.play_fields);
        v("others", s.others, ron::defaulted);
        v("olbrey", s.olbrey);
    }
};

// Whether a class code is one the game's classes know.
using KnownClass = bool (*)(std::string_view code);

// Why no game could have made a hero holding these: the first value past
// what the game gives (a level above the top one; keys, potions or potion
// kinds; runestones or their values; realms beyond the realms; crystals or
// gargoyle pieces past their goals), named with its field; none when every
// one is within. Gold has no cap here: a sale in the shop passes the
// pick-ups' one.
std::optional<std::string> beyond_caps(std::uint32_t level, std::uint32_t keys, std::span<const std::int32_t> potions,
                                       std::span<const std::int32_t> runestones, std::uint32_t realms_beaten);
std::optional<std::string> beyond_caps(const quest::Quest& quest);
// The same for a class record; its class is checked when `known` is given.
std::optional<std::string> beyond_caps(const ClassRecord& record, KnownClass known = nullptr);
// The same for a whole record: also its health, its class, the records of
// its other classes and the own record it keeps while playing the guide.
std::optional<std::string> beyond_caps(const PlayerState& record, KnownClass known = nullptr);

// A hero's own record and colour variant, kept while it plays the guide.
struct Character {
    PlayerState state;
    std::string variant;

    bool operator==(const Character&) const = default;
    static constexpr std::string_view ron_name = "Character";
    static void fields(auto& s, auto& v) {
        v("state", s.state);
        v("variant", s.variant);
    }
};

}  // namespace wux::player_state
