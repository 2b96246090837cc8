#pragma once
// Materials: a type with a GLSL fragment function, uniforms, textures, an
// alpha mode and a small pipeline key.
//
// A material type M provides
//   static std::string_view fragment_shader();   // defines `vec4 material_color()`
//   AlphaMode alpha_mode() const;
//   MaterialKey key() const;
//   void uniforms(MaterialUniforms& out) const;  // values and textures
// and is registered with MaterialPlugin<M>. Entities draw with Mesh3d plus
// MeshMaterial<M>. The fragment function sees, from the standard vertex
// stage: v_world_position, v_world_normal, v_view_depth (distance along the
// view direction), v_uv0 / v_uv1 / v_color (when the mesh has them: HAS_UV0,
// HAS_UV1, HAS_COLOR), the draw's `u_mesh_tag`, and the view: u_world_from_view
// (camera right = column 0, up = column 1), u_view_from_world,
// u_clip_from_world, u_camera_position, u_viewport_size, u_depth_sign (+1 with
// reversed depth, -1 without). The key's defines are #defined before it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"

namespace wux::engine {

struct AlphaMode {
    enum class Kind : std::uint8_t { Opaque, Mask, Blend, Add };
    Kind kind = Kind::Opaque;
    float cutoff = 0.5f;  // Mask: fragments with alpha below it are dropped

    static AlphaMode opaque() { return {Kind::Opaque, 0.5f}; }
    static AlphaMode mask(float cutoff) { return {Kind::Mask, cutoff}; }
    // Colour src.rgb * src.a + dst.rgb * (1 - src.a).
    static AlphaMode blend() { return {Kind::Blend, 0.5f}; }
    // Colour src.rgb + dst.rgb * (1 - src.a): for premultiplied output
    // (alpha 0 adds).
    static AlphaMode add() { return {Kind::Add, 0.5f}; }
    bool transparent() const { return kind == Kind::Blend || kind == Kind::Add; }
    friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Back, Front };
// Written as for reversed depth (nearer = greater). Without clip control the
// renderer mirrors it (GreaterEqual becomes LessEqual, and so on).
enum class DepthCompare : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct MaterialKey {
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull = CullMode::None;
    bool depth_write = true;
    DepthCompare depth_compare = DepthCompare::GreaterEqual;
    std::vector<std::string> defines;  // names, or "NAME value"
    friend bool operator==(const MaterialKey&, const MaterialKey&) = default;
};

struct UniformValue {
    enum class Type : std::uint8_t { Float, Vec2, Vec3, Vec4, Int, UInt, Mat4 };
    std::string name;
    Type type = Type::Float;
    std::array<float, 16> f{};
    std::int32_t i = 0;
    std::uint32_t u = 0;
};

struct TextureBinding {
    std::string name;
    AssetId<Image> image;  // absent (default id): a 1x1 white image
};

class MaterialUniforms {
public:
    void set(std::string name, float v);
    void set(std::string name, glm::vec2 v);
    void set(std::string name, glm::vec3 v);
    void set(std::string name, glm::vec4 v);
    void set(std::string name, std::int32_t v);
    void set(std::string name, std::uint32_t v);
    void set(std::string name, const glm::mat4& v);
    void texture(std::string name, const Handle<Image>& image) { textures.push_back({std::move(name), image.id()}); }

    std::vector<UniformValue> values;
    std::vector<TextureBinding> textures;

private:
    UniformValue& push(std::string name, UniformValue::Type t);
};

template <class M>
concept MaterialType = requires(const M& m, MaterialUniforms& u) {
    { M::fragment_shader() } -> std::convertible_to<std::string_view>;
    { m.alpha_mode() } -> std::same_as<AlphaMode>;
    { m.key() } -> std::same_as<MaterialKey>;
    m.uniforms(u);
};

template <class M>
struct MeshMaterial {
    Handle<M> material;
};

// A material as the renderer sees it: type-erased and ready to bind.
struct PreparedMaterial {
    AlphaMode alpha;
    std::uint32_t key_id = 0;  // into RenderMaterials::keys
    MaterialUniforms uniforms;
    std::uint64_t version = 0;  // bumped whenever the asset changes
};

struct MaterialRef {
    std::uint32_t type = 0;
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    friend bool operator==(const MaterialRef&, const MaterialRef&) = default;
};

class DrawCollector;

struct MaterialTypeInfo {
    std::string name;
    std::string fragment;
    void (*collect)(World&, DrawCollector&) = nullptr;
};

// Every registered material type, and their prepared assets.
class RenderMaterials {
public:
    std::uint32_t type_count() const { return std::uint32_t(types_.size()); }
    const MaterialTypeInfo& type(std::uint32_t t) const { return types_[t]; }
    const MaterialKey& key(std::uint32_t id) const { return keys_[id]; }
    std::uint32_t key_count() const { return std::uint32_t(keys_.size()); }
    const PreparedMaterial* get(MaterialRef r) const;
    PreparedMaterial* get_mut(MaterialRef r);

