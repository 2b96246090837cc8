// The audio module in an app over a game copy: the tables it loads, the sound
// effects it builds from the banks, the one-shot systems and the front end's
// sound sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/audio.hpp"
#include "engine/messages.hpp"
#include "formats/audio/bank.hpp"
#include "game/audio/sound.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "install/install.hpp"
#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_audio.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_data_writer.hpp"

using namespace wux;
using namespace wux::audio;
namespace fs = std::filesystem;

namespace {

// A bank of the given samples (each a tone of `lengths[i]` samples, or
// empty) and one call of the given steps.
formats::SoundBank bank_of(const std::vector<std::size_t>& lengths, const std::vector<testkit::StepSpec>& steps,
                           std::uint16_t volume = 100, std::uint16_t weight = 20, std::uint32_t rate = 22050) {
    // The bank holds exactly one call, number 0, so asking for call 1 is the way to a missing one.
    testkit::VbkSpec spec;
    spec.call_count = 1;
    spec.words = testkit::call_words(steps, volume, weight);
    for (std::size_t n : lengths) {
        std::vector<std::int16_t> pcm(n);
        // A sawtooth from -10000 to 9000 that repeats every 20 samples, which stays well inside 16
        // bits.
        for (std::size_t i = 0; i < n; ++i) pcm[i] = std::int16_t((i % 20) * 1000 - 10000);
        const testkit::DspEncoded enc = testkit::dsp_encode(pcm);
        // A length of 0 gets a default header and no data, so the sample exists in the bank and
        // steps can refer to it, but it decodes to nothing.
        spec.samples.push_back({"S", rate, n ? testkit::dsp_header_for(enc) : testkit::write_dsp_header({}),
                                n ? enc.data : std::vector<std::uint8_t>{}});
    }
    const std::vector<std::uint8_t> bytes = testkit::write_vbk(spec);
    return formats::SoundBank::parse(Bytes(bytes.data(), bytes.size())).value();
}

// Sample counts in playing order, enough to tell which samples became segments when the lengths
// differ.
std::vector<std::size_t> segment_sizes(const SoundEffect& e) {
    std::vector<std::size_t> out;
    for (const Segment& s : *e.segments) out.push_back(s.samples->size());
    return out;
}

// dir has to outlive the returned install, because banks are read from the folder only when a
// sound first needs them.
install::GameInstall write_copy(const testkit::TempDir& dir, const testkit::GameCopy& copy) {
    const fs::path root = testkit::write_extracted(dir.path(), copy);
    return install::GameInstall::locate(root).value();
}

testkit::GameCopy audio_copy() {
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::add_sample_audio(copy);
    return copy;
}

// The module's plug-in over a copy, started up.
struct AudioApp {
    // Members are destroyed in reverse order, so declared first the folder object outlives the app
    // that reads from it.
    testkit::TempDir dir;
    fs::path root;
    engine::App app;
    // The readers live as long as the app and keep their place, so each read returns only what was
    // written since the one before.
    engine::MessageReader<PlaySoundAt> placed;
    engine::MessageReader<StopSound> stops;

    explicit AudioApp(const testkit::GameCopy& copy = audio_copy()) {
        root = testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(root);
        // The game and the options go in before the plug-in is added and the first update runs,
        // since loading the tables needs the install.
        app.insert_resource(level::LoadedGame{std::move(install).value(), {level::LevelSummary{"levelA1"}}, {}, 0});
        app.insert_resource(options::GameOptions{});
        app.add_plugin(GameAudioPlugin{});
        // Runs the startup, so a test finds the tables loaded and its first message is handled by
        // an ordinary update.
        app.update();
    }
    engine::World& w() { return app.world(); }
    template <class M>
    void send(M m) {
        // Writing only queues the message; nothing starts or stops until the next app.update().
        engine::MessageWriter<M>(w()).write(std::move(m));
    }
    std::vector<std::string> playing() {
        std::vector<std::string> out;
        // Goes by the entities that carry an effect name, so a failed request never shows up and a
        // stopped sound is gone from the list.
        w().query<const EffectName>().each([&](const EffectName& n) { out.push_back(n.name); });
        return out;
    }
};

}  // namespace

