#pragma once
// Everything up to the draw calls, without GL: which views draw what, in
// which order, with which pipeline. The GL renderer consumes a RenderFrame.
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/transform.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/ui/ui.hpp"

namespace wux::engine {

// Versions of the mesh and image assets (bumped on every change), their
// boxes and layouts, and what was removed since the renderer last looked.
class RenderAssetVersions {
public:
    struct MeshInfo {
        std::uint32_t generation = 0;
        bool present = false;
        std::uint64_t version = 0;
        Aabb aabb;
        std::uint8_t layout = 0;
        bool valid = true;  // attribute lengths and indices agree
    };
    struct ImageInfo {
        std::uint32_t generation = 0;
        bool present = false;
        std::uint64_t version = 0;
    };

    // Reads the asset events since the last call.
    void sync(World& world);
    const MeshInfo* mesh(AssetId<Mesh> id) const;
    const ImageInfo* image(AssetId<Image> id) const;
    // Filled by sync; the renderer frees their GPU copies.
    std::vector<AssetId<Mesh>> removed_meshes;
    std::vector<AssetId<Image>> removed_images;

private:
    std::vector<MeshInfo> meshes_;
    std::vector<ImageInfo> images_;
    MessageReader<AssetEvent<Mesh>> mesh_events_;
    MessageReader<AssetEvent<Image>> image_events_;
    std::uint64_t version_ = 0;
};

// An entity ready to draw, before any view looks at it.
struct DrawCandidate {
    Entity entity;
    AssetId<Mesh> mesh;
    MaterialRef material;
    glm::mat4 world_from_local{1.0f};
    Aabb world_box;
    std::uint32_t tag = 0;
    std::uint32_t layers = 1;
    std::uint8_t layout = 0;
    bool cull = true;
};

class DrawCollector {
public:
    DrawCollector(World& world, const RenderAssetVersions& versions) : world_(world), versions_(versions) {}
    // Skips entities that are hidden or whose mesh is missing or empty.
    void add(Entity e, const Mesh3d& mesh, MaterialRef material, const GlobalTransform& transform);
    std::vector<DrawCandidate> items;

private:
    World& world_;
    const RenderAssetVersions& versions_;
};

struct ViewUniforms {
    glm::mat4 clip_from_world{1.0f};
    glm::mat4 view_from_world{1.0f};
    glm::mat4 world_from_view{1.0f};
    glm::mat4 clip_from_view{1.0f};
    glm::vec3 camera_position{0.0f};
};

struct DrawItem {
    Entity entity;
    AssetId<Mesh> mesh;
    MaterialRef material;
    std::uint32_t key_id = 0;
    AlphaMode::Kind alpha = AlphaMode::Kind::Opaque;
    std::uint8_t layout = 0;
    std::uint32_t tag = 0;
    float depth = 0.0f;  // along the view direction
    glm::mat4 world_from_local{1.0f};
    std::uint32_t seq = 0;  // place in the view's collection order: the sorts' last key
};

// Identifies a program: material type, key, alpha phase and mesh layout.
struct PipelineId {
    std::uint32_t type = 0;
    std::uint32_t key_id = 0;
    AlphaMode::Kind alpha = AlphaMode::Kind::Opaque;
    std::uint8_t layout = 0;
    friend auto operator<=>(const PipelineId&, const PipelineId&) = default;
};
inline PipelineId pipeline_of(const DrawItem& d) { return {d.material.type, d.key_id, d.alpha, d.layout}; }

struct ExtractedView {
    Entity camera;
    int order = 0;
    AssetId<Image> target;  // default id: the window
    bool to_window = true;
    glm::uvec2 target_size{0, 0};
    Viewport viewport;
    glm::vec4 clear_color{0.0f};
    ViewUniforms uniforms;
    bool cull_far = true;               // custom projections cull without a far plane
    std::vector<DrawItem> opaque;       // opaque then mask, grouped by pipeline and material
    std::vector<DrawItem> transparent;  // blend and add, far to near
    std::vector<PostPass> post_passes;
};

struct RenderFrame {
    bool reversed_z = true;
    glm::uvec2 window_size{0, 0};
    std::optional<glm::vec4> window_clear;  // sRGB; the window is cleared every frame when set
    std::vector<ExtractedView> views;       // image targets first, then by order
    std::vector<UiDraw> ui;
};

// Every draw candidate of every registered material type.
std::vector<DrawCandidate> collect_draws(World& world);
// The same into `out` (cleared first), whose room is kept.
void collect_draws(World& world, std::vector<DrawCandidate>& out);

// What extraction keeps between frames so that, once grown, it allocates nothing.
struct ExtractScratch {
    std::vector<DrawCandidate> candidates;
    std::vector<std::uint32_t> camera_layers;
    std::vector<std::size_t> order;
    std::vector<ExtractedView> sorted;
};

// Builds the frame: cameras, culled and sorted draws, UI. Also brings asset
// versions and prepared materials up to date.
RenderFrame extract_frame(World& world, glm::uvec2 window_size, bool reversed_z);
// The same into `frame`, reusing its lists and the scratch's from the frame before.
void extract_frame(World& world, glm::uvec2 window_size, bool reversed_z, RenderFrame& frame, ExtractScratch& scratch);
// Culls and sorts candidates for one view.
void queue_view(ExtractedView& view, const std::vector<DrawCandidate>& candidates, std::uint32_t camera_layers,
                const RenderMaterials& materials, bool reversed_z);

template <MaterialType M>
void collect_material_draws(World& world, DrawCollector& out) {
    sync_materials<M>(world);
    const std::uint32_t type = world.resource<MaterialTypeIndex<M>>().index;
    const auto& store = world.resource<Assets<M>>();
    auto& materials = world.resource_mut<RenderMaterials>();
    world.query<const Mesh3d, const MeshMaterial<M>, const GlobalTransform>().each(
        [&](Entity e, const Mesh3d& mesh, const MeshMaterial<M>& mm, const GlobalTransform& g) {
            const AssetId<M> id = mm.material.id();
            const MaterialRef ref{type, id.index, id.generation};
            if (!materials.get(ref)) {
                const M* m = store.get(id);
                if (!m) return;
                prepare_material_into(materials, *m, materials.claim(ref));
            }
            out.add(e, mesh, ref, g);
        });
}

}  // namespace wux::engine
