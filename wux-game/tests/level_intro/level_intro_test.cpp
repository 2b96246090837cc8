// The level intro on a small app with a manual clock: the loading screen's
// clocks, dots, glow and level change, the movie and its sound, and the hand
// over to play. Times are worked by hand from the intro's rules (clocks in
// 60ths of a second, at most 4 a frame).
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "game/audio/audio.hpp"
#include "game/audio/sound.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/population/population.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/movie_writer.hpp"
#include "testkit/sample_level_flow.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using level_intro::IntroInfo;
using level_intro::LevelIntro;
using level_intro::Loading;

namespace {

struct Intro {
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::MessageReader<world::ChangeLevel> changes;
    engine::MessageReader<audio::PlaySoundAt> sounds;
    testkit::TempDir dir;

    explicit Intro(testkit::GameCopy copy = {}) {
        level::LoadedGame game;
        copy.level("levelE2");
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install);
        if (install) game.install = std::move(*install);
        game.levels.push_back(level::LevelSummary{.name = "levelE2"});
        app.insert_resource(std::move(game));
        app.init_resource<audio::VoiceQueues>();
        frontend::Frontend fe;
        fe.screen = frontend::Screen::Playing;
        app.insert_resource(std::move(fe));
        app.insert_resource(online::Lockstep{});
        app.add_message<world::ChangeLevel>();
        app.add_message<audio::PlaySoundAt>();
        app.init_asset<engine::Image>();
        app.add_plugin(level_intro::LevelIntroPlugin{});
        clock = &app.use_manual_clock();
        app.update();
    }
    engine::World& world() { return app.world(); }
    LevelIntro& intro() { return world().resource_mut<LevelIntro>(); }
    const Loading& loading() { return *intro().loading(); }
    void begin(std::optional<IntroInfo> info, bool back = false) { intro().begin("levelE2", {2}, info, back); }
    // One frame of `seconds` real time; the level's population appears once the change went out.
    std::size_t frame(double seconds = 1.0 / 60.0) {
        clock->advance(engine::from_secs(seconds));
        app.update();
        std::size_t n = 0;
        for (const auto& c : changes.read(world())) {
            EXPECT_EQ(c.step, 2);
            ++n;
            population::LevelPopulation pop;
            pop.name = "LEVELE2";
            world().insert_resource(std::move(pop));
        }
        return n;
    }
    std::vector<std::string> played() {
        std::vector<std::string> out;
        for (const auto& s : sounds.read(world())) out.push_back(s.name);
        return out;
    }
    frontend::Screen screen() { return world().resource<frontend::Frontend>().screen; }
};

IntroInfo route_info(bool glow) {
    IntroInfo info;
    info.map = "E2";
    info.dot_sound = "S_MAPDOTE";
    formats::LevelMap route;
    if (glow) route.first = formats::Vec2f{300.0f, 100.0f};
    for (int i = 0; i < 5; ++i) route.points.push_back({float(10 * i), 10.0f});
    info.route = route;
    return info;
}

}  // namespace

// Frames of 1/64 s move the clocks by 60/64 = 0.9375 exactly.
TEST(LevelIntro, TheTransitionScreenSendsTheChangeAndHoldsTwoSeconds) {
    constexpr double kFrame = 1.0 / 64.0;
    Intro t;
    t.begin(std::nullopt);
    EXPECT_EQ(t.frame(kFrame), 0u);  // drawn once
    EXPECT_EQ(t.screen(), frontend::Screen::Intro);
    EXPECT_EQ(t.frame(kFrame), 0u);  // drawn twice
    EXPECT_EQ(t.frame(kFrame), 1u);  // the third update builds the level
    EXPECT_TRUE(t.world().resource<online::Lockstep>().unsettle);
    // The hold of 120 falls below 1 at frame 127 (120 - 127 x 0.9375 = 0.9375).
    for (int i = 3; i < 126; ++i) t.frame(kFrame);
    EXPECT_TRUE(t.intro().active());
    EXPECT_FLOAT_EQ(t.loading().hold, 1.875f);
    t.frame(kFrame);
    EXPECT_FALSE(t.intro().active());
    EXPECT_EQ(t.screen(), frontend::Screen::Playing);
}

