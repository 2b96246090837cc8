// Scripted screenshots against a manual clock: when pictures are asked for,
// where they go, and when the program ends.
#include <gtest/gtest.h>

#include "engine/window/window.hpp"
#include "game/autoshot/autoshot.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::engine;
using autoshot::AutoShot;
using testkit::ScopedEnv;

namespace {

// Runs the screenshot script against a clock the test controls and notes in which run each picture
// is asked for and in which run the exit comes. The first test drives autoshot::tick alone, one
// run a frame; the second checks how the settings are read from the environment; the last adds the
// whole plugin and checks whether it counts frames or fixed ticks. Runs are numbered from 1, and
// exit_run stays empty if no exit was asked for.
struct Outcome {
    std::vector<std::pair<std::uint32_t, std::string>> shots;  // run, path
    std::optional<std::uint32_t> exit_run;
};

// Runs frames until the exit is asked for (or 2000 frames), one run each.
Outcome run(AutoShot settings) {
    App app;
    app.use_manual_clock();
    app.set_fixed_loop(false);
    app.add_message<ScreenshotRequest>();
    app.insert_resource(std::move(settings));
    app.add_systems(Update, system<&autoshot::tick>().writes<ScreenshotRequest, AppExit>());
    // One reader serves all frames and keeps its place between them, so each request is noted
    // once, under the frame that made it.
    MessageReader<ScreenshotRequest> requests;
    Outcome out;
    // The limit keeps settings that never ask for the exit from hanging the test.
    for (std::uint32_t frame = 1; frame <= 2000 && !out.exit_run; ++frame) {
        app.update();
        // Requests are read before the exit is looked at, so a picture asked for in the last run
        // would still be noted.
        for (const ScreenshotRequest& r : requests.read(app.world())) out.shots.emplace_back(frame, r.path);
        if (app.exit_requested()) out.exit_run = frame;
    }
    return out;
}

using Shots = std::vector<std::pair<std::uint32_t, std::string>>;

}  // namespace

TEST(AutoShot, PicturesAndExitRuns) {
    struct Case {
        const char* what;
        AutoShot settings;
        Shots shots;
        std::uint32_t exit_run;
    };
    // The exit comes 30 runs after the last picture is due, whether or not that picture could be
    // taken: three pictures every five runs from 30 end at 40, so the exit is at 70. Later
    // pictures get _1, _2 before the extension, or .png where the path has none, and a skipped
    // first picture still uses up its number.
    const std::vector<Case> cases = {
        {"defaults", {.path = "shot.png"}, {{30, "shot.png"}}, 60},
        {"three every five",
         {.path = "out/a.png", .shots = 3, .every = 5},
         {{30, "out/a.png"}, {35, "out/a_1.png"}, {40, "out/a_2.png"}},
         70},
        // The first keeps the path, which names no format: not asked for.
        {"no extension", {.path = "frame", .shots = 3}, {{40, "frame_1.png"}, {50, "frame_2.png"}}, 80},
        {"upper-case extension", {.path = "A.PNG", .at = 2}, {{2, "A.PNG"}}, 32},
        // Run 0 never comes.
        {"at zero", {.path = "a.png", .at = 0, .shots = 3, .every = 5}, {{5, "a_1.png"}, {10, "a_2.png"}}, 40},
        {"at zero, one picture", {.path = "a.png", .at = 0}, {}, 30},
    };
    for (const Case& c : cases) {
        // The pattern keeps only the message itself, so the whole log can be compared as text.
        testkit::LogCapture log("%v");
        const Outcome o = run(c.settings);
        EXPECT_EQ(o.shots, c.shots) << c.what;
        EXPECT_EQ(o.exit_run, c.exit_run) << c.what;
        if (std::string(c.what) == "no extension") {
            // The comparison is with the whole log, so the later pictures, which do have a format,
            // must add no line to it.
            EXPECT_EQ(log.text(), "autoshot: Cannot save screenshot, requested format not recognized: frame\n");
        }
    }
}

TEST(AutoShot, SettingsFromTheEnvironment) {
    // A single plus sign is allowed before the digits, but not alone. The largest 32-bit value
    // still passes, and one more is refused instead of wrapping round to 0. Anything after the
    // digits, even a space, spoils the whole text.
    const std::vector<std::pair<const char*, std::optional<std::uint32_t>>> counts = {{nullptr, std::nullopt},
                                                                                      {"5", 5},
                                                                                      {"+5", 5},
                                                                                      {"", std::nullopt},
                                                                                      {"+", std::nullopt},
                                                                                      {"-2", std::nullopt},
                                                                                      {"abc", std::nullopt},
                                                                                      {"4294967295", 4294967295u},
                                                                                      {"4294967296", std::nullopt},
                                                                                      {"1 ", std::nullopt},
                                                                                      {"\xff", std::nullopt}};
    // A null pointer must not be streamed as text, so the unset case gets a name of its own.
    for (const auto& [text, value] : counts) EXPECT_EQ(autoshot::parse_count(text), value) << (text ? text : "(unset)");

    // Unset explicitly, so that a value in the tester's own environment cannot switch the
    // screenshots on.
    ScopedEnv path("WUX_SCREENSHOT", nullptr);
    ScopedEnv at("WUX_SHOT_AT", "+7");
    ScopedEnv shots("WUX_SHOTS", "0");
    ScopedEnv every("WUX_SHOT_EVERY", "-2");
    EXPECT_FALSE(autoshot::from_env());  // off without a path
    path.set("x.png");
    const auto a = autoshot::from_env();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, "x.png");
    EXPECT_EQ(a->at, 7u);
    EXPECT_EQ(a->shots, 1u);   // 0 counts as 1
    EXPECT_EQ(a->every, 10u);  // malformed: the default
}

TEST(AutoShot, TheClockDecidesWhatARunIs) {
    ScopedEnv path("WUX_SCREENSHOT", "x.png");
    ScopedEnv at("WUX_SHOT_AT", nullptr);
    // Only the whole word, in upper or lower case, selects ticks; the other values here, and none
    // at all, count frames.
    const std::vector<std::pair<const char*, bool>> clocks = {
        {"TICKS", true}, {"ticks", true}, {"tick", false}, {"frames", false}, {nullptr, false}};
    for (const auto& [clock_name, ticks] : clocks) {
        // Set before the plugin is added, so that the plugin finds this row's value when it
        // chooses its clock.
        ScopedEnv clock("WUX_SHOT_CLOCK", clock_name);
        App app;
        auto& clock_time = app.use_manual_clock();
        app.world().resource_mut<FixedTime>().set_timestep_seconds(0.1);
        app.add_plugin(autoshot::AutoShotPlugin{});
        // Ten frames over 0.18 s (the first frame measures nothing): one tick of 0.1 s.
        for (int i = 0; i < 10; ++i) {
            // Nine measured steps of 20 ms make 0.18 s, which holds one timestep of 0.1 s with
            // 0.08 s left over. Were the first frame measured too, 0.2 s would reach a second
            // tick.
            clock_time.advance(std::chrono::milliseconds(20));
            app.update();
        }
        EXPECT_EQ(app.world().resource<AutoShot>().count, ticks ? 1u : 10u) << (clock_name ? clock_name : "(unset)");
    }
}
