#include <gtest/gtest.h>

#include <cmath>

#include "../level_material/level_gl.hpp"
#include "engine/app.hpp"
#include "game/gamma/gamma.hpp"

namespace wux {
namespace {

using look_testing::gamma_decode;

TEST(GammaPass, DecodesLikeTheSrgbCurve) {
    EXPECT_NEAR(gamma_decode(0.5f), 0.214f, 1e-3f);
    EXPECT_EQ(gamma_decode(1.0f), 1.0f);
    EXPECT_NEAR(gamma_decode(0.04045f), 0.00313f, 1e-5f);
    EXPECT_EQ(gamma_decode(3.0f), 1.0f);
    EXPECT_EQ(gamma_decode(-0.5f), 0.0f);
}

TEST(GammaPass, EveryCameraGetsItFirstAndOnce) {
    engine::App app;
    app.use_manual_clock();
    app.add_plugin(gamma::GammaBlendPlugin{});
    engine::Camera with_own;
    with_own.post_passes.push_back({"blur", "void main() { o_color = vec4(0.0); }", {}});
    const auto a = app.world().spawn(engine::Camera{});
    const auto b = app.world().spawn(std::move(with_own));
    app.update();
    app.update();
    const auto& pa = app.world().get<engine::Camera>(a)->post_passes;
    const auto& pb = app.world().get<engine::Camera>(b)->post_passes;
    ASSERT_EQ(pa.size(), 1u);
    EXPECT_EQ(pa[0].name, gamma::kPassName);
    ASSERT_EQ(pb.size(), 2u);
    EXPECT_EQ(pb[0].name, gamma::kPassName);
    EXPECT_EQ(pb[1].name, "blur");
}

// The picture after the pass, scaled by a quarter in a pass of the test's own
// so that the final pass's own clamping cannot hide what the gamma pass wrote.
using GammaGl = look_testing::LevelGl;

TEST_F(GammaGl, TurnsTheGammaPictureLinear) {
    // Drawn at half alpha over a clear target, so the picture holds half of each.
    const float values[] = {0.5f, 0.0809f, 0.8f, 2.0f, 4.0f, -1.0f};
    for (float v : values) {
        SCOPED_TRACE(v);
        clear();
        const engine::Entity cam = camera({0, 0, 0, 0});
        world().get_mut<engine::Camera>(cam)->post_passes.push_back(
            {"quarter",
             "void main() { vec4 c = texelFetch(u_source, ivec2(gl_FragCoord.xy), 0); "
             "o_color = vec4(c.rgb * 0.25, c.a); }",
             {}});
        engine::ColorMaterial m;
        m.color = {v, v, v, 0.5f};
        m.alpha = engine::AlphaMode::blend();
        engine::Mesh once = square({});
        once.indices = {0, 1, 2, 0, 2, 3};  // one winding: this material does not cull
        spawned.push_back(world().spawn(engine::Mesh3d{meshes().add(std::move(once))},
                                        engine::MeshMaterial<engine::ColorMaterial>{
                                            world().resource_mut<engine::Assets<engine::ColorMaterial>>().add(m)},
                                        engine::Transform{}, engine::GlobalTransform{}));
        const glm::u8vec4 px = frame().at(size / 2, size / 2);
        const float linear = 0.25f * gamma_decode(v * 0.5f);
        const float encoded = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        EXPECT_NEAR(px.r, std::lround(encoded * 255.0f), 2);
        EXPECT_NEAR(px.a, 128, 1);
    }
}

}  // namespace
}  // namespace wux
