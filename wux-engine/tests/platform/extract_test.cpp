// The GPU-free half of the renderer: extraction, culling, sorting, pipeline
// keys, projections and shader variants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/engine.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render.hpp"
#include "engine/render/shaders.hpp"
#include "engine/ui/font.hpp"
#include "engine/ui/ui.hpp"

using namespace wux::engine;

namespace {

// Spans -1 to 1 in x and y at z = 0, as two triangles sharing the diagonal from vertex 0 to vertex
// 2. It carries positions and indices but no UVs or colours, which is why the layout test can
// expect 0 before it adds them.
Mesh unit_quad() {
    Mesh m;
    m.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// googletest builds a fresh fixture for each test, so edits to the shared quad, the camera or the
// resources don't reach the next one. A test spawns its entities with at(), then calls frame() and
// inspects the lists of the resulting views.
struct Extract : ::testing::Test {
    void SetUp() override {
        app.use_manual_clock();
        app.add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
        quad = w().resource_mut<Assets<Mesh>>().add(unit_quad());
        // Twice as wide as high, so the camera's aspect is 2; the mirrored projection test checks
        // that number.
        target = w().resource_mut<Assets<Image>>().add(Image::render_target(100, 50));
        Camera c;
        c.target = RenderTarget::to_image(target);
        // With the camera at z = 10 looking down -Z and planes at 0.1 and 100, the visible depth
        // runs from about z = 9.9 to z = -90. The positions chosen in the tests depend on this.
        cam = w().spawn(std::move(c), Projection::perspective(1.0f, 0.1f, 100.0f),
                        Transform::from_translation({0, 0, 10}), GlobalTransform{});
    }
    World& w() { return app.world(); }
    // Each call adds a new asset, even for equal arguments, so two calls with one key give two
    // materials that differ in handle but agree in key.
    Handle<ColorMaterial> material(AlphaMode a, MaterialKey key = {}) {
        ColorMaterial m;
        m.alpha = a;
        m.pipeline = std::move(key);
        return w().resource_mut<Assets<ColorMaterial>>().add(std::move(m));
    }
    // All entities share the one quad mesh, so an edit made through that handle affects each of
    // them. GlobalTransform starts at its default and relies on the update in frame() to take up
    // the translation.
    Entity at(glm::vec3 p, const Handle<ColorMaterial>& m) {
        return w().spawn(Mesh3d{quad}, MeshMaterial<ColorMaterial>{m}, Transform::from_translation(p),
                         GlobalTransform{});
    }
    // The update has to run before the extraction, so that transforms and asset edits made since
    // the last call show up in the frame. The window counts as 640 by 480, which the viewport test
    // clips against.
    RenderFrame frame() {
        app.update();
        return extract_frame(w(), {640, 480}, true);
    }
    // Keeps the list's order, so one comparison with an expected vector checks both which entities
    // are present and how they are sorted.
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
    // Ten units behind the camera, which stands at z = 10.
    Entity behind = at({0, 0, 20}, m);
    // 210 units from the camera, past the far plane at 100.
    Entity beyond = at({0, 0, -200}, m);
    // Far off to the side, so without the opt-out below it would be culled like the others.
    Entity forced = at({50, 0, 0}, m);
    w().insert(forced, NoFrustumCulling{});
    Entity hidden = at({0, 0, 1}, m);
    w().insert(hidden, Visibility::Hidden);
    Entity other_layer = at({0, 0, 2}, m);
    // The camera has no RenderLayers of its own, and an entity on layer 3 alone is not in its
    // view.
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
    // Spawned nearest first and with the two blend modes mixed, so the expected far-to-near order
    // can't come from spawn order or from grouping by mode.
    Entity near_blend = at({0, 0, 3}, blend);
    Entity far_add = at({0, 0, -3}, add);
    Entity mid_blend = at({0, 0, 0}, blend);
    // Spawned before the solid one but expected after it: masked items follow the opaque ones
    // within the same list.
    Entity masked = at({1, 0, 0}, mask);
    Entity solid = at({-1, 0, 0}, opaque);
    RenderFrame f = frame();
    const ExtractedView& v = f.views[0];
    EXPECT_EQ(entities(v.opaque), (std::vector<Entity>{solid, masked}));
    EXPECT_EQ(entities(v.transparent), (std::vector<Entity>{far_add, mid_blend, near_blend}));
    // Depth is the distance in front of the camera: from z = 10 to z = -3 is 13. The other two lie
    // at 10 and 7.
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
    // Captures f by reference, so it searches whichever frame f holds at the time of the call. It
    // looks through the opaque list alone and gives a default item when the entity isn't there.
    auto item = [&](Entity e) {
        for (const auto& d : f.views[0].opaque)
            if (d.entity == e) return d;
        return DrawItem{};
    };
    EXPECT_EQ(item(ea).key_id, item(eb).key_id);
    EXPECT_NE(item(ea).key_id, item(ec).key_id);
    EXPECT_EQ(w().resource<RenderMaterials>().key(item(ea).key_id), culled);

    const auto& materials = w().resource<RenderMaterials>();
    // Taken before the alpha changes: afterwards the entity leaves the opaque list and item()
    // would no longer find it.
    const MaterialRef ref = item(ea).material;
    // The number is copied, because the next extraction raises the version behind this same
    // reference.
    const std::uint64_t before = materials.get(ref)->version;
    // Nothing on the entity changes. The edit to the asset alone must bring a new version and
    // another phase in the next frame.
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
    // One entry per vertex, matching the quad's four positions.
    mesh->uv0.assign(4, {0, 0});
    mesh->colors.assign(4, {1, 1, 1, 1});
    f = frame();
    EXPECT_EQ(f.views[0].opaque[0].layout, LayoutUv0 | LayoutColor);
    EXPECT_GT(versions.mesh(quad.id())->version, v0);
    // With four vertices the valid indices are 0 to 3. The entity stays as it was, yet its draw
    // item must vanish from the next frame.
    w().resource_mut<Assets<Mesh>>().get_mut(quad)->indices.push_back(99);  // out of range: not drawn
    f = frame();
    EXPECT_TRUE(f.views[0].opaque.empty());
    (void)e;
}

TEST_F(Extract, ViewportsAreClippedAndImageTargetsComeFirst) {
    Camera win;
    win.order = -5;
    // Starts at (600, 400) in a 640 by 480 window, so 40 by 80 pixels of the requested 100 by 100
    // remain.
    win.viewport = Viewport{{600, 400}, {100, 100}};
    Entity wc = w().spawn(std::move(win), Transform{}, GlobalTransform{});
    RenderFrame f = frame();
    ASSERT_EQ(f.views.size(), 2u);
    EXPECT_EQ(f.views[0].camera, cam);  // an image target, despite the higher order
    EXPECT_EQ(f.views[1].camera, wc);
    EXPECT_EQ(f.views[1].viewport.size, glm::uvec2(40, 80));
}

TEST_F(Extract, CamerasWithoutAClearColourClearWithTheWindowsInLinearValues) {
    Camera own;
    // Expected back unchanged below, unlike the ClearColor resource, whose values are converted
    // from sRGB.
    own.clear_color = glm::vec4{0.25f, 0.5f, 0.75f, 1.0f};
    Entity oc = w().spawn(std::move(own), Transform{}, GlobalTransform{});
    EXPECT_EQ(frame().views[0].clear_color, glm::vec4(0, 0, 0, 1));  // no ClearColor: black
    // One channel in the middle and two at the ends: 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4,
    // about 0.214, while 0 and 1 map to themselves and can be compared exactly.
    w().insert_resource(ClearColor{{0.5f, 0.0f, 1.0f, 1.0f}});
    RenderFrame f = frame();
    ASSERT_EQ(f.views.size(), 2u);
    EXPECT_NEAR(f.views[0].clear_color.r, 0.21404f, 1e-4f);  // sRGB 0.5
    EXPECT_EQ(f.views[0].clear_color.g, 0.0f);
    EXPECT_EQ(f.views[0].clear_color.b, 1.0f);
    EXPECT_EQ(f.views[1].camera, oc);
    EXPECT_EQ(f.views[1].clear_color, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
}

TEST_F(Extract, MirroredProjectionCullsWhatItsPictureShows) {
    // Culling follows the very matrix the picture is drawn with: a sub-view
    // of the left half (the wrapped perspective's left half, mirrored within
    // itself) keeps what lies left of the camera and culls what lies right,
    // and the custom projection culls without a far plane.
    auto m = material(AlphaMode::opaque());
    Entity right = at({4, 0, 0}, m);
    Entity left = at({-4, 0, 0}, m);
    // 3010 units away, so the ordinary projection culls it at its far plane, and the custom one
    // later keeps it.
    Entity far_away = at({0, 0, -3000}, m);
    // The whole picture is 100 by 50, and this part starts at its top left corner and covers 50 by
    // 50.
    const SubView left_half{{100, 50}, {0, 0}, {50, 50}};
    w().get_mut<Camera>(cam)->sub_view = left_half;
    EXPECT_EQ(entities(frame().views[0].opaque), (std::vector<Entity>{left}));

    w().remove<Projection>(cam);
    w().insert(cam, CustomProjection(MirroredPerspective{}));
    // Gets one entry per update: how many custom projections the watching system saw as changed.
    struct Changes {
        std::vector<std::size_t> seen;
    };
    w().init_resource<Changes>();
    app.add_systems(Update, system("watch", [](World& world) {
                        world.resource_mut<Changes>().seen.push_back(
                            world.query<const CustomProjection>().changed<CustomProjection>().count());
                    }));
    EXPECT_EQ(entities(frame().views[0].opaque), (std::vector<Entity>{left, far_away}));
    // update() gave it the view's aspect, without a change notice.
    EXPECT_FLOAT_EQ(w().get<CustomProjection>(cam)->as<MirroredPerspective>()->perspective.aspect, 2.0f);
    w().get_mut<Camera>(cam)->sub_view.reset();
    EXPECT_EQ(entities(frame().views[0].opaque), (std::vector<Entity>{right, left, far_away}));
    // The first update sees the insertion. The second sees nothing, although the aspect had been
    // written into the component in between.
    EXPECT_EQ(w().resource<Changes>().seen, (std::vector<std::size_t>{1, 0}));
}

// Compares the mirrored projection with the plain one it wraps, under both depth conventions: x
// changes sign in clip space while y, z and w stay equal.
TEST(Projection, MirroredPerspectiveNegatesClipX) {
    PerspectiveProjection p{0.9f, 1.5f, 0.2f, 300.0f};
    MirroredPerspective mirrored(p);
    for (bool reversed : {true, false}) {
        const glm::mat4 plain = p.clip_from_view(reversed), m = mirrored.clip_from_view(reversed);
        // Off the axis in x, since at x = 0 a missing sign change would go unnoticed.
        const glm::vec4 point(1.0f, 0.5f, -10.0f, 1.0f);
        const glm::vec4 a = plain * point, b = m * point;
        EXPECT_FLOAT_EQ(b.x, -a.x);
        EXPECT_FLOAT_EQ(b.y, a.y);
        EXPECT_FLOAT_EQ(b.z, a.z);
        EXPECT_FLOAT_EQ(b.w, a.w);
        // A sub-view of the whole picture is the picture.
        const SubView whole{{300, 200}, {0, 0}, {300, 200}};
        const glm::mat4 sub = mirrored.clip_from_view_for_sub(whole, reversed);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(sub[c][r], m[c][r], 1e-4f) << c << r << reversed;
        // The top left quarter of the plain picture is the mirrored one's top right.
        const glm::vec4 q =
            p.clip_from_view_for_sub({{300, 200}, {0, 0}, {150, 100}}, reversed) * glm::vec4(-1.0f, 0.5f, -10.0f, 1.0f);
        const glm::vec4 full = plain * glm::vec4(-1.0f, 0.5f, -10.0f, 1.0f);
        // The left half, x from -1 to 0, stretches to the full range by 2x + 1, and the upper
        // half, y from 0 to 1, by 2y - 1. Here x goes from about -0.138 to 0.724 and y from about
        // 0.104 to -0.793.
        EXPECT_NEAR(q.x / q.w, 2.0f * full.x / full.w + 1.0f, 1e-4f);
        EXPECT_NEAR(q.y / q.w, 2.0f * full.y / full.w - 1.0f, 1e-4f);
    }
    mirrored.update(640.0f, 480.0f);
    EXPECT_FLOAT_EQ(mirrored.perspective.aspect, 640.0f / 480.0f);
    mirrored.update(640.0f, 0.0f);  // an empty view leaves it alone
    EXPECT_FLOAT_EQ(mirrored.perspective.aspect, 640.0f / 480.0f);
    EXPECT_EQ(mirrored.far(), 300.0f);
    const auto corners = mirrored.frustum_corners(-1.0f, -2.0f);
    // Half of the 0.9 field of view, so h, about 0.483, is the half height at distance 1. The
    // corners scale linearly with distance and are not mirrored: the right side keeps a positive
    // x.
    const float h = std::tan(0.45f);
    EXPECT_NEAR(corners[1].y, h, 1e-6f);  // near top right
    EXPECT_NEAR(corners[1].x, h * 640.0f / 480.0f, 1e-6f);
    EXPECT_EQ(corners[1].z, -1.0f);
    EXPECT_NEAR(corners[7].y, -2.0f * h, 1e-6f);  // far bottom left
    EXPECT_NEAR(corners[7].x, -2.0f * h * 640.0f / 480.0f, 1e-5f);
    EXPECT_EQ(corners[7].z, -2.0f);

    // The component copies its projection and tells its type.
    CustomProjection c(mirrored);
    CustomProjection copy = c;
    // If the two components shared one projection, this 0.3 would show through c as well.
    copy.as<MirroredPerspective>()->perspective.fov_y = 0.3f;
    EXPECT_EQ(c.as<MirroredPerspective>()->perspective.fov_y, 0.9f);
    EXPECT_FLOAT_EQ(MirroredPerspective{}.perspective.fov_y, 0.7853982f);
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
        // A point on the view axis at distance z. Dividing by w is what turns the perspective
        // cases into depths; for the orthographic one w is 1.
        auto depth = [&](float z) {
            glm::vec4 clip = m * glm::vec4(0, 0, -z, 1);
            return clip.z / clip.w;
        };
        EXPECT_NEAR(depth(c.p.near), c.near_depth, 1e-5f);
        EXPECT_NEAR(depth(c.p.far), c.far_depth, 1e-5f);
    }
    // Reversed depth makes nearer mean greater, so going to the conventional sense swaps less and
    // greater, keeps the "or equal" part and leaves Equal alone.
    EXPECT_EQ(conventional_compare(DepthCompare::GreaterEqual), DepthCompare::LessEqual);
    EXPECT_EQ(conventional_compare(DepthCompare::Less), DepthCompare::Greater);
    EXPECT_EQ(conventional_compare(DepthCompare::Equal), DepthCompare::Equal);
}

TEST(Shaders, VariantsCarryLayoutKeyAndPhase) {
    const std::string vs = shaders::mesh_vertex(LayoutUv1 | LayoutColor, {"FOG 2"});
    // The newline is part of the search, so a longer name starting the same way wouldn't match.
    EXPECT_NE(vs.find("#define HAS_UV1\n"), std::string::npos);
    EXPECT_NE(vs.find("#define HAS_COLOR\n"), std::string::npos);
    EXPECT_EQ(vs.find("#define HAS_UV0"), std::string::npos);
    EXPECT_NE(vs.find("#define FOG 2\n"), std::string::npos);
    const std::string fs =
        shaders::mesh_fragment("vec4 material_color() { return vec4(1.0); }", 0, {}, AlphaMode::Kind::Mask, true);
    EXPECT_NE(fs.find("#define ALPHA_MASK\n"), std::string::npos);
    EXPECT_NE(fs.find("#define REVERSED_Z\n"), std::string::npos);
    // Searches for the bare name, so the source may not mention it at all, not even in a
    // conditional.
    EXPECT_EQ(shaders::mesh_fragment("", 0, {}, AlphaMode::Kind::Add, false).find("REVERSED_Z"), std::string::npos);
}

TEST(UiPicking, TopmostPickableNodeWins) {
    World w;
    UiNode base;
    base.size = {100, 100};
    UiNode top = base;
    top.z_index = 2;
    // Covers (50, 50) to (150, 150), overlapping the lower right quarter of the base node.
    top.position = {50, 50};
    UiNode glass = base;
    glass.z_index = 9;
    // Lies above both others, so a pick that failed to skip it would return it at (60, 60) and at
    // (10, 10).
    glass.ignore_picking = true;
    Entity b = w.spawn(base);
    Entity t = w.spawn(top);
    w.spawn(glass);
    EXPECT_EQ(pick_ui(w, {60, 60}), t);
    EXPECT_EQ(pick_ui(w, {10, 10}), b);
    EXPECT_FALSE(pick_ui(w, {200, 10}));
    // Being ignored by picking doesn't keep a node from being drawn: all three are listed, from
    // the lowest z_index to the highest.
    std::vector<UiDraw> order = extract_ui(w);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].entity, b);
    EXPECT_EQ(order[2].z_index, 9);
}

