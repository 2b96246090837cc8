// The audio output on OpenAL Soft's wave-file back end: each case runs in its
// own process (the library reads its settings once per process), plays
// through the engine, and the recording it leaves is analysed here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "engine/audio/audio.hpp"
#include "audio_support.hpp"
#include "testkit/log_capture.hpp"

using namespace wux::engine;
using namespace wux::engine::audio_test;
using namespace std::chrono_literals;

namespace {

// The rate written into the device's configuration. Positions in a recording count samples at this
// rate, whatever rate the sound itself had.
constexpr std::uint32_t kRate = 44100;

// A wave-file device writing 16-bit stereo at 44.1 kHz into a fresh folder.
struct WaveDevice {
    std::string wav, conf;
    explicit WaveDevice(const std::string& name) {
        // The case name and process id keep the folders of different cases and of parallel runs
        // apart. TempDir() ends in a slash, so none is added.
        const std::string dir = fmt::format("{}wux-audio-{}-{}", ::testing::TempDir(), name, getpid());
        mkdir(dir.c_str(), 0700);
        wav = dir + "/out.wav";
        conf = dir + "/alsoft.conf";
        // A recording left by an earlier run must not be taken for this one's.
        std::remove(wav.c_str());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child process reads it.
        std::ofstream(conf) << fmt::format(
            "[general]\nsample-type = int16\nchannels = stereo\nfrequency = {}\nhrtf = false\n[wave]\nfile = {}\n",
            kRate, wav);
    }
    // rmdir removes only an empty folder, so both files have to go first.
    ~WaveDevice() {
        std::remove(wav.c_str());
        std::remove(conf.c_str());
        rmdir(wav.substr(0, wav.rfind('/')).c_str());
    }
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;
    // In the child, before anything opens the device.
    void select() const {
        // The environment changes only in the process that calls this. The plugin has its device
        // by the time Player is constructed, so select() has to come before that.
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    Wave recording() const {
        std::optional<Wave> w = read_wave(wav);
        if (!w || w->channels.size() != 2 || w->rate != kRate) {
            ADD_FAILURE() << "no 16-bit stereo recording at " << wav;
            // Two empty channels let the caller go on indexing both sides after the failure has
            // been noted.
            return Wave{kRate, {{}, {}}};
        }
        return *w;
    }
};

// Collects what went wrong in the child.
struct Report {
    // One line per failed check. The child returns this text and the parent compares it with an
    // empty string, so a failure in the child reaches the parent's test result.
    std::string text;
    void check(bool ok, const std::string& what) {
        if (!ok) text += what + "\n";
    }
};

// An app with the audio plugin on the real clock.
struct Player {
    App app;
    Player() { app.add_plugin(TransformPlugin{}).add_plugin(AudioPlugin{}); }
    World& world() { return app.world(); }

    template <class T>
    Entity spawn(const T& asset, PlaybackSettings settings = {}, Transform at = {}) {
        Handle<T> h = world().resource_mut<Assets<T>>().add(asset);
        Entity e = world().spawn(AudioPlayer<T>{h}, settings, at, GlobalTransform{});
        // One frame gives the new entity its sink, so a script can use sink(e) as soon as this
        // returns.
        app.update();
        return e;
    }
    const AudioSink* sink(Entity e) { return world().get<AudioSink>(e); }
    AudioSink* sink_mut(Entity e) { return world().get_mut<AudioSink>(e); }

