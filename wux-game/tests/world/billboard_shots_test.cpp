// The sample copy's levelL1 built by the level change and drawn: its yaw
// billboard seen head-on and from 60 degrees to the side shows the same
// width, because it turns toward the camera. With WUX_SCREENSHOT set, the
// two pictures are written there ("-front" and "-side" before the extension).
#include <cmath>
#include <filesystem>

#include "../level_material/level_gl.hpp"
#include "engine/render/png.hpp"
#include "game/billboard/billboard.hpp"
#include "game/camera/camera.hpp"
#include "game/level/level.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

namespace wux {
namespace {

class BillboardShots : public look_testing::SampleLevelGl {
protected:
    void add_plugins() override { app.add_plugin(billboard::BillboardPlugin{}); }
};

// The flame's warm texels: much red, little blue (the floor and walls have blue).
bool flame(glm::u8vec4 c) { return c.r > 200 && c.b < 160; }

// The run of flame pixels through the middle of the picture.
std::uint32_t flame_width(const engine::Rgba8Image& img, std::uint32_t y) {
    std::uint32_t x0 = img.width / 2, x1 = img.width / 2;
    if (!flame(img.at(x0, y))) return 0;
    while (x0 > 0 && flame(img.at(x0 - 1, y))) --x0;
    while (x1 + 1 < img.width && flame(img.at(x1 + 1, y))) ++x1;
    return x1 - x0 + 1;
}

TEST_F(BillboardShots, AYawBillboardFacesTheCameraFromTwoSides) {
    std::optional<glm::vec3> sprite;
    world().query<const billboard::Billboard, const engine::Transform>().each(
        [&](const billboard::Billboard& b, const engine::Transform& t) {
            if (b.kind == billboard::Billboard::Kind::Yaw) sprite = t.translation;
        });
    ASSERT_TRUE(sprite);
    const glm::vec3 centre = *sprite + glm::vec3(0.0f, 1.0f, 0.0f);
    const float turn = 1.0471976f;  // 60 degrees
    // The sprites stand by a wall: the camera looks from the room's side.
    const engine::Rgba8Image front = look_from(centre + glm::vec3(0.0f, 0.0f, -7.0f), centre);
    const engine::Rgba8Image side =
        look_from(centre + glm::vec3(7.0f * std::sin(turn), 0.0f, -7.0f * std::cos(turn)), centre);
    save(front, "-front");
    save(side, "-side");
    const std::uint32_t a = flame_width(front, kHeight / 2), b = flame_width(side, kHeight / 2);
    EXPECT_GT(a, 20u);
    // A quad that kept facing +Z would look half as wide from 60 degrees.
    EXPECT_NEAR(double(b), double(a), double(a) * 0.1) << a << " head-on, " << b << " from the side";
}

}  // namespace
}  // namespace wux
