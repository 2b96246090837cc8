// Level music: each built level's first track, all its parts in order, the
// last part over and over; held while the level's intro runs or the front end
// shows anything but play. And the developer keys M (music off and on) and N
// (the level bank's sounds one by one).
#include <SDL2/SDL_keycode.h>

#include <fmt/format.h>

#include "engine/audio.hpp"
#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/audio/sound.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

namespace wux::audio {

namespace {

constexpr std::string_view kStreamsFolder = "STREAMS/";
constexpr std::string_view kCommonBank = "COMMON";

std::string lower_ascii(std::string_view s) {
    // Only A to Z change, so the result does not depend on the locale. The music table's keys are
    // in lower case, and a level named in capitals would miss its record without this.
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

const formats::LevelAudio* level_record(const AudioTables& tables, const world::CurrentLevelStats& level) {
    const auto it = tables.music.find(lower_ascii(level.name));
    return it == tables.music.end() ? nullptr : &it->second;
}

}  // namespace

bool intro_active(const engine::World& world) {
    // The level's loading screen and intro movie.
    const auto* intro = world.get_resource<level_intro::LevelIntro>();
    // Without the resource no intro counts as running.
    return intro && intro->active();
}

std::optional<ScreenSounds> screen_sounds(const engine::World& world) {
    const auto* feed = world.get_resource<ScreenFeed>();
    // None comes from a missing feed, an unset function or the function itself; callers treat all
    // three alike.
    return feed && feed->sounds ? feed->sounds(world) : std::nullopt;
}

bool music_held(const engine::World& world) {
    if (intro_active(world)) return true;
    const std::optional<ScreenSounds> screen = screen_sounds(world);
    // An unknown screen counts as play, so the music is not held when there is no feed.
    return screen && screen->kind != ScreenSounds::Kind::Play;
}

Result<LoadedTrack, std::string> load_track(const install::GameInstall& install, const formats::LevelAudio& record) {
    LoadedTrack out;
    const std::uint16_t parts = record.part_count(0);
    for (std::uint32_t part = 0; part < parts; ++part) {
        const std::string path = record.stream_path(0, part);
        auto bytes = install.read(path);
        // One unreadable part fails the whole track; the parts already loaded are dropped with it.
        if (!bytes) return Err(fmt::format("{}: {}", path, bytes.error().text()));
        auto stream = formats::AdsStream::parse(Bytes(bytes->data(), bytes->size()));
        if (!stream) return Err(fmt::format("{}: {}", path, stream.error().text()));
        // A part with nothing to play would have the decoder spin on it.
        if (stream->samples == 0) return Err(fmt::format("{} is empty", path));
        out.track.streams.push_back(std::make_shared<const formats::AdsStream>(std::move(*stream)));
        std::string_view name = path;
        // Only the listed name is shortened, after the read has used the full path: STREAMS/A.ADS
        // and STREAMS/B.ADS are listed as "A.ADS then B.ADS".
        if (name.starts_with(kStreamsFolder)) name.remove_prefix(kStreamsFolder.size());
        if (!out.names.empty()) out.names += " then ";
        out.names += name;
    }
    return out;
}

void hold_music(engine::World& world) {
    const bool held = music_held(world);
    world.query<const LevelMusic, const engine::AudioSink>().each(
        [&](const LevelMusic&, const engine::AudioSink& sink) {
            // The query gives the sink as const, so pausing and playing go through a copy that
            // controls the same playback.
            engine::AudioSink shared = sink;
            // Acting only on a mismatch lets this run every frame without repeating pause or play
            // calls.
            if (held && !sink.is_paused()) shared.pause();
            if (!held && sink.is_paused()) shared.play();
        });
}

void level_music(engine::World& world) {
    const auto* level = world.get_resource<world::CurrentLevelStats>();
    if (!level) return;
    const bool held = music_held(world);
    // Everything below happens once per change of the level's stats. A run that stops early, say
    // without the tables, is not tried again until the next change.
    if (!world.resource_changed<world::CurrentLevelStats>()) return;

    // The old music goes first, so a level without a record or with an unreadable track plays none
    // rather than the last level's.
    world.query<const LevelMusic>().each([&](engine::Entity e, const LevelMusic&) { world.commands().despawn(e); });
    AudioTables* tables = world.get_resource_mut<AudioTables>();
    AudioStatus& status = world.init_resource<AudioStatus>();
    if (!tables) return;
    // The N key starts again from the first sound of the new level's bank.
    tables->sound_index = 0;

    const formats::LevelAudio* record = level_record(*tables, *level);
    if (!record) {
        status.music = "none for this level";
        return;
    }
    const auto* game = world.get_resource<level::LoadedGame>();
    Result<LoadedTrack, std::string> loaded =
        game ? load_track(game->install, *record) : Result<LoadedTrack, std::string>(Err(std::string("no game copy")));
    if (!loaded) {
        engine::log::warn("audio", "level {} music: {}", level->name, loaded.error());
        status.music = fmt::format("failed: {}", loaded.error());
        return;
    }
    const auto* options = world.get_resource<options::GameOptions>();
    const std::uint8_t music = options ? options->music_level() : options::GameOptions{}.music_level();
    status.music = loaded->names;
    engine::Handle<MusicTrack> handle = world.init_resource<engine::Assets<MusicTrack>>().add(std::move(loaded->track));
    // Spawned paused when the music is held, so nothing sounds before hold_music releases it; the
    // muted flag carries an earlier M press over to the new level.
    world.commands().spawn(LevelMusic{}, options::SoundKind::Music, engine::AudioPlayer<MusicTrack>{std::move(handle)},
                           engine::PlaybackSettings{.mode = engine::PlaybackMode::Despawn,
                                                    .volume = music_level(music),
                                                    .paused = held,
                                                    .spatial = false,
                                                    .muted = status.music_muted});
}

void audio_keys(engine::World& world) {
    if (!options::DEV_KEYS) return;
    const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
    if (!keys) return;
    if (keys->just_pressed(engine::key_from_sdl(SDLK_m))) {
        AudioStatus& status = world.init_resource<AudioStatus>();
        // Kept in the status as well as set on the sink, since level_music reads it for the next
        // track.
        status.music_muted = !status.music_muted;
        const bool muted = status.music_muted;
        world.query<const LevelMusic, const engine::AudioSink>().each(
            [&](const LevelMusic&, const engine::AudioSink& sink) {
                engine::AudioSink shared = sink;
                shared.set_muted(muted);
            });
    }
    if (!keys->just_pressed(engine::key_from_sdl(SDLK_n))) return;
    const auto* level = world.get_resource<world::CurrentLevelStats>();
    AudioTables* tables = world.get_resource_mut<AudioTables>();
    if (!level || !tables || !tables->catalog) return;
    const formats::AudioCatalog& catalog = *tables->catalog;
    std::optional<std::size_t> bank;
    if (const formats::LevelAudio* record = level_record(*tables, *level)) bank = catalog.find_bank(record->name);
    // A level without a record, or whose bank is not in the catalog, falls back to the common
    // bank.
    if (!bank) bank = catalog.find_bank(kCommonBank);
    if (!bank) return;
    const std::span<const formats::CatalogSound> sounds = catalog.bank_sounds(*bank);
    if (sounds.empty()) return;
    // The index grows freely and wraps on use: with 5 sounds the sixth press gives 5 % 5 = 0, the
    // first again. The empty check above keeps the remainder from dividing by zero.
    const std::string name = sounds[tables->sound_index % sounds.size()].name;
    ++tables->sound_index;
    // Sent as an ordinary request, so the sound takes the same path through PlaySounds as any
    // other.
    engine::write_if_registered(world, PlaySound{name});
}

}  // namespace wux::audio
