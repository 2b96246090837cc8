#pragma once
// Saved heroes: characters.ron in the user's data folder, one record per hero
// keyed by name, read once at start and rewritten whole on every save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/player_state/record.hpp"
#include "game/quest/quest.hpp"
#include "formats/ron/traits.hpp"

namespace wux::engine {
class App;
}

namespace wux::saves {

struct SavedCharacter {
    std::string name;
    std::string class_;
    std::string variant;
    std::uint32_t level = 0;
    std::uint32_t experience = 0;
    float health = 0.0f;
    std::uint32_t gold = 0;
    std::uint32_t keys = 0;
    std::vector<std::int32_t> potions;
    std::vector<std::int32_t> runestones;
    std::uint32_t realms_beaten = 0;
    quest::Quest quest;
    player_state::StatBonus bought;
    std::uint32_t kills = 0;
    std::uint32_t generators = 0;
    std::uint32_t gold_found = 0;
    std::uint64_t play_fields = 0;
    std::uint16_t secret_characters = 0;
    std::vector<player_state::ClassRecord> others;

    bool operator==(const SavedCharacter&) const = default;

    // A snapshot of a hero; a hero playing the guide is saved as its own
    // put-aside record, class and variant.
    static SavedCharacter of(std::string_view name, std::string_view class_code, std::string_view variant,
                             const player_state::PlayerState& state);
    // Restores the saved values into a fresh record built for this hero.
    void apply(player_state::PlayerState& state) const;
    // "{name} Lv {level}", underscores shown as blanks, for the load list.
    std::string label() const;
    // Why no game could have saved this hero: a number that is not finite or
    // a value past what the game gives a hero (player_state::beyond_caps),
    // named with its field, the classes of its other records checked by
    // `known` when given; none when it could have.
    std::optional<std::string> impossible(player_state::KnownClass known = nullptr) const;

    static constexpr std::string_view ron_name = "SavedCharacter";
    static void fields(auto& s, auto& v) {
        v("name", s.name);
        v("class", s.class_);
        v("variant", s.variant);
        v("level", s.level);
        v("experience", s.experience);
        v("health", s.health);
        v("gold", s.gold);
        v("keys", s.keys);
        v("potions", s.potions);
        v("runestones", s.runestones);
        v("realms_beaten", s.realms_beaten);
        v("quest", s.quest);
        v("bought", s.bought, ron::defaulted);
        v("kills", s.kills, ron::defaulted);
        v("generators", s.generators, ron::defaulted);
        v("gold_found", s.gold_found, ron::defaulted);
        v("play_fields", s.play_fields, ron::defaulted);
        v("secret_characters", s.secret_characters, ron::defaulted);
        v("others", s.others, ron::defaulted);
    }
};

struct SaveFile {
    std::vector<SavedCharacter> characters;

    bool operator==(const SaveFile&) const = default;
    static constexpr std::string_view ron_name = "SaveFile";
    static void fields(auto& s, auto& v) { v("characters", s.characters); }
};

// Class codes and variants become parts of game file paths, so those read from
// characters.ron must be short codes: 1 to 16 ASCII letters and digits.
bool is_code(std::string_view text);

// characters.ron: in $WUX_SAVE_DIR, else $XDG_DATA_HOME/Vantorhold, else
// $HOME/.local/share/Vantorhold ("." without HOME). A variable counts as set
// even when empty.
std::filesystem::path path();

struct Saves {
    SaveFile file;
    // The file was there but could not be read, or some of its heroes were
    // skipped: it is moved aside before the first save of the run, never
    // overwritten.
    bool keep_aside = false;

    static Saves read();
    static Saves read(const std::filesystem::path& at);
    // Replaces the hero of the same name (exactly) or appends it, then writes
    // the whole file. When writing fails the list stays as it was, so the
    // hero still counts as unsaved.
    std::optional<std::string> save(SavedCharacter saved);
    std::optional<std::string> save(SavedCharacter saved, const std::filesystem::path& at);
};

// Reads characters.ron when the app is built and inserts Saves (a resource);
// the front end saves through it.
struct SavesPlugin {
    void build(engine::App& app);
};

}  // namespace wux::saves
