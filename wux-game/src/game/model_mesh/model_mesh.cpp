#include "game/model_mesh/model_mesh.hpp"

#include <array>
#include <map>

#include <glm/common.hpp>

#include "formats/work_pool.hpp"
#include "game/level/level.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::model_mesh {

using engine::AlphaMode;
using level_material::LevelMaterial;

DrawState DrawState::from_flags(std::uint32_t flags) {
    DrawState s;
    s.additive = (flags & kAdditive) != 0;
    s.depth_test = (flags & kNoDepthTest) == 0;
    s.depth_write = (flags & kNoDepthWrite) == 0;
    s.lightmap = (flags & kNoLightmap) == 0;
    s.env_mapped = (flags & kEnvMapped) != 0;
    return s;
}

namespace {

// Untextured prelit vertices draw at half brightness, which the stage-0
// doubling takes back to full.
constexpr glm::vec4 kNoColour{0.5f, 0.5f, 0.5f, 1.0f};

// Each colour byte b as b / 255.
const std::array<float, 256> kUnit = [] {
    std::array<float, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = float(b) / 255.0f;
    return t;
}();

struct MeshBuffers {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec2> uvs2;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> indices;
};

struct Group {
    MeshBuffers buffers;
    std::size_t vertices = 0;
    std::size_t indices = 0;
    bool uv2 = false;  // a lightmap binding: second texture coordinates are gathered
};

// Second texture coordinates are only gathered for a group that may have a lightmap.
void gather(const formats::Submesh& sub, const Placement& p, MeshBuffers& b, bool uv2, Bounds& bounds) {
    const auto base = std::uint32_t(b.positions.size());
    const auto count = std::uint32_t(sub.vertices.size());
    for (const formats::Vertex& v : sub.vertices) {
        const glm::vec3 pos = glm::vec3(v.position[0], v.position[1], v.position[2]) + p.offset;
        bounds.min = glm::min(bounds.min, pos);
        bounds.max = glm::max(bounds.max, pos);
        b.positions.push_back(pos);
        b.normals.emplace_back(v.normal[0], v.normal[1], v.normal[2]);
        b.uvs.emplace_back(v.uv[0], v.uv[1]);
        if (uv2) b.uvs2.push_back(v.uv2 ? glm::vec2((*v.uv2)[0], (*v.uv2)[1]) : glm::vec2(0.0f));
        b.colors.push_back(v.color ? glm::vec4(kUnit[(*v.color)[0]], kUnit[(*v.color)[1]], kUnit[(*v.color)[2]], 1.0f)
                                   : kNoColour);
    }
    for (const formats::Triangle& t : sub.triangles) {
        // A corner past the vertex list would make the renderer refuse the whole mesh.
        if (t[0] >= count || t[1] >= count || t[2] >= count) continue;
        // Both windings: the game's models draw from either side.
        const std::uint32_t a = t[0] + base, c1 = t[1] + base, c2 = t[2] + base;
        b.indices.insert(b.indices.end(), {a, c1, c2, a, c2, c1});
    }
}

engine::Mesh make_mesh(MeshBuffers& b, bool lightmap) {
    engine::Mesh m;
    m.positions = std::move(b.positions);
    m.normals = std::move(b.normals);
    m.uv0 = std::move(b.uvs);
    if (lightmap) m.uv1 = std::move(b.uvs2);
    m.colors = std::move(b.colors);
    m.indices = std::move(b.indices);
    return m;
}

}  // namespace

std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     std::span<const Placement> placements, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<LevelMaterial>& materials, engine::Assets<engine::Image>& images,
                                     Bounds& bounds) {
    // First the groups and their sizes, so that each group's buffers are made
    // once; then the vertices in placement order, while the textures the
    // groups need decode on other threads.
    std::map<GroupKey, Group> groups;
    std::vector<std::pair<const formats::Submesh*, std::pair<const Placement*, Group*>>> parts;
    for (const Placement& p : placements) {
        if (p.object >= model.objects.size()) continue;
        const DrawState state = DrawState::from_flags(p.flags);
        for (const formats::Submesh& sub : model.objects[p.object].submeshes) {
            if (sub.triangles.empty()) continue;
            GroupKey key;
            key.binding = sub.descriptor.binding;
            key.second_binding = state.lightmap ? sub.descriptor.second_binding : 0;
            key.state = state;
            key.dynamic = !sub.vertices.empty() && !sub.vertices.front().color;
            Group& g = groups[key];
            g.vertices += sub.vertices.size();
            g.indices += 6 * sub.triangles.size();
            parts.push_back({&sub, {&p, &g}});
        }
    }
    std::vector<std::uint16_t> textures;
    for (auto& [key, g] : groups) {
        textures.push_back(key.binding);
        if (key.second_binding != 0) textures.push_back(key.second_binding);
        MeshBuffers& b = g.buffers;
        b.positions.reserve(g.vertices);
        b.normals.reserve(g.vertices);
        b.uvs.reserve(g.vertices);
        g.uv2 = key.second_binding != 0;
        if (g.uv2) b.uvs2.reserve(g.vertices);
        b.colors.reserve(g.vertices);
        b.indices.reserve(g.indices);
    }
    formats::WorkPool::Ticket decoding = cache.decode_ahead(textures);
    for (const auto& [sub, at] : parts) gather(*sub, *at.first, at.second->buffers, at.second->uv2, bounds);
    decoding.finish();

    std::vector<BuiltMesh> out;
    out.reserve(groups.size());
    for (auto& [key, group] : groups) {
        MeshBuffers& buffers = group.buffers;
        BuiltMesh built;
        built.triangles = buffers.indices.size() / 6;
        built.binding = key.binding;
        engine::Handle<engine::Image> diffuse;
        AlphaMode alpha = AlphaMode::opaque();
        if (auto t = cache.get(key.binding, images)) {
            diffuse = std::move(t->image);
            alpha = t->alpha;
        }
        if (key.state.additive) alpha = AlphaMode::add();
        engine::Handle<engine::Image> lightmap;
        if (key.second_binding != 0) {
            if (auto t = cache.get(key.second_binding, images)) lightmap = std::move(t->image);
        }
        const bool has_lightmap = bool(lightmap);
        built.mesh = meshes.add(make_mesh(buffers, has_lightmap));
        if (const auto* shared = cache.material(key)) {
            built.material = *shared;
        } else {
            LevelMaterial m = LevelMaterial::make(std::move(diffuse), std::move(lightmap), alpha);
            m.with_depth(key.state.depth_test, key.state.depth_write)
                .dynamic(key.dynamic)
                .env_mapped(key.state.env_mapped);
            built.material = materials.add(std::move(m));
            cache.remember(key, built.material);
        }
        out.push_back(std::move(built));
    }
    return out;
}

std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     const Placement& placement, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<LevelMaterial>& materials, engine::Assets<engine::Image>& images,
                                     Bounds& bounds) {
    return build_flagged(model, cache, std::span<const Placement>(&placement, 1), meshes, materials, images, bounds);
}

std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     std::span<const level::PlacedObject> placed, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<LevelMaterial>& materials, engine::Assets<engine::Image>& images,
                                     Bounds& bounds) {
    std::vector<Placement> placements;
    placements.reserve(placed.size());
    for (const level::PlacedObject& p : placed) placements.push_back({p.object, p.position, p.flags});
    return build_flagged(model, cache, placements, meshes, materials, images, bounds);
}

}  // namespace wux::model_mesh