TEST_F(Extract, NodesAimedAtACameraFollowItsTargetViewportAndSwitch) {
    // A composite 2D camera on the window and a 3D camera drawing into an
    // image at a viewport corner of (10, 20).
    const Entity composite = w().spawn(Camera{}, Camera2d{}, Transform{}, GlobalTransform{});
    w().get_mut<Camera>(cam)->viewport = Viewport{{10, 20}, {50, 30}};
    UiNode node;
    node.position = {1, 2};
    node.size = {5, 5};
    node.background = {1, 1, 1, 1};
    const Entity on_image = w().spawn(node, UiTargetCamera{cam});
    const Entity on_composite = w().spawn(node, UiTargetCamera{composite});
    const Entity gone = w().spawn(Camera{}, Transform{}, GlobalTransform{});
    const Entity orphan = w().spawn(node, UiTargetCamera{gone});
    // Leaves the orphan aimed at an entity that no longer exists. It must be dropped, not fall
    // back to the window.
    w().despawn(gone);
    DebugText text;
    text.text = "pane";
    const Entity label = w().spawn(text, UiTargetCamera{cam});
    RenderFrame f = frame();
    // The 2D camera draws no scene: only the image camera makes a view.
    ASSERT_EQ(f.views.size(), 1u);
    EXPECT_EQ(f.views[0].camera, cam);
    std::vector<Entity> drawn;
    for (const UiDraw& d : f.ui) {
        drawn.push_back(d.entity);
        if (d.entity == on_image || d.entity == label) {
            EXPECT_EQ(d.target, target.id());
            // The viewport's corner is added to the node's own position: (1, 2) + (10, 20) = (11,
            // 22). The label keeps its default position and so lands on the corner itself.
            EXPECT_EQ(d.position, (d.entity == label ? glm::vec2(10, 20) : glm::vec2(11, 22)));
        }
        if (d.entity == on_composite) {
            // A default asset id stands for the window.
            EXPECT_EQ(d.target, AssetId<Image>{});
            EXPECT_EQ(d.position, glm::vec2(1, 2));
        }
    }
    EXPECT_EQ(drawn, (std::vector<Entity>{on_image, on_composite, label}));
    (void)orphan;
    // Inside the window node, which covers (1, 2) to (6, 7).
    EXPECT_EQ(pick_ui(w(), {3, 4}), on_composite);
    // An inactive camera takes its nodes along.
    w().get_mut<Camera>(composite)->active = false;
    w().get_mut<Camera>(cam)->active = false;
    f = frame();
    EXPECT_TRUE(f.views.empty());
    EXPECT_TRUE(f.ui.empty());
    EXPECT_FALSE(pick_ui(w(), {3, 4}));
}