TEST(BuildSound, SegmentAndLoopRules) {
    using testkit::StepSpec;
    const struct {
        const char* what;
        // 14 samples are one frame of the DSP coding, so multiples of 14 decode to exactly the
        // length given, with no partly filled frame.
        std::vector<std::size_t> samples;  // lengths; 0 is an empty sample
        // A step is the sample's index, then whether the loop starts there, then whether it jumps
        // back from there. {1, true} followed by {2, false, true} repeats samples 1 and 2.
        std::vector<StepSpec> steps;
        std::vector<std::size_t> segments;
        bool looping;
        // Without a loop this is the number of segments, one past the last: 2 for two segments,
        // and 1 when the empty looping sample was dropped.
        std::size_t loop_segment;
    } cases[] = {
        {"once only", {14, 28}, {{0}, {1}}, {14, 28}, false, 2},
        {"loops one sample", {14}, {{0, true, true}}, {14}, true, 0},
        {"lead-in then loop", {14, 28, 42}, {{0}, {1, true}, {2, false, true}}, {14, 28, 42}, true, 1},
        // An empty first segment is dropped and the loop still starts at the
        // first repeated segment.
        {"empty first, then b, loop c", {0, 14, 28}, {{0}, {1}, {2, true, true}}, {14, 28}, true, 1},
        {"empty loop: plays once", {14, 0}, {{0}, {1, true, true}}, {14}, false, 1},
        {"a sample decoded twice", {14}, {{0}, {0}}, {14, 14}, false, 2},
    };
    for (const auto& c : cases) {
        auto e = sound_from_call(bank_of(c.samples, c.steps), 0);
        ASSERT_TRUE(e.ok()) << c.what << ": " << e.error();
        EXPECT_EQ(segment_sizes(*e), c.segments) << c.what;
        EXPECT_EQ(e->looping, c.looping) << c.what;
        EXPECT_EQ(e->loop_segment, c.loop_segment) << c.what;
    }

    const formats::SoundBank loud = bank_of({14}, {{0}}, 300, 1000);
    // Values too large for the effect are capped, not wrapped: 300 becomes 127 here, and the
    // weight of 1000 becomes 255.
    EXPECT_EQ(sound_from_call(loud, 0)->volume, 127);
    EXPECT_EQ(sound_from_call(loud, 0)->weight, 255);
    EXPECT_EQ(sound_from_call(loud, 1).error(), "call missing from bank");
    // A sample rate of 0 makes a sample as unusable as an empty one, although it has data.
    EXPECT_EQ(sound_from_call(bank_of({14}, {{0}}, 100, 20, 0), 0).error(), "call has no audio");
    EXPECT_EQ(sound_from_call(bank_of({0}, {{0}}), 0).error(), "call has no audio");
    // The second step jumps back but no step marked a start. This is an error and not a sound that
    // plays once, unlike a loop whose samples are empty.
    EXPECT_EQ(sound_from_call(bank_of({14, 14}, {{0}, {1, false, true}}), 0).error(),
              "loop-back step with no loop start in its call");
}

