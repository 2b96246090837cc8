// Class ranks: when one falls due, and its words and announcer lines.
#include <fmt/format.h>

#include "formats/bytes.hpp"
#include "game/character/character.hpp"
#include "game/party/party.hpp"
#include "game/quest/quest.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::tower_scenes {

namespace {

// A class code longer than this is no class.
constexpr std::size_t kLongestClassCode = 15;
constexpr std::uint32_t kRankSpan = 10;

std::optional<std::string> line_of(const formats::TextGroup* group, std::size_t line) {
    if (!group || line >= group->strings.size()) return std::nullopt;
    return group->strings[line];
}

}  // namespace

std::size_t colour_of(std::string_view name) {
    const std::string upper = ascii_upper(name);
    if (upper.size() < 3) return 0;
    for (std::size_t i = 0; i < kColours.size(); ++i)
        if (upper.starts_with(kColours[i])) return i;
    return 0;
}

std::string Rank::voice(std::size_t class_index, std::uint32_t level) {
    if (level >= kLegendLevel) return std::string(kLegendLine);
    return fmt::format("S_EXP{}{}", level / kRankSpan * kRankSpan,
                       kVoiceClasses[class_index < kVoiceClasses.size() ? class_index : 0]);
}

std::string Rank::name_line() const {
    return fmt::format("S_{}{}2", kColours[colour < kColours.size() ? colour : 0],
                       kNameClasses[class_index < kNameClasses.size() ? class_index : 0]);
}

audio::QueueVoice Rank::sentence() const {
    return audio::QueueVoice::announcer(name_line(), kNameLineWait).then(voice(class_index, level));
}

std::string Rank::debug() const {
    return fmt::format("Rank {{ level: {}, class: {}, colour: {} }}", level, class_index, colour);
}

std::string Announce::debug() const {
    switch (kind) {
        case Kind::Shard: return fmt::format("Shard({})", value);
        case Kind::MoreShards: return "MoreShards";
        case Kind::AllShards: return "AllShards";
        case Kind::Rune: return fmt::format("Rune({})", value);
        case Kind::Rune13No: return "Rune13No";
        case Kind::Twelve: return fmt::format("Twelve {{ open: {} }}", open);
        case Kind::Rune13Yes: return "Rune13Yes";
        case Kind::Underworld: return "Underworld";
    }
    return "?";
}

std::string debug(const std::optional<Announce>& announce) {
    return announce ? fmt::format("Some({})", announce->debug()) : std::string("None");
}

std::string debug(const std::optional<Rank>& rank) {
    return rank ? fmt::format("Some({})", rank->debug()) : std::string("None");
}

std::optional<std::string> Rank::words(const formats::TextRom& english) const {
    const auto template_ = line_of(english.group("NEWLEVEL"), 0);
    const auto colour_word = line_of(english.group("PLAYER_COLOR_LC"), colour);
    const auto class_word = line_of(english.group("PLAYER_CLASS_LC"), class_index);
    std::optional<std::string> title;
    if (level >= kLegendLevel) {
        title = line_of(english.group("LEGEND"), 0);
    } else if (const formats::TextList* ranks = english.list("CLASS_RANK");
               ranks && class_index < ranks->groups.size()) {
        const std::uint32_t g = ranks->groups[class_index];
        // The level over 20, as the table's rows count it.
        const std::size_t row = (level * 205u % 65536u) / 4096u;
        if (g < english.groups.size()) title = line_of(&english.groups[g], row);
    }
    if (!template_ || !colour_word || !class_word || !title) return std::nullopt;
    const std::array<std::string, 4> values{*colour_word, *class_word, std::to_string(level), *title};
    std::string out;
    std::size_t next = 0;
    const std::string& t = *template_;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size()) {
            if (t[i + 1] == 'd' || t[i + 1] == 's') {
                if (next < values.size()) out += values[next];
                ++next;
            } else {
                out += t[i];
                out += t[i + 1];
            }
            ++i;
            continue;
        }
        out += t[i];
    }
    return out;
}

std::pair<std::optional<std::uint32_t>, std::optional<Rank>> check_rank(const player_state::PlayerState& hero,
                                                                        const party::Member& member) {
    const std::uint32_t now = hero.level;
    const std::optional<std::uint32_t> recorded = hero.quest.rank_level;
    if (recorded && *recorded == now) return {std::nullopt, std::nullopt};
    const std::uint32_t prev = recorded.value_or(now);
    if (!quest::rank_changed(prev, now)) return {now, std::nullopt};
    const auto index = member.class_.size() <= kLongestClassCode ? character::class_index(member.class_) : std::nullopt;
    if (!index) return {now, std::nullopt};
    return {now, Rank{*index, colour_of(member.variant), now}};
}

}  // namespace wux::tower_scenes
