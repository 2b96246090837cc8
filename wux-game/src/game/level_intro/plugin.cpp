/*
 * Hooks the intro into the app: the movie sound as an audio source, its resources, and its
 * systems. Update advances the state after level changes and the front end; PostUpdate then draws
 * that state before the 2D flush.
 */
#include "engine/log.hpp"
#include "game/audio/audio.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level_intro/level_intro.hpp"

namespace wux::level_intro {

void LevelIntroPlugin::build(engine::App& app) const {
    engine::add_audio_source<MovieSound>(app);
    app.init_resource<LevelIntro>();
    app.init_resource<LevelIntros>();
    app.add_systems(engine::Update, engine::system<&step>()
                                        .after(engine::label_of<exits::ChangeLevelToSystem>())
                                        .after(engine::label_of<&frontend::run>())
                                        .writes<audio::PlaySoundAt, world::ChangeLevel>());
    app.add_systems(engine::PostUpdate, engine::system<&draw>().before(font::Flush2d::Flush));
}

}  // namespace wux::level_intro
