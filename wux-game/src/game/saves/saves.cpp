/*
 * Keeps the list of saved heroes in memory in step with a text file on disk. Reading happens once,
 * when the plugin is built: heroes that fail the code or range checks are left out, and a flag
 * remembers that the file holds more than the list does. Saving edits a copy of the list, turns it
 * into text, moves a flagged file aside, writes the new one and only then adopts the copy.
 * Conversion between a live hero and its record goes through of() and apply().
 */
#include "game/saves/saves.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "game/files/files.hpp"
#include "formats/ron/finite.hpp"
#include "formats/ron/ron.hpp"

namespace wux::saves {
namespace fs = std::filesystem;
using player_state::PlayerState;

fs::path path() {
    if (const char* dir = std::getenv("WUX_SAVE_DIR")) return fs::path(dir) / "characters.ron";
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) return fs::path(xdg) / "Vantorhold" / "characters.ron";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : ".") / ".local" / "share" / "Vantorhold" / "characters.ron";
}

SavedCharacter SavedCharacter::of(std::string_view name, std::string_view class_code, std::string_view variant,
                                  const PlayerState& state) {
    const PlayerState* from = &state;
    std::string_view cls = class_code, var = variant;
    // Follows the chain of put-aside records to the innermost one, moving record, class and
    // variant together. The class is read from the record itself and the variant from its holder.
    // With nothing put aside the loop doesn't run and the caller's class and variant stand; the
    // name is the caller's either way.
    for (const auto* own = &state.olbrey; own->has_value(); own = &(*own)->state.olbrey) {
        from = &(*own)->state;
        cls = from->class_;
        var = (*own)->variant;
    }
    SavedCharacter s;
    s.name = name;
    s.class_ = cls;
    s.variant = var;
    s.level = from->level;
    s.experience = from->experience;
    s.health = from->health;
    s.gold = from->gold;
    s.keys = from->keys;
    s.potions = from->potions;
    s.runestones = from->runestones;
    s.realms_beaten = from->realms_beaten;
    s.quest = from->quest;
    s.bought = from->bought;
    s.kills = from->kills;
    s.generators = from->generators;
    s.gold_found = from->gold_found;
    s.play_fields = from->play_fields;
    s.secret_characters = from->secret_characters;
    s.others = from->others;
    return s;
}

void SavedCharacter::apply(PlayerState& state) const {
    // Level 0 becomes 1 before the health cap is worked out below: the level is unsigned, so 0 - 1
    // would wrap to a huge number and give the top cap.
    state.level = level == 0 ? 1 : level;
    state.experience = experience;
    state.gold = gold;
    state.keys = keys;
    state.realms_beaten = realms_beaten;
    state.quest = quest;
    state.bought = bought;
    state.kills = kills;
    state.generators = generators;
    state.gold_found = gold_found;
    state.play_fields = play_fields;
    state.secret_characters = secret_characters;
    state.potions = potions;
    state.runestones = runestones;
    state.others = others;
    // Full health grows by 100 a level from 500 and stops at 9999: level 1 gives 500, level 10
    // gives 1400, and level 96 would give 10000 but gets 9999. It uses the corrected state.level,
    // not the saved one.
    const float cap = std::min(500.0f + 100.0f * float(state.level - 1), 9999.0f);
    // Zero, negative or NaN health restores a full one.
    state.health = health > 0.0f ? std::min(health, cap) : cap;
}

// Stops at the first problem found, so the text names one field even when several are wrong.
// Finiteness is tested first, then the hero's own values, its quest and its other records.
std::optional<std::string> SavedCharacter::impossible(player_state::KnownClass known) const {
    if (const auto at = ron::non_finite(*this)) return fmt::format("{} is not a finite number", *at);
    if (auto why = player_state::beyond_caps(level, keys, potions, runestones, realms_beaten)) return why;
    if (auto why = player_state::beyond_caps(quest)) return why;
    if (others.size() > PlayerState::kMostOthers)
        return fmt::format("others: {} records, more than {}", others.size(), PlayerState::kMostOthers);
    // The index goes into the text, so a fault in the second record reads "others.1: ...".
    for (std::size_t i = 0; i < others.size(); ++i)
        if (auto why = player_state::beyond_caps(others[i], known)) return fmt::format("others.{}: {}", i, *why);
    return std::nullopt;
}

