// A level drawn through the model builder, the texture cache, the level
// material and texture animation: the sample copy's levelL1 as the level
// module reads it, with the look props (glass, a flip-book sign, scrolling
// water) beside it, in a scene of the test's own. With WUX_SCREENSHOT set, the two pictures are written there (the
// second with "-later" before the extension) to look at.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/render/png.hpp"
#include "formats/models/texmod.hpp"
#include "formats/world/world.hpp"
#include "game/level/level.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texanim/texanim.hpp"
#include "game/texture_cache/texture_cache.hpp"
#include "install/install.hpp"
#include "level_gl.hpp"
#include "testkit/look_props.hpp"
#include "testkit/sample_game.hpp"

namespace wux {
namespace {

using level_material::LevelMaterial;

// One model with its textures and modifiers, parsed, and where its objects stand.
struct Piece {
    formats::ModelFile model;
    std::vector<std::uint8_t> textures;
    std::vector<formats::TexMod> texmods;
    std::vector<level::PlacedObject> placements;
};

// The sample copy's levelL1, read by the level module.
Piece sample_level() {
    level::LevelData data = look_testing::sample_level_data();
    Piece p;
    p.model = std::move(data.objects);
    p.textures = std::move(data.textures);
    p.texmods = std::move(data.texmods);
    p.placements = std::move(data.placements);
    EXPECT_FALSE(p.placements.empty());
    return p;
}

// Every world node with the model flag that names an object and has a world
// position places it.
std::vector<level::PlacedObject> placements_of(const formats::ModelFile& model, Bytes world_bytes) {
    std::vector<level::PlacedObject> out;
    auto world = formats::WorldFile::parse(world_bytes);
    EXPECT_TRUE(world);
    if (!world) return out;
    auto positions = world->world_positions();
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < model.objects.size(); ++i) index[model.objects[i].name] = i;
    for (std::size_t i = 0; positions && i < world->nodes.size() && i < positions->size(); ++i) {
        const auto& n = world->nodes[i];
        auto it = index.find(n.name);
        const auto& at = (*positions)[i];
        if (n.flag && it != index.end() && at) out.push_back({it->second, *at, n.word_18});
    }
    return out;
}

// Where the look props stand: clear of the sample room's boxes.
const glm::vec3 kProps{0.0f, 0.0f, -4.0f};

Piece look_props() {
    testkit::ModelSpec model;
    testkit::AnimSpec anim;
    testkit::WorldWriter world;
    Piece p;
    testkit::add_look_props(model, p.textures, anim, world, kProps);
    auto parsed = formats::ModelFile::parse(testkit::write_model(model));
    auto texmods = formats::TexMod::parse_all(testkit::write_anim(anim));
    EXPECT_TRUE(parsed && texmods);
    if (!parsed || !texmods) return p;
    p.model = std::move(parsed.value());
    p.texmods = std::move(texmods.value());
    p.placements = placements_of(p.model, world.finish().bytes);
    return p;
}

class LevelLook : public look_testing::LevelGl {
protected:
    static constexpr std::uint32_t kWidth = 240, kHeight = 160;

    void SetUp() override {
        LevelGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app.add_plugin(texanim::TexAnimPlugin{});
        shot = images().add(engine::Image::render_target(kWidth, kHeight));
        clock = &app.use_manual_clock();
        app.update();  // the clock's first frame only starts the time
    }

    // Builds a piece's meshes through one sharing cache and spawns them; its
    // free-running modifiers join the level's animations.
    void build(Piece& p) {
        auto& cache = caches.emplace_back(std::make_unique<texture_cache::TextureCache>(
            texture_cache::TextureCache(p.model, p.textures).sharing_materials()));
        auto& w = world();
        auto bounds = model_mesh::Bounds::empty();
        const auto built =
            model_mesh::build_flagged(p.model, *cache, p.placements, w.resource_mut<engine::Assets<engine::Mesh>>(),
                                      materials(), images(), bounds);
        for (const auto& b : built) {
            meshes_by_binding[&p][b.binding] = spawned.emplace_back(
                w.spawn(engine::Mesh3d{b.mesh}, engine::MeshMaterial<LevelMaterial>{b.material}, engine::Transform{},
                        engine::GlobalTransform{}, engine::Visibility::Visible));
        }
        texanim::FrameLoader loader = [&](const formats::TexMod& t) {
            return texanim::flipbook_images(t, *cache, nullptr, images());
        };
        auto more = texanim::bank_anims(p.texmods, cache->materials_by_binding(), loader, materials());
        auto& anims = w.resource_mut<texanim::LevelTexAnims>();
        for (auto& a : more) anims.anims.push_back(std::move(a));
    }

    void look_from(glm::vec3 eye, glm::vec3 at) {
        engine::Camera c;
        c.target = engine::RenderTarget::to_image(shot);
        c.clear_color = glm::vec4{0.1f, 0.1f, 0.15f, 1.0f};
        engine::Transform t = engine::Transform::from_translation(eye);
        t.rotation = glm::quatLookAtRH(glm::normalize(at - eye), glm::vec3(0, 1, 0));
        projection = engine::Projection::perspective(0.9f, 0.1f, 200.0f);
        view = glm::inverse(t.matrix());
        world().spawn(std::move(c), projection, t, engine::GlobalTransform{});
    }

