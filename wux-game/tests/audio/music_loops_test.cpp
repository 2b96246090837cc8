// Level music (a level's track, held by the front end, started anew by every
// build), the developer keys, and the looping sounds (channels, following
// loops with their keys and slews).
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include "engine/audio.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "game/audio/sound.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_audio.hpp"
#include "testkit/sample_music.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_data_writer.hpp"

using namespace wux;
using namespace wux::audio;

namespace {

// The sample sounds and realm A's music, with levels whose records name it
// (levelA1), a one-part stream and a bank the catalog lacks (levelMx, mixed
// case), an empty part (levelE1) and a missing stream (levelG1).
testkit::GameCopy music_copy() {
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::add_sample_audio(copy);
    testkit::add_sample_music(copy, {"realm_a"});
    copy.add("STREAMS/one.ads", testkit::sample_music_part("realm_a", 2));
    testkit::AdsSpec empty;
    empty.headers.push_back(testkit::write_dsp_header({}));
    copy.add("STREAMS/empty.ads", testkit::write_ads(empty));
    testkit::WorldDataFile wd;
    wd.audio = {testkit::sample_music_record('A'),
                {.name = "NOBANK", .stream = "one"},
                {.name = "X", .stream = "empty"},
                {.name = "X", .stream = "gone"}};
    wd.cameras = {testkit::CameraRecord{}};
    const std::pair<const char*, std::int16_t> levels[] = {{"A1", 0}, {"Mx", 1}, {"E1", 2}, {"G1", 3}};
    for (const auto& [name, audio] : levels) {
        testkit::LevelRecord l;
        l.name = l.label = name;
        l.audio = audio;
        wd.levels.push_back(l);
    }
    copy.add("WDATA/MUSIC.WAD", testkit::world_data_file(wd));
    return copy;
}

// The audio module without an output: sinks are put on by hand.
struct MusicApp {
    testkit::TempDir dir;
    engine::App app;
    explicit MusicApp(const testkit::GameCopy& copy = music_copy()) {
        const auto root = testkit::write_extracted(dir.path(), copy);
        app.insert_resource(
            level::LoadedGame{install::GameInstall::locate(root).value(), {level::LevelSummary{"levelA1"}}, {}, 0});
        app.insert_resource(options::GameOptions{});
        app.insert_resource(engine::ButtonInput<engine::KeyCode>{});
        app.add_plugin(GameAudioPlugin{});
        app.update();
    }
    engine::World& w() { return app.world(); }
    void build(std::string name) {
        world::CurrentLevelStats built;
        built.name = std::move(name);
        app.insert_resource(std::move(built));
        app.update();
    }
    std::optional<engine::Entity> music() {
        std::optional<engine::Entity> out;
        w().query<const LevelMusic>().each([&](engine::Entity e, const LevelMusic&) { out = e; });
        return out;
    }
    engine::AudioSink sink() {
        if (const auto* s = w().get<engine::AudioSink>(*music())) return *s;
        engine::AudioSink s;
        s.set_volume(w().get<engine::PlaybackSettings>(*music())->volume);
        if (w().get<engine::PlaybackSettings>(*music())->paused) s.pause();
        w().insert(*music(), s);
        return s;
    }
    void press(SDL_Keycode key) {
        auto& keys = w().resource_mut<engine::ButtonInput<engine::KeyCode>>();
        keys.press(engine::key_from_sdl(key));
        app.update();
        keys.release(engine::key_from_sdl(key));
        keys.clear();
    }
    template <class M>
    std::vector<M> take(engine::MessageReader<M>& r) {
        std::vector<M> out;
        for (const M& m : r.read(w())) out.push_back(m);
        return out;
    }
    template <class M>
    void send(M m) {
        engine::MessageWriter<M>(w()).write(std::move(m));
    }
};

}  // namespace

