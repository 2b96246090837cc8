#include "gl_scene.hpp"

#include <tuple>

#include "engine/render/upload_once.hpp"
#include "engine/ui/screen_layer.hpp"

using namespace wux::engine;
using namespace wux::engine::testing;

namespace {

using Scene = GlScene;

// Reads the mesh tag and the view's right axis; the key's define picks which.
struct TagMaterial {
    glm::vec3 tint{0, 0, 1};
    bool show_right = false;

    static std::string_view fragment_shader() {
        return R"(
uniform vec3 u_tint;
vec4 material_color() {
#ifdef SHOW_CAMERA_RIGHT
    return vec4(u_world_from_view[0].xyz, 1.0);
#else
    return u_mesh_tag == 7u ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(u_tint, 1.0);
#endif
}
)";
    }
    AlphaMode alpha_mode() const { return AlphaMode::opaque(); }
    MaterialKey key() const {
        MaterialKey k;
        if (show_right) k.defines.push_back("SHOW_CAMERA_RIGHT");
        return k;
    }
    void uniforms(MaterialUniforms& out) const { out.set("u_tint", tint); }
};

}  // namespace

TEST_F(Scene, ColouredTriangleThroughTheCamera) {
    Mesh tri;  // right angle at the bottom left
    tri.positions = {{-1.5f, -1.0f, 0}, {1.5f, -1.0f, 0}, {-1.5f, 1.5f, 0}};
    tri.uv0 = {{0, 1}, {1, 1}, {0, 0}};  // no texture: samples the white default
    Handle<ColorMaterial> mat = color({1.0f, 0.5f, 0.0f, 1.0f});
    camera(5.0f, {0.0f, 0.0f, 0.2f, 1.0f});
    world().spawn(Mesh3d{meshes().add(tri)}, MeshMaterial<ColorMaterial>{mat}, Transform{}, GlobalTransform{});
    Rgba8Image img = frame();
    ASSERT_EQ(img.width, 64u);
    const int orange[3] = {255, srgb_byte(0.5f), 0}, clear[3] = {0, 0, srgb_byte(0.2f)};
    for (auto [x, y, in] :
         {std::tuple{32, 32, true}, {10, 14, true}, {50, 44, true}, {54, 14, false}, {2, 60, false}}) {
        const int* want = in ? orange : clear;  // rows are top first: the right angle is at the bottom left
        EXPECT_TRUE(near_rgb(img.at(x, y), want[0], want[1], want[2])) << x << "," << y;
    }

    colors().get_mut(mat)->color = {0, 1, 0, 1};  // a changed material is uploaded again
    EXPECT_TRUE(near_rgb(frame().at(32, 32), 0, 255, 0));
}

TEST_F(Scene, LineMeshesDrawOnePixelLines) {
    Mesh lines;
    lines.topology = Topology::Lines;
    lines.positions = {{-1.5f, 0.0f, 0}, {1.5f, 0.0f, 0}, {0.0f, -1.5f, 0}, {0.0f, 1.5f, 0}};
    camera(5.0f);
    world().spawn(Mesh3d{meshes().add(lines)}, MeshMaterial<ColorMaterial>{color({1, 1, 1, 1})}, Transform{},
                  GlobalTransform{});
    Rgba8Image img = frame();
    // A cross through the middle: each line is one pixel wide, the rest stays clear.
    int lit = 0;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) lit += img.at(x, y).r > 128 ? 1 : 0;
    EXPECT_GT(lit, 40);
    EXPECT_LT(lit, 200);
    EXPECT_TRUE(near_rgb(img.at(10, 10), 0, 0, 0));
}

class DepthScene : public GlScene, public ::testing::WithParamInterface<bool> {};

TEST_P(DepthScene, NearerWinsWhateverTheSpawnOrder) {
    if (!GetParam()) renderer_ = make_renderer({.use_clip_control = false});
    EXPECT_EQ(renderer_->reversed_z(), GetParam());  // llvmpipe has clip control
    camera();
    quad(color({0, 1, 0, 1}), {-0.5f, 0, 1.0f});  // near, spawned first
    quad(color({1, 0, 0, 1}), {0, 0, 0});         // far
    quad(color({0, 0, 1, 1}), {0.5f, 0, -1.0f});  // farther, spawned last
    Rgba8Image img = frame();
    EXPECT_TRUE(near_rgb(img.at(32, 32), 0, 255, 0));
    EXPECT_TRUE(near_rgb(img.at(44, 32), 255, 0, 0));  // right of the near quad, red over blue
}

