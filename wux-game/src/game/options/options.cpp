/*
 * Turns the lines of options.txt into a GameOptions and a GameOptions back into such lines.
 * Reading goes from load() or read() to from_text(), which starts from the defaults and hands each
 * key and value to set(), so an option that the file leaves out keeps its default. Writing goes
 * through text(), which save() passes on to be written whole. The two directions share no table of
 * names, so a new option has to be added to both set() and text(), or it won't survive a restart.
 * The rest derives what other code uses from the stored values: levels, the gain of a sound,
 * DEV_KEYS and the steps of the volume keys.
 */
#include "game/options/options.hpp"
#include "net/servers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "game/audio/audio.hpp"
#include "formats/detmath.hpp"
#include "engine/log.hpp"
#include "formats/ron/floats.hpp"
#include "formats/ron/utf8.hpp"

namespace wux::options {
namespace fs = std::filesystem;
namespace {

using files::trim;

// The match is exact and case-sensitive: "True" or "yes" gives no value, which callers can tell
// apart from false.
std::optional<bool> flag(std::string_view v) {
    if (v == "1" || v == "on" || v == "true") return true;
    if (v == "0" || v == "off" || v == "false") return false;
    return std::nullopt;
}

// A word that flag() doesn't know leaves the switch as it was, so a typing error in the file keeps
// the default.
void set_flag(bool& f, std::string_view v) {
    if (auto b = flag(v)) f = *b;
}

// Unsigned decimal, a leading plus sign allowed.
template <class U>
std::optional<U> parse_unsigned(std::string_view v) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    // The second sign check refuses input such as "+-5" or "++5" once the one allowed plus has
    // been removed.
    if (v.empty() || v[0] == '+' || v[0] == '-') return std::nullopt;
    U out{};
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole text must be used up, so "12x" fails, and a number too large for U fails instead
    // of wrapping: "256" gives nothing for a std::uint8_t.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
    return out;
}

// Shortest decimal that reads back to the same float, without a ".0" tail.
std::string display(float v) {
    std::string s;
    ron::append_float(s, v);
    // Turns "1.0" into "1" and leaves "0.25" alone.
    if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

// Rounding to the nearest level undoes the division by 255 in set(): level 64 is stored as 64/255
// and comes back as 64, where plain truncation could give 63.
std::uint8_t level_of(float fraction) {
    float x = std::round(std::clamp(fraction, 0.0f, 1.0f) * 255.0f);
    return saturating_cast<std::uint8_t>(x);
}

void set_player(PlayerOptions& p, std::string_view setting, std::string_view value) {
    if (setting == "scheme") {
        auto n = parse_unsigned<std::uint64_t>(value);
        // Schemes run from 0 to 3. Anything else, such as "4" or a word, selects 0 and doesn't
        // keep the previous scheme.
        p.scheme = n && *n <= 3 ? std::uint8_t(*n) : 0;
    } else if (setting == "rumble") {
        set_flag(p.rumble, value);
    } else if (setting == "auto_aim") {
        set_flag(p.auto_aim, value);
    } else if (setting == "auto_attack") {
        set_flag(p.auto_attack, value);
    } else if (setting == "first_person") {
        set_flag(p.first_person, value);
    }
}

}  // namespace

fs::path GameOptions::file(const fs::path& artifacts_dir) { return artifacts_dir / "options.txt"; }

// The quiet variant: whatever goes wrong, the caller gets the defaults, with no warning here and
// no renaming of the file.
GameOptions GameOptions::load(const fs::path& path) {
    auto text = files::read_text(path);
    if (!text || !wux::valid_utf8(*text)) return GameOptions{};
    return from_text(*text);
}

GameOptions GameOptions::read(const fs::path& path) {
    auto text = files::read_text_or_why(path);
    if (text && wux::valid_utf8(*text)) return from_text(*text);
    // A missing file is an ordinary case, such as a first start, so it gives the defaults without
    // a warning.
    if (!text && text.error().missing) return GameOptions{};
    const std::string why = text ? std::string("it is not UTF-8 text") : text.error().reason;
    // Has to happen before anything saves to the same path, since the defaults returned below
    // would then replace what the player had.
    auto aside = files::keep_aside(path);
    if (aside)
        engine::log::warn("options", "{} can't be read ({}), so every option starts at its default; it is kept as {}",
                          path.string(), why, aside->string());
    else
        engine::log::warn("options",
                          "{} can't be read ({}), so every option starts at its default; keeping it aside failed: {}",
                          path.string(), why, aside.error());
    return GameOptions{};
}

GameOptions GameOptions::from_text(std::string_view text) {
    GameOptions o;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // Without a further newline the rest becomes empty, which ends the loop after a last line
        // that has no line ending.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        // Files saved with Windows line endings leave a carriage return before each newline.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only the first equals sign splits the line, so a value such as a password may contain
        // more of them. A line with none is skipped.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        o.set(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    return o;
}

void GameOptions::set(std::string_view key, std::string_view value) {
    if (key == "master_volume") {
        std::string_view v = value;
        bool neg = false;
        // std::from_chars takes no leading plus, so the sign is removed by hand and put back when
        // the value is stored.
        if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
            neg = v[0] == '-';
            v.remove_prefix(1);
        }
        float f;
        if (v.empty() || v[0] == '+' || v[0] == '-') return;
        auto r = std::from_chars(v.data(), v.data() + v.size(), f, std::chars_format::general);
        // std::from_chars also reads "inf" and "nan", which the finite check refuses. A finite
        // number out of range is clamped below: "1.5" becomes 1 and "-0.2" becomes 0.
        if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(f)) return;
        master_volume = std::clamp(neg ? -f : f, 0.0f, 1.0f);
        return;
    }
    if (key == "music" || key == "sfx") {
        // These are whole levels from 0 to 255. "300" doesn't fit the type, so it is ignored, not
        // clamped.
        if (auto n = parse_unsigned<std::uint8_t>(value)) (key == "music" ? music : sfx) = float(*n) / 255.0f;
        return;
    }
    struct Flag {
        std::string_view key;
        bool GameOptions::*field;
    };
    // Each key is paired with a pointer to its member, so one loop serves every plain switch. The
    // names must match those that text() writes.
    static constexpr Flag kFlags[] = {
        {"compass", &GameOptions::compass},
        {"fullscreen", &GameOptions::fullscreen},
        {"vsync", &GameOptions::vsync},
        {"dev_keys", &GameOptions::dev_keys},
        {"debug_overlay", &GameOptions::debug_overlay},
        {"frame_rate", &GameOptions::frame_rate},
        {"collision", &GameOptions::collision},
        {"online_cameras", &GameOptions::online_cameras},
    };
    for (const Flag& f : kFlags) {
        if (key == f.key) {
            set_flag(this->*f.field, value);
            return;
        }
    }
    struct Text {
        std::string_view key;
        std::string GameOptions::*field;
    };
    static constexpr Text kTexts[] = {
        {net::kServersOption, &GameOptions::net_servers},
        {net::kRelayUserOption, &GameOptions::net_relay_user},
        {net::kRelayPasswordOption, &GameOptions::net_relay_password},
    };
    for (const Text& t : kTexts) {
        if (key == t.key) {
            // The text is taken as it is, and an empty value clears the field.
            this->*t.field = std::string(value);
            return;
        }
    }
    // Without a player prefix these settings belong to the first player: "rumble=0" does the same
    // as "p1.rumble=0". text() writes only the prefixed form.
    if (key == "scheme" || key == "rumble" || key == "auto_aim" || key == "auto_attack") {
        set_player(players[0], key, value);
        return;
    }
    if (key.starts_with("key.")) {
        auto action = controls::action_from_key(key.substr(4));
        if (!action) return;
        std::vector<controls::Input> inputs;
        std::string_view rest = value;
        while (true) {
            std::size_t comma = rest.find(',');
            // An input name that isn't recognised is dropped and the others in the list still
            // count.
            if (auto in = controls::input_from_name(trim(rest.substr(0, comma)))) inputs.push_back(*in);
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
        for (auto& entry : bindings.keys) {
            if (entry.first == *action) {
                // The list replaces the action's inputs and isn't added to them. An action without
                // an entry in bindings.keys gets none here.
                entry.second = std::move(inputs);
                break;
            }
        }
        return;
    }
    if (key.starts_with("pad.")) {
        auto action = controls::action_from_key(key.substr(4));
        auto button = controls::pad_from_name(value);
        if (action && button) bindings.bind_pad(*action, *button);
        return;
    }
    std::size_t dot = key.find('.');
    // For "p2.rumble" the dot is at 2, the text between is "2", and the setting goes to
    // players[1]. A dot at 1 would leave no number to read.
    if (key.size() > 1 && key[0] == 'p' && dot != std::string_view::npos && dot > 1) {
        auto n = parse_unsigned<std::uint64_t>(key.substr(1, dot - 1));
        // The range check on the 64-bit number comes before the index is formed, so "p0." and
        // "p5." are ignored.
        if (n && *n >= 1 && *n <= 4) set_player(players[*n - 1], key.substr(dot + 1), value);
    }
}