TEST(LevelMusic, EveryBuildStartsItsLevelsFirstTrack) {
    MusicApp a;
    testkit::LogCapture log;
    const struct {
        const char* level;
        bool plays;
        std::string music;
    } cases[] = {
        {"levelA1", true, "realm_a_1.ads then realm_a_2.ads"},
        {"LEVELMX", true, "one.ads"},  // found under its lower-case name; no part count: one part
        {"levelE1", false, "failed: STREAMS/empty.ads is empty"},
        {"levelZ9", false, "none for this level"},
        {"levelA1", true, "realm_a_1.ads then realm_a_2.ads"},
    };
    std::optional<engine::Entity> last;
    for (const auto& c : cases) {
        a.build(c.level);
        EXPECT_EQ(a.w().resource<AudioStatus>().music, c.music) << c.level;
        const std::optional<engine::Entity> m = a.music();
        EXPECT_EQ(m.has_value(), c.plays) << c.level;
        if (m) {
            EXPECT_NE(m, last) << c.level << ": a new build starts the music afresh";
        }
        last = m;
    }
    EXPECT_NE(log.text().find("warning audio: level levelE1 music: STREAMS/empty.ads is empty"), std::string::npos)
        << log.text();
    a.build("levelG1");
    EXPECT_TRUE(a.w().resource<AudioStatus>().music.starts_with("failed: STREAMS/gone.ads: "))
        << a.w().resource<AudioStatus>().music;

    // The track's parts in order, the last one for ever.
    a.build("levelA1");
    const auto* track = a.w().resource<engine::Assets<MusicTrack>>().get(
        a.w().get<engine::AudioPlayer<MusicTrack>>(*a.music())->source);
    ASSERT_TRUE(track);
    ASSERT_EQ(track->streams.size(), 2u);
    EXPECT_EQ(track->streams[0]->rate, testkit::kMusicFirstPartRate);
    EXPECT_EQ(track->streams[0]->channel_count(), 2u);
    EXPECT_EQ(track->streams[1]->rate, testkit::kMusicSecondPartRate);
    const auto* settings = a.w().get<engine::PlaybackSettings>(*a.music());
    EXPECT_EQ(settings->volume, music_level(options::GameOptions{}.music_level()));
    EXPECT_FALSE(settings->paused);
    EXPECT_EQ(*a.w().get<options::SoundKind>(*a.music()), options::SoundKind::Music);

    a.w().resource_mut<options::GameOptions>().music = 0.0f;
    a.build("levelA1");
    EXPECT_EQ(a.w().get<engine::PlaybackSettings>(*a.music())->volume, 0.0f);
}

TEST(LevelMusic, HeldWhileTheFrontEndShowsAnythingButPlay) {
    MusicApp a;
    frontend::Frontend front;
    front.screen = frontend::Screen::Title;
    a.app.insert_resource(std::move(front));
    a.app.insert_resource(frontend::audio_feed());
    a.build("levelA1");
    EXPECT_TRUE(a.w().get<engine::PlaybackSettings>(*a.music())->paused);
    engine::AudioSink sink = a.sink();
    a.w().resource_mut<frontend::Frontend>().screen = frontend::Screen::Playing;
    a.app.update();
    EXPECT_FALSE(sink.is_paused());
    a.w().resource_mut<frontend::Frontend>().screen = frontend::Screen::Title;
    a.app.update();
    EXPECT_TRUE(sink.is_paused());
}

