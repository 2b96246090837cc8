// The GPU-free half of the renderer: extraction, culling, sorting, pipeline
// keys, projections and shader variants.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine/engine.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render.hpp"
#include "engine/render/shaders.hpp"
#include "engine/ui/font.hpp"

using namespace wux::engine;

namespace {

Mesh unit_quad() {
    Mesh m;
    m.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

struct Extract : ::testing::Test {
    void SetUp() override {
        app.use_manual_clock();
        app.add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
        quad = w().resource_mut<Assets<Mesh>>().add(unit_quad());
        target = w().resource_mut<Assets<Image>>().add(Image::render_target(100, 50));
        Camera c;
        c.target = RenderTarget::to_image(target);
        cam = w().spawn(std::move(c), Projection::perspective(1.0f, 0.1f, 100.0f),
                        Transform::from_translation({0, 0, 10}), GlobalTransform{});
    }
    World& w() { return app.world(); }
    Handle<ColorMaterial> material(AlphaMode a, MaterialKey key = {}) {
        ColorMaterial m;
        m.alpha = a;
        m.pipeline = std::move(key);
        return w().resource_mut<Assets<ColorMaterial>>().add(std::move(m));
    }
    Entity at(glm::vec3 p, const Handle<ColorMaterial>& m) {
        return w().spawn(Mesh3d{quad}, MeshMaterial<ColorMaterial>{m}, Transform::from_translation(p),
                         GlobalTransform{});
    }
    RenderFrame frame() {
        app.update();
        return extract_frame(w(), {640, 480}, true);
    }
    static std::vector<Entity> entities(const std::vector<DrawItem>& items) {
        std::vector<Entity> out;
        for (const auto& d : items) out.push_back(d.entity);
        return out;
    }

    App app;
    Handle<Mesh> quad;
    Handle<Image> target;
    Entity cam;
};

}  // namespace

TEST_F(Extract, CullsOutsideTheFrustumUnlessOptedOut) {
    auto m = material(AlphaMode::opaque());
    Entity inside = at({0, 0, 0}, m);
    Entity edge = at({6.0f, 0, 0}, m);  // its box reaches into view
    Entity behind = at({0, 0, 20}, m);
    Entity beyond = at({0, 0, -200}, m);
    Entity forced = at({50, 0, 0}, m);
    w().insert(forced, NoFrustumCulling{});
    Entity hidden = at({0, 0, 1}, m);
    w().insert(hidden, Visibility::Hidden);
    Entity other_layer = at({0, 0, 2}, m);
    w().insert(other_layer, RenderLayers::layer(3));
    (void)behind, (void)beyond;
    RenderFrame f = frame();
    ASSERT_EQ(f.views.size(), 1u);
    EXPECT_EQ(f.views[0].target_size, glm::uvec2(100, 50));
    EXPECT_EQ(entities(f.views[0].opaque), (std::vector<Entity>{inside, edge, forced}));
}

TEST_F(Extract, OpaqueAndMaskFirstThenTransparentFarToNear) {
    auto blend = material(AlphaMode::blend());
    auto add = material(AlphaMode::add());
    auto mask = material(AlphaMode::mask(0.3f));
    auto opaque = material(AlphaMode::opaque());
    Entity near_blend = at({0, 0, 3}, blend);
    Entity far_add = at({0, 0, -3}, add);
    Entity mid_blend = at({0, 0, 0}, blend);
    Entity masked = at({1, 0, 0}, mask);
    Entity solid = at({-1, 0, 0}, opaque);
    RenderFrame f = frame();
    const ExtractedView& v = f.views[0];
    EXPECT_EQ(entities(v.opaque), (std::vector<Entity>{solid, masked}));
    EXPECT_EQ(entities(v.transparent), (std::vector<Entity>{far_add, mid_blend, near_blend}));
    EXPECT_FLOAT_EQ(v.transparent[0].depth, 13.0f);
}

TEST_F(Extract, PipelineKeysAreSharedByEqualKeysAndMaterialsFollowTheirAssets) {
    MaterialKey culled;
    culled.cull = CullMode::Back;
    culled.defines = {"FOG 2"};
    auto a = material(AlphaMode::opaque(), culled);
    auto b = material(AlphaMode::opaque(), culled);
    auto c = material(AlphaMode::opaque());
    Entity ea = at({0, 0, 0}, a), eb = at({0, 0, 0}, b), ec = at({0, 0, 0}, c);
    RenderFrame f = frame();
    auto item = [&](Entity e) {
        for (const auto& d : f.views[0].opaque)
            if (d.entity == e) return d;
        return DrawItem{};
    };
    EXPECT_EQ(item(ea).key_id, item(eb).key_id);
    EXPECT_NE(item(ea).key_id, item(ec).key_id);
    EXPECT_EQ(w().resource<RenderMaterials>().key(item(ea).key_id), culled);

    const auto& materials = w().resource<RenderMaterials>();
    const MaterialRef ref = item(ea).material;
    const std::uint64_t before = materials.get(ref)->version;
    w().resource_mut<Assets<ColorMaterial>>().get_mut(a)->alpha = AlphaMode::blend();
    f = frame();
    EXPECT_GT(materials.get(ref)->version, before);
    EXPECT_EQ(f.views[0].transparent.size(), 1u);  // moved to the transparent phase
}

TEST_F(Extract, MeshLayoutAndVersionsFollowTheMesh) {
    auto m = material(AlphaMode::opaque());
    Entity e = at({0, 0, 0}, m);
    RenderFrame f = frame();
    EXPECT_EQ(f.views[0].opaque[0].layout, 0);
    const auto& versions = w().resource<RenderAssetVersions>();
    const std::uint64_t v0 = versions.mesh(quad.id())->version;
    Mesh* mesh = w().resource_mut<Assets<Mesh>>().get_mut(quad);
    mesh->uv0.assign(4, {0, 0});
    mesh->colors.assign(4, {1, 1, 1, 1});
    f = frame();
    EXPECT_EQ(f.views[0].opaque[0].layout, LayoutUv0 | LayoutColor);
    EXPECT_GT(versions.mesh(quad.id())->version, v0);
    w().resource_mut<Assets<Mesh>>().get_mut(quad)->indices.push_back(99);  // out of range: not drawn
    f = frame();
    EXPECT_TRUE(f.views[0].opaque.empty());
    (void)e;
}

TEST_F(Extract, ViewportsAreClippedAndImageTargetsComeFirst) {
    Camera win;
    win.order = -5;
    win.viewport = Viewport{{600, 400}, {100, 100}};
    Entity wc = w().spawn(std::move(win), Transform{}, GlobalTransform{});
    RenderFrame f = frame();
    ASSERT_EQ(f.views.size(), 2u);
    EXPECT_EQ(f.views[0].camera, cam);  // an image target, despite the higher order
    EXPECT_EQ(f.views[1].camera, wc);
    EXPECT_EQ(f.views[1].viewport.size, glm::uvec2(40, 80));
}

TEST(Projection, ReversedDepthPutsNearAtOneAndFarAtZero) {
    struct Case {
        Projection p;
        bool reversed;
        float near_depth, far_depth;
    };
    const Case cases[] = {
        {Projection::perspective(1.0f, 0.5f, 50.0f), true, 1.0f, 0.0f},
        {Projection::perspective(1.0f, 0.5f, 50.0f), false, -1.0f, 1.0f},
        {Projection::orthographic(4.0f, 0.5f, 50.0f), true, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const glm::mat4 m = c.p.matrix(1.5f, c.reversed);
        auto depth = [&](float z) {
            glm::vec4 clip = m * glm::vec4(0, 0, -z, 1);
            return clip.z / clip.w;
        };
        EXPECT_NEAR(depth(c.p.near), c.near_depth, 1e-5f);
        EXPECT_NEAR(depth(c.p.far), c.far_depth, 1e-5f);
    }
    EXPECT_EQ(conventional_compare(DepthCompare::GreaterEqual), DepthCompare::LessEqual);
    EXPECT_EQ(conventional_compare(DepthCompare::Less), DepthCompare::Greater);
    EXPECT_EQ(conventional_compare(DepthCompare::Equal), DepthCompare::Equal);
}

TEST(Shaders, VariantsCarryLayoutKeyAndPhase) {
    const std::string vs = shaders::mesh_vertex(LayoutUv1 | LayoutColor, {"FOG 2"});
    EXPECT_NE(vs.find("#define HAS_UV1\n"), std::string::npos);
    EXPECT_NE(vs.find("#define HAS_COLOR\n"), std::string::npos);
    EXPECT_EQ(vs.find("#define HAS_UV0"), std::string::npos);
    EXPECT_NE(vs.find("#define FOG 2\n"), std::string::npos);
    const std::string fs = shaders::mesh_fragment("vec4 material_color() { return vec4(1.0); }", 0, {},
                                                  AlphaMode::Kind::Mask, true);
    EXPECT_NE(fs.find("#define ALPHA_MASK\n"), std::string::npos);
    EXPECT_NE(fs.find("#define REVERSED_Z\n"), std::string::npos);
    EXPECT_EQ(shaders::mesh_fragment("", 0, {}, AlphaMode::Kind::Add, false).find("REVERSED_Z"), std::string::npos);
}

TEST(UiPicking, TopmostPickableNodeWins) {
    World w;
    UiNode base;
    base.size = {100, 100};
    UiNode top = base;
    top.z_index = 2;
    top.position = {50, 50};
    UiNode glass = base;
    glass.z_index = 9;
    glass.ignore_picking = true;
    Entity b = w.spawn(base);
    Entity t = w.spawn(top);
    w.spawn(glass);
    EXPECT_EQ(pick_ui(w, {60, 60}), t);
    EXPECT_EQ(pick_ui(w, {10, 10}), b);
    EXPECT_FALSE(pick_ui(w, {200, 10}));
    std::vector<UiDraw> order = extract_ui(w);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].entity, b);
    EXPECT_EQ(order[2].z_index, 9);
}