TEST(BuildSound, FromTheCatalogAndBanksOfTheCopy) {
    testkit::TempDir dir;
    testkit::GameCopy copy = audio_copy();
    const install::GameInstall install = write_copy(dir, copy);
    // Not const, because build_sound stores the banks it reads and the sounds it decodes in the
    // tables.
    AudioTables tables = load_tables(install);
    ASSERT_TRUE(tables.catalog);

    auto blow = build_sound(install, tables, "S_WEAPONHITWOOD");
    ASSERT_TRUE(blow.ok()) << blow.error();
    EXPECT_EQ(blow->segments->front().rate, testkit::sample_sound_rate(testkit::SampleSoundKind::Blow));
    EXPECT_FALSE(blow->looping);
    // Banks are read on demand, so one sound has brought in one bank and not all those in the
    // catalog.
    EXPECT_EQ(tables.banks.size(), 1u);
    // Built once: a second start shares the decoded samples.
    auto again = build_sound(install, tables, "S_WEAPONHITWOOD");
    ASSERT_TRUE(again.ok()) << again.error();
    // Both are shared pointers, so equality means the very same segments and not merely equal
    // samples.
    EXPECT_EQ(again->segments, blow->segments);

    // The sample loop sound: an empty first sample, a lead-in, the loop.
    auto loop = build_sound(install, tables, testkit::kSampleLoopSound);
    ASSERT_TRUE(loop.ok()) << loop.error();
    EXPECT_TRUE(loop->looping);
    EXPECT_EQ(loop->segments->size(), 2u);
    // The indexes count the segments that are left: with the empty first sample dropped, the
    // lead-in is 0 and the loop is 1.
    EXPECT_EQ(loop->loop_segment, 1u);

    EXPECT_EQ(build_sound(install, tables, "S_NOTHING").error(), "no such sound");
    AudioTables none;
    // Tables that were never loaded have no catalog, which is reported apart from a name that the
    // catalog lacks.
    EXPECT_EQ(build_sound(install, none, "S_WEAPONHITWOOD").error(), "no sound catalog");
}

TEST(BuildSound, BankFailuresAreNotCachedAndGoodBanksAreReadOnce) {
    testkit::TempDir dir;
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::add_sample_audio(copy);
    // One bank is taken away and another cut to 10 bytes, so a missing file and a damaged one are
    // both tried.
    std::erase_if(copy.files, [](const testkit::GameFile& f) { return f.path == "AUDIO/HURTS.VBK"; });
    for (testkit::GameFile& f : copy.files)
        if (f.path == "AUDIO/DOORS.VBK") f.bytes.resize(10);
    const install::GameInstall install = write_copy(dir, copy);
    AudioTables tables = load_tables(install);

    const std::string missing = build_sound(install, tables, "S_PLYRDMG").error();
    // Only the start is compared, as the rest of the message for a missing file is not fixed by
    // this test.
    EXPECT_TRUE(missing.starts_with("AUDIO/HURTS.VBK: ")) << missing;
    // The reader wants the first 0x14 = 20 bytes and the file has 10, so it fails before it gets
    // to any call.
    EXPECT_EQ(build_sound(install, tables, "S_GATEA1").error(),
              "AUDIO/DOORS.VBK: file is truncated: needed bytes 0x0..0x14");
    // A failed bank leaves no entry behind, so a later request would try the file again.
    EXPECT_TRUE(tables.banks.empty());

    ASSERT_TRUE(build_sound(install, tables, "S_PICKUPKEY").ok());
    // A second start is served from the cache, even with the file gone.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().filename() == "PICKUPS.VBK") fs::remove(e.path());
    // This is another sound of the same bank, not built before, so it has to be decoded from the
    // bank held in memory.
    EXPECT_TRUE(build_sound(install, tables, "S_PKUPGOLD1").ok());
    EXPECT_EQ(tables.banks.size(), 1u);
}

TEST(BuildSound, BankNamesNeverLeaveTheCopy) {
    // A catalog bank named like a path outside the copy finds nothing, even
    // when such a file exists beside the copy.
    testkit::TempDir dir;
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::CatalogSpec spec;
    spec.banks.push_back({"../../OUT", "OUT", 0, 1});
    spec.sounds.push_back({"S_OUT", testkit::sound_word(0, 0), 0.1f});
    // The catalog is written here in place of the sample audio, so the strange bank is the only
    // one in it.
    copy.add("AUDIO/AUDATPS2.ROM", testkit::write_catalog(spec));
    const install::GameInstall install = write_copy(dir, copy);
    std::ofstream(dir.path() / "OUT.VBK") << "KNBV";
    AudioTables tables = load_tables(install);
    const std::string error = build_sound(install, tables, "S_OUT").error();
    // The error repeats the bank's name just as the catalog spells it, with the folder in front
    // and the ending added.
    EXPECT_TRUE(error.starts_with("AUDIO/../../OUT.VBK: ")) << error;
}

