#pragma once
// The front end: the program's top-level state, from the title screen to play.
//
// Not built yet: its stand-in starts play at once. Without a hero from the
// command line it puts the default first hero into the party, so the game
// always starts playing on the start level.
#include <cstdint>

#include "engine/app.hpp"

namespace wux::frontend {

enum class Screen : std::uint8_t { Title, Connecting, LoadingSelect, Select, LoadingGame, Playing, Shop, GameOver, Intro };

struct Frontend {
    Screen screen = Screen::Title;
    bool select_over_game = false;  // the select screen was opened over a running game
};

struct FrontendPlugin {
    // The command line asked to play at once: the party already holds the
    // first hero and the start level is current.
    bool play_at_once = false;
    void build(engine::App& app);
};

}  // namespace wux::frontend