TEST(Png, WritesWholeFilesOrReportsWhy) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("wux-png-{}", ::getpid());
    std::filesystem::create_directories(dir);
    // Two RGBA pixels, the second half transparent, so the round trip also shows that alpha
    // survives.
    Rgba8Image img{2, 1, {255, 0, 0, 255, 0, 255, 0, 128}};
    std::string error;
    EXPECT_TRUE(write_png((dir / "a.png").string(), img, error)) << error;
    // A PNG's signature alone takes 8 bytes, so a larger file has content after it.
    EXPECT_GT(std::filesystem::file_size(dir / "a.png"), 8u);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png.tmp"));
    const auto back = read_png((dir / "a.png").string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, img.pixels);
    EXPECT_FALSE(read_png((dir / "missing.png").string()));
    EXPECT_FALSE(write_png((dir / "missing" / "b.png").string(), img, error));
    EXPECT_NE(error.find("b.png"), std::string::npos);
    // Seven bytes remain where 2 x 1 x 4 = 8 are needed. The write must be refused and leave no
    // file behind.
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
    // The line break moves the pen but makes no quad, so four characters give three.
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_LT(quads[0].position.x, quads[1].position.x);
    EXPECT_GT(quads[2].position.y, quads[0].position.y);  // the second line is lower
    EXPECT_LT(quads[0].size.y, 16.0f);
    EXPECT_TRUE(font->layout(" ", {0, 0}, 16).empty());
    // Width: the longest line's advance, in proportion to the size.
    EXPECT_FLOAT_EQ(font->width("MM\nM", 16.0f), 2 * font->width("M", 16.0f));
    EXPECT_FLOAT_EQ(font->width("M", 32.0f), 2 * font->width("M", 16.0f));
    EXPECT_EQ(font->width("", 16.0f), 0.0f);
    // Stacked blocks are measured with the spacing the font really has.
    EXPECT_FLOAT_EQ(font->line_spacing(), kDebugTextLineSpacing);
    DebugText block;
    block.size = 20.0f;
    EXPECT_EQ(debug_text_height(block), 0.0f);
    block.text = "one\ntwo\n";
    // The trailing line break opens a third, empty line, which counts towards the height, whereas
    // an empty text has no height at all.
    EXPECT_FLOAT_EQ(debug_text_height(block), 3 * 20.0f * kDebugTextLineSpacing);
    EXPECT_FALSE(FallbackFont::load("/nonexistent.ttf", error));
    EXPECT_NE(error.find("/nonexistent.ttf"), std::string::npos);
}