TEST(LevelIntro, ALongFrameMovesTheClocksFourSixtieths) {
    Intro t;
    IntroInfo info = route_info(true);
    info.lines = {"S_ONE", "S_TWO"};
    t.begin(info);
    t.frame(0.5);
    EXPECT_FLOAT_EQ(t.loading().clock, 4.0f);
    EXPECT_FLOAT_EQ(t.loading().total, 4.0f);
    // A line without a catalog length lasts nothing: the next follows a frame later.
    EXPECT_EQ(t.played(), (std::vector<std::string>{"S_ONE", "S_MAPDOTE"}));
    t.frame(0.5);
    EXPECT_EQ(t.played(), (std::vector<std::string>{"S_TWO"}));
    EXPECT_FLOAT_EQ(t.loading().line_wait, -1.0f);
}

// Five dots: the first at once, each further one 30 sixtieths later; with a
// glow the screen ends 390 sixtieths after the last dot at the earliest.
// Frames of 1/32 s move the clocks by 1.875 exactly.
TEST(LevelIntro, TheRouteShowsDotByDotAndTheGlowFades) {
    struct Case {
        bool glow;
        int frames;  // until the intro ends
    };
    // Dot k + 1 shows once the clock passes 30k: dot 2 at frame 17 (31.875),
    // dot 5 at frame 65 (121.875). Without a glow the hold, 58.125 after
    // frame 64, is let go: 56.25 after frame 65, below 1 thirty frames later.
    // With a glow its clock runs from frame 65 (1.875) and reaches 390 at
    // frame 65 + 207; the overlay is full from 210 + 63.75 on.
    const Case cases[] = {{false, 95}, {true, 272}};
    for (const Case& c : cases) {
        Intro t;
        t.begin(route_info(c.glow));
        std::vector<std::size_t> shown;
        std::size_t sounds = 0;
        int frames = 0;
        bool full = false;
        while (t.intro().active() && frames < 1000) {
            t.frame(1.0 / 32.0);
            ++frames;
            sounds += t.played().size();
            if (t.intro().loading()) {
                shown.push_back(t.loading().dots_shown);
                full = full || t.loading().overlay_full;
            }
        }
        EXPECT_EQ(frames, c.frames) << c.glow;
        EXPECT_EQ(sounds, 5u) << c.glow;  // a dot sound in each frame a dot appeared
        EXPECT_EQ(full, c.glow);
        ASSERT_GE(shown.size(), 65u);
        EXPECT_EQ(shown[0], 1u);
        EXPECT_EQ(shown[15], 1u);  // frame 16: clock 30, not past it
        EXPECT_EQ(shown[16], 2u);
        EXPECT_EQ(shown[63], 4u);
        EXPECT_EQ(shown[64], 5u);
    }
}

TEST(LevelIntro, GlowPulse) {
    const std::pair<float, float> cases[] = {{0.0f, 4.0f},    {1.0f, 5.0f},    {30.0f, 128.0f}, {59.9f, 250.0f},
                                             {60.0f, 250.0f}, {90.0f, 128.0f}, {120.0f, 4.0f},  {125.0f, 4.0f},
                                             {131.0f, 5.0f},  {-3.0f, 4.0f}};
    for (auto [t, v] : cases) EXPECT_FLOAT_EQ(level_intro::glow_pulse(t), v) << t;
    EXPECT_FLOAT_EQ(level_intro::glow_pulse(std::nanf("")), 4.0f);
}

