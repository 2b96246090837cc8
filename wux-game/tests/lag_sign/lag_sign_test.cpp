// The lag sign's fading and its arcs' cycle, and its painted pictures.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/lag_sign/lag_sign.hpp"
#include "game/online/session.hpp"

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
