// The voice queues (admission, the 16-line cap, starts one run after an end,
// the level's end, the lockstep clock), their synced record, and the ducking
// of playing sounds by the others.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/audio.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "formats/ron/ron.hpp"
#include "game/audio/sound.hpp"
#include "game/level/level.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_audio.hpp"
#include "testkit/sample_music.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::audio;

namespace {

// Tests the voice queues in three ways: VoiceQueues alone, with hand-made lines and a clock the
// test sets; the whole audio module, where messages go in, a tick or a frame runs, and the queues
// and the log are read back; and the synced record, loaded over queues that hold other lines. The
// ducking system then runs in a bare app of its own. Queue times are in 60ths of a second, so this
// helper turns seconds into units; queue 0 is the heroes' and queue 1 the announcer's.
Line line(std::string name, float seconds) { return Line{std::move(name), seconds * 60.0f, LineLook{127, 224}}; }

// The audio module over the sample sounds, with the lockstep on so that
// every run is one tick (2 voice units).
struct VoiceApp {
    testkit::TempDir dir;
    engine::App app;
    // The manual clock is in place before the first update, so real time spent in a test never
    // moves the queues' clock. With lockstep false the frames move it instead of the ticks.
    explicit VoiceApp(bool lockstep = true) {
        testkit::GameCopy copy;
        copy.level("levelA1");
        testkit::add_sample_audio(copy);
        const auto root = testkit::write_extracted(dir.path(), copy);
        app.insert_resource(
            level::LoadedGame{install::GameInstall::locate(root).value(), {level::LevelSummary{"levelA1"}}, {}, 0});
        app.insert_resource(options::GameOptions{});
        app.insert_resource(online::Lockstep{.running = lockstep});
        app.add_plugin(GameAudioPlugin{});
        clock = &app.use_manual_clock();
        app.update();
    }
    engine::ManualClock* clock = nullptr;
    engine::World& w() { return app.world(); }
    // A live reference into the world, so a test can change the queues between ticks as well as
    // read them.
    VoiceQueues& q() { return w().resource_mut<VoiceQueues>(); }
    template <class M>
    void send(M m) {
        engine::MessageWriter<M>(w()).write(std::move(m));
    }
    // Runs the NetTick schedule directly, without a frame, so a test knows exactly how many steps
    // the queues have taken.
    void tick() { w().run_schedule(online::NetTick); }
};

}  // namespace

TEST(VoiceQueues, AdmissionAndTheCap) {
    // Voice time in 60ths: a 5-second line with 1 second played ends 240
    // units from now.
    VoiceQueues v;
    v.now = 60.0f;
    v.queues[1].waiting.push_back(line("FIVE", 5.0f));
    // The front line counts as started once its end is set: 300 - 60 leaves a wait of 240 units,
    // and the line's own length no longer matters.
    v.queues[1].ends = 300.0f;
    EXPECT_FALSE(v.append(VoiceQueue::Announcer, line("WAIT2", 1.0f), 2.0f * 60.0f));  // 240 > 120
    EXPECT_TRUE(v.append(VoiceQueue::Announcer, line("WAIT4", 1.0f), 4.0f * 60.0f));   // 240 <= 240
    EXPECT_TRUE(v.append(VoiceQueue::Heroes, line("EMPTY", 9.0f), 0.0f));              // an empty queue starts now
    // Not started yet: the front line's length counts from now.
    VoiceQueues h;
    // No end is set here, so the whole 1.5 seconds, 90 units, are still to come.
    h.queues[0].waiting.push_back(line("PAIN", 1.5f));
    EXPECT_FALSE(h.append(VoiceQueue::Heroes, line("NEXT", 1.0f), 60.0f));  // 90 > 60
    EXPECT_TRUE(h.append(VoiceQueue::Heroes, line("NEXT", 1.0f), 90.0f));

    VoiceQueues full;
    // No wait limit is given, so only the cap can refuse a line. It counts each queue apart: the
    // heroes still take a line while the announcer's queue is full.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(full.append(VoiceQueue::Announcer, line("L", 1.0f), std::nullopt));
    EXPECT_FALSE(full.append(VoiceQueue::Announcer, line("L17", 1.0f), std::nullopt));
    EXPECT_TRUE(full.append(VoiceQueue::Heroes, line("OTHER", 1.0f), std::nullopt));
    EXPECT_EQ(full.queues[1].waiting.size(), 16u);
}

