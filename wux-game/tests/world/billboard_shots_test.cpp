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

class BillboardShots : public look_testing::LevelGl {
protected:
    static constexpr std::uint32_t kWidth = 320, kHeight = 240;

    void SetUp() override {
        LevelGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto root = testkit::write_extracted(dir.path() / "game", testkit::sample_game());
        auto install = install::GameInstall::locate(dir.path() / "game");
        ASSERT_TRUE(install);
        auto game = level::LoadedGame::load(std::move(*install), std::string("levelL1"));
        ASSERT_TRUE(game) << game.error();
        app.insert_resource(std::move(*game));
        app.add_plugin(billboard::BillboardPlugin{});
        app.add_plugin(texanim::TexAnimPlugin{});
        app.add_plugin(world::WorldPlugin{});
        shot = images().add(engine::Image::render_target(kWidth, kHeight));
        engine::Camera c;
        c.target = engine::RenderTarget::to_image(shot);
        c.clear_color = {0.05f, 0.05f, 0.08f, 1.0f};
        cam = engine::spawn_spatial(world(), engine::Transform{}, std::move(c),
                                    engine::Projection::perspective(0.8f, 0.1f, 500.0f), camera::FlyCamera{});
        app.update();  // builds the level
    }

    engine::Rgba8Image look_from(glm::vec3 eye, glm::vec3 at) {
        *world().get_mut<engine::Transform>(cam) = camera::looking_at(eye, at);
        app.update();
        renderer_->render(world(), {kWidth, kHeight});
        auto img = renderer_->read_image(shot.id());
        EXPECT_TRUE(img);
        return img ? *img : engine::Rgba8Image{};
    }


    testkit::TempDir dir;
    engine::Handle<engine::Image> shot;
    engine::Entity cam;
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
