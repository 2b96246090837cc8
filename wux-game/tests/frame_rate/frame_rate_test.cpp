// The frame-rate display against a manual clock.
#include <gtest/gtest.h>

#include "engine/diagnostics.hpp"
#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "game/frame_rate/frame_rate.hpp"
#include "game/options/options.hpp"

using namespace wux;
using namespace wux::engine;

namespace {

struct Display {
    App app;
    ManualClock& clock = app.use_manual_clock();
    Display() {
        app.insert_resource(options::GameOptions{});
        app.add_plugin(DiagnosticsPlugin{.history_length = 120, .smoothing = 1.0, .log = false});
        app.add_plugin(frame_rate::FrameRatePlugin{});
    }
    void set(bool on) { app.world().resource_mut<options::GameOptions>().frame_rate = on; }
    // One frame of `ms` milliseconds.
    void frame(int ms) {
        clock.advance(std::chrono::milliseconds(ms));
        app.update();
    }
    Entity node() { return app.world().query<const frame_rate::FrameRateText>().entities().at(0); }
    std::string text() { return app.world().get<DebugText>(node())->text; }
    bool shown() { return *app.world().get<Visibility>(node()) != Visibility::Hidden; }
};

}  // namespace

TEST(FrameRate, TopRightAtMostEveryHalfSecond) {
    Display d;
    d.frame(0);
    const DebugText& t = *d.app.world().get<DebugText>(d.node());
    EXPECT_TRUE(t.from_right);
    EXPECT_EQ(t.position, glm::vec2(12, 8));
    EXPECT_EQ(t.z_index, 100);
    EXPECT_FALSE(d.shown());  // hidden until the option is on

    d.set(true);
    for (int i = 0; i < 4; ++i) d.frame(100);  // 0.4 s
    EXPECT_TRUE(d.shown());
    EXPECT_EQ(d.text(), "");  // nothing during the first half second
    d.frame(100);
    EXPECT_EQ(d.text(), "10 FPS");
    d.frame(50);
    EXPECT_EQ(d.text(), "10 FPS");  // within half a second of the last rewrite
    for (int i = 0; i < 9; ++i) d.frame(50);
    EXPECT_EQ(d.text(), "20 FPS");

    d.set(false);
    d.frame(40);
    EXPECT_FALSE(d.shown());
    for (int i = 0; i < 12; ++i) d.frame(40);
    EXPECT_EQ(d.text(), "20 FPS");  // never rewritten while hidden
    d.set(true);
    d.frame(40);
    EXPECT_TRUE(d.shown());
    EXPECT_EQ(d.text(), "25 FPS");  // off for half a second or more: rewritten at once
}
