// The sample copy's levelL1 seen through the game camera, drawn with the
// mirrored projection: the opening flight, following a walking hero at 144
// frames a second, the free camera and WUX_LOOK_AT. A stand-in walker moves
// the hero on the fixed tick, as the hero tick will. With WUX_SCREENSHOT set,
// the pictures are written there with "-opening", "-follow", "-free" and
// "-lookat" before the extension.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../level_material/level_gl.hpp"
#include "engine/input/input.hpp"
#include "engine/render/png.hpp"
#include "game/camera/camera.hpp"
#include "game/level/level.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/options/options.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "game/world/world.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/scoped_env.hpp"

namespace wux {
namespace {

using level_material::LevelMaterial;
using play_camera::Vec3;

constexpr std::uint32_t kWidth = 320, kHeight = 240;
constexpr std::uint32_t kRed = 0xE02020, kBlue = 0x2040F0;

// A box from the feet up, in both windings.
engine::Mesh box(Vec3 half) {
    engine::Mesh m;
    const Vec3 lo{-half.x, 0.0f, -half.z}, hi{half.x, 2.0f * half.y, half.z};
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    for (const auto& f : faces) {
        const auto base = std::uint32_t(m.positions.size());
        const Vec3 n = glm::normalize(glm::cross(c[f[1]] - c[f[0]], c[f[2]] - c[f[0]]));
        for (int k = 0; k < 4; ++k) {
            m.positions.push_back(c[f[k]]);
            m.normals.push_back(n);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 1u, 0u, 2u, 3u, 0u, 3u, 2u}) m.indices.push_back(base + i);
    }
    return m;
}

// Moves hero 0 along `velocity` (units a second) on every fixed tick.
struct Walk {
    Vec3 velocity{0.0f};
};

class GameView : public look_testing::LevelGl {
protected:
    void SetUp() override {
        LevelGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        shot = images().add(engine::Image::render_target(kWidth, kHeight));
        app.add_plugin(engine::InputPlugin{});
        app.add_plugin(camera::CameraPlugin{});
        app.add_plugin(play_camera::PlayCameraPlugin{});
        app.insert_resource(Walk{});
        app.add_systems(engine::FixedUpdate, engine::system("walk", [](engine::World& w) {
                                                 const Vec3 v = w.resource<Walk>().velocity;
                                                 w.query<player::Player>().each([&](player::Player& p) {
                                                     for (int i = 0; i < 3; ++i) p.mover.position[i] += v[i] / 30.0f;
                                                 });
                                             }).in_set(player::PlayerTick));
        world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        clock = &app.use_manual_clock();
        app.update();  // start-up: the rendered camera and the bars

        auto cams = world().query<const camera::FlyCamera>().entities();
        ASSERT_EQ(cams.size(), 1u);
        fly = cams[0];
        const auto* projection = world().get<engine::CustomProjection>(fly)->as<engine::MirroredPerspective>();
        ASSERT_NE(projection, nullptr);
        EXPECT_EQ(projection->perspective.fov_y, play_camera::vertical_fov());  // set at start-up
        world().get_mut<engine::Camera>(fly)->target = engine::RenderTarget::to_image(shot);

        level = look_testing::sample_level_data();
        cache = std::make_unique<texture_cache::TextureCache>(
            texture_cache::TextureCache(level.objects, level.textures).sharing_materials());
        auto bounds = model_mesh::Bounds::empty();
        for (const auto& b : model_mesh::build_flagged(level.objects, *cache, level.placements, meshes(), materials(),
                                                       images(), bounds)) {
            world().spawn(engine::Mesh3d{b.mesh}, engine::MeshMaterial<LevelMaterial>{b.material}, engine::Transform{},
                          engine::GlobalTransform{}, engine::Visibility::Visible);
        }
        const auto start = level.population.player_start(0);
        ASSERT_TRUE(start);
        player::Player hero;
        hero.mover.position = {start->position.x, start->position.y, start->position.z};
        hero_entity = world().spawn(hero);
        hero_marker = marker(kRed, Vec3(0.75f, 2.5f, 0.75f));
        side_marker = marker(kBlue, Vec3(0.5f, 1.0f, 0.5f));
        world().insert_resource(world::LevelGround{std::make_shared<formats::LevelCollision>(level.collision)});
        world().insert_resource(population::LevelPopulation{"levelL1", level.population, 0});
        // The renderer learns of new meshes and images from the frames it draws.
        app.update();
        renderer_->render(world(), {kWidth, kHeight});
    }

    engine::Entity marker(std::uint32_t colour, Vec3 half) {
        LevelMaterial m = LevelMaterial::make({}, {}, engine::AlphaMode::opaque());
        m.with_depth(true, true);
        return world().spawn(engine::Mesh3d{meshes().add(box(half))},
                             engine::MeshMaterial<LevelMaterial>{materials().add(m)},
                             engine::MeshTag{level_material::TAG_REPLACE | colour}, engine::Transform{},
                             engine::GlobalTransform{}, engine::Visibility::Visible);
    }

    Vec3 hero_at() {
        const auto& p = world().get<player::Player>(hero_entity)->mover.position;
        return {p[0], p[1], p[2]};
    }

