#pragma once
// The character viewer (`--viewer`): one hero class or monster of the game
// copy at the origin, playing its clips, with a status text. [ and ] step
// through the clips, Tab and Shift+Tab through the characters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "formats/result.hpp"
#include "install/install.hpp"

namespace wux::viewer {

struct Viewer {
    install::GameInstall install;
    std::vector<std::string> names;     // class codes or monster folders, sorted, each once
    std::string variant;                // upper case; BLU without --variant
    std::string status;                 // the shown model's label, or its load error
    std::optional<std::string> action;  // the first character's start clip, as typed
    std::uint64_t current = 0;          // into names
    bool monster = false;

    // The texts as typed on the command line; a monster wins over a class.
    // Fails with "No classes (monsters) found on the disc." or "No {} '{}'. Choices: {}".
    static Result<Viewer, std::string> create(install::GameInstall install, std::optional<std::string> character,
                                              std::optional<std::string> monster, std::optional<std::string> variant,
                                              std::optional<std::string> action);
};

// On the shown character's root; despawned before the next one is shown.
struct ViewerCharacter {};
// On the status text.
struct ViewerText {};
// The clip to start on a freshly spawned character, taken off once applied.
struct PendingAction {
    std::string name;
};
// Frames to wait before the camera is framed on what is drawn.
struct FrameAfter {
    std::uint32_t frames = 3;
};

// Start-up: the status text, then the first character.
void spawn_text(engine::World& world);
// Shows the character at `current` in place of the one shown.
void respawn(engine::World& world);
// Clip keys, character keys and the start clip.
void keys(engine::World& world);
void show_status(engine::World& world);
void frame_camera(engine::World& world);

struct ViewerPlugin {
    void build(engine::App& app);
};

}  // namespace wux::viewer
