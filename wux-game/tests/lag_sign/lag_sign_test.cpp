// The lag sign's fading and its arcs' cycle, and its painted pictures.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/time.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/lag_sign/lag_sign.hpp"
#include "game/online/session.hpp"
#include "game/resync/resync.hpp"

using namespace wux;
using namespace wux::lag_sign;

TEST(LagSign, FadesInQuicklyAndOutSlowly) {
    Fade f;
    // One frame of 0.06 s: half faded in, the inner arc only (p = 0.06 / 0.22).
    const Fade::Look one = f.step(true, 0.06f);
    EXPECT_FLOAT_EQ(one.plate, 0.5f);
    EXPECT_NEAR(one.waves[0], 0.06f / 0.22f * 0.5f, 1e-5);
    EXPECT_EQ(one.waves[1], 0.0f);
    EXPECT_EQ(one.waves[2], 0.0f);
    f.step(true, 0.1f);
    EXPECT_FLOAT_EQ(f.fade, 1.0f);
    // Not wanted any more: gone after 0.45 s of frames, and the clock restarts.
    for (int i = 0; i < 8; ++i) f.step(false, 0.05f);
    EXPECT_GT(f.fade, 0.0f);
    const Fade::Look gone = f.step(false, 0.06f);
    EXPECT_EQ(gone.plate, 0.0f);
    EXPECT_EQ(f.time, 0.0f);
}

TEST(LagSign, ArcsLightInTurnEachCycle) {
    struct Case {
        float at;  // seconds shown
        std::array<bool, 3> lit;
    };
    const Case cases[] = {
        {0.10f, {true, false, false}}, {0.30f, {true, true, false}},   {0.50f, {true, true, true}},
        {0.75f, {true, true, true}},   {1.05f, {false, false, false}}, {1.15f, {true, false, false}},
    };
    for (const Case& c : cases) {
        Fade f;
        f.fade = 1.0f;
        f.time = c.at - 0.01f;
        const Fade::Look look = f.step(true, 0.01f);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(look.waves[k] > 0.0f, c.lit[k]) << c.at << " arc " << k;
    }
}

TEST(LagSign, PicturesArePainted) {
    const engine::Image plate_img = painted(&plate);
    ASSERT_EQ(plate_img.width, kPicture);
    ASSERT_EQ(plate_img.data.size(), std::size_t(kPicture) * kPicture * 4);
    auto alpha = [&](const engine::Image& img, int c, int r) {
        return img.data[(std::size_t(r) * kPicture + c) * 4 + 3];
    };
    EXPECT_EQ(alpha(plate_img, 0, 0), 0);      // a transparent corner
    EXPECT_GT(alpha(plate_img, 48, 48), 200);  // the badge in the middle
    // A wave is lit on its arc straight above the source, dark far from it.
    const engine::Image wave = painted([](glm::vec2 p) { return lit_wave(p, kWaveRadii[1]); });
    const int row = int((0.42f - kWaveRadii[1] + 1.0f) * 48.0f);
    EXPECT_GT(alpha(wave, 48, row), 200);
    EXPECT_LT(alpha(wave, 2, 94), 10);
}

namespace {

// The sign's system on a small app: one frame of 0.06 s with the given
// lockstep, sync point and screen, and whether the plate was drawn.
struct Shown {
    std::optional<float> stall = std::nullopt;  // none: the lockstep is off
    bool sync_at = false;
    bool point = false;
    std::optional<float> since = std::nullopt;
    frontend::Screen screen = frontend::Screen::Playing;
};

bool plate_drawn(const Shown& s) {
    engine::App app;
    app.init_asset<engine::Image>();
    app.init_resource<font::Draw2d>();
    app.add_plugin(LagSignPlugin{});
    auto& clock = app.use_manual_clock();
    frontend::Frontend fe;
    fe.screen = s.screen;
    app.insert_resource(std::move(fe));
    online::Lockstep lockstep;
    lockstep.running = s.stall.has_value();
    app.insert_resource(lockstep);
    online::LockstepRun run;
    run.stall = s.stall.value_or(0.0f);
    if (s.sync_at) run.sync_at = 240;
    app.insert_resource(run);
    resync::Resync r;
    if (s.point) r.point = resync::Point{};
    r.since = s.since;
    app.insert_resource(std::move(r));
    app.update();
    app.world().resource_mut<font::Draw2d>().clear();
    clock.advance(engine::from_secs(0.06));
    app.update();
    return !app.world().resource<font::Draw2d>().images.empty();
}

}  // namespace

// In play the sign is wanted while the lockstep has waited more than a
// quarter of a second, while a sync point runs, and until 1.2 s after one
// (so a quick point shows and a short one does not flicker); never on
// another screen or with the lockstep off.
TEST(LagSign, WantedWhileTheLockstepWaitsOrASyncPointRunsOrHasJustRun) {
    struct Case {
        const char* what;
        Shown shown;
        bool drawn;
    };
    const Case cases[] = {
        {"the lockstep off", {}, false},
        {"a wait of 0.25 s", {.stall = 0.25f}, false},
        {"a wait of 0.26 s", {.stall = 0.26f}, true},
        {"a tick held for a sync point", {.stall = 0.0f, .sync_at = true}, true},
        {"a sync point open", {.stall = 0.0f, .point = true}, true},
        {"1.1 s after a sync point", {.stall = 0.0f, .since = 1.1f}, true},
        {"1.3 s after a sync point", {.stall = 0.0f, .since = 1.3f}, false},
        {"a long wait on the select screen", {.stall = 2.0f, .screen = frontend::Screen::Select}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(plate_drawn(c.shown), c.drawn) << c.what;
}

TEST(LagSign, AStallNamesWhomTheTickWaitsFor) {
    EXPECT_EQ(waiting_text({}), "");
    EXPECT_EQ(waiting_text({1}), "Waiting for Player 2");
    EXPECT_EQ(waiting_text({1, 2}), "Waiting for Players 2 and 3");
    EXPECT_EQ(waiting_text({0, 2, 3}), "Waiting for Players 1, 3 and 4");

    // Drawn under the sign while the lockstep stalls, not during a sync point.
    engine::App app;
    app.init_resource<engine::Assets<engine::Image>>();
    app.insert_resource(font::GameFonts{});  // no font: fallback texts we can read
    app.init_resource<font::Draw2d>();
    app.insert_resource(online::Lockstep{true});
    app.init_resource<online::LockstepRun>();
    frontend::Frontend fe;
    fe.screen = frontend::Screen::Playing;
    app.insert_resource(std::move(fe));
    online::Online o = online::Online::make(nullptr, std::nullopt, true);
    o.waiting_for = {1};
    app.insert_resource(std::move(o));
    app.add_plugin(LagSignPlugin{});
    auto& clock = app.use_manual_clock();
    auto frame = [&] {
        app.world().resource_mut<font::Draw2d>().clear();
        clock.advance(std::chrono::milliseconds(50));
        app.update();
        std::vector<std::string> texts;
        for (const auto& q : app.world().resource<font::Draw2d>().texts) texts.push_back(q.text);
        return texts;
    };
    frame();
    app.world().resource_mut<online::LockstepRun>().stall = 1.0f;
    frame();
    EXPECT_EQ(frame(), std::vector<std::string>{"Waiting for Player 2"});
    app.world().resource_mut<online::LockstepRun>().sync_at = 30u;
    EXPECT_TRUE(frame().empty());
}
