/*
 * Stores prepared materials in slots addressed by type, asset index and generation, and builds the
 * uniform lists they carry. A type is registered first, which opens its slot list; slots are then
 * filled, looked up and dropped by reference. A reference matches only while its slot is present
 * and has the same generation, so a stale one finds nothing. The built-in materials' shader code
 * is also here.
 */
#include "engine/render/material.hpp"

#include <cmath>
#include <cstring>

namespace wux::engine {

// Appends without looking for the name, so setting one twice leaves two entries. The reference
// lasts only until the next push, which may move the list.
UniformValue& MaterialUniforms::push(std::string name, UniformValue::Type t) {
    UniformValue& v = values.emplace_back();
    v.name = std::move(name);
    v.type = t;
    return v;
}

void MaterialUniforms::set(std::string name, float v) { push(std::move(name), UniformValue::Type::Float).f[0] = v; }
void MaterialUniforms::set(std::string name, glm::vec2 v) {
    std::memcpy(push(std::move(name), UniformValue::Type::Vec2).f.data(), &v, sizeof v);
}
void MaterialUniforms::set(std::string name, glm::vec3 v) {
    std::memcpy(push(std::move(name), UniformValue::Type::Vec3).f.data(), &v, sizeof v);
}
void MaterialUniforms::set(std::string name, glm::vec4 v) {
    std::memcpy(push(std::move(name), UniformValue::Type::Vec4).f.data(), &v, sizeof v);
}
void MaterialUniforms::set(std::string name, std::int32_t v) { push(std::move(name), UniformValue::Type::Int).i = v; }
void MaterialUniforms::set(std::string name, std::uint32_t v) { push(std::move(name), UniformValue::Type::UInt).u = v; }
// A mat4 is 16 floats in column order, exactly filling `f`.
void MaterialUniforms::set(std::string name, const glm::mat4& v) {
    std::memcpy(push(std::move(name), UniformValue::Type::Mat4).f.data(), &v, sizeof v);
}

const PreparedMaterial* RenderMaterials::get(MaterialRef r) const {
    if (r.type >= slots_.size() || r.index >= slots_[r.type].size()) return nullptr;
    const Slot& s = slots_[r.type][r.index];
    return s.present && s.generation == r.generation ? &s.material : nullptr;
}

PreparedMaterial* RenderMaterials::get_mut(MaterialRef r) {
    if (r.type >= slots_.size() || r.index >= slots_[r.type].size()) return nullptr;
    Slot& s = slots_[r.type][r.index];
    return s.present && s.generation == r.generation ? &s.material : nullptr;
}

// Both lists grow together, so the returned index is valid in each.
std::uint32_t RenderMaterials::add_type(MaterialTypeInfo info) {
    types_.push_back(std::move(info));
    slots_.emplace_back();
    return std::uint32_t(types_.size() - 1);
}

// Equal keys share one id, and ids stay valid because keys are never removed. Defines compare in
// order, so the same names reordered make a new key.
std::uint32_t RenderMaterials::intern_key(const MaterialKey& key) {
    for (std::uint32_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) return i;
    }
    keys_.push_back(key);
    return std::uint32_t(keys_.size() - 1);
}

void RenderMaterials::put(MaterialRef r, PreparedMaterial m) {
    auto& v = slots_[r.type];
    if (r.index >= v.size()) v.resize(r.index + 1);
    v[r.index] = {r.generation, true, std::move(m)};
}

// The type must already be registered. The old contents stay in place, so the caller has to clear
// and refill them, as prepare_material_into does. Growing the list invalidates pointers from get
// and get_mut.
PreparedMaterial& RenderMaterials::claim(MaterialRef r) {
    auto& v = slots_[r.type];
    if (r.index >= v.size()) v.resize(r.index + 1);
    Slot& s = v[r.index];
    s.generation = r.generation;
    s.present = true;
    return s.material;
}

void RenderMaterials::drop(MaterialRef r) {
    if (r.type >= slots_.size() || r.index >= slots_[r.type].size()) return;
    Slot& s = slots_[r.type][r.index];
    // A late drop for generation 1 leaves a slot already retaken by generation 2 alone.
    if (s.generation == r.generation) s.present = false;
}

std::string_view ColorMaterial::fragment_shader() {
    return R"(
uniform vec4 u_color;
uniform sampler2D u_texture;
vec4 material_color() {
    vec4 c = u_color;
#ifdef HAS_UV0
    c *= texture(u_texture, v_uv0);
#endif
#ifdef HAS_COLOR
    c *= v_color;
#endif
    return c;
}
)";
}

namespace {

// Decodes one sRGB channel: 0.5 becomes about 0.214.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

}  // namespace

StandardMaterial StandardMaterial::srgb(float r, float g, float b) {
    StandardMaterial m;
    m.base_color = glm::vec4(linear(r), linear(g), linear(b), 1.0f);
    return m;
}

std::string_view StandardMaterial::fragment_shader() {
    return R"(
uniform vec4 u_base_color;
vec4 material_color() {
    vec3 n = normalize(v_world_normal);
    float light = 0.45 + 0.55 * max(dot(n, normalize(vec3(0.4, 1.0, 0.3))), 0.0);
    return vec4(u_base_color.rgb * light, u_base_color.a);
}
)";
}

}  // namespace wux::engine
