#include <algorithm>
#include <cmath>

#include "game/level_material/level_material.hpp"

namespace wux::level_material {

using engine::AlphaMode;

namespace {

// The alpha cutoff of a dissolving body: its faintest death-texture texels
// are dropped rather than drawn as a haze.
constexpr float kDissolveCutoff = 3.0f / 255.0f;

// The console's object colour, which scales run-time lighting.
constexpr float kObjectColour = 128.0f / 255.0f;

}  // namespace

SceneLight::SceneLight() : SceneLight(make({-1.0f, -6.0f, 2.0f}, 0.8f, {1.0f, 1.0f, 1.0f}, 1.0f)) {}

SceneLight SceneLight::make(glm::vec3 direction, float ambient, glm::vec3 colour, float intensity) {
    const float inv =
        1.0f / std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    glm::vec3 toward{0.0f, 1.0f, 0.0f};
    if (std::isfinite(inv) && inv > 0.0f) toward = -direction * inv;
    return SceneLight(glm::vec4(toward, ambient), glm::vec4(colour * intensity, kObjectColour));
}

void specialize(engine::MaterialKey& description, LevelMaterialKey key) {
    description.front_face = engine::FrontFace::Cw;
    if (key.depth_bias) description.defines.emplace_back(kDepthBiasDefine);
    if (key.force_depth_write) description.depth_write = true;
    if (!key.depth_write) description.depth_write = false;
    if (!key.depth_test) description.depth_compare = engine::DepthCompare::Always;
}

LevelMaterial LevelMaterial::make(engine::Handle<engine::Image> diffuse, engine::Handle<engine::Image> lightmap,
                                  AlphaMode alpha) {
    LevelMaterial m;
    const SceneLight light;
    m.params = {lightmap ? 1.0f : 0.0f, alpha.kind == AlphaMode::Kind::Mask ? alpha.cutoff : 0.0f, 2.0f, 0.0f};
    m.light_dir = light.light_dir;
    m.light_color = light.light_color;
    m.uv_offset = {0.0f, 0.0f, alpha.kind == AlphaMode::Kind::Add ? 1.0f : 0.0f, 0.0f};
    m.depth_offset = glm::vec4(0.0f);
    m.diffuse_texture = std::move(diffuse);
    m.lightmap_texture = std::move(lightmap);
    m.alpha = alpha;
    return m;
}

LevelMaterial& LevelMaterial::with_depth(bool test, bool write) {
    depth_test = test;
    depth_write = write;
    return *this;
}

LevelMaterial& LevelMaterial::dynamic(bool on) {
    params.w = on ? 1.0f : 0.0f;
    return *this;
}

LevelMaterial& LevelMaterial::env_mapped(bool on) {
    depth_offset.y = on ? 1.0f : 0.0f;
    return *this;
}

void LevelMaterial::widen_alpha(AlphaMode mode) {
    const bool below_blend = alpha.kind == AlphaMode::Kind::Opaque || alpha.kind == AlphaMode::Kind::Mask;
    if (mode.kind == AlphaMode::Kind::Blend && below_blend) {
        alpha = AlphaMode::blend();
        params.y = 0.0f;
    } else if (mode.kind == AlphaMode::Kind::Mask && alpha.kind == AlphaMode::Kind::Opaque) {
        alpha = AlphaMode::mask(mode.cutoff);
        params.y = mode.cutoff;
    }
}

LevelMaterial LevelMaterial::dissolving(engine::Handle<engine::Image> death) const {
    LevelMaterial m = *this;
    m.lightmap_texture = std::move(death);
    m.params.x = 2.0f;
    // A NaN cutoff compares false and so becomes the floor.
    m.params.y = m.params.y > kDissolveCutoff ? m.params.y : kDissolveCutoff;
    if (m.alpha.kind == AlphaMode::Kind::Opaque || m.alpha.kind == AlphaMode::Kind::Mask) {
        m.alpha.kind = AlphaMode::Kind::Blend;  // a Mask's cutoff rides along unused
    }
    m.blend_writes_depth = true;
    return m;
}

LevelMaterialKey LevelMaterial::pipeline_key() const {
    LevelMaterialKey k;
    k.depth_test = depth_test ? 1 : 0;
    k.depth_write = depth_write ? 1 : 0;
    k.force_depth_write = blend_writes_depth ? 1 : 0;
    k.depth_bias = own_depth || depth_offset.x != 0.0f ? 1 : 0;  // NaN is not equal to zero
    return k;
}

AlphaMode LevelMaterial::alpha_mode() const {
    // The shader applies the cutoff itself, before the fade; the engine's own
    // mask test after it must never drop a fragment.
    if (alpha.kind == AlphaMode::Kind::Mask) return AlphaMode::mask(0.0f);
    return alpha;
}

engine::MaterialKey LevelMaterial::key() const {
    // What the engine would draw this alpha mode with: back faces culled (every
    // triangle comes in both windings, so each shows once from either side),
    // the reversed-depth compare, and depth writes for the solid phases only.
    engine::MaterialKey description;
    description.cull = engine::CullMode::Back;
    description.depth_compare = engine::DepthCompare::GreaterEqual;
    description.depth_write = !alpha.transparent();
    specialize(description, pipeline_key());
    return description;
}

void LevelMaterial::uniforms(engine::MaterialUniforms& out) const {
    out.set("u_params", params);
    out.set("u_light_dir", light_dir);
    out.set("u_light_color", light_color);
    out.set("u_uv_offset", uv_offset);
    out.set("u_depth_offset", depth_offset);
    out.texture("u_diffuse", diffuse_texture);
    out.texture("u_lightmap", lightmap_texture);
}

}  // namespace wux::level_material