INSTANTIATE_TEST_SUITE_P(Depth, DepthScene, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Reversed" : "Conventional"; });

TEST_F(Scene, MaskDropsAndBlendsComposeBackToFront) {
    camera();
    // Spawned nearest first: only sorting gets the blend right.
    quad(color({0, 0, 1, 0.5f}, AlphaMode::blend()), {0, 0, 1.0f});
    quad(color({1, 0, 0, 0.5f}, AlphaMode::blend()), {0, 0, 0.5f});
    quad(color({0, 0.25f, 0, 0}, AlphaMode::add()), {0, 0, 1.5f}, 0.3f);          // premultiplied, alpha 0: adds
    quad(color({0, 0, 0, 0.3f}, AlphaMode::mask(0.5f)), {-0.6f, 0, 2.0f}, 0.3f);  // below the cutoff: gone
    quad(color({1, 1, 0, 0.7f}, AlphaMode::mask(0.5f)), {0.6f, 0, 2.0f}, 0.3f);   // kept, opaque, nearest
    quad(color({1, 1, 1, 1}), {0, 0, 0});                                         // opaque white behind everything
    Rgba8Image img = frame();
    // White, then red at half, then blue at half.
    const glm::vec3 stack(0.5f, 0.25f, 0.75f);
    EXPECT_TRUE(near_rgb(img.at(32, 42), srgb_byte(stack.r), srgb_byte(stack.g), srgb_byte(stack.b)));
    EXPECT_TRUE(near_rgb(img.at(32, 32), srgb_byte(stack.r), srgb_byte(stack.g + 0.25f), srgb_byte(stack.b)));
    // The dropped mask quad lets the stack show; the kept one hides it.
    EXPECT_TRUE(near_rgb(img.at(20, 32), srgb_byte(stack.r), srgb_byte(stack.g), srgb_byte(stack.b)));
    EXPECT_TRUE(near_rgb(img.at(47, 32), 255, 255, 0));
}

TEST_F(Scene, UiNodesDrawOverThePictureByZIndex) {
    camera();
    quad(color({0, 0, 1, 1}), {0, 0, 0}, 3.0f);
    UiNode high;
    high.target = RenderTarget::to_image(target);
    high.position = {10, 10};
    high.size = {20, 20};
    high.background = {0.2f, 0.4f, 0.6f, 1.0f};
    high.z_index = 5;
    UiNode low = high;
    low.position = {20, 20};
    low.background = {1.0f, 0.0f, 0.0f, 1.0f};
    low.z_index = 1;
    world().spawn(high);  // spawned first, drawn last
    world().spawn(low);
    // An image node showing the right half of a two-pixel picture.
    Image pic = Image::solid(2, 1, {255, 0, 0, 255});
    pic.data[4] = 0;
    pic.data[5] = 255;
    pic.sampler.linear = false;
    UiNode shown;
    shown.target = RenderTarget::to_image(target);
    shown.position = {44, 44};
    shown.size = {10, 10};
    shown.image = images().add(std::move(pic));
    shown.uv_min = {0.5f, 0.0f};
    shown.z_index = -3;
    world().spawn(std::move(shown));
    Rgba8Image img = frame();
    EXPECT_TRUE(near_rgb(img.at(25, 25), 51, 102, 153, 1));  // overlap: the higher z
    EXPECT_TRUE(near_rgb(img.at(35, 35), 255, 0, 0, 1));
    EXPECT_TRUE(near_rgb(img.at(5, 5), 0, 0, 255));       // the 3D picture around them
    EXPECT_TRUE(near_rgb(img.at(48, 48), 0, 255, 0, 1));  // uv rect: the right pixel
}

namespace {

// The columns of white text pixels in the top 40 rows of a 64-pixel-wide
// picture, and whether any black (shadow) pixel is there.
struct TextSpan {
    int left = 64, right = -1;
    bool black = false;
};
TextSpan text_span(const Rgba8Image& img) {
    TextSpan s;
    for (std::uint32_t y = 0; y < 40; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const auto p = img.at(x, y);
            if (p.r > 240 && p.g > 240 && p.b > 240) {
                s.left = std::min(s.left, int(x));
                s.right = std::max(s.right, int(x));
            }
            s.black |= p.r < 20 && p.g < 20 && p.b < 20;
        }
    }
    return s;
}

}  // namespace

