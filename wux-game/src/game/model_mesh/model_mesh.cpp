#include "game/model_mesh/model_mesh.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>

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
    std::size_t indices = 0;  // six a triangle, also for triangles a corner past the vertices drops
    bool uv2 = false;         // a lightmap binding: second texture coordinates are gathered
};

// One submesh of one placement and where its values go in its group's
// buffers: where earlier parts of the same group (in placement order) end.
struct Part {
    const formats::Submesh* sub = nullptr;
    const Placement* at = nullptr;
    Group* group = nullptr;
    std::size_t vertex = 0;
    std::size_t index = 0;
    std::size_t written = 0;  // indices written: fewer than six a triangle when corners were dropped
};

// About this many vertices make one task of a gather on the work pool: small,
// so that the level's thread, which takes every task no helper has taken,
// never waits long for one a helper took and then lost its core.
constexpr std::size_t kChunkVertices = 2048;

// Writes a run of parts into buffers already at full length. The box grows
// over the run's own vertices in order from empty; runs merged in order give
// the same bits as one pass over every vertex (a minimum only changes on a
// strictly smaller value, so each side keeps the first of equal values).
void gather(std::span<Part> parts, Bounds& box) {
    for (Part& part : parts) {
        const formats::Submesh& sub = *part.sub;
        MeshBuffers& b = part.group->buffers;
        const glm::vec3 offset = part.at->offset;
        glm::vec3* positions = b.positions.data() + part.vertex;
        glm::vec3* normals = b.normals.data() + part.vertex;
        glm::vec2* uvs = b.uvs.data() + part.vertex;
        glm::vec2* uvs2 = part.group->uv2 ? b.uvs2.data() + part.vertex : nullptr;
        glm::vec4* colors = b.colors.data() + part.vertex;
        const std::size_t n = sub.vertices.size();
        for (std::size_t i = 0; i < n; ++i) {
            const formats::Vertex& v = sub.vertices[i];
            const glm::vec3 pos = glm::vec3(v.position[0], v.position[1], v.position[2]) + offset;
            box.min = glm::min(box.min, pos);
            box.max = glm::max(box.max, pos);
            positions[i] = pos;
            normals[i] = glm::vec3(v.normal[0], v.normal[1], v.normal[2]);
            uvs[i] = glm::vec2(v.uv[0], v.uv[1]);
            if (uvs2) uvs2[i] = v.uv2 ? glm::vec2((*v.uv2)[0], (*v.uv2)[1]) : glm::vec2(0.0f);
            colors[i] =
                v.color ? glm::vec4(kUnit[(*v.color)[0]], kUnit[(*v.color)[1]], kUnit[(*v.color)[2]], 1.0f) : kNoColour;
        }
        const auto count = std::uint32_t(n);
        const auto base = std::uint32_t(part.vertex);
        std::uint32_t* out = b.indices.data() + part.index;
        std::uint32_t* const first = out;
        for (const formats::Triangle& t : sub.triangles) {
            // A corner past the vertex list would make the renderer refuse the whole mesh.
            if (t[0] >= count || t[1] >= count || t[2] >= count) continue;
            // Both windings: the game's models draw from either side.
            const std::uint32_t a = t[0] + base, c1 = t[1] + base, c2 = t[2] + base;
            out[0] = a;
            out[1] = c1;
            out[2] = c2;
            out[3] = a;
            out[4] = c2;
            out[5] = c1;
            out += 6;
        }
        part.written = std::size_t(out - first);
    }
}

void grow(Bounds& bounds, const Bounds& box) {
    bounds.min = glm::min(bounds.min, box.min);
    bounds.max = glm::max(bounds.max, box.max);
}

void size_buffers(Group& g) {
    MeshBuffers& b = g.buffers;
    b.positions.resize(g.vertices);
    b.normals.resize(g.vertices);
    b.uvs.resize(g.vertices);
    if (g.uv2) b.uvs2.resize(g.vertices);
    b.colors.resize(g.vertices);
    b.indices.resize(g.indices);
}

// Where a part dropped corners, the later parts of its group move down over
// the gap, as if every index had been appended in turn.
void close_gaps(std::span<Part> parts) {
    const auto dropped = [](const Part& p) { return p.written != 6 * p.sub->triangles.size(); };
    if (std::none_of(parts.begin(), parts.end(), dropped)) return;
    std::map<Group*, std::size_t> ends;
    for (Part& part : parts) {
        std::size_t& end = ends[part.group];
        std::uint32_t* data = part.group->buffers.indices.data();
        if (end != part.index) std::copy(data + part.index, data + part.index + part.written, data + end);
        end += part.written;
    }
    for (auto& [group, end] : ends) group->buffers.indices.resize(end);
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
    // First the groups and their sizes and where each part goes, so that
    // each group's buffers are made once at full length; then the parts
    // gathered in runs on the work pool, while the textures the groups need
    // decode there too.
    std::map<GroupKey, Group> groups;
    std::vector<Part> parts;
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
            parts.push_back({.sub = &sub, .at = &p, .group = &g, .vertex = g.vertices, .index = g.indices});
            g.vertices += sub.vertices.size();
            g.indices += 6 * sub.triangles.size();
        }
    }
    std::vector<std::uint16_t> textures;
    std::vector<Group*> sized;
    for (auto& [key, g] : groups) {
        textures.push_back(key.binding);
        if (key.second_binding != 0) textures.push_back(key.second_binding);
        g.uv2 = key.second_binding != 0;
        sized.push_back(&g);
    }
    // Runs of whole parts, each of about kChunkVertices vertices or one larger part.
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 0, vertices = 0; i < parts.size(); ++i) {
        vertices += parts[i].sub->vertices.size();
        if (vertices >= kChunkVertices || i + 1 == parts.size()) {
            runs.push_back(i + 1);
            vertices = 0;
        }
    }
    std::vector<Bounds> boxes(runs.size() - 1, Bounds::empty());
    formats::WorkPool::Ticket decoding = cache.decode_ahead(textures);
    const auto gather_run = [&](std::size_t r) {
        gather(std::span(parts).subspan(runs[r], runs[r + 1] - runs[r]), boxes[r]);
    };
    if (boxes.size() <= 1) {
        for (Group* g : sized) size_buffers(*g);
        for (std::size_t r = 0; r < boxes.size(); ++r) gather_run(r);
    } else {
        formats::WorkPool& pool = formats::WorkPool::shared();
        pool.run(sized.size(), [&](std::size_t i) { size_buffers(*sized[i]); });
        pool.run(boxes.size(), gather_run);
    }
    for (const Bounds& box : boxes) grow(bounds, box);
    close_gaps(parts);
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
