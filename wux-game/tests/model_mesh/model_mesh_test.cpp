/*
 * Checks how placed objects of a model become meshes and materials: which submeshes merge, how
 * flags, texture alpha, second bindings and vertex colours choose the material, and how the
 * bounding box grows. The build tests fill a texture bank, copy its bindings into a model, and run
 * placements through a texture cache into the mesh, material and image stores. Textures must be
 * added before the model that uses them is made. The built records carry handles, which the
 * fixture looks up in those stores. Further tests cover a build split into start and finish, the
 * box's own growth rule, and the number made from a group key.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/level/level.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "model_fixture.hpp"

namespace wux {
namespace {

using engine::AlphaMode;
using level_material::LevelMaterial;
using look_testing::Stores;
using look_testing::TextureBank;
using model_mesh::Bounds;
using model_mesh::BuiltMesh;
using model_mesh::Placement;
using texture_cache::TextureCache;

// Result of one fixture build: records with handles into the fixture's stores, and a box that
// starts empty so that it holds just this build's vertices.
struct Built {
    std::vector<BuiltMesh> meshes;
    Bounds bounds = Bounds::empty();
};

// Each test gets a fresh fixture, so the stores start empty and their lengths can be checked
// exactly.
class ModelMesh : public ::testing::Test {
protected:
    // Builds into s. Without a cache from the caller, each call makes a new one, so no cache state
    // carries over between calls. The model must come from bank, because its bindings hold offsets
    // into bank.bytes.
    Built build(const formats::ModelFile& model, std::vector<Placement> placements, TextureCache* with = nullptr) {
        TextureCache own(model, bank.bytes);
        Built b;
        b.meshes =
            model_mesh::build_flagged(model, with ? *with : own, placements, s.meshes, s.materials, s.images, b.bounds);
        return b;
    }
    // The store returns null for a mesh that is reserved but not filled, so this works only for
    // finished builds.
    const engine::Mesh& mesh(const BuiltMesh& b) { return *s.meshes.get(b.mesh); }
    const LevelMaterial& material(const BuiltMesh& b) { return *s.materials.get(b.material); }

    // Bindings are numbered from 0 in the order the textures are added, and some tests depend on
    // those numbers.
    TextureBank bank;
    Stores s;
};

TEST_F(ModelMesh, PlacementsOfOneKeyMergeIntoOneMesh) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    // Two submeshes of one key, the first with one triangle, the second with two.
    using look_testing::at;
    // Four vertices and two triangles, so one copy of the object has 3 + 4 = 7 vertices and 1 + 2
    // = 3 triangles.
    auto two =
        look_testing::submesh(tex, 0, {at(0, 0, 0), at(1, 0, 0), at(0, 0, 1), at(1, 0, 1)}, {{0, 1, 2}, {1, 3, 2}});
    const auto model = look_testing::model_with(bank, {{look_testing::triangle(tex), two}});
    const auto b = build(model, {{0, {10, 0, 0}, 0}, {0, {-5, 2, 0}, 0}});
    ASSERT_EQ(b.meshes.size(), 1u);
    // Two copies of three triangles. The count leaves out the reversed windings, which show only
    // in the indices: 6 x 2 x 3 = 36.
    EXPECT_EQ(b.meshes[0].triangles, 6u);
    EXPECT_EQ(b.meshes[0].binding, tex);
    const engine::Mesh& m = mesh(b.meshes[0]);
    ASSERT_EQ(m.positions.size(), 14u);
    EXPECT_EQ(m.positions[7], glm::vec3(-5, 2, 0));  // the second copy starts after the first's 7 vertices
    // Each triangle in both windings; the first copy's second submesh starts at vertex 3.
    const std::vector<std::uint32_t> head(m.indices.begin(), m.indices.begin() + 18);
    EXPECT_EQ(head, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1, 3, 4, 5, 3, 5, 4, 4, 6, 5, 4, 5, 6}));
    // The first copy takes 3 triangles x 2 windings x 3 corners = 18 indices, so this is the
    // second copy's first index, shifted by 7 vertices.
    EXPECT_EQ(m.indices[18], 7u);
    EXPECT_EQ(m.indices.size(), 36u);
    // The object spans 0 to 1 in x and z at height 0. Offsets of -5 and 10 in x give -5 to 11, and
    // the second copy's offset of 2 in y gives the top.
    EXPECT_EQ(b.bounds.min, glm::vec3(-5, 0, 0));
    EXPECT_EQ(b.bounds.max, glm::vec3(11, 2, 1));
}

TEST_F(ModelMesh, DrawStatesSplitGroupsAndSetMaterialSwitches) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    const auto model = look_testing::model_with(bank, {{look_testing::triangle(tex)}});
    struct Case {
        std::uint32_t flags;
        bool depth_test, depth_write, env;
    };
    // Depth test and depth write are on until their own flag turns them off, and neither flag
    // changes the other switch.
    const Case cases[] = {
        {0, true, true, false},
        {model_mesh::kNoDepthTest, false, true, false},
        {model_mesh::kNoDepthWrite, true, false, false},
        {model_mesh::kEnvMapped, true, true, true},
        {0xFFFF'FFFF & ~(model_mesh::kAdditive | model_mesh::kNoDepthTest | model_mesh::kNoDepthWrite |
                         model_mesh::kNoLightmap | model_mesh::kEnvMapped),
         true, true, false},  // other bits are ignored
    };
    for (const Case& c : cases) {
        const auto b = build(model, {{0, {}, c.flags}});
        ASSERT_EQ(b.meshes.size(), 1u);
        const LevelMaterial& m = material(b.meshes[0]);
        EXPECT_EQ(m.depth_test, c.depth_test) << c.flags;
        EXPECT_EQ(m.depth_write, c.depth_write) << c.flags;
        // The environment switch travels in depth_offset.y; the other components stay 0.
        EXPECT_EQ(m.depth_offset, glm::vec4(0, c.env ? 1 : 0, 0, 0)) << c.flags;
        EXPECT_FALSE(m.blend_writes_depth);
        EXPECT_EQ(m.pipeline_key().depth_bias, 0);
        // x is the lightmap switch, y the alpha cutoff and w the switch for vertices without
        // colours. All three are 0 for this opaque, coloured triangle.
        EXPECT_EQ(m.params, glm::vec4(0, 0, 2, 0));
        // The direction is (1, 6, -2) scaled to length one: its length is sqrt(41) = 6.4031, and 1
        // / 6.4031 = 0.156174.
        EXPECT_NEAR(m.light_dir.x, 0.156174f, 1e-6f);
        EXPECT_NEAR(m.light_dir.y, 0.937043f, 1e-6f);
        EXPECT_NEAR(m.light_dir.z, -0.312348f, 1e-6f);
        EXPECT_EQ(m.light_dir.w, 0.8f);
        EXPECT_EQ(m.light_color, glm::vec4(1, 1, 1, 128.0f / 255.0f));
        EXPECT_EQ(m.alpha, AlphaMode::opaque());
    }

    // Flags 0 and 0x40 on one object: two groups and, even when sharing, two materials.
    TextureCache sharing = TextureCache(model, bank.bytes).sharing_materials();
    // Object and texture are the same, so only the depth test tells the groups apart. Sharing by
    // texture alone would give both groups one material and lose one of the two depth settings.
    const auto b = build(model, {{0, {}, 0}, {0, {}, model_mesh::kNoDepthTest}}, &sharing);
    ASSERT_EQ(b.meshes.size(), 2u);
    EXPECT_NE(b.meshes[0].material.id(), b.meshes[1].material.id());
}

TEST_F(ModelMesh, LightmapOnlyWithASecondBindingAndWithoutTheFlag) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    const auto zero = tex;  // binding 0 decodes, yet a second binding of 0 means none
    // Fills bindings 1 to 4 so that the lightmap lands on 5. The assertions below stop the test if
    // the numbering shifts.
    for (int i = 1; i < 5; ++i) bank.solid(look_testing::kOpaqueWhite);
    const auto light = bank.solid(look_testing::kHalfWhite);
    ASSERT_EQ(light, 5);
    ASSERT_EQ(zero, 0);
    const auto model =
        look_testing::model_with(bank, {{look_testing::triangle(tex, light)}, {look_testing::triangle(tex, zero)}});

    const auto with = build(model, {{0, {}, 0}});
    ASSERT_EQ(with.meshes.size(), 1u);
    EXPECT_EQ(material(with.meshes[0]).params.x, 1.0f);
    EXPECT_TRUE(material(with.meshes[0]).lightmap_texture);
    // One second coordinate per vertex. The fixture's triangle carries uv2 in every case, so the
    // empty uv1 below comes from the group having no lightmap, not from absent data.
    EXPECT_EQ(mesh(with.meshes[0]).uv1.size(), 3u);

    // Two ways to have no lightmap: the flag on a submesh with a second binding, and a second
    // binding of 0 without the flag.
    const auto flagged = build(model, {{0, {}, model_mesh::kNoLightmap}});
    const auto none = build(model, {{1, {}, 0}});
    for (const Built* b : {&flagged, &none}) {
        ASSERT_EQ(b->meshes.size(), 1u);
        EXPECT_EQ(material(b->meshes[0]).params.x, 0.0f);
        EXPECT_FALSE(material(b->meshes[0]).lightmap_texture);
        EXPECT_TRUE(mesh(b->meshes[0]).uv1.empty());
    }
    // With and without the flag, the same submesh falls in two groups.
    EXPECT_EQ(build(model, {{0, {}, 0}, {0, {}, model_mesh::kNoLightmap}}).meshes.size(), 2u);
}

TEST_F(ModelMesh, VertexColoursAndTheDynamicFlag) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    const std::array<std::uint8_t, 3> pink{248, 0, 128};
    const auto model = look_testing::model_with(
        bank, {{look_testing::triangle(tex, 0, 0, pink)}, {look_testing::triangle(tex, 0, 0, std::nullopt)}});
    const auto prelit = build(model, {{0, {}, 0}});
    ASSERT_EQ(prelit.meshes.size(), 1u);
    const glm::vec4 c = mesh(prelit.meshes[0]).colors[0];
    // Colour bytes are divided by 255: 248 / 255 = 0.972549 and 128 / 255 = 0.501961.
    EXPECT_NEAR(c.r, 0.972549f, 1e-6f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_NEAR(c.b, 0.501961f, 1e-6f);
    EXPECT_EQ(c.a, 1.0f);
    EXPECT_EQ(material(prelit.meshes[0]).params.w, 0.0f);

    const auto lit = build(model, {{1, {}, 0}});
    ASSERT_EQ(lit.meshes.size(), 1u);
    // Vertices without a colour get mid grey, and params.w becomes 1.
    EXPECT_EQ(mesh(lit.meshes[0]).colors[0], glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(material(lit.meshes[0]).params.w, 1.0f);

    // The first vertex decides for the whole submesh.
    auto mixed = look_testing::triangle(tex, 0, 0, pink);
    // Only vertex 0 loses its colour. That sets params.w for the group, while vertex 1 keeps its
    // own 248 / 255: the switch is decided per submesh, the colour per vertex.
    mixed.vertices[0].color.reset();
    const auto m2 = look_testing::model_with(bank, {{mixed}});
    const auto b = build(m2, {{0, {}, 0}});
    EXPECT_EQ(material(b.meshes[0]).params.w, 1.0f);
    EXPECT_NEAR(mesh(b.meshes[0]).colors[1].r, 0.972549f, 1e-6f);
}

TEST_F(ModelMesh, AlphaModesFromTextureAndAdditiveFlag) {
    std::vector<std::uint16_t> holed(16, look_testing::kOpaqueWhite);
    // One fully transparent texel among fifteen opaque ones is enough for a mask; partly
    // transparent texels give blending.
    holed[0] = look_testing::kClear;
    const auto mask = bank.add(holed);
    const auto blend = bank.solid(look_testing::kHalfWhite);
    const auto broken = bank.broken();
    const auto model = look_testing::model_with(
        bank, {{look_testing::triangle(mask)}, {look_testing::triangle(blend)}, {look_testing::triangle(broken)}});
    struct Case {
        std::size_t object;
        std::uint32_t flags;
        AlphaMode alpha;
        float cutoff, additive;
        bool textured;
    };
    // Objects 0, 1 and 2 use the masked, the blended and the undecodable texture. The additive
    // flag wins over the texture's alpha and takes the mask's cutoff from 0.5 to 0. A texture that
    // does not decode still gives a mesh, but an untextured one.
    const Case cases[] = {
        {0, 0, AlphaMode::mask(0.5f), 0.5f, 0, true},
        {1, 0, AlphaMode::blend(), 0, 0, true},
        {0, model_mesh::kAdditive, AlphaMode::add(), 0, 1, true},
        {1, model_mesh::kAdditive, AlphaMode::add(), 0, 1, true},
        {2, 0, AlphaMode::opaque(), 0, 0, false},
        {2, model_mesh::kAdditive, AlphaMode::add(), 0, 1, false},
    };
    for (const Case& c : cases) {
        const auto b = build(model, {{c.object, {}, c.flags}});
        ASSERT_EQ(b.meshes.size(), 1u);
        const LevelMaterial& m = material(b.meshes[0]);
        EXPECT_EQ(m.alpha, c.alpha) << c.object << " " << c.flags;
        EXPECT_EQ(m.params.y, c.cutoff) << c.object << " " << c.flags;
        EXPECT_EQ(m.uv_offset.z, c.additive) << c.object << " " << c.flags;
        EXPECT_EQ(bool(m.diffuse_texture), c.textured);
    }
}

TEST_F(ModelMesh, EmptyAndOutOfRangeInputsAddNothing) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    // The height of 50 is a marker: if vertices without triangles counted, the box would reach y =
    // 50.
    auto no_triangles = look_testing::triangle(tex, 0, 50.0f);
    no_triangles.triangles.clear();
    auto bad_corner = look_testing::triangle(tex);
    // The vertices are 0 to 2, so corner 3 is one past the end.
    bad_corner.triangles.push_back({0, 1, 3});
    const auto model = look_testing::model_with(bank, {{no_triangles}, {}, {look_testing::triangle(tex), bad_corner}});
    // Object 0 has vertices but no triangles, object 1 has no submeshes, and index 3 is one past
    // the model's three objects.
    const auto b = build(model, {{0, {}, 0}, {1, {}, 0}, {3, {}, 0}});
    EXPECT_TRUE(b.meshes.empty());
    EXPECT_EQ(b.bounds.min, Bounds::empty().min);
    EXPECT_EQ(b.bounds.max, Bounds::empty().max);
    EXPECT_TRUE(build(model, {}).meshes.empty());
    // Skipped input must not leave an unused mesh in the store either.
    EXPECT_EQ(s.meshes.len(), 0u);

    // A corner past the vertex list drops that triangle, not the mesh.
    const auto kept = build(model, {{2, {}, 0}, {0, {}, 0}});
    ASSERT_EQ(kept.meshes.size(), 1u);
    // One triangle from the good submesh and one from bad_corner. Object 0 adds nothing, though it
    // shares their key.
    EXPECT_EQ(kept.meshes[0].triangles, 2u);
    EXPECT_TRUE(mesh(kept.meshes[0]).valid());
    EXPECT_EQ(kept.bounds.max.y, 0.0f);

    // The parts after a dropped triangle close up behind it, in small builds
    // and in builds large enough to be gathered on several threads, where a
    // large group lies between small ones.
    const auto before = bank.solid(look_testing::kOpaqueRed);
    // Meshes come out in order of binding, so adding this texture second of the three puts the
    // large group at place 1, between the small ones at 0 and 2.
    const auto large = bank.solid(look_testing::kOpaqueWhite);
    const auto after = bank.solid(look_testing::kHalfWhite);
    auto large_bad_corner = look_testing::triangle(large);
    large_bad_corner.triangles.push_back({0, 1, 3});
    const auto mixed = look_testing::model_with(bank, {{look_testing::triangle(large), large_bad_corner},
                                                       {look_testing::triangle(before)},
                                                       {look_testing::triangle(after)}});
    for (const std::size_t copies : {std::size_t(2), std::size_t(3000)}) {
        std::vector<Placement> placements{{1, {0, 0, -1}, 0}, {2, {0, 0, -2}, 0}};
        for (std::size_t i = 0; i < copies; ++i) placements.push_back({0, {float(i), 0, float(i % 7)}, 0});
        const auto closed = build(mixed, placements);
        ASSERT_EQ(closed.meshes.size(), 3u);
        const engine::Mesh& m = mesh(closed.meshes[1]);
        EXPECT_EQ(closed.meshes[1].binding, large);
        EXPECT_EQ(closed.meshes[1].triangles, 2 * copies);
        ASSERT_TRUE(m.valid());
        // A copy has two submeshes of 3 vertices with one good triangle each, so 6 vertices and 12
        // indices. Copy i must start at vertex 6i and index 12i, with no gap for the dropped
        // triangle: copy 2 starts at 12 and 24.
        ASSERT_EQ(m.positions.size(), 6 * copies);
        ASSERT_EQ(m.indices.size(), 12 * copies);
        for (std::size_t i = 0; i < copies; ++i) {
            const auto v = std::uint32_t(6 * i);
            const std::vector<std::uint32_t> own(m.indices.begin() + std::ptrdiff_t(12 * i),
                                                 m.indices.begin() + std::ptrdiff_t(12 * i + 12));
            ASSERT_EQ(own, (std::vector<std::uint32_t>{v, v + 1, v + 2, v, v + 2, v + 1, v + 3, v + 4, v + 5, v + 3,
                                                       v + 5, v + 4}))
                << copies << " copies, placement " << i;
            // Vertex 4 of a copy is the corner (1, 0, 0) of its second submesh, moved by (i, 0, i
            // % 7).
            ASSERT_EQ(m.positions[6 * i + 4], glm::vec3(float(i) + 1, 0, float(i % 7))) << i;
        }
        for (const std::size_t small : {0, 2}) {
            const float z = small == 0 ? -1.0f : -2.0f;
            const engine::Mesh& one = mesh(closed.meshes[small]);
            EXPECT_EQ(one.positions, (std::vector<glm::vec3>{{0, 0, z}, {1, 0, z}, {0, 0, z + 1}}));
            EXPECT_EQ(one.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}));
            EXPECT_EQ(one.colors.size(), 3u);
        }
        EXPECT_EQ(closed.bounds.min, glm::vec3(0, 0, -2));
        // x ends at the last copy's offset plus 1. With 2 copies z reaches 1 + 1 = 2; with 3000
        // the remainder gets up to 6, giving 7.
        EXPECT_EQ(closed.bounds.max, copies == 2 ? glm::vec3(2, 0, 2) : glm::vec3(3000, 0, 7));
    }
}

TEST_F(ModelMesh, BoundsGrowAcrossCalls) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    const auto model = look_testing::model_with(bank, {{look_testing::triangle(tex)}});
    TextureCache cache(model, bank.bytes);
    // The caller owns the box and a build only grows it, so it has to start empty and can then
    // collect several calls.
    Bounds bounds = Bounds::empty();
    model_mesh::build_flagged(model, cache, Placement{0, {5, 5, 5}, 0}, s.meshes, s.materials, s.images, bounds);
    model_mesh::build_flagged(model, cache, Placement{0, {-5, 0, 0}, 0}, s.meshes, s.materials, s.images, bounds);
    // The first call spans (5, 5, 5) to (6, 5, 6), the second (-5, 0, 0) to (-4, 0, 1); the result
    // covers both.
    EXPECT_EQ(bounds.min, glm::vec3(-5, 0, 0));
    EXPECT_EQ(bounds.max, glm::vec3(6, 5, 6));
}

// A build finished later keeps the places a whole build takes in the mesh
// store, whatever is added meanwhile, and ends as the whole build does.
TEST_F(ModelMesh, AGatheringFinishedLaterEndsAsTheWholeBuild) {
    const auto red = bank.solid(look_testing::kOpaqueWhite);
    const auto blue = bank.solid(0x801F);
    using look_testing::at;
    const auto model = look_testing::model_with(
        bank, {{look_testing::triangle(red),
                look_testing::submesh(blue, 0, {at(0, 0, 0), at(2, 0, 0), at(0, 3, 0)}, {{0, 1, 2}})}});
    const std::vector<Placement> placements = {{0, {1, 0, 0}, 0}, {0, {-4, 0, 2}, 0}};
    const Built whole = build(model, placements);
    ASSERT_EQ(whole.meshes.size(), 2u);

    // A second set of stores, as empty as s was before the whole build, so that equal mesh ids
    // mean equal places.
    Stores later;
    TextureCache cache(model, bank.bytes);
    // Starting settles the groups and reserves their places in the mesh store. The same mesh store
    // must be handed to finish, which fills those places and grows the box.
    model_mesh::Gathering gathering =
        model_mesh::start_flagged(model, cache, placements, later.meshes, later.materials, later.images);
    ASSERT_EQ(gathering.meshes().size(), 2u);
    EXPECT_EQ(gathering.meshes()[0].triangles, 0u);
    EXPECT_EQ(later.meshes.get(gathering.meshes()[0].mesh), nullptr);  // not filled yet
    // Added between start and finish, this mesh must not take a reserved place.
    const auto meanwhile = later.meshes.add(engine::Mesh{});
    Bounds bounds = Bounds::empty();
    const std::vector<BuiltMesh> finished = gathering.finish(later.meshes, bounds);
    EXPECT_EQ(meanwhile.id().index, 2u);  // after the build's two
    ASSERT_EQ(finished.size(), whole.meshes.size());
    for (std::size_t i = 0; i < finished.size(); ++i) {
        EXPECT_EQ(finished[i].mesh.id(), whole.meshes[i].mesh.id());
        EXPECT_EQ(finished[i].triangles, whole.meshes[i].triangles);
        EXPECT_EQ(finished[i].binding, whole.meshes[i].binding);
        const engine::Mesh& got = *later.meshes.get(finished[i].mesh);
        const engine::Mesh& want = mesh(whole.meshes[i]);
        EXPECT_EQ(got.positions, want.positions);
        EXPECT_EQ(got.colors, want.colors);
        EXPECT_EQ(got.indices, want.indices);
    }
    EXPECT_EQ(bounds.min, whole.bounds.min);
    EXPECT_EQ(bounds.max, whole.bounds.max);
    // The two built meshes and the one added meanwhile: finishing adds no further entries.
    EXPECT_EQ(later.meshes.len(), 3u);
}

// Within a build the box keeps the first vertex's value of equal ones: -0
// and +0 are told apart by which came first.
TEST_F(ModelMesh, TheBoxKeepsTheFirstOfEqualValues) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    using look_testing::at;
    for (const float first : {0.0f, -0.0f}) {
        // The second vertex has the zero of the other sign in x and y. The two compare equal, so
        // only the sign bit shows which was kept, and running both orders rules out a rule that
        // prefers one sign.
        const float second = -first;
        const auto model = look_testing::model_with(
            bank,
            {{look_testing::submesh(tex, 0, {at(first, first, 1), at(second, second, 2), at(1, 1, 3)}, {{0, 1, 2}})}});
        // An offset of -0 keeps both zeros as they are.
        const auto b = build(model, {{0, {-0.0f, -0.0f, -0.0f}, 0}});
        EXPECT_EQ(std::signbit(b.bounds.min.x), std::signbit(first)) << first;
        EXPECT_EQ(std::signbit(b.bounds.min.y), std::signbit(first)) << first;
        EXPECT_EQ(b.bounds.min.z, 1.0f);
        EXPECT_EQ(b.bounds.max, glm::vec3(1, 1, 3));
    }
}

// A box met later grows a box only where it reaches strictly further: of
// equal values (-0 and +0 among them), the first met stays.
TEST(ModelMeshBounds, ALaterBoxGrowsOnlyWhereItReachesFurther) {
    // Each side of each axis is decided alone. In the third row x grows at both ends, while min z
    // stays 0 against 1 and max z stays 1 against 0. An empty box takes over the later one, and an
    // empty later box changes nothing.
    const struct {
        Bounds first, later, grown;
    } cases[] = {
        {Bounds::empty(), {{1, 2, 3}, {4, 5, 6}}, {{1, 2, 3}, {4, 5, 6}}},
        {{{1, 2, 3}, {4, 5, 6}}, Bounds::empty(), {{1, 2, 3}, {4, 5, 6}}},
        {{{0, 0, 0}, {1, 1, 1}}, {{-1, 0, 1}, {2, 1, 0}}, {{-1, 0, 0}, {2, 1, 1}}},
        {{{0.0f, -0.0f, 0}, {-0.0f, 0.0f, 0}},
         {{-0.0f, 0.0f, 0}, {0.0f, -0.0f, 0}},
         {{0.0f, -0.0f, 0}, {-0.0f, 0.0f, 0}}},
    };
    for (const auto& c : cases) {
        Bounds b = c.first;
        b.grow_by(c.later);
        for (int i = 0; i < 3; ++i) {
            // The value comparisons below treat -0 and +0 as equal, so the signs are compared
            // separately.
            EXPECT_EQ(std::signbit(b.min[i]), std::signbit(c.grown.min[i])) << i;
            EXPECT_EQ(std::signbit(b.max[i]), std::signbit(c.grown.max[i])) << i;
        }
        EXPECT_EQ(b.min, c.grown.min);
        EXPECT_EQ(b.max, c.grown.max);
    }
}

TEST_F(ModelMesh, SharingCacheReusesMaterialsAcrossCalls) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    const auto model = look_testing::model_with(bank, {{look_testing::triangle(tex)}});
    TextureCache sharing = TextureCache(model, bank.bytes).sharing_materials();
    const auto a = build(model, {{0, {}, 0}}, &sharing);
    // Texture and draw state match the first call, so the sharing cache hands back the same
    // material. The mesh is new, as each call adds its own.
    const auto b = build(model, {{0, {1, 0, 0}, 0}}, &sharing);
    EXPECT_EQ(a.meshes[0].material.id(), b.meshes[0].material.id());
    EXPECT_NE(a.meshes[0].mesh.id(), b.meshes[0].mesh.id());
    EXPECT_EQ(s.images.len(), 1u);

    // Without sharing, each call gets its own material, but the cache still reuses the image, so
    // the texture ids agree.
    TextureCache plain(model, bank.bytes);
    const auto c = build(model, {{0, {}, 0}}, &plain);
    const auto d = build(model, {{0, {}, 0}}, &plain);
    EXPECT_NE(c.meshes[0].material.id(), d.meshes[0].material.id());
    EXPECT_EQ(s.materials.get(c.meshes[0].material)->diffuse_texture.id(),
              s.materials.get(d.meshes[0].material)->diffuse_texture.id());
}

TEST_F(ModelMesh, TakesTheLevelsPlacedObjects) {
    const auto tex = bank.solid(look_testing::kOpaqueWhite);
    const auto model = look_testing::model_with(bank, {{look_testing::triangle(tex)}});
    // The builder accepts the level's own records in place of Placement. The second one's flag
    // puts it in a group of its own.
    const std::vector<level::PlacedObject> placed = {{0, {1, 2, 3}, 0}, {0, {0, 0, 0}, model_mesh::kNoDepthWrite}};
    TextureCache cache(model, bank.bytes);
    Bounds bounds = Bounds::empty();
    const auto built = model_mesh::build_flagged(model, cache, placed, s.meshes, s.materials, s.images, bounds);
    ASSERT_EQ(built.size(), 2u);  // two draw states
    // The offset (1, 2, 3) plus the triangle's reach of (1, 0, 1).
    EXPECT_EQ(bounds.max, glm::vec3(2, 2, 4));
    // Comparing the two with each other avoids depending on which state sorts first.
    EXPECT_NE(material(built[0]).depth_write, material(built[1]).depth_write);
}

}  // namespace
}  // namespace wux

namespace wux {
namespace {

// Meshes come out in key order, which the build takes from the keys'
// numbers: every pair of keys compares as its numbers do.
TEST(ModelMeshKeys, NumbersCompareAsTheKeys) {
    std::vector<model_mesh::GroupKey> keys;
    // 0 and 0xFFFF are the ends of the 16-bit range, so a binding given too few bits in the number
    // would make different keys collide.
    for (const std::uint16_t binding : {0, 1, 0xFFFF}) {
        for (const std::uint16_t second : {0, 2, 0xFFFF}) {
            // Six switches give 2^6 = 64 combinations; 37 = 32 + 4 + 1 sets dynamic, depth_write
            // and additive. A switch added to the key needs a bit here, or pairs that differ only
            // in it go unchecked.
            for (unsigned bits = 0; bits < 64; ++bits) {
                model_mesh::GroupKey k;
                k.binding = binding;
                k.second_binding = second;
                k.state.additive = bits & 1;
                k.state.depth_test = bits & 2;
                k.state.depth_write = bits & 4;
                k.state.lightmap = bits & 8;
                k.state.env_mapped = bits & 16;
                k.dynamic = bits & 32;
                keys.push_back(k);
            }
        }
    }
    // 3 x 3 x 64 = 576 keys make 331,776 ordered pairs, each key with itself included.
    for (const auto& a : keys) {
        for (const auto& b : keys) {
            ASSERT_EQ(a < b, a.number() < b.number());
            // Different keys need different numbers. Two 16-bit bindings and six switches take 38
            // bits, more than a 32-bit number can hold.
            ASSERT_EQ(a == b, a.number() == b.number());
        }
    }
}

}  // namespace
}  // namespace wux
