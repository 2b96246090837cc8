#pragma once
// The front end: the program's top-level state, from the title screen to play.
//
// Not built yet: its stand-in starts play at once. Without a hero from the
// command line it puts the default first hero into the party, so the game
// always starts playing on the start level.
#include <array>
#include <cstdint>

#include "engine/app.hpp"

namespace wux::frontend {

enum class Screen : std::uint8_t { Title, Connecting, LoadingSelect, Select, LoadingGame, Playing, Shop, GameOver, Intro };

// A party slot's death as the front end handles it.
struct Death {
    bool fallen = false;  // the death sequence is over
    float time = 0.0f;    // seconds the DEATH clip has played; 0 once fallen
    bool operator==(const Death&) const = default;
};

struct Frontend {
    Screen screen = Screen::Title;
    bool select_over_game = false;  // the select screen was opened over a running game
    std::array<Death, 4> deaths{};
};

// The sounds a screen wants: the level's own in play, the menu music, a
// realm's shop music, or silence after the game is over.
struct ScreenSounds {
    enum class Kind : std::uint8_t { Play, Menus, Shop, Over };
    Kind kind = Kind::Play;
    char letter = 0;  // the shop's realm letter; 0 for the other kinds
    bool operator==(const ScreenSounds&) const = default;
};

// The set the current screen wants; the shop's is that of the realm letter
// of the level being played.
ScreenSounds screen_sounds(const Frontend& frontend, char level_letter);

struct FrontendPlugin {
    // The command line asked to play at once: the party already holds the
    // first hero and the start level is current.
    bool play_at_once = false;
    void build(engine::App& app);
};

}  // namespace wux::frontend