    // Registration and upkeep (MaterialPlugin).
    std::uint32_t add_type(MaterialTypeInfo info);
    std::uint32_t intern_key(const MaterialKey& key);
    void put(MaterialRef r, PreparedMaterial m);
    // The slot for `r`, taken for a new asset: its uniform lists emptied but
    // keeping the room an asset dropped from it had (a body's material copies
    // come and go with every death).
    PreparedMaterial& claim(MaterialRef r);
    void drop(MaterialRef r);
    std::uint64_t next_version() { return ++version_; }

private:
    struct Slot {
        std::uint32_t generation = 0;
        bool present = false;
        PreparedMaterial material;
    };
    std::vector<MaterialTypeInfo> types_;
    std::vector<std::vector<Slot>> slots_;  // per type, by asset index
    std::vector<MaterialKey> keys_;
    std::uint64_t version_ = 0;
};

// The type's index in RenderMaterials, set by MaterialPlugin<M>.
template <class M>
struct MaterialTypeIndex {
    std::uint32_t index = 0;
    MessageReader<AssetEvent<M>> events;
};

// Fills `p` from `m`; the uniform lists keep their room.
template <MaterialType M>
void prepare_material_into(RenderMaterials& materials, const M& m, PreparedMaterial& p) {
    p.uniforms.values.clear();
    p.uniforms.textures.clear();
    p.alpha = m.alpha_mode();
    p.key_id = materials.intern_key(m.key());
    m.uniforms(p.uniforms);
    p.version = materials.next_version();
}

// Brings the prepared copies of M up to date with its asset store.
template <MaterialType M>
void sync_materials(World& world) {
    auto* idx = world.get_resource_mut<MaterialTypeIndex<M>>();
    auto* store = world.get_resource<Assets<M>>();
    auto* materials = world.get_resource_mut<RenderMaterials>();
    if (!idx || !store || !materials) return;
    for (const AssetEvent<M>& e : idx->events.read(world)) {
        MaterialRef r{idx->index, e.id.index, e.id.generation};
        const M* m = store->get(e.id);
        if (e.kind == AssetEvent<M>::Kind::Removed || !m) {
            materials->drop(r);
        } else if (PreparedMaterial* p = materials->get_mut(r)) {
            // Prepared again in place (materials that animate change every
            // frame): the uniform lists keep their room.
            prepare_material_into(*materials, *m, *p);
        } else {
            prepare_material_into(*materials, *m, materials->claim(r));
        }
    }
}

// Adds the draws of every entity with Mesh3d and MeshMaterial<M>.
template <MaterialType M>
void collect_material_draws(World& world, DrawCollector& out);

template <MaterialType M>
struct MaterialPlugin {
    void build(App& app) {
        app.init_asset<M>();
        auto& materials = app.world().init_resource<RenderMaterials>();
        if (app.world().has_resource<MaterialTypeIndex<M>>()) return;
        MaterialTypeInfo info;
        info.name = std::string(detail::type_name<M>());
        info.fragment = std::string(M::fragment_shader());
        info.collect = &collect_material_draws<M>;
        MaterialTypeIndex<M> idx;
        idx.index = materials.add_type(std::move(info));
        app.insert_resource(std::move(idx));
    }
};

// Colour times texture times vertex colour; unlit.
struct ColorMaterial {
    glm::vec4 color{1.0f};  // linear RGBA
    Handle<Image> texture;
    AlphaMode alpha = AlphaMode::opaque();
    MaterialKey pipeline;

    static std::string_view fragment_shader();
    AlphaMode alpha_mode() const { return alpha; }
    MaterialKey key() const { return pipeline; }
    void uniforms(MaterialUniforms& out) const {
        out.set("u_color", color);
        out.texture("u_texture", texture);
    }
};

// A plain lit surface of one colour: the base colour shaded by a fixed light
// from above, so the faces of a shape can be told apart.
struct StandardMaterial {
    glm::vec4 base_color{1.0f};  // linear RGBA
    AlphaMode alpha = AlphaMode::opaque();
    MaterialKey pipeline;

    // From an sRGB colour (each channel 0 to 1), opaque.
    static StandardMaterial srgb(float r, float g, float b);
    static std::string_view fragment_shader();
    AlphaMode alpha_mode() const { return alpha; }
    MaterialKey key() const { return pipeline; }
    void uniforms(MaterialUniforms& out) const { out.set("u_base_color", base_color); }
};

}  // namespace wux::engine