// Writes the switches as 1 or 0 and the two sound levels as whole numbers, the forms that set()
// reads back.
std::string GameOptions::text() const {
    auto b = [](bool f) { return f ? "1" : "0"; };
    std::string out = fmt::format(
        "master_volume={}\nmusic={}\nsfx={}\ncompass={}\nfullscreen={}\nvsync={}\ndev_keys={}\n"
        "debug_overlay={}\nframe_rate={}\ncollision={}\nonline_cameras={}\n",
        display(master_volume), music_level(), sfx_level(), b(compass), b(fullscreen), b(vsync), b(dev_keys),
        b(debug_overlay), b(frame_rate), b(collision), b(online_cameras));
    // Only the ones set: most players use none.
    for (const auto& [key, value] :
         {std::pair{net::kServersOption, &net_servers}, std::pair{net::kRelayUserOption, &net_relay_user},
          std::pair{net::kRelayPasswordOption, &net_relay_password}})
        if (!value->empty()) out += fmt::format("{}={}\n", key, *value);
    for (std::size_t n = 0; n < players.size(); ++n) {
        const PlayerOptions& p = players[n];
        out += fmt::format(
            "p{0}.scheme={1}\np{0}.rumble={2}\np{0}.auto_aim={3}\np{0}.auto_attack={4}\n"
            "p{0}.first_person={5}\n",
            n + 1, p.scheme, b(p.rumble), b(p.auto_aim), b(p.auto_attack), b(p.first_person));
    }
    // An action with no inputs still gets its line, "key.<action>=", since leaving it out would
    // bring the default inputs back on the next load.
    for (const auto& [action, inputs] : bindings.keys) {
        out += fmt::format("key.{}=", controls::key(action));
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (k > 0) out.push_back(',');
            out += controls::input_name(inputs[k]);
        }
        out.push_back('\n');
    }
    for (const auto& [action, button] : bindings.pads)
        out += fmt::format("pad.{}={}\n", controls::key(action), controls::pad_name(button));
    return out;
}

