#pragma once
// The front end's face: what other modules ask of the program's top-level
// state. The screens, menus, select columns and drawing are the front end's
// own (frontend/screens.hpp); other modules ask through the functions here,
// which answer from the front end's state at the moment they are called.
// Without a front end (a bare level, a module's own tests) play counts as
// showing: no screen, no menu, no press, no fallen hero.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wux::engine {
class App;
class World;
}  // namespace wux::engine

namespace wux::frontend {

enum class Screen : std::uint8_t {
    Title,
    Connecting,
    LoadingSelect,
    Select,
    LoadingGame,
    Playing,
    Shop,
    GameOver,
    Intro
};
std::string_view screen_name(Screen s);

// A party slot's death as the front end handles it.
struct Death {
    bool fallen = false;  // the death sequence is over
    float time = 0.0f;    // seconds the DEATH clip has played; 0 once fallen
    bool operator==(const Death&) const = default;
};

// The front end's resource; its insides are the front end's own.
struct Frontend;
Screen screen_of(const Frontend& fe);

// The screen showing now; none without a front end.
std::optional<Screen> screen(const engine::World& world);
// A menu is open over the screen.
bool menu_open(const engine::World& world);
// Play is showing with no menu open, or there is no front end.
bool play_showing(const engine::World& world);
// The select screen shows over a running level (Manage Character).
bool select_over_game(const engine::World& world);
// This frame's presses: any button of the menus, and the back button.
bool any_pressed(const engine::World& world);
bool back_pressed(const engine::World& world);
// The hero of that slot fell in this level and waits in the tower.
bool hero_out(const engine::World& world, std::size_t slot);
// A player joined on that slot during play and waits for a hero.
bool waiting(const engine::World& world, std::size_t slot);
// A party slot's death, and setting it (a synced game's record); none and
// nothing without a front end or for a slot past the party's.
std::optional<Death> hero_death(const engine::World& world, std::size_t slot);
void set_hero_death(engine::World& world, std::size_t slot, Death d);
// The level's intro screen: shown (closing the menus; false when it already
// shows) and ended into play.
bool show_intro(engine::World& world);
void end_intro(engine::World& world);
// The party's hero records as the current level began are taken anew.
void reset_snapshot(engine::World& world);

// The glow of pulsing prompts after t sixtieths.
float pulse(float t);

// The front end's frame systems others order against: this frame's presses
// are read (ReadInput), the screen steps (run) and is drawn (draw).
struct ReadInput;
void run(engine::World& world);
void draw(engine::World& world);

struct FrontendPlugin {
    // The command line asked to play at once: the party already holds the
    // first hero and the start level is current.
    bool play_at_once = false;
    void build(engine::App& app);
};

}  // namespace wux::frontend