    // Runs frames until `done` holds or `limit` has passed; true when it held.
    template <class F>
    bool run_until(F done, Duration limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The condition is tested before the time limit and before any sleep, so one that already
        // holds returns true without running a frame.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(2ms);
            app.update();
        }
        return true;
    }
    void run_for(Duration d) {
        const auto end = std::chrono::steady_clock::now() + d;
        // The limit is a second longer than the wait itself, so the condition ends the loop and
        // not the timeout: 100 ms runs with a limit of 1.1 s.
        run_until([&] { return std::chrono::steady_clock::now() >= end; }, d + 1s);
    }
    bool play_to_end(Entity e) {
        // An entity without a sink counts as not finished, so waiting on one ends in false after
        // the default 5 s.
        return run_until([&] { return sink(e) && sink(e)->finished(); });
    }
};

// Runs `script` in a child process on a fresh wave-file device and returns
// what the device recorded.
Wave record(const std::string& name, const std::function<void(Player&, Report&)>& script) {
    // Lives in the parent for the whole call, so its files are deleted only after the recording
    // has been read.
    WaveDevice device(name);
    EXPECT_EQ(run_in_child([&] {
                  device.select();
                  Report r;
                  Player p;
                  r.check(p.world().resource<AudioOutput>().has_device(), "no device");
                  script(p, r);
                  // Keeps frames running a little past the script's last step, so that the
                  // recording does not stop right on it.
                  p.run_for(50ms);
                  return r.text;
              }),
              "");
    return device.recording();
}

// A mono tone of amplitude 0.5. The sample count is cut to a whole number: 0.25 s at 11025 Hz is
// 2756.25, so 2756 samples.
AudioSource tone(double seconds, double frequency = 440.0, std::uint32_t rate = 22050) {
    ToneSource<std::int16_t> t(frequency, 0.5, {{1, rate, std::uint64_t(seconds * rate)}});
    return collect(t);
}

double seconds(Range r) { return double(r.size()) / kRate; }

std::string ranges_text(const std::vector<Range>& rs) {
    std::string s;
    for (Range r : rs) s += fmt::format(" [{:.3f} s, {:.3f} s)", double(r.begin) / kRate, double(r.end) / kRate);
    return s;
}

}  // namespace

TEST(AudioOutput, TonePlaysToItsEndAndReportsFinished) {
    const Wave w = record("tone", [](Player& p, Report& r) {
        const auto start = std::chrono::steady_clock::now();
        Entity e = p.spawn(tone(0.3));
        r.check(p.sink(e) && !p.sink(e)->finished(), "finished at once");
        r.check(p.play_to_end(e), "never finished");
        const auto took = std::chrono::steady_clock::now() - start;
        // The tone lasts 300 ms, so finishing before 250 ms would mean it was not played in real
        // time.
        r.check(took >= 250ms, fmt::format("finished after {} ms", took / 1ms));
    });
    const auto loud = loud_ranges(w.channels[0], kRate);
    // A gap in the sound would split it into two ranges, and with none there would be nothing to
    // index below.
    ASSERT_EQ(loud.size(), 1u) << ranges_text(loud);
    EXPECT_NEAR(seconds(loud[0]), 0.3, 0.02);
    // Leaves out 882 samples, 20 ms, at the edges, where the tone starts and stops.
    const Range mid = inner(loud[0], kRate / 50);
    // The source runs at 22050 Hz and the device at twice that; unconverted, the tone would sound
    // at 880 Hz.
    EXPECT_NEAR(frequency(w.channels[0], mid, kRate), 440.0, 3.0);
    // Mono goes to both sides at its own level.
    EXPECT_NEAR(rms(w.channels[0], mid), 0.5 / std::sqrt(2.0), 0.06);
    EXPECT_NEAR(rms(w.channels[1], mid), rms(w.channels[0], mid), 0.01);
}