TEST(VoiceQueues, LinesStartOneRunAfterTheFrontEnds) {
    VoiceQueues v;
    std::vector<std::pair<std::string, LineLook>> starts;
    v.append(VoiceQueue::Announcer, line("A", 4.0f / 60.0f), std::nullopt);  // 4 units
    v.append(VoiceQueue::Announcer, line("B", 0.0f), std::nullopt);
    v.append(VoiceQueue::Heroes, line("H", 0.0f), std::nullopt);
    // The clock reads 2, 4, 6 and so on. H and A start at 2, the heroes' queue being served first.
    // A lasts 4 units and ends at 6, in run 2, and B starts at 8, in run 3. The heroes' line does
    // not hold up the announcer's, as each queue keeps its own end.
    const std::vector<std::vector<std::string>> expected{{"H", "A"}, {}, {}, {"B"}, {}, {}};
    for (std::size_t run = 0; run < expected.size(); ++run) {
        starts.clear();
        v.step(2.0f * float(run + 1), starts);
        std::vector<std::string> names;
        for (const auto& s : starts) names.push_back(s.first);
        EXPECT_EQ(names, expected[run]) << "run " << run;
    }
    EXPECT_FALSE(v.busy());
    v.append(VoiceQueue::Heroes, line("H", 1.0f), std::nullopt);
    EXPECT_TRUE(v.busy());
    // H is still waiting here, so clear() has to drop a line that has not started, and leave
    // nothing that tells the queues from new ones.
    v.clear();
    EXPECT_EQ(v, VoiceQueues{});
}

