/*
 * Checks the level material as plain data, with no window or renderer. The first tests follow its
 * depth switches into a small key, and from that key through specialize into the engine's pipeline
 * key. The next ones pin the uniforms that make, widen_alpha and dissolving leave behind, and how
 * SceneLight turns a direction into the vector stored in light_dir. The last group runs an App
 * with the material plug-in, where a SceneLight resource is copied into stored materials during
 * update and asset events show which of them were opened for change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/app.hpp"
#include "game/level_material/level_material.hpp"

namespace wux {
namespace {

using engine::AlphaMode;
using engine::DepthCompare;
using engine::MaterialKey;
using level_material::LevelMaterial;
using level_material::LevelMaterialKey;
using level_material::SceneLight;

// NaN is unequal to everything, zero included, and fails every ordered comparison. Below it must
// count as a nonzero bias, an unusable cutoff and an unusable light direction.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each call adds a separate asset, so two results have different ids even though their pixels
// match. The dissolving test needs that to tell the death texture from the old lightmap.
engine::Handle<engine::Image> image(engine::Assets<engine::Image>& images) {
    return images.add(engine::Image::solid(1, 1, {255, 255, 255, 255}));
}

TEST(LevelMaterialKey, SwitchesAreTheBytesOfOneWord) {
    // The fields are, in order, depth test, depth write, forced write for blended materials, and
    // depth bias. The first sits in the lowest byte, so the third alone gives 1 << 16, or 0x10000.
    EXPECT_EQ((LevelMaterialKey{1, 0, 0, 0}.word()), 0x1u);
    EXPECT_EQ((LevelMaterialKey{0, 1, 0, 0}.word()), 0x100u);
    EXPECT_EQ((LevelMaterialKey{0, 0, 1, 0}.word()), 0x10000u);
    EXPECT_EQ((LevelMaterialKey{0, 0, 0, 1}.word()), 0x1000000u);
    EXPECT_EQ((LevelMaterialKey{1, 1, 1, 1}.word()), 0x01010101u);
}

TEST(LevelMaterialKey, SpecializesThePipelineDescription) {
    struct Case {
        const char* what;
        LevelMaterialKey key;
        // base_write is what the pipeline key holds before specialize, write what it must hold
        // after. The rows fit (base or forced) and write: a forced write on a blended pipeline
        // gives (false or true) and true, so it writes, while with the write switch clear (true or
        // true) and false does not.
        bool base_write;
        bool write;
        DepthCompare compare;
        bool bias;
    };
    const Case cases[] = {
        {"everything on", {1, 1, 0, 0}, true, true, DepthCompare::GreaterEqual, false},
        {"blended keeps the engine's no-write", {1, 1, 0, 0}, false, false, DepthCompare::GreaterEqual, false},
        {"forced write on a blended pipeline", {1, 1, 1, 0}, false, true, DepthCompare::GreaterEqual, false},
        {"write clear wins over forced", {1, 0, 1, 0}, true, false, DepthCompare::GreaterEqual, false},
        {"no test draws over everything, still writing", {0, 1, 0, 0}, true, true, DepthCompare::Always, false},
        {"depth bias adds the definition", {1, 1, 0, 1}, true, true, DepthCompare::GreaterEqual, true},
    };
    for (const Case& c : cases) {
        MaterialKey d;
        // Set before the call, so the check below shows that specialize changes the front face and
        // leaves culling alone.
        d.cull = engine::CullMode::Back;
        d.depth_write = c.base_write;
        level_material::specialize(d, c.key);
        EXPECT_EQ(d.front_face, engine::FrontFace::Cw) << c.what;
        EXPECT_EQ(d.cull, engine::CullMode::Back) << c.what;
        EXPECT_EQ(d.depth_write, c.write) << c.what;
        EXPECT_EQ(d.depth_compare, c.compare) << c.what;
        // The whole list is compared, so a stray extra definition fails as well as a missing one.
        EXPECT_EQ(d.defines, c.bias ? std::vector<std::string>{"DEPTH_BIAS"} : std::vector<std::string>{}) << c.what;
    }
}

TEST(LevelMaterialKey, ComesFromTheSwitchesAndWhetherTheBiasIsZero) {
    LevelMaterial m = LevelMaterial::make({}, {}, AlphaMode::opaque());
    // A new material neither tests nor writes depth until with_depth is called.
    EXPECT_EQ(m.pipeline_key(), (LevelMaterialKey{0, 0, 0, 0}));
    m.with_depth(true, false);
    m.blend_writes_depth = true;
    EXPECT_EQ(m.pipeline_key(), (LevelMaterialKey{1, 0, 1, 0}));
    // The expected values are those of a plain comparison with zero, without tolerance: -0.0f
    // equals zero and adds no bias, while 1e-30f, NaN and infinity are unequal to it and do.
    const float biases[] = {0.0f, -0.0f, 1e-30f, -0.25f, kNaN, std::numeric_limits<float>::infinity()};
    const std::uint8_t expected[] = {0, 0, 1, 1, 1, 1};
    for (std::size_t i = 0; i < std::size(biases); ++i) {
        m.set_depth_bias(biases[i]);
        EXPECT_EQ(m.pipeline_key().depth_bias, expected[i]) << biases[i];
    }

    // Textures and uniforms never split pipelines.
    engine::Assets<engine::Image> images;
    // a and b differ in which texture they have, in lighting, environment mapping, scroll and
    // params, and agree only in alpha mode and depth switches. Equal keys mean such materials can
    // share one pipeline.
    LevelMaterial a = LevelMaterial::make(image(images), {}, AlphaMode::opaque());
    a.with_depth(true, true);
    LevelMaterial b = LevelMaterial::make({}, image(images), AlphaMode::opaque());
    b.with_depth(true, true).dynamic(true).env_mapped(true);
    b.uv_offset = {0.5f, 0.25f, 0, 0.5f};
    b.params.x = 3.0f;
    EXPECT_EQ(a.pipeline_key(), b.pipeline_key());
    EXPECT_EQ(a.key(), b.key());
}

TEST(LevelMaterialKey, EngineKeyDependsOnAlphaAndSwitches) {
    struct Case {
        AlphaMode alpha;
        bool write, forced;
        bool expected_write;
    };
    // Opaque and masked materials start with depth writing on, blended and additive ones with it
    // off. The last two rows show that forcing turns it on for a blend but cannot override a
    // cleared write switch on an opaque material.
    const Case cases[] = {
        {AlphaMode::opaque(), true, false, true}, {AlphaMode::mask(0.5f), true, false, true},
        {AlphaMode::blend(), true, false, false}, {AlphaMode::add(), true, false, false},
        {AlphaMode::blend(), true, true, true},   {AlphaMode::opaque(), false, true, false},
    };
    for (const Case& c : cases) {
        LevelMaterial m = LevelMaterial::make({}, {}, c.alpha);
        m.with_depth(true, c.write);
        m.blend_writes_depth = c.forced;
        const MaterialKey k = m.key();
        EXPECT_EQ(k.depth_write, c.expected_write);
        EXPECT_EQ(k.front_face, engine::FrontFace::Cw);
        EXPECT_EQ(k.cull, engine::CullMode::Back);
    }
    // The shader applies the cutoff before the fade: the engine's own mask test never drops.
    EXPECT_EQ(LevelMaterial::make({}, {}, AlphaMode::mask(0.5f)).alpha_mode(), AlphaMode::mask(0.0f));
}

TEST(LevelMaterial, MakeSetsTheStartingUniforms) {
    engine::Assets<engine::Image> images;
    const LevelMaterial lit = LevelMaterial::make(image(images), image(images), AlphaMode::mask(0.5f));
    // x is 1 because a second image was given, y is the mask's cutoff, and w is the run-time
    // lighting flag, still off. Without the second image and the mask, x and y are 0 below.
    EXPECT_EQ(lit.params, glm::vec4(1, 0.5f, 2, 0));
    EXPECT_EQ(lit.uv_offset, glm::vec4(0));
    const LevelMaterial add = LevelMaterial::make(image(images), {}, AlphaMode::add());
    EXPECT_EQ(add.params, glm::vec4(0, 0, 2, 0));
    // The additive mode shows up in uv_offset.z, which stays 0 for the masked material above.
    EXPECT_EQ(add.uv_offset, glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(add.depth_offset, glm::vec4(0));
    EXPECT_EQ(add.light_dir, SceneLight().light_dir);
    EXPECT_EQ(add.light_color, SceneLight().light_color);
    EXPECT_FALSE(add.depth_test || add.depth_write || add.blend_writes_depth || add.own_light);
    EXPECT_TRUE(LevelMaterial(add).dynamic(true).is_dynamic());
    LevelMaterial half = add;
    // Halfway does not count as run-time lit; the light push below skips a material with this
    // value too.
    half.params.w = 0.5f;
    EXPECT_FALSE(half.is_dynamic());
}

TEST(LevelMaterial, WidenAlphaNeverLowers) {
    struct Case {
        AlphaMode from, given, to;
        // The order is opaque, mask, blend, add, and the result is the higher of the two.
        // cutoff_after is params.y, which has to follow the mode: a mask of 0.5 widened to blend
        // drops to 0, but one given a mask of 0.25 keeps 0.5.
        float cutoff_after;
    };
    const Case cases[] = {
        {AlphaMode::opaque(), AlphaMode::mask(0.25f), AlphaMode::mask(0.25f), 0.25f},
        {AlphaMode::opaque(), AlphaMode::blend(), AlphaMode::blend(), 0.0f},
        {AlphaMode::mask(0.5f), AlphaMode::blend(), AlphaMode::blend(), 0.0f},
        {AlphaMode::mask(0.5f), AlphaMode::mask(0.25f), AlphaMode::mask(0.5f), 0.5f},
        {AlphaMode::blend(), AlphaMode::mask(0.25f), AlphaMode::blend(), 0.0f},
        {AlphaMode::add(), AlphaMode::blend(), AlphaMode::add(), 0.0f},
        {AlphaMode::mask(0.5f), AlphaMode::opaque(), AlphaMode::mask(0.5f), 0.5f},
    };
    for (const Case& c : cases) {
        LevelMaterial m = LevelMaterial::make({}, {}, c.from);
        m.widen_alpha(c.given);
        EXPECT_EQ(m.alpha, c.to);
        EXPECT_EQ(m.params.y, c.cutoff_after);
    }
}

TEST(LevelMaterial, DissolvingMakesABlendedCopyOverTheDeathTexture) {
    engine::Assets<engine::Image> images;
    const auto death = image(images);
    struct Case {
        AlphaMode from;
        float cutoff;
        AlphaMode::Kind to;
        // A cutoff of 0 or NaN becomes 3/255, while a mask's 0.5 is kept.
        float cutoff_after;
    };
    const Case cases[] = {
        {AlphaMode::opaque(), 0.0f, AlphaMode::Kind::Blend, 3.0f / 255.0f},
        {AlphaMode::mask(0.5f), 0.5f, AlphaMode::Kind::Blend, 0.5f},
        {AlphaMode::blend(), 0.0f, AlphaMode::Kind::Blend, 3.0f / 255.0f},
        {AlphaMode::add(), 0.0f, AlphaMode::Kind::Add, 3.0f / 255.0f},
        {AlphaMode::opaque(), kNaN, AlphaMode::Kind::Blend, 3.0f / 255.0f},
    };
    for (const Case& c : cases) {
        LevelMaterial src = LevelMaterial::make(image(images), image(images), c.from);
        src.with_depth(true, true).dynamic(true);
        // Written straight into the uniform, since an opaque mode has no cutoff through which a
        // NaN could arrive.
        src.params.y = c.cutoff;
        src.own_light = true;
        // Taken before the call, so the later comparison can reveal a change made to the source.
        const auto old_lightmap = src.lightmap_texture.id();
        const LevelMaterial d = src.dissolving(death);
        EXPECT_EQ(d.alpha.kind, c.to);
        EXPECT_EQ(d.params.x, 2.0f);
        EXPECT_EQ(d.params.y, c.cutoff_after);
        EXPECT_EQ(d.params.w, 1.0f);
        EXPECT_EQ(d.lightmap_texture.id(), death.id());
        EXPECT_EQ(d.diffuse_texture.id(), src.diffuse_texture.id());
        EXPECT_TRUE(d.blend_writes_depth && d.depth_test && d.depth_write && d.own_light);
        // Blend and add normally leave depth writing off; the copy's blend_writes_depth together
        // with depth_write turns it on in the final key.
        EXPECT_TRUE(d.key().depth_write);
        // The source is untouched.
        EXPECT_EQ(src.lightmap_texture.id(), old_lightmap);
        EXPECT_EQ(src.alpha, c.from);
        EXPECT_FALSE(src.blend_writes_depth);
    }
}

TEST(SceneLight, NormalisesTheWayTowardTheLight) {
    const SceneLight d;
    // The default points along (1, 6, -2), whose length is the square root of 41, about 6.403, so
    // x is 1 / 6.403 = 0.156.
    EXPECT_NEAR(d.light_dir.x, 0.15617377f, 1e-7f);
    EXPECT_NEAR(d.light_dir.y, 0.93704259f, 1e-7f);
    EXPECT_NEAR(d.light_dir.z, -0.31234753f, 1e-7f);
    EXPECT_EQ(d.light_dir.w, 0.8f);
    EXPECT_EQ(d.light_color, glm::vec4(1, 1, 1, 128.0f / 255.0f));

    // (0, 0, 4) is scaled to length 1 and negated, giving (0, 0, -1), and 0.25 passes unchanged
    // into w. The colour is multiplied by the last argument without clamping, so red becomes 2,
    // while its w stays 128/255.
    const SceneLight s = SceneLight::make({0, 0, 4}, 0.25f, {1, 0.5f, 0}, 2.0f);
    EXPECT_EQ(s.light_dir, glm::vec4(0, 0, -1, 0.25f));
    EXPECT_EQ(s.light_color, glm::vec4(2, 1, 0, 128.0f / 255.0f));
    // None of these can be scaled to length 1, so the result falls back to straight up instead of
    // carrying NaN into the uniforms.
    const glm::vec3 unusable[] = {{0, 0, 0}, {kNaN, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}};
    for (glm::vec3 v : unusable) {
        EXPECT_EQ(glm::vec3(SceneLight::make(v, 0.5f, {1, 1, 1}, 1).light_dir), glm::vec3(0, 1, 0));
    }
}

// ---- the light push

class LightPush : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is never advanced and the fixed loop is off, so the push has to happen in the
        // ordinary frame update.
        app.use_manual_clock();
        app.set_fixed_loop(false);
        app.add_plugin(level_material::LevelMaterialPlugin{});
    }
    engine::Assets<LevelMaterial>& store() { return app.world().resource_mut<engine::Assets<LevelMaterial>>(); }
    // The handle must still be live, because the result is dereferenced unchecked. Reading through
    // the const resource opens nothing for change, so it cannot disturb the counts.
    const LevelMaterial& get(const engine::Handle<LevelMaterial>& h) {
        return *app.world().resource<engine::Assets<LevelMaterial>>().get(h);
    }
    // The caller has to hold the returned handle for as long as the material should exist. w is
    // set directly so that 0.5, which is neither off nor on, can be tried.
    engine::Handle<LevelMaterial> add(float w, bool own_light = false) {
        LevelMaterial m = LevelMaterial::make({}, {}, AlphaMode::opaque());
        m.params.w = w;
        m.own_light = own_light;
        return store().add(m);
    }
    // Frames until the events of what was added have been read, and the
    // number of materials opened for change meanwhile.
    std::size_t settle(int frames = 3) {
        std::size_t modified = 0;
        for (int i = 0; i < frames; ++i) {
            app.update();
            // The reader remembers its place between calls, so each settle counts only events not
            // read before. Added events are read too but not counted.
            for (const auto& e : events.read(app.world())) {
                modified += e.kind == engine::AssetEvent<LevelMaterial>::Kind::Modified ? 1 : 0;
            }
        }
        return modified;
    }

    engine::App app;
    engine::MessageReader<engine::AssetEvent<LevelMaterial>> events;
    const SceneLight red = SceneLight::make({0, -1, 0}, 0.5f, {1, 0, 0}, 1.0f);
};

TEST_F(LightPush, ReachesRunTimeLitMaterialsThatDoNotKeepTheirOwn) {
    app.insert_resource(red);
    const auto lit = add(1.0f);
    const auto prelit = add(0.0f);
    const auto half = add(0.5f);
    const auto own = add(1.0f, true);
    // Of the four materials only lit qualifies: prelit and half do not have w at 1, and own keeps
    // its light. One event also shows that the others were not opened and written back unchanged.
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(get(lit).light_dir, red.light_dir);
    EXPECT_EQ(get(lit).light_color, red.light_color);
    for (const auto* h : {&prelit, &half, &own}) EXPECT_EQ(get(*h).light_dir, SceneLight().light_dir);

    // A later change reaches them all again; own-light materials keep theirs.
    const SceneLight blue = SceneLight::make({1, 0, 0}, 0.1f, {0, 0, 1}, 1.0f);
    app.world().insert_resource(blue);
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(get(lit).light_color, blue.light_color);
    EXPECT_EQ(get(own).light_color, SceneLight().light_color);
}

TEST_F(LightPush, TouchesNothingWhenNothingChanged) {
    app.insert_resource(red);
    const auto lit = add(1.0f);
    settle();
    // The settle before this one used up the event from the first push, so a count here would mean
    // the material is reopened every frame.
    EXPECT_EQ(settle(), 0u);
    // The very same value still counts as a change: all are visited, none is changed.
    app.world().insert_resource(red);
    EXPECT_EQ(settle(), 0u);
    // A material that already carries the light is left alone when it arrives.
    LevelMaterial same = get(lit);
    // The handle is kept so that the copy is still in the store when the push runs; otherwise the
    // zero below would prove nothing.
    [[maybe_unused]] const auto copy = store().add(same);
    EXPECT_EQ(settle(), 0u);
}

TEST_F(LightPush, NewMaterialsGetTheCurrentLight) {
    app.insert_resource(red);
    // Lets the light's own change pass while the store is empty, so late can only be reached
    // through its own arrival.
    settle();
    const auto late = add(1.0f);
    {
        // Its handle is released at the closing brace, before any update, so the push has to cope
        // with an added material that is no longer there. The count below stays at one, for late.
        [[maybe_unused]] auto gone = add(1.0f);  // added and dropped before the push sees it
    }
    EXPECT_EQ(settle(), 1u);
    EXPECT_EQ(get(late).light_dir, red.light_dir);
}

}  // namespace
}  // namespace wux
