#pragma once
// The hero records in play: new party members and their class changes, the
// guide, the messages that hurt, heal and spend powers, the cries of hurt
// heroes, the power timers and the low-health beep. The record itself is in
// record.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/party/party.hpp"
#include "game/player_state/record.hpp"
#include "game/saves/saves.hpp"
#include "install/install.hpp"

namespace wux::player_state {

// A class code and a colour variant, as chosen.
struct PlayerChoice {
    std::string class_;
    std::string variant;
    bool operator==(const PlayerChoice&) const = default;
};

// The story's guide, a playable extra: its own class code, and what a guide
// member shows as class and variant.
inline constexpr std::string_view kGuideClass = "SUM";
inline constexpr std::string_view kGuideMemberClass = "WIZ";
inline constexpr std::string_view kGuideVariant = "YELSUM";
bool is_guide(std::string_view code);

// Whether a class code or variant may name files of the game: short, ASCII
// letters and digits only. Codes from saves, options, peers and the command
// line are checked with it where they enter.
bool plain_name(std::string_view code);

// The class's statistics from "PDATA/{code}.WAD"; none when the file cannot be
// read, is malformed or holds no record (also for a code that is not a plain name).
std::optional<formats::PlayerStats> class_stats(const install::GameInstall* install, std::string_view code);

// A member with a fresh record of the chosen class (or the guide), keys from
// WUX_KEYS, and the saved hero's progress when one is given.
party::Member new_member(const install::GameInstall& install, const PlayerChoice& choice, std::string_view name,
                         const saves::SavedCharacter* saved, const party::Controls& controls);

// Asks for a change of the party: a member joins or is updated, leaves, or
// everyone leaves.
struct PartyChange {
    struct Set {
        PlayerChoice choice;
        std::string name;
        party::Controls controls;
        std::size_t slot = 0;
        std::optional<saves::SavedCharacter> saved;
        bool fresh = false;  // build a new member even when the slot is taken
    };
    struct Leave {
        std::size_t slot = 0;
    };
    struct Clear {};
    std::variant<Set, Leave, Clear> change;
};

// Applies the changes in order.
void apply_party_changes(party::Party& party, std::span<const PartyChange> changes,
                         const install::GameInstall* install);

// ---- damage and healing

// How a hurt hero reacts aloud.
enum class Cry : std::uint8_t { Quiet = 0, Hurt = 1, Pain = 2, Scream = 3 };

struct HealPlayer {
    std::size_t slot = 0;
    float amount = 0.0f;
};
// A plain hurt: the HurtHero with no hit bits and the Hurt cry.
struct DamagePlayer {
    std::size_t slot = 0;
    float amount = 0.0f;
};
struct HurtHero {
    std::size_t slot = 0;
    float amount = 0.0f;
    std::uint32_t hit = 0;  // the blow's hit bits: 0x800 poison gas, 0x20000 arrow, 0x40000 fire ball
    Cry cry = Cry::Hurt;
};

namespace hit {
inline constexpr std::uint32_t kPoisonGas = 0x800;
inline constexpr std::uint32_t ARROW = 0x20000;
inline constexpr std::uint32_t kFireBall = 0x40000;
}  // namespace hit

// What a hurt hero sounds like.
struct Hero {
    std::string class_;
    bool vimo = false;
    bool invulnerable = false;

    static Hero of(const PlayerState& record);
    // Only the eight playable classes say lines.
    static bool cries(std::string_view code);
};

// One thing to say.
struct Voiced {
    struct Sound {
        std::string name;
        std::uint8_t volume;
        bool operator==(const Sound&) const = default;
    };
    struct Line {
        std::string name;
        std::uint8_t volume;
        bool operator==(const Line&) const = default;
    };
    struct Warning {
        std::string_view name;
        float value;
        bool operator==(const Warning&) const = default;
    };
    std::variant<Sound, Line, Warning> what;

    bool operator==(const Voiced&) const = default;
    // Sound("S_PLAYERDIES", 127)
    std::string debug() const;
};

// One slot's voice between hurts; lives for the whole run.
struct Cries {
    std::int32_t wait = 0;  // grunt cooldown in sixtieths of a second
    float hurt_sum = 0.0f;  // damage since the last pain line
    std::uint32_t seed = 0;

