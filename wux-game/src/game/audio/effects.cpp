// The tables loaded at start-up, and starting a sound effect: the catalog
// names its bank and call, the bank is read once, the call's samples are
// decoded into segments and a playing entity is spawned.
#include <algorithm>
#include <chrono>
#include <iterator>

#include <fmt/format.h>

#include "engine/audio.hpp"
#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/audio/sound.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "install/install.hpp"

namespace wux::audio {

namespace {

constexpr std::string_view kCatalogPath = "AUDIO/AUDATPS2.ROM";
// Both limits are applied before the call's values are narrowed to 8 bits.
constexpr std::uint16_t kMaxCallVolume = 127;
constexpr std::uint16_t kMaxCallWeight = 255;
// A start slower than this is logged.
constexpr std::int64_t kSlowBuildMs = 2;

}  // namespace

// The same levels as the defaults of QueueHeroLine (192) and PlaySoundAt (224), in 256ths.
std::uint8_t queue_volume(VoiceQueue queue) { return queue == VoiceQueue::Heroes ? 192 : 224; }

bool VoiceQueues::busy() const {
    return std::any_of(queues.begin(), queues.end(), [](const Queue& q) { return !q.waiting.empty(); });
}

// Borrows the world's tables without copying them, so this object must not be kept past the life
// or replacement of that resource.
SoundLengths::SoundLengths(const engine::World& world) : tables(world.get_resource<AudioTables>()) {}

// None means that the length is unknown, because there are no tables, no catalog or no such name.
// A known sound with an unusable length gives 0 instead, so callers can tell the two apart.
std::optional<float> SoundLengths::seconds(std::string_view name) const {
    if (!tables || !tables->catalog) return std::nullopt;
    const formats::CatalogSound* s = tables->catalog->find_sound(name);
    if (!s) return std::nullopt;
    return usable_length(s->length);
}

// A catalog that can't be read or parsed is logged and left empty, but the music table is still
// filled, so music does not depend on the sound effects.
AudioTables load_tables(const install::GameInstall& install) {
    AudioTables tables;
    auto bytes = install.read(kCatalogPath);
    if (!bytes) {
        engine::log::warn("audio", "no sound catalog, sound effects disabled: {}", bytes.error().text());
    } else if (auto catalog = formats::AudioCatalog::parse(Bytes(bytes->data(), bytes->size())); !catalog) {
        engine::log::warn("audio", "no sound catalog, sound effects disabled: {}", catalog.error().text());
    } else {
        tables.catalog = std::move(*catalog);
    }
    level::each_world_data(install, "audio", [&](const formats::WorldData& data) {
        for (const formats::WorldLevel& l : data.levels) {
            // A level whose audio index lies past its world's list gets no music entry.
            if (l.audio >= data.audio.size()) continue;
            // Keys are lower case, so a lookup must lower its folder name too. When two levels
            // share a folder, the one visited later replaces the earlier.
            tables.music.insert_or_assign(ascii_lower(l.folder()), data.audio[l.audio]);
        }
    });
    engine::log::info("audio", "{} levels with music", tables.music.size());
    return tables;
}

// The resource is inserted even without a loaded game. Its empty catalog then makes each request
// for a sound fail in the ordinary way.
void load_audio_tables(engine::World& world) {
    if (const auto* game = world.get_resource<level::LoadedGame>()) {
        world.insert_resource(load_tables(game->install));
    } else {
        world.insert_resource(AudioTables{});
    }
}

// Decodes the samples played once, then the repeated ones, into one list. With once = [a] and
// looped = [empty, b], the list is [a, b] and the loop starts at 1. A bad sample index is skipped,
// and the call fails only when nothing at all is left.
Result<SoundEffect, std::string> sound_from_call(const formats::SoundBank& bank, std::size_t call_index) {
    if (call_index >= bank.calls.size()) return Err(std::string("call missing from bank"));
    const formats::SoundCall& call = bank.calls[call_index];
    auto sequence = call.sequence();
    if (!sequence) return Err(sequence.error().text());

    // Segments without samples or rate are left out as they are made, and the
    // loop starts at the first repeated segment kept: an empty segment before
    // it must not move the loop past its start.
    auto segments = std::make_shared<std::vector<Segment>>();
    auto add = [&](std::uint16_t index) {
        if (index >= bank.samples.size()) return;
        const formats::BankSample& sample = bank.samples[index];
        auto decoded = std::make_shared<const std::vector<std::int16_t>>(sample.decode());
        if (decoded->empty() || sample.rate == 0) return;
        segments->push_back(Segment{std::move(decoded), sample.rate});
    };
    for (std::uint16_t index : sequence->once) add(index);
    // Must be taken between the two loops: it counts the segments kept from the first part, not
    // the indices listed there.
    const std::size_t loop_start = segments->size();
    for (std::uint16_t index : sequence->looped) add(index);
    if (segments->empty()) return Err(std::string("call has no audio"));

    SoundEffect effect;
    // If every repeated segment was dropped, loop_start equals the list's size, so the sound plays
    // once and loop_segment points past the end; check looping before using it.
    effect.looping = !sequence->looped.empty() && loop_start < segments->size();
    effect.loop_segment = loop_start;
    effect.segments = std::move(segments);
    // Clamping comes before the cast, because a volume of 300 would otherwise wrap to 44 instead
    // of becoming 127.
    effect.volume = std::uint8_t(std::min(call.volume, kMaxCallVolume));
    effect.weight = std::uint8_t(std::min(call.weight, kMaxCallWeight));
    return effect;
}

// Looks in two caches, first finished sounds by bank and call, then parsed banks by index. Names
// that share a bank and call therefore share one build, and a second call from the same bank reads
// no file. Failures are not remembered: a bank that could not be read is tried again at the next
// request.
Result<SoundEffect, std::string> build_sound(const install::GameInstall& install, AudioTables& tables,
                                             std::string_view name) {
    if (!tables.catalog) return Err(std::string("no sound catalog"));
    const formats::CatalogSound* sound = tables.catalog->find_sound(name);
    if (!sound) return Err(std::string("no such sound"));
    const std::pair<std::size_t, std::size_t> key{sound->bank, sound->call};
    // The caller gets its own SoundEffect to alter, but the decoded segments are behind a shared
    // pointer, so the copy is cheap and the segments must be treated as read-only.
    if (auto it = tables.built.find(key); it != tables.built.end()) return SoundEffect(it->second);
    std::shared_ptr<const formats::SoundBank> bank;
    if (auto it = tables.banks.find(sound->bank); it != tables.banks.end()) {
        bank = it->second;
    } else {
        // The bank's name is looked up in the copy's own file table, never
        // joined onto a folder of this machine.
        const std::string path = tables.catalog->banks[sound->bank].path();
        auto bytes = install.read(path);
        if (!bytes) return Err(fmt::format("{}: {}", path, bytes.error().text()));
        auto parsed = formats::SoundBank::parse(Bytes(bytes->data(), bytes->size()));
        if (!parsed) return Err(fmt::format("{}: {}", path, parsed.error().text()));
        bank = std::make_shared<const formats::SoundBank>(std::move(*parsed));
        // The bank is kept before the call is built, so it stays available to other calls even if
        // this one turns out to have no audio.
        tables.banks.emplace(sound->bank, bank);
    }
    Result<SoundEffect, std::string> built = sound_from_call(*bank, sound->call);
    if (built) tables.built.emplace(key, *built);
    return built;
}

void load_sounds(engine::World& world) {
    auto* wanted = world.get_resource_mut<SoundsToLoad>();
    if (!wanted || wanted->names.empty()) return;
    auto* tables = world.get_resource_mut<AudioTables>();
    const auto* game = world.get_resource<level::LoadedGame>();
    if (tables && game && tables->catalog) {
        // A sound that fails is left to say so when it plays.
        for (const std::string& name : wanted->names) (void)build_sound(game->install, *tables, name);
    }
    // The names go even when the tables, the game or the catalog are absent, so such requests are
    // dropped and not retried at each update.
    wanted->names.clear();
}

// Builds or fetches the sound, works out its starting gain from the options and the current
// ducking, and spawns the entity that plays it. The outcome goes to AudioStatus either way;
// without AudioTables nothing happens and the status stays as it was.
void start_effect(engine::World& world, std::string_view name, std::optional<Placement> placement) {
    auto* tables = world.get_resource_mut<AudioTables>();
    if (!tables) return;
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game || !tables->catalog) {
        // Without a catalog every sound fails alike (the load said so once);
        // the line is written into the room the last one had.
        AudioStatus& status = world.init_resource<AudioStatus>();
        status.last_sound.clear();
        fmt::format_to(std::back_inserter(status.last_sound), "{} failed: no sound catalog", name);
        return;
    }