std::string SavedCharacter::label() const {
    // Works on a copy: the name itself keeps its underscores, as save() finds heroes by it.
    // "Red_Fox" at level 7 shows as "Red Fox Lv 7".
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '_', ' ');
    return fmt::format("{} Lv {}", shown, level);
}

bool is_code(std::string_view text) {
    if (text.empty() || text.size() > 16) return false;
    // Plain ranges keep the test independent of the locale and shut out dots and slashes, so
    // "../WAR" can't pass and lead a path elsewhere.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

namespace {

// What of a saved hero is not a short code, for the log line; none when all is well.
std::optional<std::string> bad_code(const SavedCharacter& c) {
    if (!is_code(c.class_)) return fmt::format("class {:?}", c.class_);
    if (!is_code(c.variant)) return fmt::format("variant {:?}", c.variant);
    for (const auto& other : c.others)
        if (!is_code(other.class_)) return fmt::format("other class {:?}", other.class_);
    return std::nullopt;
}

}  // namespace

Saves Saves::read() { return read(path()); }

Saves Saves::read(const fs::path& at) {
    Saves saves;
    // A file that doesn't exist is the normal first start and leaves the list empty without a
    // warning. One that exists but can't be read or parsed also gives an empty list, but sets
    // keep_aside.
    if (auto text = files::read_text_or_why(at)) {
        auto parsed = ron::from_text<SaveFile>(*text);
        if (parsed) {
            for (SavedCharacter& c : parsed->characters) {
                // One bad hero costs only itself: the loop goes on, and the others still load.
                if (auto bad = bad_code(c)) {
                    engine::log::warn("saves",
                                      "{}: skipping saved hero {:?}: its {} is not 1 to 16 ASCII letters and digits",
                                      at.string(), c.name, *bad);
                    // The skipped heroes stay in the file, which the next save moves aside.
                    saves.keep_aside = true;
                    continue;
                }
                if (auto why = c.impossible()) {
                    engine::log::warn("saves", "{}: setting saved hero {:?} aside: {}", at.string(), c.name, *why);
                    saves.keep_aside = true;
                    continue;
                }
                saves.file.characters.push_back(std::move(c));
            }
        } else {
            engine::log::warn("saves", "{}: {}", at.string(), parsed.error().text());
            saves.keep_aside = true;
        }
    } else if (!text.error().missing) {
        engine::log::warn("saves", "{} can't be read, so no saved hero loads from it: {}", at.string(),
                          text.error().reason);
        saves.keep_aside = true;
    }
    engine::log::info("saves", "{} saved characters in {}", saves.file.characters.size(), at.string());
    return saves;
}

std::optional<std::string> Saves::save(SavedCharacter saved) { return save(std::move(saved), path()); }

namespace {

// Renames an unreadable file to name.unreadable, or name.unreadable.N when
// that is taken.
std::optional<std::string> move_aside(const fs::path& at) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is moved. With nothing at the path there is nothing to keep, which is a success.
    if (!fs::exists(fs::symlink_status(at, ec))) return std::nullopt;
    auto aside = files::keep_aside(at);
    if (!aside) return aside.error();
    engine::log::warn("saves", "{} could not be read; it is kept as {}", at.string(), aside->string());
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Saves::save(SavedCharacter saved, const fs::path& at) {
    // A hero whose save failed must not count as saved: the list only takes
    // the change once the file holds it.
    SaveFile next = file;
    auto& list = next.characters;
    // The comparison is exact, so names differing only in case are separate heroes.
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.name == saved.name; });
    if (same != list.end())
        *same = std::move(saved);
    else
        list.push_back(std::move(saved));

    // The text is made before the disk is touched, so a hero that can't be written out leaves the
    // old file where it was.
    auto text = ron::to_text(next, ron::Style::Pretty);
    if (!text) return text.error().text();
    // The flag is cleared only once the move has worked. A failed move ends the save before
    // anything is overwritten, and the next save tries the move again.
    if (keep_aside) {
        if (auto err = move_aside(at)) return err;
        keep_aside = false;
    }
    if (auto err = files::write_whole(at, *text)) return err;
    file = std::move(next);
    return std::nullopt;
}

void SavesPlugin::build(engine::App& app) { app.insert_resource(Saves::read()); }

}  // namespace wux::saves
