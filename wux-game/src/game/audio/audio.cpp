// The audio module's plug-in, and the game's volume curve.
#include "game/audio/sound.hpp"

#include <optional>

#include "engine/audio.hpp"
#include "game/online/online.hpp"

namespace wux::audio {

// Scales the level to 0..8159 before the fader, which is half the fader's travel, so full level
// stays 3 dB under unity: 255 * 8191 / 256 = 8159, the fader gives -30 tenths of a decibel, and
// amplitude turns that into about 0.708. Level 128 becomes 4095, then -60, then about 0.501. Level
// 0 has no fader value and is returned as exact silence.
float music_level(std::uint8_t level) {
    const std::optional<std::int32_t> n = fader(std::uint32_t(level) * 8191u / 256u);
    return n ? amplitude(*n) : 0.0f;
}

void GameAudioPlugin::build(engine::App& app) {
    // The callback resets the lines, the voice clock and the closed flag together, because clear
    // assigns a whole new VoiceQueues.
    online::add_fresh(app, online::FreshPart::Voices, [](engine::World& world) {
        if (auto* voices = world.get_resource_mut<VoiceQueues>()) voices->clear();
    });
    engine::add_audio_source<MusicTrack>(app);
    engine::add_audio_source<SoundEffect>(app);
    app.add_message<PlaySound>();
    // The room of a busy fight's tick (every hero crying out, every monster
    // near them hit), so that one allocates nothing.
    constexpr std::size_t kFightRoom = 64;
    app.add_message<PlaySoundAt>(kFightRoom);
    app.add_message<StopSound>();
    app.add_message<LoopSound>();
    app.add_message<LoopSoundAt>();
    app.add_message<QueueVoice>(kFightRoom);
    app.add_message<QueueHeroLine>(kFightRoom);
    app.init_resource<AudioStatus>();
    app.init_resource<VoiceQueues>();
    app.init_resource<Ducking>();
    app.init_resource<SoundsToLoad>();
    app.add_systems(engine::Startup, engine::system("audio::load_audio_tables", load_audio_tables));
    // The chain's order matters: load_sounds builds the requested sounds before anything plays
    // them, and the systems that write PlaySoundAt, StopSound and PlaySound stand ahead of the
    // ones that read them, so a request can be served in the same update.
    app.add_systems(
        engine::Update,
        engine::chain(engine::system("audio::load_sounds", load_sounds),
                      engine::system("audio::front_end_sounds", FrontEndSounds{}).writes<PlaySoundAt, StopSound>(),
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
    // The schedule carries its own step_voices, the counterpart of the one in Update, whose run
    // condition keeps it off during lockstep so that the queues are not stepped by both.
    app.add_schedule(online::NetTick);
    app.add_systems(
        online::NetTick,
        engine::system("audio::step_voices", StepVoices{}).in_set(NetVoices).reads<QueueVoice, QueueHeroLine>());
}

}  // namespace wux::audio