TEST_F(Scene, ClearColourAndTextOnAWindowWithoutACamera) {
    world().insert_resource(ClearColor{{0.2f, 0.4f, 0.6f, 1.0f}});
    DebugText text;
    text.text = "MM";
    text.position = {4, 4};
    text.from_right = true;
    text.size = 24.0f;
    text.shadow_offset = {3, 3};
    text.shadow_color = {0, 0, 0, 1};
    world().spawn(text);
    app.update();
    renderer_->render(world(), {64, 64});
    Rgba8Image img = renderer_->read_window({64, 64});
    EXPECT_TRUE(near_rgb(img.at(2, 60), 51, 102, 153, 1));  // the clear colour, as given
    // The text ends 4 pixels from the right edge; its shadow lies beside it.
    const TextSpan span = text_span(img);
    const int white_left = span.left, white_right = span.right;
    const bool shadow = span.black;
    EXPECT_GT(white_left, 24);
    EXPECT_LE(white_right, 59);
    EXPECT_GE(white_right, 52);
    EXPECT_TRUE(shadow);
}

TEST_F(Scene, CentredTextSitsAcrossTheMiddle) {
    world().insert_resource(ClearColor{{0.0f, 0.0f, 0.0f, 1.0f}});
    DebugText text;
    text.text = "MM";
    text.position = {0, 4};
    text.centred = true;
    text.size = 24.0f;
    world().spawn(text);
    app.update();
    renderer_->render(world(), {64, 64});
    Rgba8Image img = renderer_->read_window({64, 64});
    const auto [left, right, black] = text_span(img);
    ASSERT_GE(right, left);
    // As far in from the left edge as from the right, within a glyph's bearing.
    EXPECT_NEAR(left, 63 - right, 3);
    EXPECT_GT(left, 8);
}

TEST_F(Scene, CustomMaterialReadsTheMeshTagAndTheView) {
    app.add_plugin(MaterialPlugin<TagMaterial>{});
    camera();
    auto& store = world().resource_mut<Assets<TagMaterial>>();
    Handle<TagMaterial> tagged = store.add(TagMaterial{{0, 0, 1}, false});
    Handle<TagMaterial> right = store.add(TagMaterial{{0, 0, 1}, true});
    Entity a = quad(tagged, {-1.2f, 1.0f, 0}, 0.5f);
    world().insert(a, MeshTag{7});
    Entity b = quad(tagged, {1.2f, 1.0f, 0}, 0.5f);
    world().insert(b, MeshTag{3});
    quad(right, {0, -1.2f, 0}, 0.5f);
    Rgba8Image img = frame();
    EXPECT_TRUE(near_rgb(img.at(14, 17), 0, 255, 0));
    EXPECT_TRUE(near_rgb(img.at(50, 17), 0, 0, 255));
    EXPECT_TRUE(near_rgb(img.at(32, 50), 255, 0, 0));  // camera right = +X
}

TEST_F(Scene, TwoCamerasSplitTheTarget) {
    Entity left = camera(5.0f, {1, 0, 0, 1});
    Entity right = camera(5.0f, {0, 0, 1, 1});
    world().get_mut<Camera>(left)->viewport = Viewport{{0, 0}, {32, 64}};
    world().get_mut<Camera>(right)->viewport = Viewport{{32, 0}, {32, 64}};
    world().insert(right, RenderLayers{0b11});
    Entity only_right = quad(color({0, 1, 0, 1}), {0, 0, 0}, 0.5f);
    world().insert(only_right, RenderLayers::layer(1));
    Rgba8Image img = frame();
    EXPECT_TRUE(near_rgb(img.at(16, 5), 255, 0, 0));
    EXPECT_TRUE(near_rgb(img.at(16, 32), 255, 0, 0));  // layer 1 is not seen on the left
    EXPECT_TRUE(near_rgb(img.at(48, 5), 0, 0, 255));
    EXPECT_TRUE(near_rgb(img.at(48, 32), 0, 255, 0));
}