TEST(VoiceQueues, StepsThroughTheSystemWithTheCatalogLengths) {
    VoiceApp a;
    testkit::LogCapture log;
    const float seconds = testkit::kVoiceSeconds;
    // Three lines whose first is accepted all queue, whatever the wait of
    // the others.
    a.send(QueueVoice::announcer("S_BADLY", 2.0f).then("S_ABOUT").then("S_LOSTLEVEL"));
    a.send(QueueHeroLine{"S_WARPAIN1", {0, 0, 0}, 192});
    a.tick();
    // The line that is playing stays at the front of its queue until it ends, so it is counted
    // among the three.
    ASSERT_EQ(a.q().queues[1].waiting.size(), 3u);
    EXPECT_EQ(a.q().queues[1].waiting[0].length, seconds * 60.0f);
    EXPECT_EQ(a.q().now, 2.0f);
    // The first tick moves the clock to 2 and starts the front line in the same run, so its end is
    // 2 plus its length.
    EXPECT_EQ(a.q().queues[1].ends, 2.0f + seconds * 60.0f);
    // A hero line that would wait more than a second is dropped.
    const float pain = testkit::sample_sound_seconds(testkit::SampleSoundKind::Hurt) * 60.0f;
    // A sample without length would be over by the next tick, and the second hero line would have
    // nothing to wait behind.
    ASSERT_GT(pain, 0.0f);
    a.send(QueueHeroLine{"S_WARPAIN2", {0, 0, 0}, 192});
    a.tick();
    EXPECT_EQ(a.q().queues[0].waiting.size(), 2u);  // (0.3 s left is within the second)
    // Here the first line of the request would wait longer than its limit of one second, so
    // nothing is added and the three earlier lines stay.
    a.send(QueueVoice::announcer("S_BADLY", 1.0f));
    a.tick();
    EXPECT_EQ(a.q().queues[1].waiting.size(), 3u);
    EXPECT_NE(log.text().find("info audio: voice S_BADLY dropped: the Announcer queue is too long"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("info audio: voice line S_BADLY starts: volume 224, pan 127"), std::string::npos);

    // The level's end refuses the level's own lines until a level is built.
    a.q().close_announcer();
    a.send(QueueVoice::announcer("S_ABOUT", 9.0f).gated());
    a.tick();
    EXPECT_EQ(a.q().queues[1].waiting.size(), 3u);
    EXPECT_NE(log.text().find("info audio: voice [\"S_ABOUT\"] refused: the level's end has begun"), std::string::npos);
    world::CurrentLevelStats built;
    built.name = "levelA1";
    // A newly inserted CurrentLevelStats stands for a built level. The queue opens again within
    // the next tick, early enough for the same request sent beside it to be taken.
    a.app.insert_resource(std::move(built));
    a.send(QueueVoice::announcer("S_ABOUT", 9.0f).gated());
    a.tick();
    EXPECT_FALSE(a.q().closed);
    EXPECT_EQ(a.q().queues[1].waiting.size(), 4u);
    // Online the clock runs by exactly 2 a tick, whatever the frames did.
    a.app.update();
    a.app.update();
    // Five ticks have run, 5 x 2 = 10, and the two frames just before add nothing.
    EXPECT_EQ(a.q().now, 10.0f);
}

TEST(VoiceQueues, OfflineTheClockCountsRealTime) {
    VoiceApp a(false);
    const float before = a.q().now;
    // Half a second at 60 units a second is 30. No tick is run by hand: offline the frame's own
    // update moves the clock.
    a.clock->advance(std::chrono::milliseconds(500));
    a.app.update();
    EXPECT_FLOAT_EQ(a.q().now - before, 30.0f);
}

TEST(VoicesSave, LoadKeepsOwnPansAndRefusesWhatNoMachineMakes) {
    VoiceQueues mine;
    mine.queues[0].waiting = {Line{"SAME", 60.0f, LineLook{40, 192}}, Line{"MINE", 60.0f, LineLook{90, 192}}};
    VoicesSave save;
    // A saved line holds name, length and volume, but no pan.
    std::get<0>(save.queues[0]) = {{"SAME", 60.0f, 100}, {"THEIRS", 30.0f, 150}};
    std::get<1>(save.queues[0]) = 70.0f;
    save.now = 12.0f;
    save.closed = true;
    VoiceQueues loaded = mine;
    ASSERT_TRUE(loaded.load_synced(save));
    // The first line has the same name in both queues, so it keeps the pan 40 and takes only the
    // volume 100. The second has another name, so its old pan of 90 is dropped for the centre,
    // 127.
    EXPECT_EQ(loaded.queues[0].waiting[0].look, (LineLook{40, 100}));
    EXPECT_EQ(loaded.queues[0].waiting[1].look, (LineLook{127, 150}));
    EXPECT_EQ(loaded.save_synced(), save);
    // The other queues start empty and have no pan of 40 to keep, yet the hashes must agree: pans
    // stay out of the hash, or machines that hear a line from different sides would seem out of
    // step.
    EXPECT_EQ(loaded.sync_hash(), [&] {
        VoiceQueues other;
        other.load_synced(save);
        return other.sync_hash();
    }());

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each row spoils one thing in a record that loads as it stands, so a refusal can only come
    // from that.
    const struct {
        const char* what;
        void (*spoil)(VoicesSave&);
    } bad[] = {
        {"17 lines",
         [](VoicesSave& s) {
             // One more than the 16 lines a queue may hold.
             std::get<0>(s.queues[1]).assign(17, {"L", 1.0f, 224});
         }},
        {"clock NaN", [](VoicesSave& s) { s.now = std::numeric_limits<float>::quiet_NaN(); }},
        {"clock negative", [](VoicesSave& s) { s.now = -1.0f; }},
        {"ends infinite", [](VoicesSave& s) { std::get<1>(s.queues[0]) = std::numeric_limits<float>::infinity(); }},
        {"ends negative", [](VoicesSave& s) { std::get<1>(s.queues[0]) = -2.0f; }},
        {"length NaN",
         [](VoicesSave& s) { std::get<1>(std::get<0>(s.queues[0])[1]) = std::numeric_limits<float>::quiet_NaN(); }},
        {"length negative", [](VoicesSave& s) { std::get<1>(std::get<0>(s.queues[0])[0]) = -1.0f; }},
        {"ends an empty queue", [](VoicesSave& s) { std::get<1>(s.queues[1]) = 5.0f; }},
    };
    (void)nan;
    (void)inf;
    for (const auto& c : bad) {
        VoicesSave spoilt = save;
        c.spoil(spoilt);
        VoiceQueues q = mine;
        EXPECT_FALSE(q.load_synced(spoilt)) << c.what;
        // A refused record must leave the queues wholly as they were, so no part of it may be
        // taken over before all of it has been checked.
        EXPECT_EQ(q, mine) << c.what;
    }

    // The record's text form, read back.
    const std::string text = ron::to_text(save).value();
    EXPECT_EQ(ron::from_text<VoicesSave>(text).value(), save);
}

TEST(Ducking, EachSoundIsDuckedByTheOthers) {
    // The weights of the playing sounds and the ducking each one gets.
    const struct {
        std::vector<std::uint8_t> weights;
        // Each value is the sum of all weights less the sound's own: for 30, 40 and 50 the total
        // is 120, which gives 90, 80 and 70. A sound alone is not ducked.
        std::vector<std::uint32_t> ducked;
    } cases[] = {
        {{200}, {0}},
        {{50, 200}, {200, 50}},
        {{30, 40, 50}, {90, 80, 70}},
    };
    for (const auto& c : cases) {
        engine::App app;
        app.insert_resource(options::GameOptions{});
        app.init_resource<Ducking>();
        app.add_systems(engine::Update, engine::system<&duck_voices>());
        std::vector<engine::Entity> sounds;
        for (std::uint8_t w : c.weights)
            sounds.push_back(app.world().spawn(VoiceLevels{false, 255, 127, w}, engine::AudioSink{}));
        // Music has no voice: it keeps its volume.
        engine::AudioSink music;
        music.set_volume(0.5f);
        // Copies of a sink share one state, so the local one shows whatever the system does to the
        // entity's.
        app.world().spawn(options::SoundKind::Music, music);
        app.update();
        std::uint32_t total = 0;
        for (std::uint8_t w : c.weights) total += w;
        EXPECT_EQ(app.world().resource<Ducking>().amount, total);
        const std::uint32_t s = options::GameOptions{}.sfx_level();
        for (std::size_t i = 0; i < sounds.size(); ++i) {
            const VoiceLevels& v = *app.world().get<VoiceLevels>(sounds[i]);
            EXPECT_EQ(app.world().resource<Ducking>().on(v.weight), c.ducked[i]);
            // The expected volume comes from the same level() with the same inputs, so the floats
            // can be compared exactly.
            EXPECT_EQ(app.world().get<engine::AudioSink>(sounds[i])->volume(), v.level(s, c.ducked[i]));
        }
        EXPECT_EQ(music.volume(), 0.5f);
    }
    // A weight above the total gives 0; a plain unsigned subtraction would wrap round to a huge
    // ducking.
    EXPECT_EQ(Ducking{100}.on(101), 0u);
}
