// The sample level's particle systems drawn: each record's emitter in front
// of a camera over a blue background, added or blended as its record says.
// With WUX_SCREENSHOT set, each picture is written there with the record's
// id before the extension.
#include <string>

#include "../level_material/level_gl.hpp"
#include "game/camera/camera.hpp"
#include "game/particles/particles.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "testkit/sample_particles.hpp"

namespace wux {
namespace {

using look_testing::LevelGl;

class ParticlesGl : public LevelGl {
protected:
    void SetUp() override {
        LevelGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        clock = &app.use_manual_clock();
        app.add_plugin(particles::ParticlesPlugin{});
    }
    engine::ManualClock* clock = nullptr;
};

TEST_F(ParticlesGl, SampleRecordsAddOrBlendAsTheirRecordsSay) {
    const level::LevelData level = look_testing::sample_level_data();
    texture_cache::TextureCache cache(level.objects, level.textures);
    const particles::TextureSource textures =
        [&](std::string_view name) -> std::optional<engine::Handle<engine::Image>> {
        for (const formats::TextureName& t : level.objects.texture_names) {
            if (t.name != name) continue;
            if (auto found = cache.get(t.binding, images())) return found->image;
        }
        return std::nullopt;
    };
    const glm::vec4 blue{0.0f, 0.0f, 1.0f, 1.0f};
    const std::string ids = testkit::kSampleParticleIds;
    ASSERT_EQ(level.particles.size(), ids.size());
    for (char id : ids) {
        SCOPED_TRACE(std::string(1, id));
        clear();
        world().insert(camera(blue), camera::FlyCamera{});
        const std::vector<std::pair<std::string, glm::vec3>> point = {{std::string("PSYS") + id, {0, -1, 0}}};
        ASSERT_EQ(
            particles::spawn_emitters(level.particles, point, textures, world().commands(), meshes(), materials()), 1u);
        world().apply_commands();
        const engine::Entity emitter = world().query<const particles::Emitter>().entities().at(0);
        const bool added = world().get<particles::Emitter>(emitter)->params.alt_blend;
        const auto& material =
            *materials().get(world().get<engine::MeshMaterial<level_material::LevelMaterial>>(emitter)->material);
        EXPECT_EQ(material.alpha, added ? engine::AlphaMode::add() : engine::AlphaMode::blend());
        EXPECT_EQ(added, id == 'a' || id == 'c');              // fire and sparks add light
        EXPECT_EQ(bool(material.diffuse_texture), id != 'e');  // e names a texture no level has

        // Drawn every frame, as the game does: the renderer takes new assets
        // from the frame's asset events.
        engine::Rgba8Image img;
        for (int i = 0; i < 45; ++i) {
            clock->advance(std::chrono::milliseconds(33));
            img = frame();
        }
        save(img, std::string("-") + id);
        EXPECT_GT(world().get<particles::Emitter>(emitter)->particles.size(), 0u);

        // Added light never darkens the background; a blended colour lowers
        // its blue somewhere.
        int darker = 0, redder = 0;
        for (std::size_t p = 0; p + 3 < img.pixels.size(); p += 4) {
            darker += img.pixels[p + 2] < 235;
            redder += img.pixels[p] > 20;
        }
        EXPECT_GT(redder, 0) << "nothing drawn";
        if (added) {
            EXPECT_EQ(darker, 0);
        } else {
            EXPECT_GT(darker, 0);
        }
        world().despawn(emitter);
    }
}

}  // namespace
}  // namespace wux