    // One frame at 144 Hz; the markers stand at the hero (and 3 units to its +X).
    Vec3 frame() {
        clock->advance(engine::from_secs(1.0 / 144.0));
        app.update();
        world().get_mut<engine::Transform>(hero_marker)->translation = hero_at();
        world().get_mut<engine::Transform>(side_marker)->translation = hero_at() + Vec3(3.0f, 0.0f, 0.0f);
        return world().get<engine::Transform>(fly)->translation;
    }

    engine::Rgba8Image picture(const std::string& suffix) {
        app.update();  // transforms propagated for what the last frame moved
        renderer_->render(world(), {kWidth, kHeight});
        auto img = renderer_->read_image(shot.id());
        EXPECT_TRUE(img);
        if (!img) return {};
        if (const char* path = std::getenv("WUX_SCREENSHOT"); path && *path) {
            std::filesystem::path p(path);
            p.replace_filename(p.stem().string() + suffix + p.extension().string());
            std::string error;
            EXPECT_TRUE(engine::write_png(p.string(), *img, error)) << error;
        }
        return *img;
    }

    // The markers' flat colours, apart from the room's teal stripes and orange flames.
    static bool reddish(glm::u8vec4 c) { return c.r > 120 && c.g < 80 && c.b < 80; }
    static bool bluish(glm::u8vec4 c) { return c.b > 120 && c.r < 80 && 3 * c.g < 2 * c.b; }
    static glm::u8vec4 at(const engine::Rgba8Image& img, std::uint32_t x, std::uint32_t y) { return img.at(x, y); }
    // The mean column of the pixels that pass.
    template <class F>
    static std::optional<float> column_of(const engine::Rgba8Image& img, F passes) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = 0; x < img.width; ++x)
                if (passes(at(img, x, y))) sum += x, ++n;
        if (n == 0) return std::nullopt;
        return float(sum / double(n));
    }

    engine::Handle<engine::Image> shot;
    engine::ManualClock* clock = nullptr;
    engine::Entity fly, hero_entity, hero_marker, side_marker;
    level::LevelData level;
    std::unique_ptr<texture_cache::TextureCache> cache;
};

TEST_F(GameView, OpeningFlightThenFollowsTheWalkingHero) {
    frame();  // the game camera is made when the population is seen
    const auto& camera = world().resource<play_camera::PlayCamera>();
    ASSERT_TRUE(camera.intro);
    const Vec3 spot = camera.intro->eye;
    // The opening flight holds its shot: 45 ticks at 144 frames a second.
    for (int i = 0; i < 100; ++i) EXPECT_LT(glm::length(frame() - spot), 1e-4f);
    const auto opening = picture("-opening");
    EXPECT_TRUE(column_of(opening, reddish)) << "the hero is in the opening shot";

    // Let the glide hand over, then walk toward +Z across the room.
    while (world().resource<play_camera::PlayCamera>().opening) frame();
    world().resource_mut<Walk>().velocity = Vec3(1.5f, 0.0f, 6.0f);
    Vec3 last = frame();
    for (int i = 0; i < 144; ++i) {
        const Vec3 eye = frame();
        EXPECT_NE(eye, last) << "frame " << i << ": the picture moves every frame";
        last = eye;
    }
    world().resource_mut<Walk>().velocity = Vec3(0.0f);
    for (int i = 0; i < 80; ++i) frame();  // the running means settle
    const auto follow = picture("-follow");
    const Vec3 target = world().resource<play_camera::PlayCamera>().rig.target;
    EXPECT_NEAR(target.z, hero_at().z, 1e-3f);
    // The hero stands in the middle of the picture; its +X side shows on the right.
    ASSERT_TRUE(reddish(at(follow, kWidth / 2, kHeight / 2 + 8)));
    const auto red = column_of(follow, reddish), blue = column_of(follow, bluish);
    ASSERT_TRUE(red && blue);
    EXPECT_GT(*blue, *red);

    // The free camera (C with the developer keys) starts from the view shown
    // and flies back and up; the game camera keeps ticking meanwhile.
    options::DEV_KEYS = true;
    world().resource_mut<engine::ButtonInput<engine::KeyCode>>().press(engine::KeyCode::C);
    frame();
    options::DEV_KEYS = false;
    EXPECT_TRUE(world().resource<camera::FreeLook>().on);
    auto& keys = world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
    keys.release(engine::KeyCode::C);
    keys.press(engine::KeyCode::S);
    keys.press(engine::KeyCode::Space);
    const Vec3 from = frame();
    for (int i = 0; i < 100; ++i) frame();
    world().resource_mut<engine::ButtonInput<engine::KeyCode>>().release(engine::KeyCode::S);
    world().resource_mut<engine::ButtonInput<engine::KeyCode>>().release(engine::KeyCode::Space);
    const Vec3 flown = frame();
    EXPECT_GT(flown.y, from.y + 3.0f);
    const auto free = picture("-free");
    EXPECT_TRUE(column_of(free, reddish));
}

// The override is read once, on the first frame with a game camera.
class GameViewLookAt : public GameView {
protected:
    testkit::ScopedEnv env{"WUX_LOOK_AT", "0, 0, 0, 30, 45"};
};

TEST_F(GameViewLookAt, LooksAtAFixedPlace) {
    Vec3 eye{0.0f};
    for (int i = 0; i < 5; ++i) eye = frame();
    EXPECT_NEAR(glm::length(eye), 30.0f, 1e-3f);
    const auto img = picture("-lookat");
    EXPECT_TRUE(column_of(img, reddish)) << "the hero stands in the room looked at";
}

}  // namespace
}  // namespace wux
