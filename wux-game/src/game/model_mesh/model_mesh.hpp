#pragma once
// Model objects to engine meshes. Every model the game shows goes through
// build_flagged: placed objects of a ModelFile become meshes with
// LevelMaterials, all submeshes that share textures and draw state merged
// into one mesh with one material. Textures come through the caller's
// TextureCache, which may also share the materials across calls.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"
#include "formats/models/model.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::texture_cache {
class TextureCache;
}
namespace wux::level {
struct PlacedObject;
}

namespace wux::model_mesh {

// Bits of the game's per-node render flags that the builder reads.
inline constexpr std::uint32_t kNoDepthTest = 0x40;
inline constexpr std::uint32_t kNoDepthWrite = 0x80;
inline constexpr std::uint32_t kNoLightmap = 0x4000;
inline constexpr std::uint32_t kEnvMapped = 0x8000;
inline constexpr std::uint32_t kAdditive = 0x800000;

struct DrawState {
    bool additive = false;
    bool depth_test = true;
    bool depth_write = true;
    bool lightmap = true;
    bool env_mapped = false;

    static DrawState from_flags(std::uint32_t flags);
    friend auto operator<=>(const DrawState&, const DrawState&) = default;
};

// What merges submeshes into one mesh and one material.
struct GroupKey {
    std::uint16_t binding = 0;
    std::uint16_t second_binding = 0;  // 0: no lightmap
    DrawState state;
    bool dynamic = false;  // lit at run time: the submesh has no vertex colours
    friend auto operator<=>(const GroupKey&, const GroupKey&) = default;
    // The key as one number: two keys compare as their numbers do.
    std::uint64_t number() const {
        return std::uint64_t(binding) << 48 | std::uint64_t(second_binding) << 32 | std::uint64_t(state.additive) << 5 |
               std::uint64_t(state.depth_test) << 4 | std::uint64_t(state.depth_write) << 3 |
               std::uint64_t(state.lightmap) << 2 | std::uint64_t(state.env_mapped) << 1 | std::uint64_t(dynamic);
    }
};

// One model object at an offset (no rotation or scale), with the render
// flags of the node that places it (0 for plain props).
struct Placement {
    std::size_t object = 0;
    glm::vec3 offset{0.0f};
    std::uint32_t flags = 0;
};

// A box that only grows; start from Bounds::empty().
struct Bounds {
    glm::vec3 min{std::numeric_limits<float>::max()};
    glm::vec3 max{-std::numeric_limits<float>::max()};
    static Bounds empty() { return {}; }
    // Grown by a box met after this one: of equal values, the ones met first stay.
    void grow_by(const Bounds& later);
};

struct BuiltMesh {
    engine::Handle<engine::Mesh> mesh;
    engine::Handle<level_material::LevelMaterial> material;
    std::size_t triangles = 0;  // source triangles (each is drawn in both windings)
    std::uint16_t binding = 0;  // the group's texture binding
};

// One BuiltMesh per group key met, ordered by key. Placements whose object
// index is not in the model, objects without submeshes and submeshes without
// triangles add nothing (not even to `bounds`).
std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     std::span<const Placement> placements, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<level_material::LevelMaterial>& materials,
                                     engine::Assets<engine::Image>& images, Bounds& bounds);
std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     const Placement& placement, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<level_material::LevelMaterial>& materials,
                                     engine::Assets<engine::Image>& images, Bounds& bounds);
// A build_flagged whose buffers the work pool is still gathering after it
// returns. Its meshes' handles (reserved in the store, in the order the whole
// build adds its meshes, so that meshes added meanwhile keep their places)
// and materials are there at once; their buffers and triangle counts once
// finished. The model must outlive it; dropped unfinished, it waits for the
// helpers and its meshes stay empty.
class Gathering {
public:
    Gathering();
    Gathering(Gathering&&) noexcept;
    Gathering& operator=(Gathering&&) noexcept;
    ~Gathering();
    // As build_flagged returns them, but for the triangle counts (0).
    std::span<const BuiltMesh> meshes() const;
    // Waits for the buffers, fills the meshes and grows `bounds` as
    // build_flagged would have; the meshes with their triangle counts.
    std::vector<BuiltMesh> finish(engine::Assets<engine::Mesh>& meshes, Bounds& bounds);

private:
    friend Gathering start_flagged(const formats::ModelFile&, texture_cache::TextureCache&, std::span<const Placement>,
                                   engine::Assets<engine::Mesh>&, engine::Assets<level_material::LevelMaterial>&,
                                   engine::Assets<engine::Image>&);
    struct State;
    std::unique_ptr<State> state_;
};
Gathering start_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                        std::span<const Placement> placements, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<level_material::LevelMaterial>& materials,
                        engine::Assets<engine::Image>& images);
// A level's placed objects (LevelData::placements), each taken as a placement.
std::vector<BuiltMesh> build_flagged(const formats::ModelFile& model, texture_cache::TextureCache& cache,
                                     std::span<const level::PlacedObject> placed, engine::Assets<engine::Mesh>& meshes,
                                     engine::Assets<level_material::LevelMaterial>& materials,
                                     engine::Assets<engine::Image>& images, Bounds& bounds);

}  // namespace wux::model_mesh