TEST(AudioTables, CatalogAndMusicTable) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::WorldDataFile wd;
    wd.audio = {{"FIRST", -1, "ONE"}, {"SECOND", -1, "TWO"}};
    wd.cameras = {testkit::CameraRecord{}};
    testkit::LevelRecord first, second;
    first.number = 1;
    first.name = "A1";
    second.number = 2;
    second.name = "a1";
    // An index into wd.audio, so this level gets the record named SECOND.
    second.audio = 1;
    wd.levels = {first, second};
    copy.add("wdata/lower.wad", testkit::world_data_file(wd));
    // Made before the app, because the lines checked below are logged during its startup.
    testkit::LogCapture log;
    AudioApp a(copy);
    const AudioTables& t = a.w().resource<AudioTables>();
    // This copy has no AUDIO files at all. The music table comes from the world data and is loaded
    // all the same.
    EXPECT_FALSE(t.catalog);
    ASSERT_EQ(t.music.size(), 1u);
    // Level names are keyed in lower case, so A1 and a1 fall on one entry and the table has size
    // 1.
    EXPECT_EQ(t.music.at("levela1").name, "SECOND");  // the later level of the same folder wins
    const std::string text = log.text();
    EXPECT_NE(text.find("warning audio: no sound catalog, sound effects disabled: "), std::string::npos) << text;
    EXPECT_NE(text.find("info audio: 1 levels with music"), std::string::npos) << text;

    a.send(PlaySound{"S_ANY"});
    a.app.update();
    EXPECT_TRUE(a.playing().empty());
    // The failure is kept in the status, so a request that made no entity still leaves a trace.
    EXPECT_EQ(a.w().resource<AudioStatus>().last_sound, "S_ANY failed: no sound catalog");
}

TEST(OneShots, PlayedWithTheirVoiceAndVolume) {
    AudioApp a;
    // Full effects volume is the 255 passed to level further down.
    a.w().resource_mut<options::GameOptions>().sfx = 1.0f;
    a.w().resource_mut<options::GameOptions>().master_volume = 0.5f;
    a.w().resource_mut<Ducking>().amount = 140;
    testkit::LogCapture log;
    a.send(PlaySound{"S_PICKUPKEY"});
    a.send(PlaySoundAt{"S_WEAPONHITWOOD", Vec3{5, 0, 0}, false, 255});
    a.send(PlaySoundAt::centred("S_NOTHING"));  // plain requests go first, placed ones after
    a.app.update();

    std::vector<std::pair<std::string, VoiceLevels>> voices;
    std::vector<float> volumes;
    a.w().query<const EffectName, const VoiceLevels, const engine::PlaybackSettings>().each(
        [&](const EffectName& n, const VoiceLevels& v, const engine::PlaybackSettings& p) {
            voices.push_back({n.name, v});
            volumes.push_back(p.volume);
            // A finished one-shot takes its entity along, so nothing has to clear up after it.
            EXPECT_EQ(p.mode, engine::PlaybackMode::Despawn);
        });
    ASSERT_EQ(voices.size(), 2u);
    // Unplaced: centred at volume 127. The pick-up call's volume is 100 and
    // its weight 20, so it is ducked by 120: a = 126, b = 99, nothing left.
    EXPECT_EQ(voices[0].first, "S_PICKUPKEY");
    EXPECT_TRUE(voices[0].second.centred);
    // A plain request carries no volume of its own and counts as 127, half of what the placed one
    // below asks for.
    EXPECT_EQ(voices[0].second.scale, 127);
    EXPECT_EQ(voices[0].second.weight, 20);
    EXPECT_EQ(volumes[0], 0.0f);
    // Placed without a camera: no ear, so centred too, at its own volume; the
    // master volume is not in the gain (the global volume carries it).
    EXPECT_EQ(voices[1].first, "S_WEAPONHITWOOD");
    EXPECT_EQ(voices[1].second.scale, 255);
    // The sound's own weight is taken off the ducking of 140, so a heavier sound is lowered less.
    EXPECT_EQ(volumes[1], voices[1].second.level(255, 140 - voices[1].second.weight));
    EXPECT_GT(volumes[1], 0.0f);

    EXPECT_NE(log.text().find("warning audio: sound S_NOTHING: no such sound"), std::string::npos) << log.text();
    EXPECT_EQ(a.w().resource<AudioStatus>().last_sound, "S_NOTHING failed: no such sound");
}

