#include "game/model_mesh/model_mesh.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <type_traits>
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

// One submesh of one placement; its vertices start at `vertex` in its group.
struct Part {
    const formats::Submesh* sub = nullptr;
    glm::vec3 offset{0.0f};
    std::uint32_t vertex = 0;
    std::uint32_t group = 0;  // in the build's list of groups
};

// Where a group's vertices reach along each axis, and the first part (in
// placement order) that reaches there: a one-pass box over every vertex keeps
// the first of equal values (a minimum only moves on a strictly smaller one,
// so -0 and +0 are told apart by which came first).
struct Reach {
    Bounds box = Bounds::empty();
    std::array<std::size_t, 3> min_at{};
    std::array<std::size_t, 3> max_at{};
};

struct Group {
    GroupKey key;
    MeshBuffers buffers;
    std::size_t vertices = 0;
    std::size_t indices = 0;             // six a triangle, room also for triangles whose corners are dropped
    bool uv2 = false;                    // a lightmap binding: second texture coordinates are gathered
    std::size_t first = 0, count = 0;    // where its parts lie in the build's list by group
    std::span<const std::size_t> parts;  // into the build's parts, in placement order
    Reach reach;
};

// Group numbers by key number: open addressing over a table at least
// twice the most keys it can be asked for, so that it never fills.
class GroupIndex {
public:
    static constexpr std::uint32_t kNone = ~std::uint32_t(0);
    explicit GroupIndex(std::size_t most) {
        std::size_t size = 16;
        while (size < 2 * most) size *= 2;
        keys_.resize(size);
        slots_.assign(size, kNone);
        mask_ = size - 1;
        shift_ = 64 - std::countr_zero(size);
    }
    // The group number of `key`, kNone until the caller sets it.
    std::uint32_t& find(std::uint64_t key) {
        // The product's top bits: the binding sits in the key's top bits,
        // which reach no lower bit of the product.
        std::size_t i = std::size_t((key * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[i] != kNone && keys_[i] != key) i = (i + 1) & mask_;
        keys_[i] = key;
        return slots_[i];
    }

private:
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
    int shift_ = 60;
};

// The vertex attributes and the indices, each gathered on its own when a
// group is large enough to be shared out.
enum Attribute : unsigned {
    kPositions = 1,
    kNormals = 2,
    kUvs = 4,
    kUvs2 = 8,
    kColors = 16,
    kIndices = 32,
    kEverything = 63,
};
constexpr unsigned kAttributes[] = {kPositions, kNormals, kUvs, kUvs2, kColors, kIndices};

// About this many vertices make one task of a gather on the work pool: small,
// so that the level's thread, which takes every task no helper has taken,
// never waits long for one that a helper took and then lost its core.
constexpr std::size_t kTaskVertices = 2048;

// A submesh's vertices read as one attribute each: appended a part at a
// time, the values go straight to their place without a check of room each.
template <class Read>
struct Reading {
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::invoke_result_t<const Read&, const formats::Vertex&>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    const formats::Vertex* at = nullptr;
    Read read;