TEST(AudioOutput, VolumeGlobalVolumeStopAndDropAct) {
    // Plays five sounds one after another with pauses between them, so the recording shows five
    // loud ranges in this order and the checks below can index them.
    const Wave w = record("volume", [](Player& p, Report& r) {
        r.check(p.play_to_end(p.spawn(tone(0.25))), "full volume never finished");
        p.run_for(100ms);
        Entity turned_down = p.spawn(tone(0.5));
        // Leaves about 0.4 s of the tone to play after the change, more than the 0.2 s measured at
        // its end.
        p.run_for(100ms);
        p.sink_mut(turned_down)->set_volume(0.25f);
        r.check(p.play_to_end(turned_down), "turned-down tone never finished");
        p.run_for(100ms);
        p.world().resource_mut<GlobalVolume>().volume = 0.5f;
        r.check(p.play_to_end(p.spawn(tone(0.25), PlaybackSettings{.volume = 0.5f})), "quarter volume never finished");
        // Back to full, or the next two sounds would also play at half volume.
        p.world().resource_mut<GlobalVolume>().volume = 1.0f;
        p.run_for(100ms);
        Entity stopped = p.spawn(tone(5.0));
        p.run_for(200ms);
        p.sink_mut(stopped)->stop();
        // The limit is far shorter than the 5 s tone, so only stop() can have finished it in time.
        r.check(p.run_until([&] { return p.sink(stopped)->finished(); }, 500ms), "stop did not finish the sink");
        p.run_for(100ms);
        Entity dropped = p.spawn(tone(5.0));
        p.run_for(200ms);
        p.world().despawn(dropped);
        // The entity and its sink are gone, so there is nothing left to ask. Running on leaves
        // room for silence, and the length of the last range shows when the sound ended.
        p.run_for(300ms);
    });
    const auto loud = loud_ranges(w.channels[0], kRate);
    ASSERT_EQ(loud.size(), 5u) << ranges_text(loud);
    const std::size_t margin = kRate / 50;
    // The first tone is the reference; the levels below are ratios to it.
    const double full = rms(w.channels[0], inner(loud[0], margin));
    // Turned down while playing: its last 0.2 s are at a quarter.
    const Range tail{loud[1].end - kRate / 5, loud[1].end - margin};
    EXPECT_NEAR(rms(w.channels[0], tail) / full, 0.25, 0.03);
    // Half its own volume under half the global volume.
    EXPECT_NEAR(rms(w.channels[0], inner(loud[2], margin)) / full, 0.25, 0.03);
    // About 0.2 s was played before the stop, and the rest of the allowance is for delay in the
    // output.
    EXPECT_LT(seconds(loud[3]), 0.35);  // of 5 s
    EXPECT_LT(seconds(loud[4]), 0.35);
}

TEST(AudioOutput, ASoundOnAFinishedSinksStreamPlaysWholeAtItsOwnRate) {
    const Wave w = record("again", [](Player& p, Report& r) {
        r.check(p.play_to_end(p.spawn(tone(0.3))), "first tone never finished");
        // By now the output has handed the first stream back: the next
        // sounds play on it, at other rates.
        p.run_for(150ms);
        r.check(p.play_to_end(p.spawn(tone(0.2, 660.0, 32000))), "second tone never finished");
        p.run_for(150ms);
        r.check(p.play_to_end(p.spawn(tone(0.25, 330.0, 11025))), "third tone never finished");
    });
    const auto loud = loud_ranges(w.channels[0], kRate);
    ASSERT_EQ(loud.size(), 3u) << ranges_text(loud);
    const double lengths[] = {0.3, 0.2, 0.25}, pitches[] = {440.0, 660.0, 330.0};
    for (std::size_t i = 0; i < 3; ++i) {
        // A stale rate would show in both checks: the second tone's 6400 samples played at the
        // first one's 22050 Hz would last 0.29 s and sound at about 455 Hz.
        EXPECT_NEAR(seconds(loud[i]), lengths[i], 0.02) << i;
        EXPECT_NEAR(frequency(w.channels[0], inner(loud[i], kRate / 50), kRate), pitches[i], 3.0) << i;
    }
}

TEST(AudioOutput, PauseHoldsTheSoundAndResumeFinishesIt) {
    const Wave w = record("pause", [](Player& p, Report& r) {
        Entity e = p.spawn(tone(0.4));
        p.run_for(150ms);
        p.sink_mut(e)->pause();
        r.check(p.sink(e)->is_paused(), "not paused");
        // About 250 ms of the tone is left, so a sink that ignored the pause would have finished
        // within these 400 ms.
        p.run_for(400ms);
        r.check(!p.sink(e)->finished(), "finished while paused");
        p.sink_mut(e)->play();
        r.check(p.play_to_end(e), "never finished after resuming");
    });
    const auto loud = loud_ranges(w.channels[0], kRate);
    ASSERT_EQ(loud.size(), 2u) << ranges_text(loud);
    EXPECT_GT(double(loud[1].begin - loud[0].end) / kRate, 0.3);
    // Both parts together make up the whole tone, so the pause neither lost nor repeated any of
    // it.
    EXPECT_NEAR(seconds(loud[0]) + seconds(loud[1]), 0.4, 0.03);
}