std::optional<files::WriteFailure> GameOptions::save(const fs::path& path) const {
    return files::write_whole_or_why(path, text());
}

std::uint8_t GameOptions::music_level() const { return level_of(music); }
std::uint8_t GameOptions::sfx_level() const { return level_of(sfx); }

// Music is rounded to its whole level before it goes through the curve, so what is heard matches
// the level that is saved.
float GameOptions::volume(SoundKind kind) const {
    return kind == SoundKind::Music ? audio::music_level(music_level()) : 1.0f;
}

std::optional<PlayerOptions> GameOptions::player(std::size_t slot) const {
    if (slot >= players.size()) return std::nullopt;
    return players[slot];
}

bool dev_keys_env() { return files::env_on("WUX_DEV_KEYS"); }

// Either source is enough: with WUX_DEV_KEYS on, switching the option off doesn't turn the keys
// off.
void update_dev_keys(const GameOptions& o) { DEV_KEYS = dev_keys_env() || o.dev_keys; }

// When both keys are pressed in the same frame, minus wins.
bool volume_keys(GameOptions& o, bool minus_pressed, bool equals_pressed) {
    float step;
    if (minus_pressed)
        step = -0.05f;
    else if (equals_pressed)
        step = 0.05f;
    else
        return false;
    // Counts in twentieths so that repeated steps don't gather rounding errors. From 0.25, equals
    // gives 0.30 * 20 = 6, then 6 / 20 = 0.3. A value off the grid snaps to it: 0.33 with minus
    // gives 5.6, rounded to 6, so 0.3 again.
    o.master_volume = std::clamp(std::round((o.master_volume + step) * 20.0f), 0.0f, 20.0f) / 20.0f;
    engine::log::info("options", "master volume {}%", display(o.master_volume * 100.0f));
    return true;
}

}  // namespace wux::options
