#include "game/model_mesh/model_mesh.hpp"

#include <array>
#include <compare>
#include <iterator>
#include <map>
#include <type_traits>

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
    std::size_t vertices = 0;  // counted first; the buffers are then made exactly this long
    std::size_t indices = 0;   // at most this many: triangles with a corner past the list are dropped
    bool uv2 = false;          // a lightmap binding: second texture coordinates are gathered
    std::vector<std::size_t> parts;  // into the part list, in placement order
};

// One placed submesh. Its bounds are its own, merged into the caller's in
// part order once every group is gathered: min and max keep the first of
// equal values and never take a NaN, so the merged box is bit for bit the one
// a single pass in part order would give.
struct Part {
    const formats::Submesh* sub = nullptr;
    const Placement* at = nullptr;
    Bounds bounds = Bounds::empty();
};

// Hands out `convert(source[i])`, so that a vector appends a converted array
// in one insert: each value is made in place, without zeros written first
// and without a capacity check per value.
template <class Source, class Convert>
class Converting {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::invoke_result_t<const Convert&, const Source&>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    Converting() = default;
    Converting(const Source* at, const Convert& convert) : at_(at), convert_(&convert) {}
    value_type operator*() const { return (*convert_)(*at_); }
    value_type operator[](difference_type n) const { return (*convert_)(at_[n]); }
    Converting& operator++() {
        ++at_;
        return *this;
    }
    Converting operator++(int) {
        Converting old = *this;
        ++at_;
        return old;
    }
    Converting& operator--() {
        --at_;
        return *this;
    }
    Converting operator--(int) {
        Converting old = *this;
        --at_;
        return old;
    }
    Converting& operator+=(difference_type n) {
        at_ += n;
        return *this;
    }
    Converting& operator-=(difference_type n) {
        at_ -= n;
        return *this;
    }
    friend Converting operator+(Converting it, difference_type n) { return it += n; }
    friend Converting operator+(difference_type n, Converting it) { return it += n; }
    friend Converting operator-(Converting it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Converting& a, const Converting& b) { return a.at_ - b.at_; }
    friend bool operator==(const Converting& a, const Converting& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Converting& a, const Converting& b) { return a.at_ <=> b.at_; }

private:
    const Source* at_ = nullptr;
    const Convert* convert_ = nullptr;
};

template <class T, class Source, class Convert>
void append(std::vector<T>& out, std::span<const Source> in, const Convert& convert) {
    out.insert(out.end(), Converting<Source, Convert>(in.data(), convert),
               Converting<Source, Convert>(in.data() + in.size(), convert));
}

// Appends the submesh's vertices and writes its triangles from `index_end`
// on, moving `index_end` past them. Second texture coordinates are only
// gathered for a group that may have a lightmap.
void gather(const formats::Submesh& sub, const Placement& p, MeshBuffers& b, std::size_t& index_end, bool uv2,
            Bounds& bounds) {
    const auto base = std::uint32_t(b.positions.size());
    const auto count = std::uint32_t(sub.vertices.size());
    const std::span<const formats::Vertex> in = sub.vertices;
    const glm::vec3 offset = p.offset;
    append(b.positions, in, [offset](const formats::Vertex& v) {
        return glm::vec3(v.position[0], v.position[1], v.position[2]) + offset;
    });
    glm::vec3 lo = bounds.min, hi = bounds.max;
    for (std::size_t i = base; i < b.positions.size(); ++i) {
        lo = glm::min(lo, b.positions[i]);
        hi = glm::max(hi, b.positions[i]);
    }
    bounds.min = lo;
    bounds.max = hi;
    append(b.normals, in, [](const formats::Vertex& v) { return glm::vec3(v.normal[0], v.normal[1], v.normal[2]); });
    append(b.uvs, in, [](const formats::Vertex& v) { return glm::vec2(v.uv[0], v.uv[1]); });
    if (uv2) {
        append(b.uvs2, in, [](const formats::Vertex& v) {
            return v.uv2 ? glm::vec2((*v.uv2)[0], (*v.uv2)[1]) : glm::vec2(0.0f);
        });
    }
    append(b.colors, in, [](const formats::Vertex& v) {
        return v.color ? glm::vec4(kUnit[(*v.color)[0]], kUnit[(*v.color)[1]], kUnit[(*v.color)[2]], 1.0f)
                       : kNoColour;
    });
    std::uint32_t* out = b.indices.data() + index_end;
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
    index_end = std::size_t(out - b.indices.data());
}

// A group's parts, one after the other into its buffers, which are made
// here, each once at its full length, just before they are filled.
void gather_group(Group& g, std::span<Part> parts) {
    MeshBuffers& b = g.buffers;
    b.positions.reserve(g.vertices);
    b.normals.reserve(g.vertices);
    b.uvs.reserve(g.vertices);
    if (g.uv2) b.uvs2.reserve(g.vertices);
    b.colors.reserve(g.vertices);
    b.indices.resize(g.indices);
    std::size_t index_end = 0;
    for (const std::size_t k : g.parts) {
        Part& part = parts[k];
        gather(*part.sub, *part.at, b, index_end, g.uv2, part.bounds);
    }
    b.indices.resize(index_end);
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
    // once; then each group's vertices in placement order, one group after
    // the other, while the textures the groups need decode on other threads.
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
            g.vertices += sub.vertices.size();
            g.indices += 6 * sub.triangles.size();
            g.parts.push_back(parts.size());
            parts.push_back({&sub, &p});
        }
    }
    std::vector<std::uint16_t> textures;
    for (auto& [key, g] : groups) {
        textures.push_back(key.binding);
        if (key.second_binding != 0) textures.push_back(key.second_binding);
        g.uv2 = key.second_binding != 0;
    }
    formats::WorkPool::Ticket decoding = cache.decode_ahead(textures);
    // On this thread: on a busy machine a helper that took a group and lost
    // its core would keep the whole level waiting.
    for (auto& [key, g] : groups) gather_group(g, parts);
    decoding.finish();
    for (const Part& part : parts) {
        bounds.min = glm::min(bounds.min, part.bounds.min);
        bounds.max = glm::max(bounds.max, part.bounds.max);
    }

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