TEST(OneShots, StopByExactName) {
    AudioApp a;
    a.send(PlaySound{"S_PICKUPKEY"});
    a.send(PlaySound{"S_PICKUPKEY"});
    a.send(PlaySound{"S_CHEST"});
    a.app.update();
    // Differs from the playing sound only in case, so it must match nothing and leave S_CHEST
    // going.
    a.send(StopSound{"s_chest"});
    a.send(StopSound{"S_PICKUPKEY"});
    // Two copies are playing and two stops are sent. The last stop names a sound that isn't
    // playing, which has to be harmless.
    a.send(StopSound{"S_PICKUPKEY"});
    a.send(StopSound{"S_NOTHING"});
    a.app.update();
    EXPECT_EQ(a.playing(), std::vector<std::string>{"S_CHEST"});
}

TEST(OneShots, FrontEndSoundSets) {
    AudioApp a;
    // The screen is set by hand here, so the front end's own machine stays out.
    frontend::Frontend front;
    front.screen = frontend::Screen::Playing;
    a.app.insert_resource(std::move(front));
    a.app.insert_resource(frontend::audio_feed());
    a.w().resource_mut<options::GameOptions>().music = 1.0f;
    // The first update gets the chest sound playing under the old screen, and the second lets the
    // module see the new one. What is left of the sound and the queued line then tells whether the
    // change silenced everything.
    auto step = [&](frontend::Screen screen, bool sounds_before) {
        if (sounds_before) a.send(PlaySound{"S_CHEST"});
        a.app.update();
        // Added after the first update, so only the update that sees the new screen can clear it.
        // Its length of 0 still makes the queues busy.
        a.w().resource_mut<VoiceQueues>().queues[0].waiting.push_back(Line{"S_LINE", 0.0f, {}});
        a.w().resource_mut<frontend::Frontend>().screen = screen;
        a.app.update();
    };
    // Reading empties the reader, so each call gives the names since the last one. A test step
    // that skips it would find old messages in the next list.
    auto take = [&]<class M>(engine::MessageReader<M>& r) {
        std::vector<std::string> out;
        for (const M& m : r.read(a.w())) out.push_back(m.name);
        return out;
    };
    // A function and not a stored reference, so the resource is looked up again after each update.
    const auto& queues = [&]() -> const VoiceQueues& { return a.w().resource<VoiceQueues>(); };

    step(frontend::Screen::Title, true);  // play to the menus: silenced, the menu music
    // The chest sound was sent as a PlaySound, a different message type, so it doesn't appear in
    // this list.
    EXPECT_EQ(take(a.placed), std::vector<std::string>{"S_SELECTMUS"});
    EXPECT_EQ(a.playing(), std::vector<std::string>{"S_SELECTMUS"});  // the level's sound went
    EXPECT_FALSE(queues().busy());

    step(frontend::Screen::Shop, true);  // menus to the shop: no silencing
    // Without silencing, the old set's music is ended by a StopSound of its own and the queued
    // line stays.
    EXPECT_EQ(take(a.stops), std::vector<std::string>{"S_SELECTMUS"});
    EXPECT_EQ(take(a.placed), std::vector<std::string>{"S_SHOP_A"});
    EXPECT_TRUE(queues().busy());

    // The shop after a level of another realm: its letter's music in place of the old.
    a.w().resource_mut<frontend::Frontend>().after_level = "levelB1";
    a.w().resource_mut<frontend::Frontend>().shop_kind = 0;
    // The screen is still the shop, so it is the changed level alone that swaps the music.
    a.app.update();
    EXPECT_EQ(take(a.stops), std::vector<std::string>{"S_SHOP_A"});
    EXPECT_EQ(take(a.placed), std::vector<std::string>{"S_SHOP_B"});

    step(frontend::Screen::LoadingSelect, true);  // shop to menus: no silencing
    EXPECT_TRUE(queues().busy());
    // The loading screen asks for the same music as the title, so both belong to the menus' set.
    EXPECT_EQ(take(a.placed), std::vector<std::string>{"S_SELECTMUS"});

    step(frontend::Screen::GameOver, true);  // over: silenced, no music
    // The chest sound and the menu music are both gone, and no new music took their place.
    EXPECT_TRUE(a.playing().empty());
    EXPECT_FALSE(queues().busy());
    (void)take(a.placed);
    (void)take(a.stops);
    // The same set again does nothing.
    step(frontend::Screen::GameOver, false);
    EXPECT_TRUE(take(a.placed).empty());
    EXPECT_TRUE(take(a.stops).empty());
}

