#pragma once
// The player's options: volumes, display and developer switches, each
// player's control settings and the key and pad bindings, kept in options.txt.
// OptionsPlugin loads them, and apply_options carries them to the window and
// the audio output whenever they change.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/controls/controls.hpp"
#include "engine/app.hpp"
#include "engine/world.hpp"
#include "game/files/files.hpp"

namespace wux::options {

// The developer keys switch, tested by systems of many modules.
inline std::atomic<bool> DEV_KEYS{false};

// What an audio entity plays; sinks of music follow the music level.
enum class SoundKind : std::uint8_t { Music = 0, Effect = 1 };

struct PlayerOptions {
    std::uint8_t scheme = 0;  // "Default", "Arcade", "Vexlane", "One Handed"
    bool rumble = true;
    bool auto_aim = true;
    bool auto_attack = true;
    bool first_person = false;

    bool operator==(const PlayerOptions&) const = default;
};

struct GameOptions {
    controls::Bindings bindings = controls::Bindings::defaults();
    std::array<PlayerOptions, 4> players{};
    float master_volume = 0.25f;
    float music = 128.0f / 255.0f;  // a level / 255
    float sfx = 128.0f / 255.0f;
    bool compass = false;
    bool fullscreen = false;
    bool vsync = true;
    bool dev_keys = false;
    bool debug_overlay = false;
    bool frame_rate = false;
    bool collision = false;
    bool online_cameras = true;
    // The public preset's servers and the relays' credentials (the password
    // is a secret: it is written here and nowhere else, and never logged).
    std::string net_servers;
    std::string net_relay_user;
    std::string net_relay_password;

    bool operator==(const GameOptions&) const = default;

    // options.txt in the given artifacts folder.
    static std::filesystem::path file(const std::filesystem::path& artifacts_dir);
    // The defaults, then every "key=value" line of the file; a missing or
    // unreadable file leaves the defaults.
    static GameOptions load(const std::filesystem::path& path);
    // As load; a file that is there but cannot be read (not UTF-8, larger
    // than 16 MiB) is first renamed to options.txt.unreadable (numbered when
    // taken) with a warning, so that saving the options never overwrites it.
    static GameOptions read(const std::filesystem::path& path);
    // The defaults, then every "key=value" line of the text.
    static GameOptions from_text(std::string_view text);
    // Applies one option; unknown keys and bad values change nothing.
    void set(std::string_view key, std::string_view value);
    std::string text() const;
    // Writes the file whole, creating its folders; what failed and why.
    std::optional<files::WriteFailure> save(const std::filesystem::path& path) const;

    // The stored fractions as whole levels 0..255.
    std::uint8_t music_level() const;
    std::uint8_t sfx_level() const;
    // The gain for a kind of sound before the master volume: the music level
    // through the volume curve for music, 1.0 for anything else.
    float volume(SoundKind kind) const;
    // A copy of a slot's settings; none for a slot above 3.
    std::optional<PlayerOptions> player(std::size_t slot) const;
};

struct Mute {
    bool on = false;
    // The engine's global volume: 0.0 when muted, else the master volume.
    float master(const GameOptions& o) const { return on ? 0.0f : o.master_volume; }
};

// Makes the network library's public preset from the options' servers and
// credentials (or their environment variables) and logs which servers it
// uses, never the credentials.
void install_net_servers(const GameOptions& o);

// Whether WUX_DEV_KEYS is on, read afresh.
bool dev_keys_env();
// DEV_KEYS follows the environment, or else the options.
void update_dev_keys(const GameOptions& o);

// The volume keys: minus lowers the master volume by 1/20, equals raises it;
// true when the options changed.
bool volume_keys(GameOptions& o, bool minus_pressed, bool equals_pressed);

// The system: the minus and equals keys pressed this frame. GameOptions is
// only touched (and so only counts as changed) when one of them was.
void volume_keys(engine::World& world);

// Set by whoever moves an option with a held control (the menus' volume
// sliders): options.txt is then written at most four times a second, and
// once more after it is let go.
struct HeldSlider {
    bool held = false;
};

// Set by a screen whose prompt offers the minus and equals keys (the name
// entry's "+ -" changes the letter): the volume keys leave the master volume
// and options.txt alone while it shows.
struct VolumeKeysTaken {
    bool taken = false;
};

// Sets the global
// volume (the master volume, 0 when muted) and the volume of every
// option-driven sink (those with a SoundKind, voice lines excepted) to its
// kind's gain, DEV_KEYS, and the window's mode and vertical sync (each only
// when it differs, so an unchanged window is not marked changed).
void apply_options(engine::World& world, const std::filesystem::path& file);

// Reads options.txt from the artifacts folder (WUX_ARTIFACTS, else beside the
// executable), honours WUX_MUTE and WUX_DEV_KEYS, inserts the global volume,
// GameOptions and Mute, and adds volume_keys then apply_options to Update,
// the latter only in frames in which GameOptions changed, then the writing of
// options.txt (a failure is a warning) after every change.
struct OptionsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::options