    value_type operator*() const { return read(*at); }
    Reading& operator++() {
        ++at;
        return *this;
    }
    Reading operator++(int) {
        Reading was = *this;
        ++at;
        return was;
    }
    bool operator==(const Reading& other) const { return at == other.at; }
};

template <class T, class Read>
void append(std::vector<T>& out, const std::vector<formats::Vertex>& vertices, Read read) {
    out.insert(out.end(), Reading<Read>{vertices.data(), read}, Reading<Read>{vertices.data() + vertices.size(), read});
}

// The parse leaves each submesh's lists wherever it allocated them: the
// start of the next part's lists is asked for while this part is gathered.
constexpr std::size_t kLinesAhead = 8;
void ask_ahead(const formats::Submesh& sub) {
    const auto* vertices = reinterpret_cast<const char*>(sub.vertices.data());
    const std::size_t bytes = sub.vertices.size() * sizeof(formats::Vertex);
    for (std::size_t line = 0; line < kLinesAhead && 64 * line < bytes; ++line)
        __builtin_prefetch(vertices + 64 * line);
    __builtin_prefetch(sub.triangles.data());
}

// Appends the chosen attributes of every part of the group, in placement order.
template <unsigned Chosen>
void gather(Group& g, std::span<const Part> parts) {
    MeshBuffers& b = g.buffers;
    const bool uv2 = g.uv2 && (Chosen & kUvs2);
    if constexpr ((Chosen & kPositions) != 0) b.positions.reserve(g.vertices);
    if constexpr ((Chosen & kNormals) != 0) b.normals.reserve(g.vertices);
    if constexpr ((Chosen & kUvs) != 0) b.uvs.reserve(g.vertices);
    if (uv2) b.uvs2.reserve(g.vertices);
    if constexpr ((Chosen & kColors) != 0) b.colors.reserve(g.vertices);
    if constexpr ((Chosen & kIndices) != 0) b.indices.reserve(g.indices);
    for (std::size_t n = 0; n < g.parts.size(); ++n) {
        if (n + 1 < g.parts.size()) ask_ahead(*parts[g.parts[n + 1]].sub);
        const std::size_t k = g.parts[n];
        const Part& part = parts[k];
        const formats::Submesh& sub = *part.sub;
        if constexpr ((Chosen & kPositions) != 0) {
            const glm::vec3 offset = part.offset;
            const std::size_t first = b.positions.size();
            append(b.positions, sub.vertices, [offset](const formats::Vertex& v) {
                return glm::vec3(v.position[0], v.position[1], v.position[2]) + offset;
            });
            // Each bound moves only to a strictly smaller (larger) value, as
            // glm::min and glm::max take them, in plain comparisons.
            Bounds box = Bounds::empty();
            float lx = box.min.x, ly = box.min.y, lz = box.min.z, hx = box.max.x, hy = box.max.y, hz = box.max.z;
            const glm::vec3* p = b.positions.data() + first;
            const glm::vec3* const end = b.positions.data() + b.positions.size();
            for (; p != end; ++p) {
                lx = p->x < lx ? p->x : lx;
                ly = p->y < ly ? p->y : ly;
                lz = p->z < lz ? p->z : lz;
                hx = hx < p->x ? p->x : hx;
                hy = hy < p->y ? p->y : hy;
                hz = hz < p->z ? p->z : hz;
            }
            box.min = glm::vec3(lx, ly, lz);
            box.max = glm::vec3(hx, hy, hz);
            for (int c = 0; c < 3; ++c) {
                if (box.min[c] < g.reach.box.min[c]) {
                    g.reach.box.min[c] = box.min[c];
                    g.reach.min_at[c] = k;
                }
                if (g.reach.box.max[c] < box.max[c]) {
                    g.reach.box.max[c] = box.max[c];
                    g.reach.max_at[c] = k;
                }
            }
        }
        if constexpr ((Chosen & kNormals) != 0) {
            append(b.normals, sub.vertices,
                   [](const formats::Vertex& v) { return glm::vec3(v.normal[0], v.normal[1], v.normal[2]); });
        }
        if constexpr ((Chosen & kUvs) != 0)
            append(b.uvs, sub.vertices, [](const formats::Vertex& v) { return glm::vec2(v.uv[0], v.uv[1]); });
        if (uv2) {
            append(b.uvs2, sub.vertices, [](const formats::Vertex& v) {
                return v.uv2 ? glm::vec2((*v.uv2)[0], (*v.uv2)[1]) : glm::vec2(0.0f);
            });
        }
        if constexpr ((Chosen & kColors) != 0) {
            append(b.colors, sub.vertices, [](const formats::Vertex& v) {
                return v.color ? glm::vec4(kUnit[(*v.color)[0]], kUnit[(*v.color)[1]], kUnit[(*v.color)[2]], 1.0f)
                               : kNoColour;
            });
        }
        if constexpr ((Chosen & kIndices) != 0) {
            const auto count = std::uint32_t(sub.vertices.size());
            const std::uint32_t base = part.vertex;
            // Written in place in the room reserved for them, then cut to what was kept.
            const std::size_t start = b.indices.size();
            b.indices.resize(start + 6 * sub.triangles.size());
            std::uint32_t* out = b.indices.data() + start;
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
            b.indices.resize(std::size_t(out - b.indices.data()));
        }
    }
}

void gather_some(Group& g, std::span<const Part> parts, unsigned chosen) {
    switch (chosen) {
        case kPositions: return gather<kPositions>(g, parts);
        case kNormals: return gather<kNormals>(g, parts);
        case kUvs: return gather<kUvs>(g, parts);
        case kUvs2: return gather<kUvs2>(g, parts);
        case kColors: return gather<kColors>(g, parts);
        case kIndices: return gather<kIndices>(g, parts);
        default: return gather<kEverything>(g, parts);
    }
}

// The groups' reaches merged into `bounds`, to the bits one pass over every
// vertex in placement order gives: the least value, and of equal values the
// one its part met first.
void grow(Bounds& bounds, const std::vector<Group*>& groups) {
    for (int c = 0; c < 3; ++c) {
        const Reach* least = nullptr;
        const Reach* most = nullptr;
        for (const Group* g : groups) {
            const Reach& r = g->reach;
            if (r.box.min[c] < bounds.min[c] && (!least || r.box.min[c] < least->box.min[c] ||
                                                 (r.box.min[c] == least->box.min[c] && r.min_at[c] < least->min_at[c])))
                least = &r;
            if (bounds.max[c] < r.box.max[c] && (!most || most->box.max[c] < r.box.max[c] ||
                                                 (r.box.max[c] == most->box.max[c] && r.max_at[c] < most->max_at[c])))
                most = &r;
        }
        if (least) bounds.min[c] = least->box.min[c];
        if (most) bounds.max[c] = most->box.max[c];
    }
}

struct Task {
    std::size_t first = 0, last = 0;  // groups
    unsigned chosen = kEverything;
};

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

void Bounds::grow_by(const Bounds& later) {
    for (int c = 0; c < 3; ++c) {
        if (later.min[c] < min[c]) min[c] = later.min[c];
        if (max[c] < later.max[c]) max[c] = later.max[c];
    }
}

// What the helpers gather into, kept in one place that stays put while they do.
struct Gathering::State {
    std::vector<Group> groups;
    std::vector<Group*> ordered;  // by key
    std::vector<Part> parts;
    std::vector<std::size_t> by_group;
    std::vector<Task> tasks;
    std::vector<BuiltMesh> out;
    std::vector<std::uint8_t> lit;
    // Last, so that the helpers are done before the lists go.
    formats::WorkPool::Ticket gathering;
};

Gathering::Gathering() = default;
Gathering::Gathering(Gathering&&) noexcept = default;
Gathering& Gathering::operator=(Gathering&&) noexcept = default;
Gathering::~Gathering() = default;

std::span<const BuiltMesh> Gathering::meshes() const {
    if (!state_) return {};
    return state_->out;
}

std::vector<BuiltMesh> Gathering::finish(engine::Assets<engine::Mesh>& meshes, Bounds& bounds) {
    if (!state_) return {};
    State& st = *state_;
    st.gathering.finish();
    grow(bounds, st.ordered);
    for (std::size_t i = 0; i < st.ordered.size(); ++i) {
        MeshBuffers& buffers = st.ordered[i]->buffers;
        st.out[i].triangles = buffers.indices.size() / 6;
        meshes.fill(st.out[i].mesh, make_mesh(buffers, st.lit[i] != 0));
    }
    std::vector<BuiltMesh> out = std::move(st.out);
    state_.reset();
    return out;
}

Gathering start_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                        std::span<const Placement> placements, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<LevelMaterial>& materials, engine::Assets<engine::Image>& images) {
    // First the groups, their sizes and parts, so that each buffer is made
    // once at full length; then the groups gathered on the work pool, a few
    // small groups a task and each attribute of a large one a task of its
    // own, while the textures the groups need decode there too.
    // The submeshes to place, their vertex lists asked for ahead: whether a
    // submesh is lit at run time is read from its first vertex, which lies
    // wherever the parse put it.
    struct Placed {
        const formats::Submesh* sub;
        const Placement* placement;
        DrawState state;
    };
    std::vector<Placed> placed;
    {
        std::size_t count = 0;
        for (const Placement& p : placements) {
            if (p.object < model.objects.size()) count += model.objects[p.object].submeshes.size();
        }
        placed.reserve(count);
    }
    for (const Placement& p : placements) {
        if (p.object >= model.objects.size()) continue;
        const DrawState state = DrawState::from_flags(p.flags);
        for (const formats::Submesh& sub : model.objects[p.object].submeshes) {
            if (sub.triangles.empty()) continue;
            __builtin_prefetch(sub.vertices.data());
            placed.push_back({&sub, &p, state});
        }
    }
    // Each submesh's group, numbered in the order met; then the groups,
    // made once; `ordered` then lists them by key.
    GroupIndex index(placed.size());
    std::vector<GroupKey> keys;
    std::vector<std::uint32_t> group_of(placed.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const formats::Submesh& sub = *placed[k].sub;
        const DrawState state = placed[k].state;
        GroupKey key;
        key.binding = sub.descriptor.binding;
        key.second_binding = state.lightmap ? sub.descriptor.second_binding : 0;
        key.state = state;
        key.dynamic = !sub.vertices.empty() && !sub.vertices.front().color;
        std::uint32_t& slot = index.find(key.number());
        if (slot == GroupIndex::kNone) {
            slot = std::uint32_t(keys.size());
            keys.push_back(key);
        }
        group_of[k] = slot;
    }
    Gathering started;
    started.state_ = std::make_unique<Gathering::State>();
    Gathering::State& st = *started.state_;
    std::vector<Group>& groups = st.groups;
    groups.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) groups[i].key = keys[i];
    std::vector<Part>& parts = st.parts;
    parts.reserve(placed.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const formats::Submesh& sub = *placed[k].sub;
        Group& g = groups[group_of[k]];
        parts.push_back({&sub, placed[k].placement->offset, std::uint32_t(g.vertices), group_of[k]});
        ++g.count;
        g.vertices += sub.vertices.size();
        g.indices += 6 * sub.triangles.size();
    }
    std::vector<Group*>& ordered = st.ordered;
    ordered.reserve(groups.size());
    for (Group& g : groups) ordered.push_back(&g);
    std::sort(ordered.begin(), ordered.end(),
              [](const Group* a, const Group* b) { return a->key.number() < b->key.number(); });
    std::vector<std::uint16_t> textures;
    // The parts of each group together, in placement order within it.
    std::vector<std::size_t>& by_group = st.by_group;
    by_group.resize(parts.size());
    std::size_t filled = 0;
    for (Group* gp : ordered) {
        Group& g = *gp;
        const GroupKey& key = g.key;
        textures.push_back(key.binding);
        if (key.second_binding != 0) textures.push_back(key.second_binding);
        g.uv2 = key.second_binding != 0;
        g.first = filled;
        filled += g.count;
        g.parts = std::span(by_group).subspan(g.first, g.count);
        g.count = 0;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Group& g = groups[parts[k].group];
        by_group[g.first + g.count++] = k;
    }
    std::vector<Task>& tasks = st.tasks;
    for (std::size_t i = 0, vertices = 0; i < ordered.size(); ++i) {
        if (ordered[i]->vertices >= 2 * kTaskVertices) {
            for (const unsigned a : kAttributes) tasks.push_back({i, i + 1, a});
            vertices = 0;
            continue;
        }
        if (vertices == 0) tasks.push_back({i, i, kEverything});
        tasks.back().last = i + 1;
        vertices += ordered[i]->vertices;
        if (vertices >= kTaskVertices) vertices = 0;
    }
    formats::WorkPool::Ticket decoding = cache.decode_ahead(textures);
    // The lists the tasks read stay in the state until the helpers are done.
    const auto run = [&st](std::size_t t) {
        const Task& task = st.tasks[t];
        for (std::size_t i = task.first; i < task.last; ++i) gather_some(*st.ordered[i], st.parts, task.chosen);
    };
    if (tasks.size() > 1) {
        st.gathering = formats::WorkPool::shared().start(tasks.size(), run);
    } else if (!tasks.empty()) {
        run(0);
    }

    // While the helpers gather, this thread makes each group's images and
    // material, in key order; the meshes are filled once the buffers are full.
    decoding.finish();
    std::vector<BuiltMesh>& out = st.out;
    out.resize(ordered.size());
    std::vector<std::uint8_t>& lit = st.lit;
    lit.resize(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const GroupKey& key = ordered[i]->key;
        BuiltMesh& built = out[i];
        built.binding = key.binding;
        built.mesh = meshes.reserve();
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
        lit[i] = bool(lightmap);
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
    }
    return started;
}

std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     std::span<const Placement> placements, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<LevelMaterial>& materials, engine::Assets<engine::Image>& images,
                                     Bounds& bounds) {
    return start_flagged(model, cache, placements, meshes, materials, images).finish(meshes, bounds);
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