TEST(AudioKeys, MuteTheMusicAndPlayTheLevelBank) {
    MusicApp a;
    engine::MessageReader<PlaySound> plays;
    options::DEV_KEYS = false;
    a.build("levelA1");
    engine::AudioSink sink = a.sink();
    a.press(SDLK_m);
    a.press(SDLK_n);
    EXPECT_FALSE(a.w().resource<AudioStatus>().music_muted);
    EXPECT_TRUE(a.take(plays).empty());

    options::DEV_KEYS = true;
    a.press(SDLK_m);
    EXPECT_TRUE(a.w().resource<AudioStatus>().music_muted);
    EXPECT_TRUE(sink.is_muted());
    a.build("levelA1");
    EXPECT_TRUE(a.w().get<engine::PlaybackSettings>(*a.music())->muted);
    sink = a.sink();
    a.press(SDLK_m);
    EXPECT_FALSE(sink.is_muted());

    // The COMMON bank (levelA1 names it; levelMx names a bank the catalog
    // lacks), one sound a press, round and round, from the first again
    // after a build.
    const formats::AudioCatalog& catalog = *a.w().resource<AudioTables>().catalog;
    const auto common = catalog.bank_sounds(*catalog.find_bank("COMMON"));
    ASSERT_GE(common.size(), 2u);
    for (const char* level : {"levelA1", "levelMx"}) {
        a.build(level);
        (void)a.take(plays);
        // Taken after every press: the app runs on the real clock, and a slow
        // frame's fixed ticks turn the message buffers over.
        std::vector<PlaySound> played;
        for (std::size_t i = 0; i <= common.size(); ++i) {
            a.press(SDLK_n);
            for (PlaySound& p : a.take(plays)) played.push_back(std::move(p));
        }
        ASSERT_EQ(played.size(), common.size() + 1) << level;
        EXPECT_EQ(played.front().name, common[0].name) << level;
        EXPECT_EQ(played[1].name, common[1].name) << level;
        EXPECT_EQ(played.back().name, common[0].name) << level;
    }
    a.w().remove_resource<world::CurrentLevelStats>();
    a.press(SDLK_n);
    EXPECT_TRUE(a.take(plays).empty());
    options::DEV_KEYS = false;
}

TEST(FollowingLoops, SlewsTheShortWayRound) {
    const struct {
        float pan, target, step, after;
    } cases[] = {
        {127.0f, -127.0f, 8.0f, 119.0f},    // straight ahead to straight behind: the nearer way
        {250.0f, -250.0f, 100.0f, 262.0f},  // across the back: 12 units, not 500
        {-250.0f, 250.0f, 4.0f, -254.0f},
        {500.0f, -500.0f, 30.0f, 470.0f},  // 1000 apart: one turn taken off (-488), then the step
        {10.0f, 127.0f, 0.0f, 10.0f},      // paused: no step
    };
    for (const auto& c : cases) EXPECT_EQ(slew_pan(c.pan, c.target, c.step), c.after) << c.pan << " to " << c.target;
    EXPECT_EQ(slew_volume(100.0f, 60.0f, 8.0f), 92.0f);
    EXPECT_EQ(slew_volume(100.0f, 103.0f, 8.0f), 103.0f);

    // The last request of a key wins, in its key's first place.
    const std::vector<std::pair<int, int>> requests{{1, 10}, {2, 20}, {1, 11}, {3, 30}};
    const auto latest = latest_by_channel(requests, [](const std::pair<int, int>& r) { return r.first; });
    std::vector<int> kept;
    for (const auto* r : latest) kept.push_back(r->second);
    EXPECT_EQ(kept, (std::vector<int>{11, 20, 30}));
}

