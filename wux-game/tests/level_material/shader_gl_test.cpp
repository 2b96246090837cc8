// The level shader on the GPU against its CPU reference. The gamma pass runs
// on every view, so the bytes read back are the shader's gamma-space values
// (decoded, then encoded again by the final pass). Tolerance: 2 of 255 per
// channel, for the two trips through the 16-bit float targets and the
// sRGB curves.
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "game/level_material/level_material.hpp"
#include "level_gl.hpp"

namespace wux {
namespace {

using engine::AlphaMode;
using level_material::LevelMaterial;
using look_testing::Fragment;
using look_testing::Picture;

// In byte steps, applied to each channel by itself: an expected 128 accepts 126 to 130.
constexpr int kTolerance = 2;

::testing::AssertionResult near(glm::u8vec4 got, glm::vec4 want, bool check_alpha) {
    // Clamps before scaling because a render target read back as bytes cannot show values outside
    // 0 to 1; 0.2 becomes 51.
    const glm::ivec4 w = glm::ivec4(glm::round(glm::clamp(want, 0.0f, 1.0f) * 255.0f));
    for (int c = 0; c < (check_alpha ? 4 : 3); ++c) {
        if (std::abs(int(got[c]) - w[c]) > kTolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ", " << int(got.a)
                   << "), expected (" << w.r << ", " << w.g << ", " << w.b << ", " << w.a << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

const Picture kOrange{1, 1, {{200, 100, 50, 255}}};
const Picture kWhite{};
// Two texels, so the colour tells where the sample fell: u = 0.25 is pure red, u = 0.75 pure blue.
// The one-texel pictures give the same colour at every uv.
const Picture kRedBlue{2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}}};
const Picture kHalfAlpha{1, 1, {{40, 200, 120, 128}}};
const Picture kFaint{1, 1, {{255, 255, 255, 100}}};
const Picture kDeath{1, 1, {{90, 30, 160, 255}}};
// Black with alpha 96, so a shader that multiplied by the colour channels instead of the alpha
// would draw black and fail.
const Picture kLightmap{1, 1, {{0, 0, 0, 96}}};

// One square to draw and shade. Without has_second the material gets an empty image handle and the
// reference samples kWhite, so a picture put in second alone has no effect.
struct Case {
    std::string what;
    Picture diffuse = kWhite;
    Picture second = kWhite;
    bool has_second = false;
    AlphaMode alpha = AlphaMode::opaque();
    // Defaults to a function that does nothing, since the test calls it for every case and calling
    // an empty std::function throws.
    std::function<void(LevelMaterial&)> tweak = [](LevelMaterial&) {};
    Fragment fragment;
};

Case make_case(std::string what, Picture diffuse = kWhite, Picture second = kWhite, bool has_second = false,
               AlphaMode alpha = AlphaMode::opaque()) {
    Case c;
    c.what = std::move(what);
    c.diffuse = std::move(diffuse);
    c.second = std::move(second);
    c.has_second = has_second;
    c.alpha = alpha;
    return c;
}

std::vector<Case> cases() {
    const glm::vec2 centre{0.5f, 0.5f};
    const glm::vec4 grey{0.5f, 0.5f, 0.5f, 1.0f};
    std::vector<Case> v;
    auto add = [&](Case c) { v.push_back(std::move(c)); };
    {
        Case c = make_case("no UV sets and no colours: opaque white");
        add(c);
    }
    {
        Case c = make_case("prelit 0.5 on white doubles to 1.0", kWhite);
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        add(c);
    }
    {
        Case c = make_case("prelit colour times texture, doubled and saturated", kOrange);
        c.fragment.uv0 = centre;
        // At a gain of 2 the texel (200, 100, 50) is scaled by 0.6, 1.2 and 0.4, which gives (120,
        // 120, 20).
        c.fragment.color = glm::vec4(0.3f, 0.6f, 0.2f, 1.0f);
        add(c);
    }
    {
        Case c = make_case("run-time light with the normal up", kOrange);
        c.tweak = [](LevelMaterial& m) { m.dynamic(true); };
        c.fragment.uv0 = centre;
        c.fragment.color = glm::vec4(0.1f, 0.1f, 0.1f, 1.0f);  // ignored but for alpha
        c.fragment.normal = {0, 1, 0};
        add(c);
    }
    {
        Case c = make_case("run-time light, coloured, normal facing away", kWhite);
        c.tweak = [](LevelMaterial& m) {
            m.dynamic(true);
            m.light_dir = {0, 0, 1, 0.3f};
            m.light_color = {1.0f, 0.25f, 0.5f, 0.75f};
        };
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        // The dot product with light_dir is 0.7071, so red is 0.75 * (0.3 + 0.7071) = 0.755, green
        // 0.358 and blue 0.490, before params.z scales them. Three different light channels show
        // up any swap between them.
        c.fragment.normal = glm::normalize(glm::vec3(0, 1, 1));
        add(c);
    }
    {
        Case c = make_case("run-time light without a normal: ambient only", kWhite);
        c.tweak = [](LevelMaterial& m) { m.dynamic(true); };
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        // A zero length takes the branch that sets the diffuse part to 0, so the division by a
        // tiny length never reaches the result.
        c.fragment.normal = {0, 0, 0};
        add(c);
    }
    {
        Case c = make_case("lightmap darkens by the second texture's alpha", kOrange, kLightmap, true);
        c.fragment.uv0 = centre;
        c.fragment.uv1 = centre;
        // Grey at a gain of 2 leaves the texture as it is, so the lightmap's 96/255 shows alone:
        // (200, 100, 50) becomes about (75, 38, 19).
        c.fragment.color = grey;
        add(c);
    }
    {
        Case c = make_case("the no-lightmap tag skips it", kOrange, kLightmap, true);
        c.fragment.uv0 = centre;
        c.fragment.uv1 = centre;
        c.fragment.color = grey;
        c.fragment.tag = level_material::TAG_NO_LIGHTMAP;
        add(c);
    }
    {
        Case c = make_case("tag colour in place of the texture", kOrange);
        c.fragment.uv0 = centre;
        c.fragment.color = glm::vec4(0.4f, 0.4f, 0.4f, 1.0f);
        // The tag colour (51, 102, 153) takes the texture's place but is still lit: 0.4 * 2 = 0.8
        // gives about (41, 82, 122).
        c.fragment.tag = level_material::TAG_REPLACE | 0x336699;
        add(c);
    }
    {
        Case c = make_case("hit flash over a one-texture object", kOrange);
        c.fragment.uv0 = centre;
        c.fragment.color = glm::vec4(0.3f, 0.5f, 0.7f, 1.0f);
        // The flash multiplies (192, 128, 64) by the vertex colour and 2, and clamps only the
        // product: blue is 0.7 * 2 * 64 = 90, where clamping 1.4 first would give 64.
        c.fragment.tag = level_material::TAG_OVER | 0xC08040;
        add(c);
    }
    {
        Case c = make_case("replace and over together", kOrange);
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        // Both routes lead to (96, 128, 160) here, because grey doubled is 1; the case checks that
        // the two flags do not disturb each other.
        c.fragment.tag = level_material::TAG_OVER | level_material::TAG_REPLACE | 0x6080A0;
        add(c);
    }
    {
        Case c = make_case("lightmapped objects never show the flash", kOrange, kLightmap, true);
        c.fragment.uv0 = centre;
        c.fragment.uv1 = centre;
        c.fragment.color = grey;
        // A white flash would turn the square white. In lightmap mode the tag is passed over and
        // the darkened orange remains.
        c.fragment.tag = level_material::TAG_OVER | 0xFFFFFF;
        add(c);
    }
    {
        Case c = make_case("death texture over the object", kOrange, kDeath, true);
        // Set after make(), so it overrides the mode chosen there. The second picture then gives
        // 0.6 * 2 * (90, 30, 160) = (108, 36, 192), with orange supplying only its alpha.
        c.tweak = [](LevelMaterial& m) { m.params.x = 2.0f; };
        c.fragment.uv0 = centre;
        c.fragment.color = glm::vec4(0.6f, 0.6f, 0.6f, 1.0f);
        add(c);
    }
    {
        Case c = make_case("scroll moves the first UV set", kRedBlue);
        // 0.25 + 0.5 = 0.75 moves the sample from the red texel to the blue one.
        c.tweak = [](LevelMaterial& m) { m.uv_offset.x = 0.5f; };
        c.fragment.uv0 = glm::vec2(0.25f, 0.5f);
        add(c);
    }
    {
        Case c = make_case("chrome samples at the normal as the camera sees it", kRedBlue);
        c.tweak = [](LevelMaterial& m) { m.params.x = 3.0f; };
        c.fragment.uv0 = glm::vec2(0.75f, 0.5f);
        // With the default camera axes this normal gives uv (0.25, 0.5), red, while uv0 points at
        // blue, so using the mesh's own coordinates would fail.
        c.fragment.normal = glm::normalize(glm::vec3(-0.25f, 0.5f, 0.8291562f));
        add(c);
    }
    {
        Case c = make_case("environment-mapped samples the same way", kRedBlue);
        c.tweak = [](LevelMaterial& m) { m.env_mapped(true); };
        c.fragment.uv0 = glm::vec2(0.25f, 0.5f);
        // The reverse of the chrome case: the normal leads to u = 0.75, blue, and uv0 to red.
        c.fragment.normal = glm::normalize(glm::vec3(-0.75f, 0.5f, 0.4330127f));
        add(c);
    }
    {
        Case c = make_case("mask below the cutoff is discarded", kFaint, kWhite, false, AlphaMode::mask(0.5f));
        c.fragment.uv0 = centre;
        add(c);
    }
    {
        Case c = make_case("mask above the cutoff draws solid", kHalfAlpha, kWhite, false, AlphaMode::mask(0.25f));
        c.fragment.uv0 = centre;
        add(c);
    }
    {
        Case c = make_case("blend over the background", kHalfAlpha, kWhite, false, AlphaMode::blend());
        c.fragment.uv0 = centre;
        // Alpha is 128/255 * 0.8 = 0.40 and the colour (40, 200, 120); over the background (51,
        // 102, 153) that makes about (47, 141, 140).
        c.fragment.color = glm::vec4(0.5f, 0.5f, 0.5f, 0.8f);
        add(c);
    }
    {
        Case c = make_case("additive adds colour times alpha", kHalfAlpha, kWhite, false, AlphaMode::add());
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        add(c);
    }
    {
        Case c = make_case("faded half way", kOrange, kWhite, false, AlphaMode::blend());
        // Alpha drops to 0.5, so the result lies midway between orange and the background, about
        // (126, 101, 102).
        c.tweak = [](LevelMaterial& m) { m.uv_offset.w = 0.5f; };
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        add(c);
    }
    {
        Case c = make_case("fully faded leaves the background", kOrange, kWhite, false, AlphaMode::blend());
        // Alpha reaches 0 only after the cutoff test, so the background survives through blending,
        // not through a discard as in the mask case.
        c.tweak = [](LevelMaterial& m) { m.uv_offset.w = 1.0f; };
        c.fragment.uv0 = centre;
        c.fragment.color = grey;
        add(c);
    }
    return v;
}

using LevelShader = look_testing::LevelGl;

TEST_F(LevelShader, MatchesTheCpuReference) {
    const glm::vec4 background{0.2f, 0.4f, 0.6f, 1.0f};
    camera(background);
    std::optional<engine::Entity> current;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's square, which would otherwise stay in the world at the same
        // place and depth.
        if (current) world().despawn(*current);
        LevelMaterial m = LevelMaterial::make(
            picture(c.diffuse), c.has_second ? picture(c.second) : engine::Handle<engine::Image>{}, c.alpha);
        m.with_depth(true, true);
        // Runs before both the draw and the reference, so the two sides see the same material.
        c.tweak(m);
        current = draw(square(c.fragment), m, c.fragment.tag);
        const auto shaded = look_testing::shade(m, c.diffuse, c.has_second ? c.second : kWhite, c.fragment);
        const glm::vec4 want = look_testing::blend_over(m, shaded, background);
        EXPECT_TRUE(near(frame().at(size / 2, size / 2), want, false));
    }
}

TEST_F(LevelShader, ReferenceValuesOfTheEdgeCases) {
    // Checks of the reference itself against numbers worked by hand.
    LevelMaterial m = LevelMaterial::make({}, {}, AlphaMode::opaque());
    Fragment f;
    EXPECT_EQ(look_testing::shade(m, kWhite, kWhite, f).colour, glm::vec4(1.0f));
    f.uv0 = glm::vec2(0.5f);
    f.color = glm::vec4(0.6f, 0.6f, 0.6f, 1.0f);
    EXPECT_EQ(look_testing::shade(m, kWhite, kWhite, f).colour, glm::vec4(1.0f));
    m.dynamic(true);
    f.normal = glm::vec3(0.0f);
    // A gain of 1 keeps the ambient term readable as it is, about 0.402.
    m.params.z = 1.0f;
    EXPECT_NEAR(look_testing::shade(m, kWhite, kWhite, f).colour.r, 128.0f / 255.0f * 0.8f, 1e-6f);
    m = LevelMaterial::make({}, {}, AlphaMode::blend());
    m.params.y = 0.01f;
    f = {};
    f.uv0 = glm::vec2(0.5f);
    f.tag = level_material::TAG_OVER | 0xFFFFFF;
    // The picture's alpha of 2/255 does not pass the overlay's gate, so alpha falls to 0, below
    // the 0.01 cutoff. Had the white flash's own alpha of 1 counted, the fragment would have been
    // kept.
    EXPECT_TRUE(look_testing::shade(m, Picture{1, 1, {{255, 255, 255, 2}}}, kWhite, f).discarded);
}

TEST_F(LevelShader, DepthBiasPullsTowardTheCamera) {
    // A red square at z = 0 and a green one behind it at z = -1; with the
    // camera 5 units away, orthographic depth runs linearly from 1 at 0.1 to
    // 0 at 100, so the green one is about 0.01 deeper.
    const float step = 1.0f / 99.9f;
    struct Bias {
        float bias;
        bool green_wins;
    };
    for (bool clip_control : {true, false}) {
        auto renderer = make_renderer({.use_clip_control = clip_control});
        ASSERT_TRUE(renderer);
        // Half a step is too little to close the gap and one and a half steps pass the red square.
        // The bias of 2 exceeds the whole depth range, and checks that the clamp to 1 keeps the
        // square drawn and in front.
        for (Bias b : {Bias{0.0f, false}, Bias{0.5f * step, false}, Bias{1.5f * step, true}, Bias{2.0f, true}}) {
            SCOPED_TRACE(::testing::Message() << "bias " << b.bias << (clip_control ? " reversed" : " conventional"));
            // Empties the scene between rounds, so the camera has to be set up again as well.
            clear();
            camera();
            Fragment f;
            const Picture r{1, 1, {{255, 0, 0, 255}}}, g{1, 1, {{0, 255, 0, 255}}};
            LevelMaterial red = LevelMaterial::make(picture(r), {}, AlphaMode::opaque());
            red.with_depth(true, true);
            f.uv0 = glm::vec2(0.5f);
            draw(square(f, 0.0f), red);
            LevelMaterial green = LevelMaterial::make(picture(g), {}, AlphaMode::opaque());
            green.with_depth(true, true);
            green.set_depth_bias(b.bias);
            draw(square(f, -1.0f), green);
            const glm::u8vec4 px = frame(renderer.get()).at(size / 2, size / 2);
            EXPECT_TRUE(near(px, b.green_wins ? glm::vec4(0, 1, 0, 1) : glm::vec4(1, 0, 0, 1), false));
        }
    }
}

TEST_F(LevelShader, WithoutTheDepthTestItDrawsOverEverything) {
    // A near opaque red square, then a far green one in the blended phase, which comes after.
    for (bool test : {true, false}) {
        clear();
        camera();
        Fragment f;
        f.uv0 = glm::vec2(0.5f);
        LevelMaterial red = LevelMaterial::make(picture(Picture{1, 1, {{255, 0, 0, 255}}}), {}, AlphaMode::opaque());
        red.with_depth(true, true);
        draw(square(f, 0.0f), red);
        LevelMaterial green = LevelMaterial::make(picture(Picture{1, 1, {{0, 255, 0, 255}}}), {}, AlphaMode::blend());
        // Only the test differs between the rounds. Green's alpha is 1, so where it is drawn the
        // blend leaves no red, and the centre pixel is one pure colour or the other.
        green.with_depth(test, true);
        draw(square(f, -1.0f), green);
        EXPECT_TRUE(near(frame().at(size / 2, size / 2), test ? glm::vec4(1, 0, 0, 1) : glm::vec4(0, 1, 0, 1), false))
            << test;
    }
}

}  // namespace
}  // namespace wux