TEST(WorldToNdc, ProjectsThroughTheCameraAndRefusesPointsBehindIt) {
    // A camera 10 units up +Z looking down -Z with a 90-degree reversed-depth view.
    const glm::mat4 world_from_view = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 10.0f));
    const glm::mat4 clip = Projection::perspective(1.5707964f, 1.0f, 100.0f).matrix(1.0f, true);
    const auto centre = world_to_ndc(clip, world_from_view, glm::vec3(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre->y, 0.0f, 1e-6f);
    EXPECT_GT(centre->z, 0.0f);  // reversed depth: between far (0) and near (1)
    EXPECT_LT(centre->z, 1.0f);
    // At 10 units away the 90-degree view reaches 10 units to each side.
    const auto edge = world_to_ndc(clip, world_from_view, glm::vec3(10.0f, -5.0f, 0.0f));
    ASSERT_TRUE(edge);
    // The half width at distance 10 is 10 x tan(45°) = 10, so x = 10 lands on 1 and y = -5 on
    // -0.5. A point right on the border still gets a result.
    EXPECT_NEAR(edge->x, 1.0f, 1e-5f);
    EXPECT_NEAR(edge->y, -0.5f, 1e-5f);
    EXPECT_FALSE(world_to_ndc(clip, world_from_view, glm::vec3(0.0f, 0.0f, 20.0f)));
    // Level with the camera, in the plane through its eye, where w is 0 and the perspective
    // division has no result.
    EXPECT_FALSE(world_to_ndc(clip, world_from_view, glm::vec3(3.0f, 0.0f, 10.0f)));
}