TEST_F(Scene, PanesRenderedToImagesAndComposedOverTheTarget) {
    // Two 3D cameras each render their own layer into an image of a pane's
    // size; a third clears to transparent and draws only layer 10 into an
    // overlay. A 2D camera on the target shows the panes side by side and
    // the overlay across both.
    const auto pane_camera = [&](Handle<Image> image, glm::vec4 clear, std::uint32_t layers) {
        Camera c;
        c.target = RenderTarget::to_image(std::move(image));
        c.clear_color = clear;
        c.order = -10;
        const Entity e = world().spawn(std::move(c), Projection::perspective(0.8f, 0.1f, 100.0f),
                                       Transform::from_translation({0, 0, 5}), GlobalTransform{});
        world().insert(e, RenderLayers{layers});
        return e;
    };
    const Handle<Image> left = images().add(Image::render_target(32, 64));
    const Handle<Image> right = images().add(Image::render_target(32, 64));
    const Handle<Image> overlay = images().add(Image::render_target(64, 64));
    pane_camera(left, {1, 0, 0, 1}, 0b011);
    pane_camera(right, {0, 0, 1, 1}, 0b101);
    pane_camera(overlay, {0, 0, 0, 0}, 1u << 10);
    world().insert(quad(color({0, 1, 0, 1}), {0, 0, 0}, 0.3f), RenderLayers::layer(1));       // left pane only
    world().insert(quad(color({1, 1, 0, 1}), {0, 0, 0}, 0.3f), RenderLayers::layer(2));       // right pane only
    world().insert(quad(color({1, 1, 1, 1}), {0, -1.5f, 0}, 0.3f), RenderLayers::layer(10));  // the overlay's
    Camera composite;
    composite.target = RenderTarget::to_image(target);
    const Entity comp = world().spawn(std::move(composite), Camera2d{}, Transform{}, GlobalTransform{});
    const auto pane = [&](Handle<Image> image, glm::vec2 at, glm::vec2 size, std::int32_t z) {
        UiNode n;
        n.position = at;
        n.size = size;
        n.image = std::move(image);
        n.z_index = z;
        return world().spawn(std::move(n), UiTargetCamera{comp});
    };
    pane(left, {0, 0}, {32, 64}, -100);
    pane(right, {32, 0}, {32, 64}, -100);
    const Entity over = pane(overlay, {0, 0}, {64, 64}, 10);
    // A marked point: a light square with a dark border of 2 pixels.
    UiNode mark;
    mark.position = {27, 2};
    mark.size = {10, 10};
    mark.background = {1, 1, 1, 1};
    mark.border = 2.0f;
    mark.border_color = {0, 0, 0, 1};
    mark.z_index = 11;
    world().spawn(mark, UiTargetCamera{comp});
    Rgba8Image img = frame();
    EXPECT_TRUE(near_rgb(img.at(28, 3), 0, 0, 0));
    EXPECT_TRUE(near_rgb(img.at(35, 10), 0, 0, 0));
    EXPECT_TRUE(near_rgb(img.at(32, 7), 255, 255, 255));
    EXPECT_TRUE(near_rgb(img.at(4, 4), 255, 0, 0));
    EXPECT_TRUE(near_rgb(img.at(16, 32), 0, 255, 0));  // layer 1 in the left pane
    EXPECT_TRUE(near_rgb(img.at(60, 4), 0, 0, 255));
    EXPECT_TRUE(near_rgb(img.at(48, 32), 255, 255, 0));
    // The overlay's white quad below the middle; elsewhere it is clear.
    EXPECT_TRUE(near_rgb(img.at(32, 52), 255, 255, 255));
    EXPECT_TRUE(near_rgb(img.at(20, 52), 255, 0, 0));
    world().despawn(over);
    EXPECT_TRUE(near_rgb(frame().at(32, 52), 0, 0, 255));
}