    // The pixel a world point lands on.
    glm::uvec2 pixel_of(glm::vec3 p) const {
        const glm::vec4 clip = projection.matrix(float(kWidth) / float(kHeight), true) * view * glm::vec4(p, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {std::uint32_t((ndc.x + 1.0f) * 0.5f * float(kWidth)),
                std::uint32_t((1.0f - ndc.y) * 0.5f * float(kHeight))};
    }

    engine::Rgba8Image picture(double ticks) {
        const auto step = world().resource<engine::FixedTime>().timestep();
        clock->advance(engine::Duration(std::llround(ticks * double(step.count()))));
        app.update();
        renderer_->render(world(), {size, size});
        auto img = renderer_->read_image(shot.id());
        EXPECT_TRUE(img);
        return img ? *img : engine::Rgba8Image{};
    }

    engine::Handle<engine::Image> shot;
    engine::ManualClock* clock = nullptr;
    engine::Projection projection;
    glm::mat4 view{1.0f};
    std::vector<std::unique_ptr<texture_cache::TextureCache>> caches;
    std::map<const Piece*, std::map<std::uint16_t, engine::Entity>> meshes_by_binding;
};

int distance(glm::u8vec4 a, glm::u8vec4 b) {
    return std::max({std::abs(int(a.r) - int(b.r)), std::abs(int(a.g) - int(b.g)), std::abs(int(a.b) - int(b.b))});
}

TEST_F(LevelLook, SampleLevelWithGlassSignAndWater) {
    Piece level = sample_level();
    Piece props = look_props();
    ASSERT_EQ(props.placements.size(), 3u);
    ASSERT_EQ(props.texmods.size(), 2u);
    world().insert_resource(texanim::LevelTexAnims{});
    build(level);
    build(props);
    // The level's scrolling stripes, the sign's flip-book and the water's scroll.
    ASSERT_EQ(world().resource<texanim::LevelTexAnims>().anims.size(), 3u);
    look_from(kProps + glm::vec3(0.5f, 2.5f, 7.5f), kProps + glm::vec3(0.5f, 1.0f, 0.0f));

    const engine::Rgba8Image first = picture(1.0);
    save(first, "");
    const engine::Rgba8Image later = picture(12.5);
    save(later, "-later");
    ASSERT_EQ(first.width, kWidth);

    // Textured, not flat: many colours, and the sign shows both its board and its bar.
    std::set<std::uint32_t> colours;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto c = first.at(x, y);
            colours.insert(std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
        }
    EXPECT_GT(colours.size(), 40u);

    // The flip-book: the sign's face changes between the shots (frame 0 at tick
    // 1, frame 1 at tick 13); the scroll moves the water's stripes.
    // The bar steps from the board's first quarter to its second, x -0.75 to 0.
    std::size_t sign_changed = 0, water_changed = 0;
    for (int k = 0; k <= 20; ++k) {
        const float x = -0.7f + 0.1f * float(k);  // the part of the sign the glass leaves free
        const glm::uvec2 s = pixel_of(kProps + glm::vec3(x, 1.5f, 0.0f));
        sign_changed += distance(first.at(s.x, s.y), later.at(s.x, s.y)) > 40 ? 1 : 0;
        const glm::uvec2 w = pixel_of(kProps + glm::vec3(2.3f + 0.12f * float(k), 0.05f, 1.5f));
        water_changed += distance(first.at(w.x, w.y), later.at(w.x, w.y)) > 20 ? 1 : 0;
    }
    EXPECT_GE(sign_changed, 4u);
    EXPECT_GE(water_changed, 5u);

    // The glass is blended: in front of the sign's board it is neither the
    // board nor the glass alone, but the mix at the glass's alpha.
    const glm::uvec2 g = pixel_of(kProps + glm::vec3(-1.0f, 1.2f, 1.5f));
    const glm::u8vec4 with_glass = later.at(g.x, g.y);
    *world().get_mut<engine::Visibility>(meshes_by_binding[&props][0]) = engine::Visibility::Hidden;
    const engine::Rgba8Image bare = picture(0.0);
    const glm::u8vec4 behind = bare.at(g.x, g.y);
    const float alpha = 109.0f / 255.0f;  // RGB5A3 alpha 3 of 7
    // Texel 8, 12, 15 of 15; the prelit grey times the stage-0 doubling keeps it.
    const glm::vec3 glass_colour = glm::clamp(glm::vec3(136, 204, 255) / 255.0f * (256.0f / 255.0f), 0.0f, 1.0f);
    const glm::vec3 expected = glass_colour * alpha + glm::vec3(behind) / 255.0f * (1 - alpha);
    EXPECT_GT(distance(with_glass, behind), 20);
    EXPECT_LE(distance(with_glass, glm::u8vec4(glm::round(expected * 255.0f), 255)), 6)
        << int(with_glass.r) << "," << int(with_glass.g) << "," << int(with_glass.b);
}

}  // namespace
}  // namespace wux
