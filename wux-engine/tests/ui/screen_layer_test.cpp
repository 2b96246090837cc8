// The screen layer's batch: neighbouring quads of one texture share a draw
// call, plain quads join any run, and the order of the quads is kept.
#include <gtest/gtest.h>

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
