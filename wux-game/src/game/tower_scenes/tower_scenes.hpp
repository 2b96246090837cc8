#pragma once
// The wizard's scenes in the tower: the see-through wizard shows himself at
// a lookout, announces a rank or the party's progress with a caption and the
// announcer's voice, and places the piece the party brought home with a
// camera cut, sounds and the slow fade-in of the exits it opens. Everything
// runs on the fixed tick from synced state, so every machine plays the same
// scene. Also a hero's class rank (the decade of the hero's level) with its
// caption words and announcer lines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/tables/text.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"

namespace wux::character {
struct CharacterModel;
}
namespace wux::party {
struct Member;
}
namespace wux::player_state {
struct PlayerState;
}
namespace wux::formats {
struct Locator;
}

namespace wux::tower_scenes {

// Classes by index as the announcer's experience lines and name lines name
// them (the two differ only for the dwarf); an index above 15 is read as 0.
inline constexpr std::array<std::string_view, 16> kVoiceClasses{"WAR", "VAL", "WIZ", "ARC", "DWA", "KNI", "SOR", "JES",
                                                                "MIN", "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE"};
inline constexpr std::array<std::string_view, 16> kNameClasses{"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI", "SOR", "JES",
                                                               "MIN", "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE"};
inline constexpr std::array<std::string_view, 4> kColours{"YEL", "BLU", "RED", "GRE"};
// The rank line of a legend (level 99 and above).
inline constexpr std::uint32_t kLegendLevel = 99;
inline constexpr std::string_view kLegendLine = "S_EXP99ALL";
inline constexpr float kNameLineWait = 5.0f;

// A hero's rank to announce.
struct Rank {
    std::size_t class_index = 0;  // character::class_index of the hero's class code
    std::size_t colour = 0;       // 0 yellow, 1 blue, 2 red, 3 green
    std::uint32_t level = 0;

    bool operator==(const Rank&) const = default;

    // The caption: the text table's "NEWLEVEL" template filled with the
    // colour word, class word, level and title; none when one is missing.
    std::optional<std::string> words(const formats::TextRom& english) const;
    // The announcer's rank line of a class index and level.
    static std::string voice(std::size_t class_index, std::uint32_t level);
    // The announcer's name of the hero: "S_{colour}{class}2".
    std::string name_line() const;
    // The hero's name, then the rank, on the announcer's queue.
    audio::QueueVoice sentence() const;
    // "Rank { level: 20, class: 0, colour: 1 }": logs and the scene's sync key.
    std::string debug() const;
};

// The colour of a colour name by its first three letters (any case); 0 for
// any other name.
std::size_t colour_of(std::string_view name);

// Whether a hero's rank falls due: the level to record as the quest's rank
// level, and the rank to announce. A hero with no recorded level only has
// it recorded.
std::pair<std::optional<std::uint32_t>, std::optional<Rank>> check_rank(const player_state::PlayerState& hero,
                                                                        const party::Member& member);

// What the wizard announces.
struct Announce {
    enum class Kind : std::uint8_t { Shard, MoreShards, AllShards, Rune, Rune13No, Twelve, Rune13Yes, Underworld };
    Kind kind = Kind::Underworld;
    std::uint8_t value = 0;  // Shard: the shard place 1..8; Rune: the rune 0..12
    bool open = false;       // Twelve

    static Announce shard(std::uint8_t place) { return {Kind::Shard, place, false}; }
    static Announce rune(std::uint8_t number) { return {Kind::Rune, number, false}; }
    static Announce twelve(bool open) { return {Kind::Twelve, 0, open}; }
    static Announce of(Kind kind) { return {kind, 0, false}; }

    bool operator==(const Announce&) const = default;
    // "Shard(3)", "Twelve { open: true }", "MoreShards".
    std::string debug() const;

    struct Words {
        std::optional<std::uint64_t> line;
        std::string_view key;
        std::string_view voice;
    };
    // The caption's key and line and the announcer's line; none for Underworld.
    std::optional<Words> words() const;
};

// "Some(...)" or "None", as logs and the sync key print them.
std::string debug(const std::optional<Announce>& announce);
std::string debug(const std::optional<Rank>& rank);

// Hidden fractions of the exits the placements open (1 hidden, 0 shown).
struct Reveal {
    std::vector<std::pair<std::int32_t, float>> fractions;

    void set(std::int32_t code, float v);
    void clear(std::int32_t code) { set(code, 1.0f); }
    std::optional<float> of(std::int32_t code) const;
    bool operator==(const Reveal&) const = default;
};

// The exits the scenes open: the first levels of realms 5 and 6, the fourth of realm 8.
inline constexpr std::int32_t kExitRealm5 = 0x500;
inline constexpr std::int32_t kExitRealm6 = 0x600;
inline constexpr std::int32_t kExitRealm8 = 0x803;
// An exit's code from its destination name ("e1" is 0x500); none when the name gives none.
std::optional<std::int32_t> exit_code(std::string_view destination);

struct Scene {
    std::optional<Rank> rank;
    std::optional<Announce> announce;
    std::shared_ptr<const character::CharacterModel> apparition;  // none: not armed in this level
    std::optional<effects::EffectModel> piece;                    // the piece to place, used once
    std::optional<engine::Entity> wizard;
    float delay = 0.0f;  // fields
    float clock = 0.0f;  // fields since the wizard started to appear
    float hold = 0.0f;   // seconds
    bool shown = false;
    bool lit = false;
    bool gem = false;
    std::optional<std::string> voice;  // the rank's experience line, waited for
    std::uint8_t step = 0;
    Reveal reveals;
    std::optional<std::int32_t> revealing;
    float fade = 0.0f;  // fields
    std::optional<float> ray;
    // This machine's own bookkeeping, outside the sync key.
    bool lookout_warned = false;      // the missing lookout was logged
    bool caption_unshowable = false;  // the current caption can never report its last line

    // No announcement, no rank, no step and nothing fading in.
    bool idle() const { return !announce && !rank && step == 0 && !revealing; }
    // What holds the heroes: something is still to be said.
    bool holds_heroes() const { return announce.has_value() || rank.has_value(); }
};

// The index of the first camera point (type byte 9) numbered `id`.
std::optional<std::size_t> camera_point(const std::vector<formats::Locator>& locators, std::uint16_t id);

// Systems.
void run_scene(engine::World& world);     // fixed update
void show_reveals(engine::World& world);  // update, when the scene changed

// Online hooks, each with the whole world.
std::uint64_t sync_key(engine::World& world);
void end(engine::World& world);
void test_diverge(engine::World& world);

// Scene and its two systems.
struct TowerScenesPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::tower_scenes
