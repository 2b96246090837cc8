// Fading a model through private material copies.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.hpp"
#include "engine/render/material.hpp"
#include "engine/transform.hpp"
#include "game/fade/fade.hpp"

using namespace wux;
using namespace wux::engine;
using level_material::LevelMaterial;
using Mat = MeshMaterial<LevelMaterial>;

namespace {

// An app with the fade plugin and a small tree: a and glow hang from the root, b hangs from a, so
// a fade has to reach descendants below the first level.
struct Model {
    App app;
    Handle<LevelMaterial> opaque, additive;
    Entity root, a, b, glow;
    Model() {
        app.use_manual_clock();
        app.init_asset<LevelMaterial>();
        app.add_plugin(fade::FadePlugin{});
        auto& store = app.world().resource_mut<Assets<LevelMaterial>>();
        opaque = store.add(LevelMaterial::make({}, {}, AlphaMode::opaque()).with_depth(true, true));
        additive = store.add(LevelMaterial::make({}, {}, AlphaMode::add()).with_depth(true, false));
        World& w = app.world();
        // The root's own mesh is never faded; the two body meshes share one material.
        root = w.spawn(Mat{opaque}, fade::Fade(0.0f));
        a = w.spawn(Mat{opaque});
        b = w.spawn(Mat{opaque});
        glow = w.spawn(Mat{additive});
        w.set_parent(a, root);
        w.set_parent(b, a);
        w.set_parent(glow, root);
    }
    World& w() { return app.world(); }
    // The update runs before returning, so what a test reads next is already the result of the new
    // amount.
    void set(float amount) {
        w().get_mut<fade::Fade>(root)->amount = amount;
        app.update();
    }
    const LevelMaterial& material(Entity e) {
        return *w().resource<Assets<LevelMaterial>>().get(w().get<Mat>(e)->material.id());
    }
    const fade::Fade& fade() { return *w().get<fade::Fade>(root); }
};

}  // namespace

TEST(Fades, CopiesAreMadeOnceAndGiveWayAtZero) {
    Model m;
    // A fade that starts at zero makes no copies: the meshes keep the shared handle.
    m.set(0.0f);
    EXPECT_EQ(m.w().get<Mat>(m.a)->material, m.opaque);
    EXPECT_TRUE(m.fade().originals.empty());

    m.set(0.5f);
    const auto copy = m.w().get<Mat>(m.a)->material;
    EXPECT_NE(copy, m.opaque);
    EXPECT_EQ(m.w().get<Mat>(m.b)->material, copy);  // one copy per shared material
    EXPECT_EQ(m.w().get<Mat>(m.root)->material, m.opaque);
    // Three meshes lie below the root but they use two distinct materials, so two originals are
    // remembered.
    EXPECT_EQ(m.fade().originals.size(), 2u);
    const LevelMaterial& faded = m.material(m.a);
    EXPECT_EQ(faded.alpha.kind, AlphaMode::Kind::Blend);
    EXPECT_TRUE(faded.blend_writes_depth);  // a faded solid body still writes depth
    EXPECT_EQ(faded.params.y, 0.0f);
    // The copy carries the fade amount in uv_offset.w.
    EXPECT_EQ(faded.uv_offset.w, 0.5f);
    // The additive mesh stays additive instead of turning to Blend, and its copy writes no depth,
    // as its source was made with the second depth flag off.
    const LevelMaterial& glow = m.material(m.glow);
    EXPECT_EQ(glow.alpha.kind, AlphaMode::Kind::Add);
    EXPECT_FALSE(glow.blend_writes_depth);
    // The shared material is untouched.
    EXPECT_EQ(m.w().resource<Assets<LevelMaterial>>().get(m.opaque.id())->uv_offset.w, 0.0f);

    // Going from one non-zero amount to another must rewrite the copies in place. If each change
    // added a material, the count would grow with every frame of a fade.
    const std::size_t materials = m.w().resource<Assets<LevelMaterial>>().len();
    m.set(0.7f);
    EXPECT_EQ(m.w().get<Mat>(m.a)->material, copy);
    EXPECT_EQ(m.w().resource<Assets<LevelMaterial>>().len(), materials);
    EXPECT_EQ(m.material(m.a).uv_offset.w, 0.7f);

    // Back at zero the shared handles return and both lists empty, so a later fade starts afresh.
    m.set(0.0f);
    EXPECT_EQ(m.w().get<Mat>(m.a)->material, m.opaque);
    EXPECT_EQ(m.w().get<Mat>(m.glow)->material, m.additive);
    EXPECT_TRUE(m.fade().originals.empty());
    EXPECT_TRUE(m.fade().copies.empty());
    EXPECT_EQ(m.fade().shown, 0.0f);
}

TEST(Fades, NotANumberIsInactiveAndAmountsAreNotClamped) {
    Model m;
    // NaN compares false with everything, so it needs its own check: it has to act like zero and
    // leave the shared material in place.
    m.set(std::nanf(""));
    EXPECT_EQ(m.w().get<Mat>(m.a)->material, m.opaque);
    // An amount above 1 reaches the material as it is.
    m.set(1.5f);
    EXPECT_EQ(m.material(m.a).uv_offset.w, 1.5f);
}
