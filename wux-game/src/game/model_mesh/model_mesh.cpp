#include "game/model_mesh/model_mesh.hpp"

#include <map>

#include <glm/common.hpp>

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

struct MeshBuffers {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec2> uvs2;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> indices;
};

void gather(const formats::Submesh& sub, const Placement& p, MeshBuffers& b, Bounds& bounds) {
    const auto base = std::uint32_t(b.positions.size());
    const auto count = std::uint32_t(sub.vertices.size());
    for (const formats::Vertex& v : sub.vertices) {
        const glm::vec3 pos = glm::vec3(v.position[0], v.position[1], v.position[2]) + p.offset;
        bounds.min = glm::min(bounds.min, pos);
        bounds.max = glm::max(bounds.max, pos);
        b.positions.push_back(pos);
        b.normals.emplace_back(v.normal[0], v.normal[1], v.normal[2]);
        b.uvs.emplace_back(v.uv[0], v.uv[1]);
        b.uvs2.push_back(v.uv2 ? glm::vec2((*v.uv2)[0], (*v.uv2)[1]) : glm::vec2(0.0f));
        b.colors.push_back(v.color ? glm::vec4((*v.color)[0] / 255.0f, (*v.color)[1] / 255.0f,
                                               (*v.color)[2] / 255.0f, 1.0f)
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
    std::map<GroupKey, MeshBuffers> groups;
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
            gather(sub, p, groups[key], bounds);
        }
    }

    std::vector<BuiltMesh> out;
    out.reserve(groups.size());
    for (auto& [key, buffers] : groups) {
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