TEST(Png, WritesWholeFilesOrReportsWhy) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("wux-png-{}", ::getpid());
    std::filesystem::create_directories(dir);
    Rgba8Image img{2, 1, {255, 0, 0, 255, 0, 255, 0, 128}};
    std::string error;
    EXPECT_TRUE(write_png((dir / "a.png").string(), img, error)) << error;
    EXPECT_GT(std::filesystem::file_size(dir / "a.png"), 8u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png.tmp"));
    EXPECT_FALSE(write_png((dir / "missing" / "b.png").string(), img, error));
    EXPECT_NE(error.find("b.png"), std::string::npos);
    img.pixels.pop_back();
    EXPECT_FALSE(write_png((dir / "c.png").string(), img, error));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.png"));
    std::filesystem::remove_all(dir);
}

TEST(FallbackFont, LaysOutGlyphsLeftToRightAndLineByLine) {
    std::string error;
    auto font = FallbackFont::load(kFallbackFontPath, error);
    ASSERT_TRUE(font) << error;
    auto quads = font->layout("Ab\nc", {10, 20}, 16.0f);
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_LT(quads[0].position.x, quads[1].position.x);
    EXPECT_GT(quads[2].position.y, quads[0].position.y);  // the second line is lower
    EXPECT_LT(quads[0].size.y, 16.0f);
    EXPECT_TRUE(font->layout(" ", {0, 0}, 16).empty());
    // Width: the longest line's advance, in proportion to the size.
    EXPECT_FLOAT_EQ(font->width("MM\nM", 16.0f), 2 * font->width("M", 16.0f));
    EXPECT_FLOAT_EQ(font->width("M", 32.0f), 2 * font->width("M", 16.0f));
    EXPECT_EQ(font->width("", 16.0f), 0.0f);
    EXPECT_FALSE(FallbackFont::load("/nonexistent.ttf", error));
    EXPECT_NE(error.find("/nonexistent.ttf"), std::string::npos);
}