TEST(SoundSources, EffectDecoder) {
    auto segment = [](std::vector<std::int16_t> s, std::uint32_t rate) {
        return Segment{std::make_shared<const std::vector<std::int16_t>>(std::move(s)), rate};
    };
    SoundEffect fixed;
    // As floats these are 0.5 and -0.5. With gains of 0.5 and 1.0 the output is 0.25, 0.5, -0.25,
    // -0.5, left before right.
    fixed.segments = std::make_shared<const std::vector<Segment>>(std::vector{segment({16384, -16384}, 22050)});
    fixed.fixed = std::pair{0.5f, 1.0f};
    SoundEffectDecoder d(fixed);
    EXPECT_EQ(d.channels(), 2);
    EXPECT_EQ(d.span_len(), 4u);
    // An odd count on purpose: it ends between the left and right value of a frame, and the
    // decoder has to hand out the right one next time.
    std::vector<float> out(3);
    ASSERT_EQ(d.fill(out), 3u);
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, -0.25f}));
    EXPECT_EQ(d.span_len(), 1u);  // the left value was given
    ASSERT_EQ(d.fill(out), 1u);
    EXPECT_EQ(out[0], -0.5f);
    EXPECT_EQ(d.span_len(), 0u);
    EXPECT_EQ(d.sample_rate(), 22050u);

    // Two segments of 2205 samples at 22050 Hz last 0.2 s; looping, no end.
    SoundEffect two;
    two.segments = std::make_shared<const std::vector<Segment>>(std::vector{
        segment(std::vector<std::int16_t>(2205, 1), 22050), segment(std::vector<std::int16_t>(2205, 2), 22050)});
    EXPECT_EQ(SoundEffectDecoder(two).total_duration(), engine::Duration(200'000'000));
    two.looping = true;
    two.loop_segment = 1;
    // A looping sound never ends, so there is no total, even though the length of its segments is
    // known.
    EXPECT_EQ(SoundEffectDecoder(two).total_duration(), std::nullopt);

    // Mono, looping from the second segment, across rates; live gains make it stereo.
    SoundEffect loop;
    loop.segments = std::make_shared<const std::vector<Segment>>(
        std::vector{segment({8192}, 11025), segment({16384, 32767}, 32000)});
    loop.looping = true;
    loop.loop_segment = 1;
    SoundEffectDecoder mono(loop);
    EXPECT_EQ(mono.channels(), 1);
    // Before anything is read this is the first segment's rate. It changes to 32000 once the
    // decoder has moved on to the second.
    EXPECT_EQ(mono.sample_rate(), 11025u);
    std::vector<float> seven(7);
    ASSERT_EQ(mono.fill(seven), 7u);
    // The lead-in 8192 / 32768 = 0.25 comes once, then the two samples of the loop three times, 1
    // + 3 * 2 = 7 values from a single fill.
    EXPECT_EQ(seven, (std::vector<float>{0.25f, 0.5f, 32767.0f / 32768.0f, 0.5f, 32767.0f / 32768.0f, 0.5f,
                                         32767.0f / 32768.0f}));
    EXPECT_EQ(mono.sample_rate(), 32000u);

    // The mono decoder above was made without live gains; only a decoder made from here on turns
    // stereo.
    loop.live = std::make_shared<LiveGains>();
    loop.live->store(1.0f, 0.0f);
    SoundEffectDecoder live(loop);
    std::vector<float> two_values(2);
    ASSERT_EQ(live.fill(two_values), 2u);
    EXPECT_EQ(two_values, (std::vector<float>{0.25f, 0.0f}));
    // The same decoder picks up the new gains at its next fill. The sample is now the loop's
    // first, 0.5, and 0.5 * 2 = 1.0 on the right.
    loop.live->store(0.0f, 2.0f);
    ASSERT_EQ(live.fill(two_values), 2u);
    EXPECT_EQ(two_values, (std::vector<float>{0.0f, 1.0f}));

    // A loop without any sample in it ends instead of spinning.
    SoundEffect empty;
    empty.segments = std::make_shared<const std::vector<Segment>>(std::vector{segment({}, 22050), segment({}, 22050)});
    empty.looping = true;
    SoundEffectDecoder none(empty);
    EXPECT_EQ(none.fill(out), 0u);
    EXPECT_EQ(none.span_len(), 0u);
    // Even with nothing to play the rate is that of the first segment and not 0.
    EXPECT_EQ(none.sample_rate(), 22050u);
}

