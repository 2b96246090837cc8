/*
 * Registers four message types with the app, so that systems can send and read them.
 */
#include "engine/app.hpp"
#include "game/audio/audio.hpp"

namespace wux::audio {

void AudioPlugin::build(engine::App& app) const {
    app.add_message<PlaySoundAt>();
    app.add_message<LoopSoundAt>();
    app.add_message<QueueVoice>();
    app.add_message<QueueHeroLine>();
}

}  // namespace wux::audio
