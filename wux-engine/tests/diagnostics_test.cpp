#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/diagnostics.hpp"
#include "testkit/log_capture.hpp"

using namespace wux::engine;
using namespace std::chrono_literals;

TEST(Diagnostics, HistoryIsCappedAndAveragesAreKept) {
    Diagnostic d(3, 0.5);
    EXPECT_FALSE(d.value() && d.smoothed() && d.average());
    struct Step {
        double add, value, smoothed, average;
    } steps[] = {
        {10.0, 10.0, 10.0, 10.0},  // the first value starts the moving average
        {20.0, 20.0, 15.0, 15.0},
        {30.0, 30.0, 22.5, 20.0},
        {40.0, 40.0, 31.25, 30.0},  // 10 has left the history
    };
    for (const Step& s : steps) {
        d.add(s.add);
        EXPECT_EQ(d.value(), s.value);
        EXPECT_DOUBLE_EQ(*d.smoothed(), s.smoothed);
        EXPECT_DOUBLE_EQ(*d.average(), s.average);
    }
    EXPECT_EQ(d.history(), (std::deque<double>{20.0, 30.0, 40.0}));
    // A smoothing factor out of (0, 1] keeps only the latest value.
    Diagnostic raw(0, 0.0);
    raw.add(1.0);
    raw.add(5.0);
    EXPECT_EQ(raw.smoothed(), 5.0);
    EXPECT_EQ(raw.history().size(), 1u);
}

TEST(Diagnostics, FramesAreMeasuredAndLoggedOnceASecond) {
    wux::testkit::LogCapture capture("%v");

    App app;
    app.add_plugin(DiagnosticsPlugin{.history_length = 10, .smoothing = 1.0});
    auto& clock = app.use_manual_clock();
    app.update();  // the first frame measures nothing
    for (int i = 0; i < 60; ++i) {
        clock.advance(40ms);
        app.update();
    }
    capture.restore();

    const auto& d = app.world().resource<FrameTimeDiagnostics>();
    EXPECT_EQ(d.frame_count, 61u);
    EXPECT_EQ(d.frame_time_ms.history().size(), 10u);
    EXPECT_DOUBLE_EQ(*d.frame_time_ms.average(), 40.0);
    EXPECT_DOUBLE_EQ(*d.fps.smoothed(), 25.0);
    // 2.4 s of frames: two lines, at 1 s (frame 26) and 2 s (frame 51).
    EXPECT_EQ(capture.text(),
              "diagnostics: frame time 40.000 ms (avg 40.000), fps 25.0 (avg 25.0), frames 26\n"
              "diagnostics: frame time 40.000 ms (avg 40.000), fps 25.0 (avg 25.0), frames 51\n");
}
