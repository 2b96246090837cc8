/*
 * Sorts the front end's screens into the groups of sounds they play, and puts the Frontend
 * resource into the app, which starts on the Playing screen with a default hero in slot 0 where
 * one is needed.
 */
#include "game/frontend/frontend.hpp"

#include "game/bootstrap/bootstrap.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"

namespace wux::frontend {

ScreenSounds screen_sounds(const Frontend& frontend, char level_letter) {
    using Kind = ScreenSounds::Kind;
    switch (frontend.screen) {
        case Screen::Title:
        case Screen::Connecting:
        case Screen::LoadingSelect:
        case Screen::LoadingGame: return {Kind::Menus};
        case Screen::Select: return {frontend.select_over_game ? Kind::Play : Kind::Menus};
        case Screen::Playing:
        case Screen::Intro: return {Kind::Play};
        case Screen::GameOver: return {Kind::Over};
        // The one group that carries the level's letter along; the others leave it at its default.
        case Screen::Shop: return {Kind::Shop, level_letter};
    }
    return {Kind::Play};
}

void FrontendPlugin::build(engine::App& app) {
    engine::World& world = app.world();
    // The title screen would let the players pick their heroes; until it
    // exists, the default first hero plays.
    if (!play_at_once && world.has_resource<level::LoadedGame>() && world.has_resource<party::Party>()) {
        // With play_at_once the party already holds its hero, so joining here would put a second
        // one on slot 0.
        party::Party fresh = bootstrap::first_party(world.resource<level::LoadedGame>().install, bootstrap::Args{}, true);
        world.resource_mut<party::Party>().join(0, std::move(*fresh.get(0)));
    }
    app.insert_resource(Frontend{Screen::Playing});
}

}  // namespace wux::frontend