    const auto began = std::chrono::steady_clock::now();
    Result<SoundEffect, std::string> built = build_sound(game->install, *tables, name);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // The cast drops the fraction of a millisecond, so with a limit of 2 the line appears from 3
    // ms on; 2.9 ms stays quiet.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(took).count() > kSlowBuildMs)
        engine::log::debug("audio", "sound {} took {:.1f}ms to build", name, took.count() * 1000.0);

    AudioStatus& status = world.init_resource<AudioStatus>();
    if (!built) {
        engine::log::warn("audio", "sound {}: {}", name, built.error());
        status.last_sound = fmt::format("{} failed: {}", name, built.error());
        return;
    }
    SoundEffect effect = std::move(*built);
    // Read from effect before it is moved into the assets below. A placement without gains counts
    // as centred just like no placement, so the centre gain takes the place of the missing stereo
    // pair; with gains, applying both would lower the sound twice.
    const VoiceLevels voice{.centred = !placement || !placement->gains,
                            .scale = placement ? placement->volume : kUnplacedVolume,
                            .volume = effect.volume,
                            .weight = effect.weight};
    // Changes this playing's own copy only; the cached sound keeps no placement, so the next start
    // can use another.
    if (placement) effect.fixed = placement->gains;

    const auto* options = world.get_resource<options::GameOptions>();
    // Without an options resource the default options supply the effects level.
    const std::uint32_t s = options ? options->sfx_level() : options::GameOptions{}.sfx_level();
    const auto* ducking = world.get_resource<Ducking>();
    // The ducking is looked up by the sound's weight, so sounds of different weight can be lowered
    // by different amounts.
    const std::uint32_t d = ducking ? ducking->on(voice.weight) : 0;
    const float gain = voice.level(s, d);

    engine::Handle<SoundEffect> handle = world.init_resource<engine::Assets<SoundEffect>>().add(std::move(effect));
    // The volume passed here already includes options, placement and ducking as they stand now;
    // the VoiceLevels beside it keep the inputs from which it can be worked out again. Engine
    // panning is off because left and right come from the effect's fixed gains. The Voice mark
    // tells the options to leave this sink alone, or they would overwrite the ducked volume.
    world.commands().spawn(
        EffectName{std::string(name)}, options::SoundKind::Effect, Voice{}, VoiceLevels(voice),
        engine::AudioPlayer<SoundEffect>{std::move(handle)},
        engine::PlaybackSettings{
            .mode = engine::PlaybackMode::Despawn, .volume = gain, .paused = false, .spatial = false, .muted = false});
    status.last_sound.assign(name);
}

}  // namespace wux::audio