TEST_F(Scene, PostPassesRunInOrder) {
    Entity cam = camera(5.0f, {1, 0, 0, 1});
    PostPass invert{"invert", "void main() { o_color = vec4(1.0 - texture(u_source, v_uv).rgb, 1.0); }", {}};
    PostPass scale{"scale", "uniform float u_scale;\nvoid main() { o_color = texture(u_source, v_uv) * u_scale; }", {}};
    scale.uniforms.set("u_scale", 0.5f);
    world().get_mut<Camera>(cam)->post_passes = {invert, scale};
    // (1 - red) * 0.5; the other order would give 1 - red * 0.5.
    EXPECT_TRUE(near_rgb(frame().at(32, 32), 0, srgb_byte(0.5f), srgb_byte(0.5f)));
}

// The passes take turns between the view's colour and one more texture, made
// with the first pass; a view without passes holds its colour and depth alone,
// and a view gone from the frame holds nothing.
TEST_F(Scene, PostPassesShareTheViewsColourWithOneMoreTexture) {
    Entity cam = camera(5.0f, {1, 0, 0, 1});
    PostPass invert{"invert", "void main() { o_color = vec4(1.0 - texture(u_source, v_uv).rgb, 1.0); }", {}};
    PostPass scale{"scale", "uniform float u_scale;\nvoid main() { o_color = texture(u_source, v_uv) * u_scale; }", {}};
    scale.uniforms.set("u_scale", 0.5f);
    const PostPass broken{"broken", "void main() { o_color = nonsense; }", {}};
    const std::uint64_t texels = 64 * 64, colour = 8, depth = 4;
    struct Case {
        std::vector<PostPass> passes;
        glm::vec3 want;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {{}, {1, 0, 0}, texels * (colour + depth)},
        {{invert}, {0, 1, 1}, texels * (2 * colour + depth)},
        // The third pass reads what the second wrote into the view's colour.
        {{invert, scale, invert}, {1, 0.5f, 0.5f}, texels * (2 * colour + depth)},
        // A pass that cannot be built is left out, and the next reads the
        // texture the last pass that ran wrote, never the one it writes.
        {{invert, broken, scale, invert}, {1, 0.5f, 0.5f}, texels * (2 * colour + depth)},
    };
    for (const Case& c : cases) {
        world().get_mut<Camera>(cam)->post_passes = c.passes;
        const Rgba8Image img = frame();
        EXPECT_TRUE(near_rgb(img.at(32, 32), srgb_byte(c.want.r), srgb_byte(c.want.g), srgb_byte(c.want.b)))
            << c.passes.size() << " passes";
        EXPECT_EQ(renderer_->stats().view_target_bytes, c.bytes) << c.passes.size() << " passes";
    }
    world().despawn(cam);
    frame();
    EXPECT_EQ(renderer_->stats().view_target_bytes, 0u);
}

// A picture listed to be uploaded once lets go of its pixels after the frame
// that uploaded it and is drawn from its texture from then on; one not listed
// keeps them.
TEST_F(Scene, APictureUploadedOnceLetsGoOfItsPixelsAndStillDraws) {
    auto textured_quad = [&](glm::u8vec4 rgba, glm::vec3 at) {
        Image pic = Image::solid(2, 2, rgba);
        pic.sampler.linear = false;
        Handle<Image> tex = images().add(std::move(pic));
        ColorMaterial m;
        m.texture = tex;
        quad(colors().add(std::move(m)), at, 0.5f);
        return tex;
    };
    camera();
    const Handle<Image> once = textured_quad({255, 0, 0, 255}, {-0.6f, 0, 0});
    const Handle<Image> kept = textured_quad({0, 255, 0, 255}, {0.6f, 0, 0});
    world().init_resource<UploadOnce>().add(once.id());
    for (int k = 0; k < 3; ++k) {
        const Rgba8Image img = frame();
        EXPECT_TRUE(near_rgb(img.at(20, 32), 255, 0, 0)) << "frame " << k;
        EXPECT_TRUE(near_rgb(img.at(44, 32), 0, 255, 0)) << "frame " << k;
        if (k > 0) {
            EXPECT_EQ(renderer_->stats().uploads, 0u) << "frame " << k;
        }
        const Image* gone = images().get(once);
        ASSERT_NE(gone, nullptr);
        EXPECT_TRUE(gone->data.empty());
        EXPECT_EQ(gone->width, 2u);
        EXPECT_EQ(images().get(kept)->data.size(), 16u);
    }
    EXPECT_TRUE(world().resource<UploadOnce>().images.empty());
}

