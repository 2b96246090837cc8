// The lag sign's fading and its arcs' cycle, and its painted pictures.
#include <gtest/gtest.h>

#include "game/lag_sign/lag_sign.hpp"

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
