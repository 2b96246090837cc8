// Looping sounds: one loop per named channel (LoopSound), and loops keyed by
// a channel and a number that follow what makes them (LoopSoundAt), their pan
// and volume gliding toward the latest request every frame.
#include <cmath>

#include <fmt/format.h>

#include "engine/audio.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "game/audio/sound.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::audio {

namespace {

// How fast a following loop's pan and volume glide, in units a second.
constexpr float kSlewPerSecond = 240.0f;
// Loop gains kept for reuse: more than a level's loops at once.
constexpr std::size_t kKeptLoopGains = 16;
// Pans are places on a circle of this many units, so 300 and -212 are the same direction.
constexpr float kPanCircle = 512.0f;
constexpr float kPanHalfCircle = 256.0f;

std::string debug_place(const std::optional<Vec3>& at) {
    return at ? fmt::format("Some([{}, {}, {}])", (*at)[0], (*at)[1], (*at)[2]) : std::string("None");
}

std::uint32_t effects_level(const engine::World& world) {
    const auto* options = world.get_resource<options::GameOptions>();
    return options ? options->sfx_level() : options::GameOptions{}.sfx_level();
}

float pan_target(const std::optional<Ear>& e, const std::optional<Vec3>& at) {
    return e && at ? float(pan(*e, *at)) : float(kCentrePan);
}

}  // namespace

float slew_pan(float pan, float target, float step) {
    // The raw difference may go the long way round: from 250 to -250 it is -500, which becomes 12
    // below, so the pan climbs through 256 instead of crossing the whole circle. One correction is
    // enough while the target is within -256..255 and the pan within -512..512.
    float d = target - pan;
    if (d > kPanHalfCircle) d -= kPanCircle;
    if (d < -kPanHalfCircle) d += kPanCircle;
    pan += std::max(-step, std::min(d, step));
    // The pan is kept within one turn either side of zero, not folded into -256..255, so a stored
    // 262 stands for -250.
    if (pan >= kPanCircle) pan -= kPanCircle;
    if (pan < -kPanCircle) pan += kPanCircle;
    return pan;
}

float slew_volume(float volume, float target, float step) {
    // Clamping the difference makes the last step land exactly on the target: 92 toward 90 with a
    // step of 4 gives 90, not 88.
    return volume + std::max(-step, std::min(target - volume, step));
}

void LoopSounds::operator()(engine::World& world) {
    requests_.clear();
    for (const LoopSound& m : reader_.read(world)) requests_.push_back(m);
    // The result points into requests_, so that list must not change until the loop below ends. An
    // earlier request for a channel is dropped when a later one came in the same run.
    const auto latest = latest_by_channel(requests_, [](const LoopSound& m) { return m.channel; });
    for (const LoopSound* request : latest) {
        std::optional<engine::Entity> playing;
        bool same = false;
        world.query<const LoopChannel>().each([&](engine::Entity e, const LoopChannel& c) {
            if (c.channel != request->channel) return;
            playing = e;
            same = request->sound && c.sound == *request->sound;
        });
        if (same) continue;
        // The old loop goes before the new one is built, so a failed build leaves the channel
        // silent.
        if (playing) world.commands().despawn(*playing);
        if (!request->sound) continue;

        const std::string& name = *request->sound;
        auto* tables = world.get_resource_mut<AudioTables>();
        const auto* game = world.get_resource<level::LoadedGame>();
        if (!tables) continue;
        Result<SoundEffect, std::string> built =
            game ? build_sound(game->install, *tables, name)
                 : Result<SoundEffect, std::string>(Err(std::string("no sound catalog")));
        if (!built) {
            engine::log::warn("audio", "sound {}: {}", name, built.error());
            continue;
        }
        // Volume and weight are copied here because the built effect is moved into the asset store
        // below. The VoiceLevels go on the entity too, which puts this loop's weight among those
        // the ducking counts.
        const VoiceLevels voice{
            .centred = true, .scale = kUnplacedVolume, .volume = built->volume, .weight = built->weight};
        const float gain = voice.level(effects_level(world), 0);
        engine::Handle<SoundEffect> handle = world.init_resource<engine::Assets<SoundEffect>>().add(std::move(*built));
        world.commands().spawn(LoopChannel{name, request->channel}, options::SoundKind::Effect, Voice{},
                               VoiceLevels(voice), engine::AudioPlayer<SoundEffect>{std::move(handle)},
                               engine::PlaybackSettings{.mode = engine::PlaybackMode::Despawn,
                                                        .volume = gain,
                                                        .paused = false,
                                                        .spatial = false,
                                                        .muted = false});
    }
}

