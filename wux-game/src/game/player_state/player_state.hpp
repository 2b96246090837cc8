#pragma once
// Every hero's persistent record: what it is, what it has, its power slots,
// counters and the records of the other classes it has played.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/boxed.hpp"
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

inline constexpr std::size_t POWER_SLOTS = 11;

// A hero's persistent record. Default values are the fresh record of a class
// without stats.
struct PlayerState {
    float health = 500.0f;
    std::uint32_t level = 1;
    std::uint32_t experience = 0;
    std::uint32_t gold = 0;
    std::uint32_t keys = 0;
    std::vector<std::int32_t> potions;
    std::array<Power, POWER_SLOTS> powers{};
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

namespace wux::install {
class GameInstall;
}
namespace wux::saves {
struct SavedCharacter;
}
namespace wux::party {
struct Member;
struct Controls;
}  // namespace wux::party

namespace wux::player_state {

// The hero a player chose: class code and variant folder, as chosen.
struct PlayerChoice {
    std::string class_;
    std::string variant;
};

// A party member with a fresh hero record of the chosen class (the class code
// upper-cased in the record), with the saved hero's progress when one is given.
party::Member new_member(const install::GameInstall& install, const PlayerChoice& choice, std::string_view name,
                         const saves::SavedCharacter* saved, const party::Controls& controls);

}  // namespace wux::player_state