TEST(SoundSources, MusicDecoderRepeatsItsLastStream) {
    auto stream = [](std::uint32_t frames, std::uint32_t rate) {
        std::vector<std::int16_t> pcm(frames * 14);
        // A gentle ramp, at most 27 * 50 = 1350 for the two-frame stream, so no value overflows 16
        // bits.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t(i * 50);
        const testkit::DspEncoded enc = testkit::dsp_encode(pcm);
        testkit::AdsSpec spec;
        spec.rate = rate;
        // One DSP frame takes 8 bytes and holds 14 samples, so the blocks of the stream are single
        // frames.
        spec.interleave = 8;
        spec.headers = {testkit::dsp_header_for(enc)};
        spec.body = enc.data;
        const auto bytes = testkit::write_ads(spec);
        return std::make_shared<const formats::AdsStream>(
            formats::AdsStream::parse(Bytes(bytes.data(), bytes.size())).value());
    };
    const auto first = stream(2, 22050), second = stream(1, 32000), empty = stream(0, 32000);
    auto pull = [](MusicDecoder& d, std::size_t n) {
        std::vector<std::int16_t> out(n);
        // The result is cut to what the decoder gave, so a short or empty vector means that it
        // ended.
        out.resize(d.fill(out));
        return out;
    };
    // The coding loses detail, so the expected samples are the stream's own decoded ones and not
    // the ramp that went in.
    const std::vector<std::int16_t> a = first->decode(), b = second->decode();
    MusicDecoder two({first, second});
    // Two frames of 14 samples in one channel.
    EXPECT_EQ(two.span_len(), 28u);
    EXPECT_EQ(pull(two, 28), a);
    // The first stream is used up, so the rate is already that of the second before any of its
    // samples are asked for.
    EXPECT_EQ(two.sample_rate(), 32000u);
    EXPECT_EQ(pull(two, 14), b);
    EXPECT_EQ(pull(two, 14), b);
    EXPECT_EQ(two.total_duration(), std::nullopt);

    MusicDecoder one({first});
    EXPECT_EQ(pull(one, 28), a);
    // A single stream is also the last, so it is the one that repeats.
    EXPECT_EQ(pull(one, 28), a);

    // Nothing to play: it ends instead of spinning.
    MusicDecoder silent({empty});
    EXPECT_TRUE(pull(silent, 10).empty());
    EXPECT_EQ(silent.span_len(), 0u);
    MusicDecoder trailing({first, empty});
    // Only the last stream repeats. It is empty here, so playback ends after the 28 samples of the
    // first and doesn't go back to it.
    EXPECT_EQ(pull(trailing, 100).size(), 28u);
}