TEST_F(Scene, TexturesAndVertexColoursReachTheMaterial) {
    Image pic = Image::solid(2, 1, {255, 0, 0, 255});  // red | green
    pic.data[4] = 0;
    pic.data[5] = 255;
    pic.sampler.linear = false;
    Handle<Image> tex = images().add(std::move(pic));
    ColorMaterial m;
    m.texture = tex;
    Mesh q = quad_mesh(1.5f);
    q.colors.assign(4, {0.5f, 0.5f, 0.5f, 1.0f});
    camera();
    world().spawn(Mesh3d{meshes().add(std::move(q))}, MeshMaterial<ColorMaterial>{colors().add(std::move(m))},
                  Transform{}, GlobalTransform{});
    Rgba8Image img = frame();
    EXPECT_TRUE(near_rgb(img.at(20, 32), srgb_byte(0.5f), 0, 0));
    EXPECT_TRUE(near_rgb(img.at(44, 32), 0, srgb_byte(0.5f), 0));

    images().get_mut(tex)->data[2] = 255;  // left pixel now magenta: uploaded again
    EXPECT_TRUE(near_rgb(frame().at(20, 32), srgb_byte(0.5f), 0, srgb_byte(0.5f)));
}

TEST_F(Scene, MirroredProjectionFlipsThePictureLeftToRight) {
    Entity cam = camera();
    quad(color({1, 0, 0, 1}), {-1.2f, 0, 0}, 0.5f);  // the camera's left
    quad(color({0, 1, 0, 1}), {1.2f, 0, 0}, 0.5f);   // its right
    Rgba8Image plain = frame();
    EXPECT_TRUE(near_rgb(plain.at(14, 32), 255, 0, 0));
    EXPECT_TRUE(near_rgb(plain.at(50, 32), 0, 255, 0));
    world().remove<Projection>(cam);
    world().insert(cam, CustomProjection(MirroredPerspective(PerspectiveProjection{0.8f, 1.0f, 0.1f, 100.0f})));
    Rgba8Image mirrored = frame();
    for (int y : {24, 32, 40}) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(mirrored.at(x, y), plain.at(63 - x, y)) << x << "," << y;
    }
}

namespace {

// A quad tiled `tiles` times across with `pic`.
Mesh tiled_quad(float half, float tiles) {
    Mesh m = quad_mesh(half);
    for (auto& uv : m.uv0) uv *= tiles;
    return m;
}

}  // namespace

TEST_F(Scene, MirroredRepeatTilesBackAndForth) {
    // Red | green, nearest, two tiles across: repeat gives R G R G, mirrored
    // repeat R G G R.
    for (Wrap wrap : {Wrap::Repeat, Wrap::MirroredRepeat}) {
        Image pic = Image::solid(2, 1, {255, 0, 0, 255});
        pic.data[4] = 0;
        pic.data[5] = 255;
        pic.sampler.linear = false;
        pic.sampler.wrap_u = wrap;
        ColorMaterial m;
        m.texture = images().add(std::move(pic));
        Entity cam = camera();
        Entity e =
            world().spawn(Mesh3d{meshes().add(tiled_quad(1.5f, 2.0f))},
                          MeshMaterial<ColorMaterial>{colors().add(std::move(m))}, Transform{}, GlobalTransform{});
        Rgba8Image img = frame();
        const bool mirrored = wrap == Wrap::MirroredRepeat;
        EXPECT_TRUE(near_rgb(img.at(15, 32), 255, 0, 0));
        EXPECT_TRUE(near_rgb(img.at(26, 32), 0, 255, 0));
        EXPECT_TRUE(near_rgb(img.at(37, 32), mirrored ? 0 : 255, mirrored ? 255 : 0, 0)) << int(wrap);
        EXPECT_TRUE(near_rgb(img.at(49, 32), mirrored ? 255 : 0, mirrored ? 0 : 255, 0)) << int(wrap);
        world().despawn(cam);
        world().despawn(e);
    }
}

namespace {

// 64 x 64 raw texels, white where x + y is even, else black.
Image one_texel_checker() {
    Image pic = Image::solid(64, 64, {255, 255, 255, 255});
    pic.format = ImageFormat::Rgba8Unorm;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            if ((x + y) % 2) std::fill_n(&pic.data[(y * 64 + x) * 4], 3, std::uint8_t(0));
    return pic;
}

}  // namespace

