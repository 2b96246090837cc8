#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/engine.hpp"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace wux::engine;
using namespace std::chrono_literals;

namespace {

struct Ticks {
    int n = 0;
    std::vector<int> stages;
    unsigned csr = 0;
};

void count_tick(World& w) {
    auto& t = w.resource_mut<Ticks>();
    ++t.n;
#if defined(__x86_64__)
    t.csr = _mm_getcsr();
#endif
}

}  // namespace

TEST(FixedLoop, TicksAndOverstepForFrameTimes) {
    struct Case {
        std::vector<std::chrono::milliseconds> frames;
        std::vector<int> ticks;  // after each frame, total
        std::chrono::milliseconds overstep;
    };
    // Timestep 40 ms, virtual time capped at 250 ms a frame.
    const Case cases[] = {
        {{0ms, 10ms, 10ms, 10ms, 10ms}, {0, 0, 0, 0, 1}, 0ms},
        {{0ms, 100ms, 5ms}, {0, 2, 2}, 25ms},
        {{0ms, 39ms, 1ms, 79ms}, {0, 0, 1, 2}, 39ms},
        {{0ms, 1000ms}, {0, 6}, 10ms},  // capped to 250 ms
    };
    for (const Case& c : cases) {
        App app;
        auto& clock = app.use_manual_clock();
        app.world().resource_mut<FixedTime>().set_timestep(40ms);
        app.init_resource<Ticks>();
        app.add_systems(FixedUpdate, system<count_tick>());
        std::vector<int> ticks;
        for (auto dt : c.frames) {
            clock.advance(dt);
            app.update();
            ticks.push_back(app.world().resource<Ticks>().n);
        }
        EXPECT_EQ(ticks, c.ticks);
        const FixedTime& f = app.world().resource<FixedTime>();
        EXPECT_EQ(f.overstep(), c.overstep);
        EXPECT_FLOAT_EQ(f.overstep_fraction(), float(c.overstep.count()) / 40.0f);
        EXPECT_EQ(f.elapsed(), 40ms * ticks.back());
    }
}

TEST(FixedLoop, RealAndVirtualTime) {
    App app;
    auto& clock = app.use_manual_clock();
    app.world().resource_mut<VirtualTime>().set_max_delta(100ms);
    clock.advance(5s);
    app.update();
    EXPECT_EQ(app.world().resource<RealTime>().delta(), 0ms);  // first frame
    clock.advance(30ms);
    app.update();
    clock.advance(300ms);
    app.update();
    EXPECT_EQ(app.world().resource<RealTime>().delta(), 300ms);
    EXPECT_EQ(app.world().resource<RealTime>().elapsed(), 330ms);
    EXPECT_EQ(app.world().resource<VirtualTime>().delta(), 100ms);
    EXPECT_DOUBLE_EQ(app.world().resource<VirtualTime>().elapsed_secs_f64(), 0.13);
}

TEST(FixedLoop, HeldAndDrivenExternally) {
    App app;
    auto& clock = app.use_manual_clock();
    auto& fixed = app.world().resource_mut<FixedTime>();
    fixed.set_timestep(40ms);
    fixed.set_held(true);
    app.init_resource<Ticks>();
    app.add_systems(FixedUpdate, system<count_tick>());
    auto ticks = [&] { return app.world().resource<Ticks>().n; };
    app.update();
    clock.advance(200ms);
    app.update();
    EXPECT_EQ(ticks(), 0);
    EXPECT_LT(fixed.overstep(), fixed.timestep());
    fixed.run_ticks(3);  // held, but these three may run
    clock.advance(10ms);
    app.update();
    EXPECT_EQ(ticks(), 3);
    fixed.set_held(false);
    clock.advance(41ms);
    app.update();
    // The three driven ticks used up the time kept while held: 41 ms is one tick.
    EXPECT_EQ(ticks(), 4);
}

TEST(FixedLoop, DrivenTicksKeepTheFractionMoving) {
    // Held, with one tick driven every few frames (online play): the fraction
    // grows frame by frame from the last tick, as it does offline, instead of
    // staying pinned near one.
    struct Case {
        std::chrono::milliseconds frame;
        std::vector<int> ticks_per_frame;
        std::vector<float> fractions;
    };
    const Case cases[] = {
        {10ms, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.75f, 0.0f, 0.25f}},
        {20ms, {0, 1, 0, 1, 1, 0}, {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f}},  // a tick ahead of time leaves no debt
        {40ms, {0, 0, 2, 1}, {1.0f, 1.0f, 0.0f, 0.0f}},                    // waiting for the lockstep, then a burst
    };
    for (const Case& c : cases) {
        App app;
        auto& clock = app.use_manual_clock();
        app.world().resource_mut<FixedTime>().set_timestep(40ms);
        app.world().resource_mut<FixedTime>().set_held(true);
        app.init_resource<Ticks>();
        app.add_systems(FixedUpdate, system<count_tick>());
        app.update();
        std::vector<float> fractions;
        int expected_ticks = 0;
        for (int n : c.ticks_per_frame) {
            app.world().resource_mut<FixedTime>().run_ticks(std::uint32_t(n));
            expected_ticks += n;
            clock.advance(c.frame);
            app.update();
            // Within a nanosecond of the timestep reads as 1.
            fractions.push_back(std::round(app.world().resource<FixedTime>().overstep_fraction() * 1000.0f) / 1000.0f);
        }
        EXPECT_EQ(app.world().resource<Ticks>().n, expected_ticks);
        EXPECT_EQ(fractions, c.fractions) << c.frame.count() << " ms frames";
    }
}

TEST(FixedLoop, TickStartsFromTheDefaultFloatEnvironment) {
#if defined(__x86_64__)
    App app;
    auto& clock = app.use_manual_clock();
    app.init_resource<Ticks>();
    app.add_systems(FixedUpdate, system<count_tick>());
    app.update();
    unsigned saved = _mm_getcsr();
    // Flush-to-zero, denormals-are-zero and round toward zero, as a driver might leave it.
    _mm_setcsr(saved | 0x8000 | 0x0040 | 0x6000);
    clock.advance(app.world().resource<FixedTime>().timestep());
    app.update();
    _mm_setcsr(saved);
    EXPECT_EQ(app.world().resource<Ticks>().n, 1);
    EXPECT_EQ(app.world().resource<Ticks>().csr & 0xFFC0u, 0x1F80u);
#else
    GTEST_SKIP() << "x86-64 only";
#endif
}

TEST(FixedLoop, GameTimestepIsExactlyTheSinglePrecisionThirtieth) {
    FixedTime f;
    f.set_timestep_seconds(1.0f / 30.0f);
    EXPECT_EQ(f.timestep_secs(), float(1.0 / 30.0));
    EXPECT_EQ(f.timestep(), Duration(33'333'335));
    EXPECT_EQ(secs_f32(Duration(1'500'000'000)), 1.5f);
}