    std::optional<Voiced> pain_line(const Hero& hero);
    // What a hurt that did not kill says; `elapsed` is the fixed clock.
    std::vector<Voiced> voice(const Hero& hero, const HurtHero& hurt, float before, float after, double elapsed);
};

std::vector<Voiced> death_cries(const Hero& hero);
std::string_view hurt_sound(std::uint32_t hit_bits);
// The announcer's name of a member: "S_{colour}{class}2".
std::string hero_name_line(const party::Member& member);
// Every sound a hurt, warned or dying member can make (its class's cries,
// the creature's, the grunts and the announcer's warnings with its name),
// added to `names` for the level's load (audio::SoundsToLoad).
void hurt_sounds(const party::Member& member, std::vector<std::string>& names);
// WUX_IMMORTAL, read once.
bool immortal();

// Hurts are held back during camera cuts and the boss's victory sequence.
struct HurtContext {
    bool hold = false;
    double elapsed = 0.0;  // fixed clock seconds
    // Where each slot's hero stands, when its body is in the level.
    std::array<std::optional<std::array<float, 3>>, party::kSlots> bodies{};
};

// What one tick of hurts and heals says and sends.
struct Said {
    std::vector<audio::PlaySoundAt> sounds;
    std::vector<audio::QueueHeroLine> lines;
    std::vector<audio::QueueVoice> voices;
};

// Heals, then hurts (the plain damages first), applied to the records.
Said take_damage(party::Party& party, std::array<Cries, party::kSlots>& cries, std::span<const HealPlayer> heals,
                 std::span<const DamagePlayer> damages, std::span<const HurtHero> hurts, const HurtContext& at);

// ---- power timers and uses

// A use of a limited power.
struct SpendPower {
    std::size_t slot = 0;
    std::int32_t subtype = 0;
    std::uint32_t value = 0;
};

// True while a living hero holds StopTime in force.
struct TimeStop {
    bool on = false;
};
// Enemies are shrunk while a hero holds EnemyShrink in force outside boss levels.
struct EnemyScale {
    float value = 1.0f;
    // The enemy-shrink power is in force: enemies take double damage.
    bool shrunk() const { return value < 1.0f; }
};
inline bool shrunk(const EnemyScale& scale) { return scale.shrunk(); }

// What the power clock needs to know of the level.
struct PowerContext {
    bool realm13 = false;       // a level of the realm where powers stand still
    bool in_cut = false;        // a camera cut runs
    bool boss_level = false;    // the level's tuning names a boss
    bool boss_running = false;  // the boss is awake and past its intro
    float dt = 1.0f / 30.0f;
    std::array<std::optional<std::array<float, 3>>, party::kSlots> bodies{};
};

// The seconds power timers lose this tick.
float power_clock(const PowerContext& at);
std::uint8_t warning_volume(float health);

struct PowersTicked {
    std::vector<audio::PlaySoundAt> sounds;
    bool time_stop = false;
    float enemy_scale = 1.0f;
};
// One tick of every hero's power timers, the powers in force, the sounds of
// powers that ended and the low-health beep, with the party-wide effects.
PowersTicked powers_and_warning(party::Party& party, float enemy_scale, const PowerContext& at);

// The WUX_POWERS grants for the hero in slot 0.
struct PowerGrant {
    std::int32_t subtype = 0;
    float kind_as_read = 0.0f;  // the kind as written, for the log
    std::uint32_t bits = 0;
    float amount = 0.0f;
    float seconds = 60.0f;
};
std::vector<PowerGrant> parse_power_grants(std::string_view text);
// Grants them, switched on at once.
void grant_test_powers(PlayerState& record, std::span<const PowerGrant> grants);

// The set of the power timers; the readers of `bits` and the slots run after it.
enum class PowerSets : std::uint8_t { PowersTick };
inline constexpr PowerSets PowersTick = PowerSets::PowersTick;

// Registers the record messages, makes sure Party, EnemyScale and TimeStop
// exist, and schedules set_members, the damage, spending and power-timer
// chain after the hero tick, and the test grants.
struct PlayerStatePlugin {
    void build(engine::App& app);
};

}  // namespace wux::player_state