TEST(AudioOutput, SourceChangingRateAndChannelsPlaysThroughWithoutAGlitch) {
    const Wave w = record("spans", [](Player& p, Report& r) {
        // Each part lasts about 0.15 s: 3308 / 22050, 7200 / 48000 and 4800 / 32000. Together they
        // make the 0.45 s expected below.
        ToneSource<float> music(440.0, 0.5, {{1, 22050, 3308}, {2, 48000, 7200}, {1, 32000, 4800}});
        r.check(p.play_to_end(p.spawn(collect(music))), "never finished");
    });
    const auto& left = w.channels[0];
    const auto loud = loud_ranges(left, kRate);
    ASSERT_EQ(loud.size(), 1u) << ranges_text(loud);
    EXPECT_NEAR(seconds(loud[0]), 0.45, 0.02);
    const Range mid = inner(loud[0], kRate / 200);
    // The parts are equally long, so thirds of the range match them closely and the pitch is
    // checked for each rate on its own.
    const double third = double(mid.size()) / 3.0;
    for (int i = 0; i < 3; ++i) {
        Range part{mid.begin + std::size_t(i * third), mid.begin + std::size_t((i + 1) * third)};
        EXPECT_NEAR(frequency(left, part, kRate), 440.0, 4.0) << "part " << i;
    }
    // A smooth tone moves at most 2*pi*f/rate*amplitude per sample.
    const double amplitude = rms(left, mid) * std::sqrt(2.0);
    // With an amplitude of 0.5 the limit is about 0.041 per sample, 1.3 times the steepest step of
    // the tone. A jump where two parts meet would go over it.
    EXPECT_LT(max_step(left, mid), 1.3 * 2.0 * M_PI * 440.0 / kRate * amplitude);
}

TEST(AudioOutput, SpatialSinkIsHeardFromWhereTheListenerFaces) {
    const Wave w = record("spatial", [](Player& p, Report& r) {
        Entity listener = p.world().spawn(SpatialListener{}, Transform{}, GlobalTransform{});
        const PlaybackSettings spatial{.spatial = true};
        const Transform right = Transform::from_translation({3.0f, 0.0f, 0.0f});
        r.check(p.play_to_end(p.spawn(tone(0.25), spatial, right)), "first never finished");
        // Half a turn about the vertical axis: the sound stays at x = 3 but is now on the
        // listener's left.
        p.world().get_mut<Transform>(listener)->rotation = glm::angleAxis(float(M_PI), glm::vec3(0, 1, 0));
        p.run_for(100ms);
        r.check(p.play_to_end(p.spawn(tone(0.25), spatial, right)), "second never finished");
    });
    auto loud = loud_ranges(w.channels[0], kRate);
    for (Range r : loud_ranges(w.channels[1], kRate)) loud.push_back(r);
    // Either side may be the loud one, so ranges from both channels are merged by start time. The
    // front one then belongs to the first sound and the back one to the second.
    std::sort(loud.begin(), loud.end(), [](Range a, Range b) { return a.begin < b.begin; });
    ASSERT_GE(loud.size(), 2u) << ranges_text(loud);
    const Range first = inner(loud.front(), kRate / 50), second = inner(loud.back(), kRate / 50);
    EXPECT_GT(rms(w.channels[1], first), 1.5 * rms(w.channels[0], first));
    EXPECT_GT(rms(w.channels[0], second), 1.5 * rms(w.channels[1], second));
}

TEST(AudioOutput, WithoutADeviceTheAppRunsSilentAndLogsOnce) {
    EXPECT_EQ(run_in_child([] {
                  // No back end has this name, so no device can be opened.
                  setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
                  // Set up before the player, so that a warning logged while the plugin is being
                  // added is captured too.
                  wux::testkit::LogCapture log;
                  Report r;
                  Player p;
                  r.check(!p.world().resource<AudioOutput>().has_device(), "a device opened");
                  Entity once = p.spawn(tone(0.3));
                  Entity gone = p.spawn(tone(0.3), PlaybackSettings{.mode = PlaybackMode::Despawn});
                  // These frames run without sleeping, so the 0.3 s sounds cannot have finished by
                  // time passing.
                  for (int i = 0; i < 10; ++i) p.app.update();
                  r.check(p.sink(once) && p.sink(once)->finished(), "a silent sink is not finished");
                  r.check(!p.world().is_alive(gone), "a silent sink was not cleaned up");
                  // Compares the whole log, so a second warning from any later frame or sound
                  // would fail.
                  r.check(log.text() == "warning audio: no sound device, running silent\n", "log: " + log.text());
                  return r.text;
              }),
              "");
}