TEST_F(Scene, MipmapsAverageAFarTiledTexture) {
    // A one-texel checker tiled so densely that each pixel covers many
    // texels: with mipmaps every pixel is the average grey; without, the
    // samples alias to black, white and everything between.
    for (bool mipmaps : {true, false}) {
        Image pic = one_texel_checker();
        pic.sampler.mipmaps = mipmaps;
        ColorMaterial m;
        m.texture = images().add(std::move(pic));
        Entity cam = camera();
        Entity e =
            world().spawn(Mesh3d{meshes().add(tiled_quad(1.5f, 9.3f))},
                          MeshMaterial<ColorMaterial>{colors().add(std::move(m))}, Transform{}, GlobalTransform{});
        Rgba8Image img = frame();
        int worst = 0;
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x) worst = std::max(worst, std::abs(int(img.at(x, y).g) - srgb_byte(0.5f)));
        if (mipmaps) {
            EXPECT_LE(worst, 6);
        } else {
            EXPECT_GE(worst, 40);
        }
        world().despawn(cam);
        world().despawn(e);
    }
}

TEST_F(Scene, ScreenLayerPicturesShrunkAverageTheirMipsAndGrownShowTheirTexels) {
    // The one-texel checker again, on the window's 2D layer: shrunk 6.4 times
    // it must still come out the average grey of its mips; grown fourfold
    // (a corner of it) each texel shows near its own black or white.
    Image pic = one_texel_checker();
    pic.sampler.mipmaps = true;
    pic.sampler.repeat = false;
    const Handle<Image> checker = images().add(std::move(pic));
    world().init_resource<ScreenLayer>();
    struct Case {
        glm::vec2 size, uv_max;
        bool grown;
    };
    for (const Case& c : {Case{{10, 10}, {1, 1}, false}, Case{{32, 32}, {0.125f, 0.125f}, true}}) {
        auto& layer = world().resource_mut<ScreenLayer>();
        layer.clear();
        layer.image(checker.id(), {0, 0}, c.size, {0, 0}, c.uv_max, glm::vec4(1.0f));
        app.update();
        renderer_->render(world(), {64, 64});
        const Rgba8Image img = renderer_->read_window({64, 64});
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 7; ++x) {
                const int step = int(c.size.x) / 8;  // pixels a sampled texel spans; read near its middle
                const int g = img.at(std::uint32_t(x * step + step / 2), std::uint32_t(y * step + step / 2)).g;
                if (!c.grown) {
                    EXPECT_NEAR(g, 128, 8) << x << "," << y;
                } else if ((x + y) % 2 == 0) {
                    EXPECT_GT(g, 150) << x << "," << y;
                } else {
                    EXPECT_LT(g, 105) << x << "," << y;
                }
            }
    }
}