void start_loop(engine::World& world, const LoopSoundAt& request, const std::optional<Ear>& e) {
    auto* tables = world.get_resource_mut<AudioTables>();
    if (!tables || !request.sound) return;
    const std::string& name = *request.sound;
    // Following loops may be requested every frame; remembering the failed name keeps a broken
    // sound from being built and logged each time.
    if (tables->failed_loops.contains(name)) return;
    const auto* game = world.get_resource<level::LoadedGame>();
    Result<SoundEffect, std::string> built =
        game ? build_sound(game->install, *tables, name)
             : Result<SoundEffect, std::string>(Err(std::string("no sound catalog")));
    if (!built) {
        engine::log::warn("audio", "sound {}: {}", name, built.error());
        tables->failed_loops.insert(name);
        return;
    }
    SoundEffect effect = std::move(*built);
    std::shared_ptr<LiveGains> gains;
    for (const auto& kept : tables->loop_gains) {
        // A count of one means only the table still holds the pair: no loop entity and no decoder
        // uses it, so it can be overwritten.
        if (kept.use_count() == 1) {
            gains = kept;
            break;
        }
    }
    if (!gains) {
        gains = std::make_shared<LiveGains>();
        // With the list full, the new pair still works but is not kept, and is freed with its last
        // user.
        if (tables->loop_gains.size() < kKeptLoopGains) tables->loop_gains.push_back(gains);
    }
    effect.live = gains;
    const float p = pan_target(e, request.at);
    // The call's own volume scales the request: 100 with a request of 64 gives 100 x 64 / 127,
    // about 50.4.
    const float volume = float(effect.volume) * float(request.volume) / 127.0f;
    // Without a target the volume stays where it starts, until a later gliding request sets one;
    // the pan follows either way.
    const std::optional<float> target = request.glide ? std::optional<float>(float(request.volume)) : std::nullopt;
    const auto* ducking = world.get_resource<Ducking>();
    const auto [left, right] = gains_now(effects_level(world), ducking ? ducking->amount : 0, p, volume);
    // Stored before the entity is spawned, since a reused pair still holds the last loop's gains
    // and the new sound would begin with them.
    gains->store(left, right);
    if (engine::log::enabled(engine::log::Level::Debug))
        engine::log::debug("audio", "loop {} on {}/{} at {}: volume {}, pan {}", name, request.channel, request.number,
                           debug_place(request.at), volume, p);
    engine::Handle<SoundEffect> handle = world.init_resource<engine::Assets<SoundEffect>>().add(std::move(effect));
    // The sink's own volume is 1 because effects level, ducking, pan and volume all reach the
    // sound through the shared gains.
    world.commands().spawn(
        FollowingLoop{name, request.at, target, request.channel, std::move(gains), request.number, p, volume},
        options::SoundKind::Effect, engine::AudioPlayer<SoundEffect>{std::move(handle)},
        engine::PlaybackSettings{
            .mode = engine::PlaybackMode::Despawn, .volume = 1.0f, .paused = false, .spatial = false, .muted = false},
        world::LevelEntity{});
}

// First matches this frame's requests to playing loops by channel and number, then glides every
// following loop, also those that got no request.
void FollowLoops::operator()(engine::World& world) {
    const std::optional<Ear> e = current_ear(world);
    requests_.clear();
    for (const LoopSoundAt& m : reader_.read(world)) requests_.push_back(m);
    latest_by_channel(
        requests_, [](const LoopSoundAt& m) { return std::pair(m.channel, m.number); }, keys_, latest_);
    for (const LoopSoundAt* request : latest_) {
        std::optional<engine::Entity> existing;
        world.query<FollowingLoop>().each([&](engine::Entity entity, FollowingLoop& loop) {
            if (existing || loop.channel != request->channel || loop.number != request->number) return;
            existing = entity;
            if (!request->sound || loop.sound != *request->sound) return;
            loop.at = request->at;
            if (request->glide) loop.target = float(request->volume);
        });
        if (!existing) {
            start_loop(world, *request, e);
            continue;
        }
        const FollowingLoop* loop = world.get<FollowingLoop>(*existing);
        const bool renewed = request->sound && loop && loop->sound == *request->sound;
        if (renewed) continue;
        world.commands().despawn(*existing);
        // The replacement starts at its own pan and volume, with no glide from the old sound's.
        if (request->sound) start_loop(world, *request, e);
    }

    const auto* time = world.get_resource<engine::VirtualTime>();
    // At 60 frames a second a step is 240 / 60 = 4 units. Without a clock it is 0 and nothing
    // glides.
    const float step = (time ? time->delta_secs() : 0.0f) * kSlewPerSecond;
    const std::uint32_t s = effects_level(world);
    const auto* ducking = world.get_resource<Ducking>();
    const std::uint32_t d = ducking ? ducking->amount : 0;
    world.query<FollowingLoop>().each([&](FollowingLoop& loop) {
        // Worked out anew each frame, so the pan follows a moving ear even when no request
        // arrives.
        const float target = pan_target(e, loop.at);
        const float pan_before = std::round(loop.pan), volume_before = std::round(loop.volume);
        loop.pan = slew_pan(loop.pan, target, step);
        if (loop.target) loop.volume = slew_volume(loop.volume, *loop.target, step);
        if (std::round(loop.pan) != pan_before || std::round(loop.volume) != volume_before)
            engine::log::trace("audio", "loop {} on {}: pan {} (heading for {}), volume {}", loop.sound, loop.channel,
                               loop.pan, target, loop.volume);
        // Stored even when nothing glided, since the effects level or the ducking may have
        // changed.
        const auto [left, right] = gains_now(s, d, loop.pan, loop.volume);
        if (loop.gains) loop.gains->store(left, right);
    });
}

}  // namespace wux::audio
