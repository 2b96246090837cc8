// The screen layer's batch: neighbouring quads of one texture share a draw
// call, plain quads join any run, and the order of the quads is kept.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/screen_layer.hpp"

using namespace wux::engine;

namespace {

AssetId<Image> id(std::uint32_t i) { return AssetId<Image>{i, 0}; }

}  // namespace

TEST(ScreenBatch, RunsFollowTheTexturesInOrder) {
    ScreenLayer layer;
    layer.fill({0, 0}, {512, 384}, {0, 0, 0, 1});  // plain: opens a run that the next texture takes
    layer.image(id(1), {1, 1}, {2, 2}, {0, 0}, {1, 1}, {1, 1, 1, 1});
    layer.image(id(1), {3, 1}, {2, 2}, {0, 0}, {1, 1}, {1, 1, 1, 1});
    layer.fill({0, 0}, {4, 4}, {1, 0, 0, 1});  // joins the open run
    layer.image(id(2), {5, 1}, {2, 2}, {0, 0}, {1, 1}, {1, 1, 1, 1});
    layer.image(id(1), {7, 1}, {2, 2}, {0.25f, 0}, {0.5f, 1}, {1, 1, 1, 0.5f});  // back to 1: a new run
    layer.image(id(9), {9, 9}, {2, 2}, {0, 0}, {1, 1}, {1, 1, 1, 1});            // cannot be drawn: skipped
    ScreenBatch batch;
    batch.build(
        layer, [](AssetId<Image> i) { return i.index == 9 ? 0 : 1; }, nullptr);
    ASSERT_EQ(batch.runs.size(), 3u);
    EXPECT_EQ(batch.runs[0].image, id(1));
    EXPECT_EQ(batch.runs[0].count, 4u * 6u);
    EXPECT_EQ(batch.runs[1].image, id(2));
    EXPECT_EQ(batch.runs[2].image, id(1));
    EXPECT_EQ(batch.runs[2].first, 5u * 6u);
    ASSERT_EQ(batch.vertices.size(), 6u * 6u);
    // The quads stay in call order: the plain red one is the fourth.
    EXPECT_EQ(batch.vertices[3 * 6].color, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(batch.vertices[3 * 6].mode, 0.0f);
    EXPECT_EQ(batch.vertices[1 * 6].mode, 1.0f);
    // Corners: top left, top right, bottom right (the first triangle), with the uv rectangle.
    const auto& last = batch.vertices[5 * 6];
    EXPECT_EQ(last.position, glm::vec2(7, 1));
    EXPECT_EQ(last.uv, glm::vec2(0.25f, 0));
    EXPECT_EQ(batch.vertices[5 * 6 + 2].position, glm::vec2(9, 3));
    EXPECT_EQ(batch.vertices[5 * 6 + 2].uv, glm::vec2(0.5f, 1));

    // A text quad without the developer font is skipped; its characters stay in the layer.
    layer.clear();
    layer.text("hi", {0, 0}, 16, {1, 1, 1, 1});
    batch.build(
        layer, [](AssetId<Image>) { return 1; }, nullptr);
    EXPECT_TRUE(batch.vertices.empty());
    EXPECT_TRUE(batch.runs.empty());
}

namespace {

// A w x h RGBA8 picture, opaque in [x0, x1) x [y0, y1) and half transparent elsewhere.
Image opaque_inside(std::uint32_t w, std::uint32_t h, PixelRect inside) {
    Image img = Image::solid(w, h, {200, 150, 100, 128});
    for (int y = inside.min.y; y < inside.max.y; ++y)
        for (int x = inside.min.x; x < inside.max.x; ++x) img.data[(std::size_t(y) * w + std::size_t(x)) * 4 + 3] = 255;
    return img;
}

}  // namespace

TEST(ScreenBatch, TheLargestOpaqueRectangleOfAPicture) {
    Image l_shape = opaque_inside(12, 10, {{0, 0}, {3, 10}});  // a tall bar, 30 texels
    for (int y = 6; y < 9; ++y)
        for (int x = 3; x < 12; ++x) l_shape.data[(std::size_t(y) * 12 + std::size_t(x)) * 4 + 3] = 255;  // 12 x 3 foot
    Image grey = Image::solid(4, 4, {9, 9, 9, 255});
    grey.format = ImageFormat::R8Unorm;
    grey.data.resize(16);
    struct Case {
        const char* what;
        Image image;
        PixelRect expected;
    } cases[] = {
        {"a frame around an opaque inside", opaque_inside(20, 16, {{2, 3}, {17, 13}}), {{2, 3}, {17, 13}}},
        {"all opaque", Image::solid(5, 7, {1, 2, 3, 255}), {{0, 0}, {5, 7}}},
        {"an L: the foot across it", l_shape, {{0, 6}, {12, 9}}},
        {"nothing opaque", Image::solid(8, 8, {255, 255, 255, 254}), {}},
        {"no alpha bytes", grey, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(opaque_texels(c.image), c.expected) << c.what;
}

TEST(ScreenBatch, OpaquePixelsOfAQuadSampleOnlyOpaqueTexels) {
    const glm::uvec2 texels{40, 24};
    const PixelRect opaque{{3, 2}, {37, 22}};
    struct Case {
        const char* what;
        glm::vec2 position, size, uv0, uv1;
        float alpha, mode;
        bool any;
    } cases[] = {
        {"grown five times", {10.25f, 20.5f}, {200, 120}, {0, 0}, {1, 1}, 1.0f, 1.0f, true},
        {"a corner of it grown", {-7, 3}, {333, 97}, {0.5f, 0.25f}, {1, 1}, 1.0f, 2.0f, true},
        {"mirrored", {0, 0}, {80, 48}, {1, 1}, {0, 0}, 1.0f, 1.0f, true},
        {"at its own size", {4, 4}, {40, 24}, {0, 0}, {1, 1}, 1.0f, 1.0f, true},
        {"shrunk: a mip may be sampled", {0, 0}, {39, 23}, {0, 0}, {1, 1}, 1.0f, 1.0f, false},
        {"see-through colour", {0, 0}, {200, 120}, {0, 0}, {1, 1}, 0.99f, 1.0f, false},
        {"glyph coverage", {0, 0}, {200, 120}, {0, 0}, {1, 1}, 1.0f, 3.0f, false},
        {"only the frame shown", {0, 0}, {200, 120}, {0, 0}, {0.05f, 1}, 1.0f, 1.0f, false},
        {"flat", {0, 0}, {200, 0}, {0, 0}, {1, 1}, 1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        ScreenBatch batch;
        batch.quad(ScreenRun::Texture::Image, id(1), c.position, c.size, c.uv0, c.uv1, {1, 1, 1, c.alpha}, c.mode);
        const PixelRect r = opaque_pixels(batch.vertices.data(), texels, opaque);
        ASSERT_EQ(!r.empty(), c.any) << c.what;
        if (r.empty()) continue;
        // Every pixel of it, its centre within the quad, takes both texels of
        // its bilinear pair from the opaque rectangle on either axis.
        auto pair_inside = [](float centre, float p0, float size, float u0, float u1, float n, int t0, int t1) {
            const float u = u0 + (centre - p0) / size * (u1 - u0);
            const float s = std::floor(u * n - 0.5f);
            return centre > p0 && centre < p0 + size && s >= float(t0) && s + 1.0f < float(t1);
        };
        for (int x = r.min.x; x < r.max.x; ++x)
            EXPECT_TRUE(pair_inside(float(x) + 0.5f, c.position.x, c.size.x, c.uv0.x, c.uv1.x, 40, 3, 37))
                << c.what << " x " << x;
        for (int y = r.min.y; y < r.max.y; ++y)
            EXPECT_TRUE(pair_inside(float(y) + 0.5f, c.position.y, c.size.y, c.uv0.y, c.uv1.y, 24, 2, 22))
                << c.what << " y " << y;
        // ... and falls short of where they end by two pixels at most.
        EXPECT_FALSE(pair_inside(float(r.min.x - 3) + 0.5f, c.position.x, c.size.x, c.uv0.x, c.uv1.x, 40, 3, 37));
        EXPECT_FALSE(pair_inside(float(r.max.x + 2) + 0.5f, c.position.x, c.size.x, c.uv0.x, c.uv1.x, 40, 3, 37));
        EXPECT_FALSE(pair_inside(float(r.min.y - 3) + 0.5f, c.position.y, c.size.y, c.uv0.y, c.uv1.y, 24, 2, 22));
        EXPECT_FALSE(pair_inside(float(r.max.y + 2) + 0.5f, c.position.y, c.size.y, c.uv0.y, c.uv1.y, 24, 2, 22));
    }
}