TEST_F(Scene, OpaqueInsidesOfScreenPicturesAndTheViewsTheyHideChangeNoPixel) {
    // A scene in the window under a pointwise pass, and over it on the 2D
    // layer a grown picture with an opaque inside and a see-through frame,
    // half of a glyph-like quad across its edge and a second picture partly
    // off the window. Drawn with the opaque insides unblended (and the view
    // beneath them undrawn) and with every quad blended, every byte agrees.
    const glm::uvec2 size{640, 384};
    Image pic = Image::solid(40, 24, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 40; ++x) {
            std::uint8_t* t = &pic.data[(y * 40 + x) * 4];
            t[0] = std::uint8_t(x * 6), t[1] = std::uint8_t(y * 10), t[2] = std::uint8_t((x * 7 + y * 13) % 256);
            if (x < 3 || y < 2 || x >= 37 || y >= 22) t[3] = std::uint8_t(40 + x * 5);
        }
    pic.sampler.mipmaps = true;
    pic.sampler.repeat = false;
    const Handle<Image> picture = images().add(std::move(pic));
    Camera c;
    c.clear_color = {0.1f, 0.2f, 0.3f, 1.0f};
    const Entity cam = world().spawn(std::move(c), Projection::perspective(0.8f, 0.1f, 100.0f),
                                     Transform::from_translation({0, 0, 5}), GlobalTransform{});
    quad(color({0.9f, 0.4f, 0.1f, 1.0f}), {0, 0, 0});
    quad(color({0.2f, 0.8f, 0.3f, 0.5f}, AlphaMode::blend()), {0.4f, 0.3f, 1.0f});
    world().init_resource<ScreenLayer>();
    auto& layer = world().resource_mut<ScreenLayer>();
    layer.image(picture.id(), {37.3f, 41.7f}, {513.9f, 290.2f}, {0, 0}, {1, 1}, {1, 1, 1, 1});
    layer.image(picture.id(), {20, 30}, {15, 300}, {0.5f, 0}, {0.6f, 1}, {1, 1, 1, 0.5f});
    layer.fill({400, 100}, {300, 40}, {1, 1, 1, 0.25f});  // (its run samples level 0 alone yet)
    layer.image(picture.id(), {500, 200}, {400, 300}, {0, 0}, {1, 1}, {0.5f, 1, 1, 1});
    // The second pass reads a pixel a way off: beneath the picture the view must be drawn whole.
    const PostPass lift{"lift",
                        "void main() { vec4 c = texelFetch(u_source, ivec2(gl_FragCoord.xy), 0); "
                        "o_color = vec4(c.rgb * 0.75 + 0.125, c.a); }",
                        {},
                        true};
    const PostPass smear{"smear",
                         "void main() { o_color = 0.5 * (texelFetch(u_source, ivec2(gl_FragCoord.xy), 0) + "
                         "texelFetch(u_source, ivec2(gl_FragCoord.xy) + ivec2(40, 30), 0)); }",
                         {}};
    for (const auto& passes : {std::vector<PostPass>{lift}, std::vector<PostPass>{lift, smear}}) {
        world().get_mut<Camera>(cam)->post_passes = passes;
        app.update();
        std::uint32_t draws[2] = {0, 0};
        Rgba8Image window[2];
        for (int unblended : {1, 0}) {
            renderer_ = make_renderer({.unblended_opaque_quads = unblended == 1});
            renderer_->render(world(), size);
            draws[unblended] = renderer_->stats().draws;
            window[unblended] = renderer_->read_window(size);
        }
        EXPECT_GT(draws[1], draws[0]);  // the insides were drawn apart
        ASSERT_EQ(window[1].pixels.size(), window[0].pixels.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < window[0].pixels.size(); ++i)
            differing += window[1].pixels[i] != window[0].pixels[i];
        EXPECT_EQ(differing, 0u) << passes.size() << " passes";
    }
}

namespace {

// Shows its first texture; the second is only bound.
struct TwoTextures {
    Handle<Image> first, second;
    static std::string_view fragment_shader() {
        return R"(
uniform sampler2D u_first;
uniform sampler2D u_second;
vec4 material_color() { return vec4(texture(u_first, v_uv0).rgb * texture(u_second, v_uv0).a, 1.0); }
)";
    }
    AlphaMode alpha_mode() const { return AlphaMode::opaque(); }
    MaterialKey key() const { return {}; }
    void uniforms(MaterialUniforms& out) const {
        out.texture("u_first", first);
        out.texture("u_second", second);
    }
};

}  // namespace

TEST_F(Scene, TexturesUploadedTogetherKeepTheirUnits) {
    app.add_plugin(MaterialPlugin<TwoTextures>{});
    camera();
    auto& store = world().resource_mut<Assets<TwoTextures>>();
    auto m = store.add(TwoTextures{images().add(Image::solid(1, 1, {255, 0, 0, 255})),
                                   images().add(Image::solid(1, 1, {0, 255, 0, 255}))});
    quad(m, {0, 0, 0});
    EXPECT_TRUE(near_rgb(frame().at(32, 32), 255, 0, 0));  // the very first frame, both images new
}

TEST_F(Scene, ConventionalDepthAfterAReversedRendererOnTheSameContext) {
    renderer_ = make_renderer({.use_clip_control = false});
    Camera c;
    c.target = RenderTarget::to_image(target);
    world().spawn(std::move(c), Projection::orthographic(4.0f, 0.1f, 100.0f), Transform::from_translation({0, 0, 5}),
                  GlobalTransform{});
    quad(color({0, 0, 1, 1}), {0, 0, 0});  // in the near half of the depth range
    EXPECT_TRUE(near_rgb(frame().at(32, 32), 0, 0, 255));
}
