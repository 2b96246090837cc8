#pragma once
// The one material of the 3D world: level geometry, characters, items,
// effects and particles all draw with LevelMaterial. Its shader reproduces the
// console's two texture-combiner stages in gamma space; its four depth
// switches select a pipeline variant (LevelMaterialKey); the level light
// reaches every run-time-lit material through SceneLight and
// apply_scene_light.
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/messages.hpp"
#include "engine/render/material.hpp"

namespace wux::level_material {

// The level light: `light_dir` xyz a unit vector toward the light, w the
// ambient level; `light_color` rgb colour times intensity, a the object
// colour that scales run-time lighting. As a resource it is the light that
// apply_scene_light pushes into run-time-lit materials.
struct SceneLight {
    glm::vec4 light_dir;
    glm::vec4 light_color;

    // The default level light: from (1, 6, -2), ambient 0.8, white.
    SceneLight();
    SceneLight(glm::vec4 dir, glm::vec4 color) : light_dir(dir), light_color(color) {}
    // `direction` is the way the light travels; a direction without a usable
    // length gives a light straight from above.
    static SceneLight make(glm::vec3 direction, float ambient, glm::vec3 colour, float intensity);
    friend bool operator==(const SceneLight&, const SceneLight&) = default;
};

// The pipeline variant of a material: four switches, each 0 or 1. As one
// 32-bit word (byte 0 lowest) they are bits 0, 8, 16 and 24.
struct LevelMaterialKey {
    std::uint8_t depth_test = 0;
    std::uint8_t depth_write = 0;
    std::uint8_t force_depth_write = 0;  // written although blended (dissolving bodies, fades)
    std::uint8_t depth_bias = 0;         // the shader writes its own, biased depth

    std::uint32_t word() const {
        return std::uint32_t(depth_test) | std::uint32_t(depth_write) << 8 | std::uint32_t(force_depth_write) << 16 |
               std::uint32_t(depth_bias) << 24;
    }
    friend bool operator==(const LevelMaterialKey&, const LevelMaterialKey&) = default;
};

// The shader definition that makes the fragment stage write its own depth.
inline constexpr std::string_view kDepthBiasDefine = "DEPTH_BIAS";

// Turns a pipeline description into the variant the key asks for: clockwise
// front faces (culling stays as given), DEPTH_BIAS for a biased depth, depth
// writes forced on then off, and an always-passing compare without the depth
// test.
void specialize(engine::MaterialKey& description, LevelMaterialKey key);

// The mesh tag bits the shader reads (bits 0-23 are a colour 0xRRGGBB).
inline constexpr std::uint32_t TAG_OVER = 1u << 24;         // colour drawn over the object
inline constexpr std::uint32_t TAG_REPLACE = 1u << 25;      // colour in place of the texture
inline constexpr std::uint32_t TAG_NO_LIGHTMAP = 1u << 26;  // lightmap stage skipped

struct LevelMaterial {
    // Stage 0 of the combiner.
    engine::Handle<engine::Image> diffuse_texture;
    // A lightmap, or a dying body's death texture (params.x says which).
    engine::Handle<engine::Image> lightmap_texture;
    // x texture mode (0 one texture, 1 lightmapped, 2 death texture over the
    // object, 3 chrome), y alpha cutoff, z stage-0 colour scale, w lit at run
    // time.
    glm::vec4 params{0.0f, 0.0f, 2.0f, 0.0f};
    glm::vec4 light_dir{0.0f};
    glm::vec4 light_color{0.0f};
    // xy texture scroll, z drawn additively, w how far the object is faded out.
    glm::vec4 uv_offset{0.0f};
    // x depth bias toward the camera (depth-buffer units), y environment-mapped.
    glm::vec4 depth_offset{0.0f};
    engine::AlphaMode alpha = engine::AlphaMode::opaque();
    bool depth_test = false;
    bool depth_write = false;
    bool blend_writes_depth = false;
    // The owner sets this material's light itself; the light push leaves it alone.
    bool own_light = false;
    // The shader writes the fragment's depth itself, with or without a bias.
    bool own_depth = false;

    // Texture mode 1 with a lightmap, the Mask cutoff, the default light,
    // uv_offset.z set for Add. Every creator calls with_depth next.
    static LevelMaterial make(engine::Handle<engine::Image> diffuse, engine::Handle<engine::Image> lightmap,
                              engine::AlphaMode alpha);
    LevelMaterial& with_depth(bool test, bool write);
    LevelMaterial& dynamic(bool on);
    bool is_dynamic() const { return params.w > 0.5f; }
    LevelMaterial& env_mapped(bool on);
    void set_depth_bias(float bias) { depth_offset.x = bias; }
    // Raises the alpha mode (Opaque < Mask < Blend), never lowers it.
    void widen_alpha(engine::AlphaMode mode);
    // The blended copy drawn while a body dissolves under `death` (laid over
    // it with the first texture coordinates); this material is unchanged.
    LevelMaterial dissolving(engine::Handle<engine::Image> death) const;

    LevelMaterialKey pipeline_key() const;

    // The engine's material interface.
    static std::string_view fragment_shader();
    engine::AlphaMode alpha_mode() const;
    engine::MaterialKey key() const;
    void uniforms(engine::MaterialUniforms& out) const;
};

// Pushes the SceneLight resource into every run-time-lit material that does
// not keep its own light: all of them after a light change, otherwise only
// the materials added since the last run; a material whose light already
// equals the resource's is not touched.
struct ApplySceneLight {
    engine::MessageReader<engine::AssetEvent<LevelMaterial>> events;
    std::vector<engine::AssetId<LevelMaterial>> ids;  // kept: a body's death adds materials
    void operator()(engine::World& world);
};

// Registers the material with the renderer, creates SceneLight (unless one
// exists) and runs the light push in PostUpdate.
struct LevelMaterialPlugin {
    void build(engine::App& app);
};

}  // namespace wux::level_material
