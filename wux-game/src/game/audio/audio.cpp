// The audio module's plug-in, and the game's volume curve.
#include "game/audio/sound.hpp"

#include <algorithm>
#include <bit>

#include "engine/audio.hpp"
#include "formats/detmath.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"

namespace wux::audio {

float music_level(std::uint8_t level) {
    std::uint32_t b = std::uint32_t(level) * 8191u;
    std::uint32_t c = std::min<std::uint32_t>(b >> 8, 16383);
    if (c == 0) return 0.0f;
    if (c == 16383) return 1.0f;
    int k = std::bit_width(c) - 1;
    std::uint32_t a = std::uint32_t(1) << k;
    std::int32_t n = -30 * (14 - k) + std::int32_t((30 * (c - a) + a / 2) >> k);
    if (n < -903) return 0.0f;
    return Det::dpowf(10.0f, float(n) / 200.0f);
}

void GameAudioPlugin::build(engine::App& app) {
    engine::add_audio_source<MusicTrack>(app);
    engine::add_audio_source<SoundEffect>(app);
    app.add_message<PlaySound>();
    app.add_message<PlaySoundAt>();
    app.add_message<StopSound>();
    app.add_message<LoopSound>();
    app.add_message<LoopSoundAt>();
    app.add_message<QueueVoice>();
    app.add_message<QueueHeroLine>();
    app.init_resource<AudioStatus>();
    app.init_resource<VoiceQueues>();
    app.init_resource<Ducking>();
    app.add_systems(engine::Startup, engine::system("audio::load_audio_tables", load_audio_tables));
    app.add_systems(
        engine::Update,
        engine::chain(engine::system("audio::front_end_sounds", FrontEndSounds{}).writes<PlaySoundAt, StopSound>(),
                      engine::system("audio::level_music", level_music),
                      engine::system("audio::hold_music", hold_music),
                      engine::system("audio::audio_keys", audio_keys).writes<PlaySound>(),
                      // Online the voices step with the lockstep's ticks instead.
                      engine::system("audio::step_voices", StepVoices{})
                          .reads<QueueVoice, QueueHeroLine>()
                          .run_if(online::lockstep_off()),
                      engine::system("audio::play_sounds", PlaySounds{}).reads<PlaySound>(),
                      engine::system("audio::play_sounds_at", PlaySoundsAt{}).reads<PlaySoundAt>(),
                      engine::system("audio::stop_sounds", StopSounds{}).reads<StopSound>(),
                      engine::system("audio::loop_sounds", LoopSounds{}).reads<LoopSound>(),
                      engine::system("audio::follow_loops", FollowLoops{}).reads<LoopSoundAt>(),
                      engine::system("audio::duck_voices", duck_voices)));
    app.add_schedule(online::NetTick);
    app.add_systems(
        online::NetTick,
        engine::system("audio::step_voices", StepVoices{}).in_set(NetVoices).reads<QueueVoice, QueueHeroLine>());
}

}  // namespace wux::audio