TEST(LevelIntro, ComingBackShowsThePlainScreen) {
    testkit::LogCapture log("%v");
    Intro t;
    IntroInfo info = route_info(true);
    info.movie = "E2INTRO";
    info.lines = {"S_ONE"};
    t.begin(info, true);
    EXPECT_FALSE(t.loading().route);
    EXPECT_FALSE(t.loading().movie);
    EXPECT_TRUE(t.loading().lines.empty());
    t.begin(info);
    const std::string text = log.text();
    const auto plain = text.find("loading screen for levelE2: the transition screen, movie none\n");
    EXPECT_NE(plain, std::string::npos) << text;
    const auto map = text.find("loading screen for levelE2: map E2, movie E2INTRO\n");
    EXPECT_TRUE(map != std::string::npos && map > plain) << text;
}

TEST(LevelIntro, TheMoviePlaysWithItsSoundThenPlayBegins) {
    testkit::GameCopy copy;
    testkit::add_sample_intro_files(copy);
    testkit::LogCapture log("%v");
    Intro t(std::move(copy));
    IntroInfo info;
    info.movie = testkit::kIntroMovie;
    t.begin(info);
    int frames = 0;
    while (!t.intro().playing() && frames < 200) {
        t.frame(1.0 / 30.0);
        ++frames;
    }
    ASSERT_TRUE(t.intro().playing()) << log.text();
    EXPECT_EQ(t.screen(), frontend::Screen::Intro);
    const auto sound = t.intro().playing()->sound;
    ASSERT_TRUE(sound);
    EXPECT_TRUE(t.world().get<engine::AudioPlayer<level_intro::MovieSound>>(*sound));
    // 30 frames at 15 a second: all decoded after 2 s, at most four an update.
    t.frame(1.0);
    EXPECT_EQ(t.intro().playing()->next_frame, 4u);
    while (t.intro().active() && frames < 400) {
        t.frame(1.0 / 30.0);
        ++frames;
    }
    EXPECT_FALSE(t.intro().active());
    EXPECT_EQ(t.screen(), frontend::Screen::Playing);
    EXPECT_FALSE(t.world().get<engine::AudioPlayer<level_intro::MovieSound>>(*sound));
    EXPECT_NE(log.text().find("movie VQMOVIES/E2INTRO.avi: 30 frames at 15 a second"), std::string::npos);
    EXPECT_NE(log.text().find("movie over (30 of 30 frames)"), std::string::npos);
}

namespace {

// The sample's movie on a machine of an online game.
struct OnlineIntro : Intro {
    explicit OnlineIntro(bool host) : Intro(movie_copy()) {
        online::Online o;
        o.host = host;
        world().insert_resource(std::move(o));
        IntroInfo info;
        info.movie = testkit::kIntroMovie;
        begin(info);
    }
    static testkit::GameCopy movie_copy() {
        testkit::GameCopy copy;
        testkit::add_sample_intro_files(copy);
        return copy;
    }
    online::Online& online() { return world().resource_mut<online::Online>(); }
    // Frames until the movie plays; false when it never did.
    bool to_movie() {
        for (int i = 0; i < 200 && !intro().playing(); ++i) frame(1.0 / 30.0);
        return intro().playing() != nullptr;
    }
    void press(bool on) { world().resource_mut<frontend::Frontend>().pressed.accept = on; }
};

}  // namespace

