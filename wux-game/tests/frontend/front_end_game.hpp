#pragma once
// The front end's plug-in on a bare app: the copy's levels by name, a party,
// the options, the input gate and the messages the front end writes, with
// the engine's keyboard, mouse and pads, driven by a manual clock a sixtieth
// of a second a frame.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <SDL_keycode.h>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::frontend::test {

struct FrontEndGame {
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::MessageReader<exits::ChangeLevelTo> levels;

    // `before` adds what a test's game needs before the front end's plug-in
    // is built. No frame has run yet.
    FrontEndGame(std::initializer_list<std::string_view> names, party::Party party, bool play_at_once,
                 const std::function<void(engine::App&)>& before = {}) {
        app.add_plugin(engine::InputPlugin{});
        level::LoadedGame game;
        for (std::string_view name : names) game.levels.push_back(level::LevelSummary{.name = std::string(name)});
        app.insert_resource(std::move(game));
        app.insert_resource(std::move(party));
        app.insert_resource(options::GameOptions{});
        app.init_resource<party::InputGate>();
        app.add_message<exits::ChangeLevelTo>();
        app.add_message<player_state::PartyChange>();
        if (before) before(app);
        app.add_plugin(FrontendPlugin{play_at_once});
        clock = &app.use_manual_clock();
    }
    engine::World& world() { return app.world(); }
    Frontend& fe() { return world().resource_mut<Frontend>(); }
    // One frame; what was pressed in it, on the keyboard, the mouse or a
    // pad, is let go.
    void frame() {
        clock->advance(std::chrono::microseconds(16667));
        app.update();
        world().resource_mut<engine::ButtonInput<engine::KeyCode>>().clear();
        world().resource_mut<engine::ButtonInput<engine::MouseButton>>().clear();
        world().query<engine::Gamepad>().each([](engine::Gamepad& g) { g.buttons.clear(); });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A key pressed for a frame, then released.
    void key(SDL_Keycode k) {
        world().resource_mut<engine::ButtonInput<engine::KeyCode>>().press(engine::key_from_sdl(k));
        frame();
        world().resource_mut<engine::ButtonInput<engine::KeyCode>>().release(engine::key_from_sdl(k));
    }
    // The levels asked for since the last call.
    std::vector<std::string> requested() {
        std::vector<std::string> out;
        for (const auto& m : levels.read(world())) out.push_back(m.level);
        return out;
    }
};

}  // namespace wux::frontend::test
