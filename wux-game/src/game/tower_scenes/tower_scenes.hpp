#pragma once
// The wizard's announcements in the tower: a hero's class rank (the decade
// of the hero's level) with its caption words and announcer lines, and the
// things the wizard announces.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/tables/text.hpp"
#include "game/audio/audio.hpp"

namespace wux::character {
struct CharacterModel;
}
namespace wux::effects {
struct ParticleSystem;
}
namespace wux::party {
struct Member;
}
namespace wux::player_state {
struct PlayerState;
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
    Kind kind = Kind::Shard;
    std::uint8_t value = 0;  // the shard place (Shard) or rune number (Rune)
    bool open = false;       // Twelve: the way on is open

    bool operator==(const Announce&) const = default;
    static Announce shard(std::uint8_t place) { return {Kind::Shard, place, false}; }
    static Announce rune(std::uint8_t number) { return {Kind::Rune, number, false}; }
    static Announce of(Kind kind) { return {kind, 0, false}; }
    // "Shard(3)", "Twelve { open: true }", "Underworld": logs and the sync key.
    std::string debug() const;
};
// An optional announcement or rank in its debug form ("None" when absent).
std::string debug(const std::optional<Announce>& announce);
std::string debug(const std::optional<Rank>& rank);

using PieceModel = std::pair<std::shared_ptr<const character::CharacterModel>,
                             std::shared_ptr<const std::vector<effects::ParticleSystem>>>;

// The wizard's scene in the tower, as the tower's build arms it. (The
// fields the scene's run keeps for itself come with the scene.)
struct Scene {
    std::optional<Rank> rank;
    std::optional<Announce> announce;
    std::shared_ptr<const character::CharacterModel> apparition;  // none: not armed in this level
    std::optional<PieceModel> piece;                              // the piece to place; used once
    float delay = 0.0f;                                           // fields before the wizard shows himself
    float hold = 0.0f;                                            // seconds
};

}  // namespace wux::tower_scenes