// Online the host alone skips the movie: a client's own press skips nothing,
// the host's skip ends it there (named in any case), once; a skip left from
// before the intro began ends nothing.
TEST(LevelIntro, OnlineOnlyTheHostSkipsTheMovie) {
    testkit::LogCapture log("%v");
    {
        OnlineIntro client(false);
        client.online().skip_movie = "levelE2";  // an earlier level's, before this intro began
        ASSERT_TRUE(client.to_movie()) << log.text();
        client.press(true);
        for (int i = 0; i < 5; ++i) client.frame(1.0 / 30.0);
        EXPECT_TRUE(client.intro().playing());
        client.press(false);
        client.online().skip_movie = "LEVELE2";
        client.frame(1.0 / 30.0);
        EXPECT_FALSE(client.intro().active());
        EXPECT_EQ(client.screen(), frontend::Screen::Playing);
        EXPECT_FALSE(client.online().skip_movie);
        EXPECT_NE(log.text().find("the host skipped levelE2's movie"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(", skipped)"), std::string::npos) << log.text();
    }
    {
        OnlineIntro host(true);
        ASSERT_TRUE(host.to_movie());
        host.press(true);
        host.frame(1.0 / 30.0);
        EXPECT_FALSE(host.intro().active());
        EXPECT_EQ(host.screen(), frontend::Screen::Playing);
    }
}

// The host's skip can come while this machine still shows the loading
// screen: the screen ends and no movie follows.
TEST(LevelIntro, TheHostsSkipDuringTheLoadingScreenEndsTheIntroThere) {
    testkit::LogCapture log("%v");
    OnlineIntro client(false);
    client.frame(1.0 / 30.0);
    ASSERT_TRUE(client.intro().loading());
    client.online().skip_movie = "levelE2";
    ASSERT_FALSE(client.to_movie());
    EXPECT_FALSE(client.intro().active());
    EXPECT_EQ(client.screen(), frontend::Screen::Playing);
    EXPECT_EQ(log.text().find("movie VQMOVIES/"), std::string::npos) << log.text();
}

TEST(LevelIntro, AMissingOrTimelessMovieEndsTheIntro) {
    testkit::GameCopy copy;
    testkit::AviSpec spec;
    spec.width = spec.height = 8;
    spec.rate = 0;  // no frames a second
    spec.frames = {testkit::vq_frame(testkit::vq_payload({}, 8, 8), false)};
    copy.add("VQMOVIES/STILL.avi", testkit::write_avi(spec));
    for (const char* movie : {"STILL", "GONE"}) {
        testkit::LogCapture log("%l %v");
        Intro t(copy);
        IntroInfo info;
        info.movie = movie;
        t.begin(info);
        for (int i = 0; i < 200 && t.intro().active(); ++i) t.frame(1.0 / 30.0);
        EXPECT_FALSE(t.intro().active()) << movie;
        EXPECT_EQ(t.screen(), frontend::Screen::Playing) << movie;
        EXPECT_NE(log.text().find(std::string("warning level_intro: movie VQMOVIES/") + movie + ".avi: "),
                  std::string::npos)
            << log.text();
    }
}

TEST(MovieSound, DurationsSpansAndTheEnd) {
    struct Case {
        std::size_t samples;
        std::uint16_t channels;
        std::uint32_t rate;
        std::optional<engine::Duration> duration;
        std::uint16_t plays_as;
    };
    const Case cases[] = {
        {44100, 1, 22050, std::chrono::seconds(2), 1},
        {1000, 2, 1000, std::chrono::milliseconds(500), 2},
        {10, 0, 10, std::chrono::seconds(1), 1},
        {10, 1, 0, std::nullopt, 1},  // no rate: no duration to tell
    };
    for (const Case& c : cases) {
        formats::MovieAudio audio{std::vector<std::int16_t>(c.samples, 16384), c.rate, c.channels};
        auto d = level_intro::MovieSound::of(audio).decoder();
        EXPECT_EQ(d->channels(), c.plays_as);
        EXPECT_EQ(d->total_duration(), c.duration) << c.samples;
        EXPECT_EQ(d->span_len(), c.samples);
    }
    formats::MovieAudio audio{{-32768, 32767, 0}, 8000, 1};
    auto d = level_intro::MovieSound::of(audio).decoder();
    EXPECT_EQ(d->next(), -1.0f);
    EXPECT_EQ(d->next(), 32767.0f / 32768.0f);
    EXPECT_EQ(d->next(), 0.0f);
    EXPECT_EQ(d->next(), std::nullopt);
    EXPECT_EQ(d->span_len(), 0u);
}
