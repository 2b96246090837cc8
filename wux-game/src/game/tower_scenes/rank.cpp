/*
 * Turns a hero's level, class and colour into the rank the tower's wizard announces, both as voice
 * names and as a caption. check_rank compares a hero's level with the recorded one and, when the
 * rank has changed, builds a Rank; sentence() then gives its two voice lines and words() its text.
 * The functions change no game state: check_rank hands back the level to record and leaves the
 * writing to its caller. Voice names fall back to a default for an unknown colour or class, while
 * the caption is given up if one part is missing.
 */
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "formats/bytes.hpp"
#include "game/character/character.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "game/quest/quest.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::tower_scenes {

namespace {

// The position in this list is the colour index that Rank carries, so colour_of and colour_code
// depend on the same order.
constexpr std::array<std::string_view, 4> kColourCodes{"YEL", "BLU", "RED", "GRE"};
// The experience lines say "DWA" where the name lines say "DWF".
constexpr std::array<std::string_view, 16> kVoiceClasses{"WAR", "VAL", "WIZ", "ARC", "DWA", "KNI", "SOR", "JES",
                                                         "MIN", "FAL", "JAC", "TIG", "OGR", "UNI", "MED", "HYE"};
// Level 98 still gets a class title; 99 is the first legend.
constexpr std::uint32_t kLegend = 98;  // a level above it is a legend's
constexpr float kNameLineWait = 5.0f;

std::string_view colour_code(std::size_t colour) { return colour < kColourCodes.size() ? kColourCodes[colour] : "YEL"; }

// Matches the first three letters of the variant name in either case, so "blue2" gives 1. A name
// with no known colour gives 0, the yellow slot.
std::size_t colour_of(std::string_view name) {
    const std::string upper = ascii_upper(name);
    for (std::size_t i = 0; i < kColourCodes.size(); ++i)
        if (upper.size() >= 3 && upper.starts_with(kColourCodes[i])) return i;
    return 0;
}

std::optional<std::string> line_of(const formats::TextGroup* group, std::size_t line) {
    if (!group || line >= group->strings.size()) return std::nullopt;
    return group->strings[line];
}

}  // namespace

std::string Rank::debug() const {
    return fmt::format("Rank {{ level: {}, class: {}, colour: {} }}", level, class_index, colour);
}

// Colour 2 with a class index of 20 gives "S_REDWAR2", as a class outside the table is voiced as
// WAR.
std::string Rank::name_line() const {
    const std::string_view code = class_index < 16 ? character::CLASSES[class_index].code : "WAR";
    return fmt::format("S_{}{}2", colour_code(colour), code);
}

// The level is rounded down to its ten: class 2 at level 47 gives "S_EXP40WIZ". Above kLegend one
// line serves all classes.
std::string Rank::voice(std::size_t class_index, std::uint32_t level) {
    if (level > kLegend) return "S_EXP99ALL";
    return fmt::format("S_EXP{}{}", level / 10 * 10, class_index < 16 ? kVoiceClasses[class_index] : "WAR");
}

audio::QueueVoice Rank::sentence() const {
    return audio::QueueVoice::announcer(name_line(), kNameLineWait).then(voice(class_index, level));
}

std::optional<std::string> Rank::words(const std::optional<formats::TextRom>& english) const {
    if (!english) return std::nullopt;
    const auto template_ = line_of(english->group("NEWLEVEL"), 0);
    const auto colour_word = line_of(english->group("PLAYER_COLOR_LC"), colour);
    const auto class_word = line_of(english->group("PLAYER_CLASS_LC"), class_index);
    std::optional<std::string> title;
    if (level > kLegend) {
        title = line_of(english->group("LEGEND"), 0);
    } else if (const formats::TextList* list = english->list("CLASS_RANK"); list && class_index < list->groups.size()) {
        const std::uint32_t g = list->groups[class_index];
        const formats::TextGroup* group = g < english->groups.size() ? &english->groups[g] : nullptr;
        // Multiplying by 205 and dividing by 4096 is close to dividing by 20: level 19 gives 3895
        // / 4096 = 0, level 20 gives 4100 / 4096 = 1 and level 98 gives 4. Levels here are at most
        // 98, so the remainder by 65536 changes nothing.
        title = line_of(group, (level * 205u % 65536u) / 4096u);
    }
    if (!template_ || !colour_word || !class_word || !title) return std::nullopt;
    // The template takes these strictly in this order, whether the mark is %d or %s.
    const std::array<std::string, 4> values{*colour_word, *class_word, std::to_string(level), *title};
    // Plain replacement: the text comes from the disc and is never a format.
    std::string out;
    std::size_t next = 0;
    const std::string& t = *template_;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size()) {
            if (t[i + 1] == 'd' || t[i + 1] == 's') {
                // A mark beyond the fourth is dropped from the text; any other pair after a
                // percent sign is copied unchanged.
                if (next < values.size()) out += values[next];
                ++next;
            } else {
                out += t.substr(i, 2);
            }
            ++i;
            continue;
        }
        out.push_back(t[i]);
    }
    return out;
}

// The first value is the level to record, empty when it is recorded already; the second is the
// rank to announce. A hero with no recorded level is compared with his own present level.
std::pair<std::optional<std::uint32_t>, std::optional<Rank>> check_rank(const player_state::PlayerState& hero,
                                                                        const party::Member& member) {
    const std::uint32_t now = hero.level;
    const std::optional<std::uint32_t> recorded = hero.quest.rank_level;
    if (recorded == now) return {std::nullopt, std::nullopt};
    const std::uint32_t prev = recorded.value_or(now);
    if (!quest::rank_changed(prev, now)) return {now, std::nullopt};
    const auto index = member.class_.size() <= 15 ? character::class_index(member.class_) : std::nullopt;
    // With a class that can't be found the level is still handed back for recording, but there is
    // nothing to announce.
    if (!index) return {now, std::nullopt};
    return {now, Rank{*index, colour_of(member.variant), now}};
}

}  // namespace wux::tower_scenes