TEST(FollowingLoops, StartRenewGlideAndEnd) {
    MusicApp a;
    testkit::LogCapture log;
    auto& clock = a.app.use_manual_clock();
    a.app.update();
    auto loops = [&] {
        std::vector<FollowingLoop> out;
        a.w().query<const FollowingLoop>().each([&](const FollowingLoop& l) { out.push_back(l); });
        return out;
    };
    auto frame = [&](std::vector<LoopSoundAt> requests) {
        for (LoopSoundAt& r : requests) a.send(std::move(r));
        clock.advance(std::chrono::milliseconds(100));
        a.app.update();
    };
    // Two requests of one key in a frame: the later one plays.
    frame({LoopSoundAt::at_place("S_DEATHDIE", {1, 0, 0}, "death_suck", 127),
           LoopSoundAt::at_place("S_DEATHSUCK", {1, 0, 0}, "death_suck", 127)});
    auto now = loops();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].sound, "S_DEATHSUCK");
    EXPECT_EQ(now[0].pan, 127.0f);  // no ear: centred
    EXPECT_FALSE(now[0].target);
    const float start = now[0].volume;
    EXPECT_GT(start, 0.0f);

    // A renewal with a glide heads for its volume at 240 a second.
    LoopSoundAt glide{std::string("S_DEATHSUCK"), std::nullopt, "death_suck", 0, true, 0};
    frame({glide});
    now = loops();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].target, 0.0f);
    EXPECT_EQ(now[0].at, std::nullopt);
    EXPECT_FLOAT_EQ(now[0].volume, std::max(0.0f, start - 24.0f));
    // Another key plays beside it; a stop ends only its own key.
    frame({LoopSoundAt{std::string("S_DEATHSUCK"), std::nullopt, "death_suck", 1, false, 127}});
    EXPECT_EQ(loops().size(), 2u);
    frame({LoopSoundAt::stop("death_suck")});
    now = loops();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].number, 1u);

    // A loop that cannot be built is tried once in the run.
    frame({LoopSoundAt::at_place("S_NOPE", {0, 0, 0}, "mover", 127)});
    frame({LoopSoundAt::at_place("S_NOPE", {0, 0, 0}, "mover", 127)});
    const std::string text = log.text();
    const std::string warning = "warning audio: sound S_NOPE: no such sound";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << text;
    EXPECT_TRUE(a.w().resource<AudioTables>().failed_loops.contains("S_NOPE"));
}

TEST(ChannelLoops, OneLoopAChannel) {
    MusicApp a;
    auto playing = [&] {
        std::vector<std::pair<std::string, engine::Entity>> out;
        a.w().query<const LoopChannel>().each(
            [&](engine::Entity e, const LoopChannel& c) { out.emplace_back(c.sound, e); });
        return out;
    };
    a.send(LoopSound{std::string("S_AMBWIND"), "ambient"});
    a.app.update();
    const auto first = playing();
    ASSERT_EQ(first.size(), 1u);
    a.send(LoopSound{std::string("S_AMBWIND"), "ambient"});
    a.app.update();
    EXPECT_EQ(playing(), first);  // the same sound plays on untouched
    a.send(LoopSound{std::string("S_AMBDRIP"), "ambient"});
    a.app.update();
    ASSERT_EQ(playing().size(), 1u);
    EXPECT_EQ(playing()[0].first, "S_AMBDRIP");
    a.send(LoopSound{std::nullopt, "ambient"});
    a.app.update();
    EXPECT_TRUE(playing().empty());
}

// Leaving play for the game-over screen or the menus silences the level's
// loops as well as its one-shots; the shop leaves them be.
TEST(ChannelLoops, TheFrontEndSilencesLoopsLeavingPlay) {
    struct Case {
        frontend::Screen to;
        bool silenced;
    };
    for (const Case& c : {Case{frontend::Screen::GameOver, true}, Case{frontend::Screen::Title, true},
                          Case{frontend::Screen::Shop, false}}) {
        MusicApp a;
        frontend::Frontend front;
        front.screen = frontend::Screen::Playing;
        a.app.insert_resource(std::move(front));
        a.app.insert_resource(frontend::audio_feed());
        a.app.update();
        a.send(LoopSound{std::string("S_AMBWIND"), "ambient"});
        a.send(LoopSoundAt::at_place("S_EXITFLAME", {0, 0, 0}, "exit_flame", 224));
        a.app.update();
        auto count = [&] {
            std::size_t n = 0;
            a.w().query<const LoopChannel>().each([&](const LoopChannel&) { ++n; });
            a.w().query<const FollowingLoop>().each([&](const FollowingLoop&) { ++n; });
            return n;
        };
        ASSERT_EQ(count(), 2u);
        a.w().resource_mut<frontend::Frontend>().screen = c.to;
        a.app.update();
        EXPECT_EQ(count(), c.silenced ? 0u : 2u) << int(c.to);
    }
}
