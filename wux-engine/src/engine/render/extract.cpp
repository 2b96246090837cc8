/*
 * Turns the world into a RenderFrame. Asset versions are synced first, because collecting draws
 * looks up mesh boxes and validity in them; the candidates are then gathered once and shared by
 * the views. Each usable camera fills one view, and queue_view culls the candidates against it and
 * sorts what remains into an opaque and a transparent list. Views and scratch lists are swapped
 * rather than copied, so their memory carries over to the next frame.
 */
#include "engine/render/extract.hpp"

#include <algorithm>

namespace wux::engine {

namespace {

// Grows the table on demand and ignores the generation, which the caller compares or overwrites.
// The pointer holds only until the next call that grows the same table.
template <class Info, class T>
Info* slot_for(std::vector<Info>& v, AssetId<T> id) {
    if (id.index >= v.size()) v.resize(id.index + 1);
    return &v[id.index];
}

// Null for an index never seen, a removed asset or another generation: a slot now holding
// generation 2 does not answer for an id of generation 1.
template <class Info, class T>
const Info* find_slot(const std::vector<Info>& v, AssetId<T> id) {
    if (id.index >= v.size()) return nullptr;
    const Info& s = v[id.index];
    return s.present && s.generation == id.generation ? &s : nullptr;
}

CustomProjection* custom_projection(World& world, Entity e) {
    auto* store = world.find_storage<CustomProjection>();
    // The slot lookup below takes the index alone, so the entity itself has to be checked first.
    if (!store || !world.is_alive(e)) return nullptr;
    const std::uint32_t slot = store->slot(e.index);
    return slot == detail::StorageBase::npos ? nullptr : &store->data[slot];
}

bool visible(World& world, Entity e) {
    // The inherited state decides when there is one; otherwise the entity's own setting does, and
    // having neither means visible.
    if (const auto* iv = world.get<InheritedVisibility>(e)) return iv->visible;
    const auto* v = world.get<Visibility>(e);
    return !v || *v != Visibility::Hidden;
}

}  // namespace

void RenderAssetVersions::sync(World& world) {
    if (const auto* meshes = world.get_resource<Assets<Mesh>>()) {
        for (const auto& e : mesh_events_.read(world)) {
            MeshInfo* s = slot_for(meshes_, e.id);
            const Mesh* m = meshes->get(e.id);
            // The store is asked as well as the event, since an asset added or changed earlier may
            // be gone by the time its event is read. It then counts as removed.
            if (e.kind == AssetEvent<Mesh>::Kind::Removed || !m) {
                // Reports a removal once: a second event finds present already false, and a late
                // event for an older generation leaves the slot's newer mesh alone. The removed
                // lists are only appended to here.
                if (s->generation == e.id.generation && s->present) {
                    s->present = false;
                    removed_meshes.push_back(e.id);
                }
                continue;
            }
            *s = {e.id.generation, true, ++version_, m->aabb(), m->layout(), m->valid()};
        }
    }
    if (const auto* images = world.get_resource<Assets<Image>>()) {
        for (const auto& e : image_events_.read(world)) {
            ImageInfo* s = slot_for(images_, e.id);
            // Same rules as for meshes. Both kinds draw on one version counter, so a version
            // number is not repeated between them.
            if (e.kind == AssetEvent<Image>::Kind::Removed || !images->contains(e.id)) {
                if (s->generation == e.id.generation && s->present) {
                    s->present = false;
                    removed_images.push_back(e.id);
                }
                continue;
            }
            *s = {e.id.generation, true, ++version_};
        }
    }
}

const RenderAssetVersions::MeshInfo* RenderAssetVersions::mesh(AssetId<Mesh> id) const {
    return find_slot(meshes_, id);
}

const RenderAssetVersions::ImageInfo* RenderAssetVersions::image(AssetId<Image> id) const {
    return find_slot(images_, id);
}

void DrawCollector::add(Entity e, const Mesh3d& mesh, MaterialRef material, const GlobalTransform& g) {
    const auto* info = versions_.mesh(mesh.mesh.id());
    if (!info || !info->valid || !visible(world_, e)) return;
    DrawCandidate c;
    c.entity = e;
    c.mesh = mesh.mesh.id();
    c.material = material;
    c.world_from_local = g.matrix;
    // Computed once per entity here, then reused by every view that culls or depth-sorts it.
    c.world_box = transform_aabb(g.matrix, info->aabb);
    c.layout = info->layout;
    if (const auto* t = world_.get<MeshTag>(e)) c.tag = t->value;
    if (const auto* l = world_.get<RenderLayers>(e)) c.layers = l->mask;
    c.cull = !world_.has<NoFrustumCulling>(e);
    items.push_back(c);
}

std::vector<DrawCandidate> collect_draws(World& world) {
    std::vector<DrawCandidate> out;
    collect_draws(world, out);
    return out;
}

void collect_draws(World& world, std::vector<DrawCandidate>& out) {
    out.clear();
    auto* materials = world.get_resource<RenderMaterials>();
    auto* versions = world.get_resource<RenderAssetVersions>();
    if (!materials || !versions) return;
    DrawCollector collector(world, *versions);
    // Lends out's memory to the collector, and the swap after the loop hands it back filled. The
    // early return above leaves out empty.
    collector.items.swap(out);
    for (std::uint32_t t = 0; t < materials->type_count(); ++t) materials->type(t).collect(world, collector);
    collector.items.swap(out);
}

void queue_view(ExtractedView& view, const std::vector<DrawCandidate>& candidates, std::uint32_t camera_layers,
                const RenderMaterials& materials, bool reversed_z) {
    // reversed_z must be the flag the view's matrices were built with: it picks both the depth
    // planes and which of them remove_far drops.
    Frustum frustum = Frustum::from_clip(view.uniforms.clip_from_world, reversed_z);
    if (!view.cull_far) frustum.remove_far(reversed_z);
    const glm::mat4& vw = view.uniforms.view_from_world;
    for (const DrawCandidate& c : candidates) {
        // Layers are bits: an entity with mask 5 (layers 0 and 2) is skipped by a camera with mask
        // 2 (layer 1).
        if ((c.layers & camera_layers) == 0) continue;
        if (c.cull && !frustum.intersects(c.world_box)) continue;
        const PreparedMaterial* m = materials.get(c.material);
        if (!m) continue;
        DrawItem d;
        d.entity = c.entity;
        d.mesh = c.mesh;
        d.material = c.material;
        d.key_id = m->key_id;
        d.alpha = m->alpha.kind;
        d.tag = c.tag;
        d.layout = c.layout;
        d.world_from_local = c.world_from_local;
        const glm::vec3 center = c.world_box.center();
        // Row 2 of view_from_world gives the view-space z of the box's centre. The camera looks
        // down -Z, so the sign is flipped: a centre 5 units ahead has z -5 and depth 5.
        d.depth = -(vw[0][2] * center.x + vw[1][2] * center.y + vw[2][2] * center.z + vw[3][2]);
        std::vector<DrawItem>& list = m->alpha.transparent() ? view.transparent : view.opaque;
        // Counted per list, so no two items of a list tie once the caller has cleared it. New
        // items are appended to what is there.
        d.seq = std::uint32_t(list.size());
        list.push_back(d);
    }
    // Sorts over a deterministic collection order whose last key is that
    // order, so they keep it as a stable sort would (without its buffer): the
    // same frame always draws in the same order.
    std::sort(view.opaque.begin(), view.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        const PipelineId pa = pipeline_of(a), pb = pipeline_of(b);
        // Opaque before mask, then by program and material to save state changes.
        if (pa.alpha != pb.alpha) return pa.alpha < pb.alpha;
        if (pa != pb) return pa < pb;
        if (a.material.index != b.material.index) return a.material.index < b.material.index;
        if (a.mesh.index != b.mesh.index) return a.mesh.index < b.mesh.index;
        return a.seq < b.seq;
    });
    std::sort(view.transparent.begin(), view.transparent.end(), [](const DrawItem& a, const DrawItem& b) {
        // Farther first, so that nearer surfaces blend over what lies behind them.
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.seq < b.seq;
    });
}

RenderFrame extract_frame(World& world, glm::uvec2 window_size, bool reversed_z) {
    RenderFrame frame;
    ExtractScratch scratch;
    extract_frame(world, window_size, reversed_z, frame, scratch);
    return frame;
}

void extract_frame(World& world, glm::uvec2 window_size, bool reversed_z, RenderFrame& frame, ExtractScratch& scratch) {
    frame.reversed_z = reversed_z;
    frame.window_size = window_size;
    // The frame is reused, so without this a ClearColor that has since been removed would stay in
    // effect.
    frame.window_clear.reset();
    glm::vec4 default_clear{0.0f, 0.0f, 0.0f, 1.0f};
    if (const auto* clear = world.get_resource<ClearColor>()) {
        frame.window_clear = clear->color;
        default_clear = clear->linear();
    }
    if (auto* versions = world.get_resource_mut<RenderAssetVersions>()) versions->sync(world);
    std::vector<DrawCandidate>& candidates = scratch.candidates;
    collect_draws(world, candidates);
    const auto* materials = world.get_resource<RenderMaterials>();
    const auto* images = world.get_resource<Assets<Image>>();

    // The views of the frame before are reused in place: their lists keep their room.
    std::size_t views = 0;
    std::vector<std::uint32_t>& cams = scratch.camera_layers;  // by view
    cams.clear();
    world.query<const Camera, const GlobalTransform>().each([&](Entity e, const Camera& cam, const GlobalTransform& g) {
        if (!cam.active || world.has<Camera2d>(e)) return;
        if (views == frame.views.size()) frame.views.emplace_back();
        // The slot counts only once ++views runs at the end. A camera that returns early leaves it
        // to the next one, which is why the lists and uniforms are reset here and why
        // camera_layers is pushed last, in step with the views.
        ExtractedView& v = frame.views[views];
        v.opaque.clear();
        v.transparent.clear();
        v.uniforms = ViewUniforms{};
        v.cull_far = true;
        v.camera = e;
        v.order = cam.order;
        v.to_window = cam.target.is_window();
        v.target = cam.target.image.id();
        if (v.to_window) {
            v.target_size = window_size;
        } else {
            const Image* img = images ? images->get(v.target) : nullptr;
            if (!img) return;
            v.target_size = {img->width, img->height};
        }
        Viewport vp = cam.viewport.value_or(Viewport{{0, 0}, v.target_size});
        // Clipped to the target.
        vp.position = glm::min(vp.position, v.target_size);
        // The position is clamped first so this unsigned subtraction cannot wrap. In a target 800
        // wide, position 700 with size 200 is cut to 100, and position 900 becomes 800 with size
        // 0, which drops the view.
        vp.size = glm::min(vp.size, v.target_size - vp.position);
        if (vp.size.x == 0 || vp.size.y == 0) return;
        v.viewport = vp;
        v.clear_color = cam.clear_color ? *cam.clear_color : default_clear;
        v.post_passes = cam.post_passes;
        ViewUniforms& u = v.uniforms;
        u.world_from_view = g.matrix;
        u.view_from_world = glm::inverse(g.matrix);
        if (CustomProjection* custom = custom_projection(world, e)) {
            // Sizing the projection to its view is the renderer's bookkeeping,
            // not a change the game made: it is not marked.
            custom->get().update(float(vp.size.x), float(vp.size.y));
            u.clip_from_view = cam.sub_view ? custom->get().clip_from_view_for_sub(*cam.sub_view, reversed_z)
                                            : custom->get().clip_from_view(reversed_z);
            v.cull_far = false;
        } else {
            // A camera without a Projection gets the default perspective.
            const Projection proj = world.get<Projection>(e) ? *world.get<Projection>(e) : Projection{};
            u.clip_from_view = cam.sub_view ? proj.sub_matrix(*cam.sub_view, reversed_z)
                                            : proj.matrix(float(vp.size.x) / float(vp.size.y), reversed_z);
        }
        u.clip_from_world = u.clip_from_view * u.view_from_world;
        u.camera_position = g.translation();
        const auto* layers = world.get<RenderLayers>(e);
        cams.push_back(layers ? layers->mask : 1u);
        ++views;
    });
    // Drops views left over from a frame that had more cameras.
    frame.views.resize(views);
    // Pictures that other views may show come first.
    std::vector<std::size_t>& order = scratch.order;
    order.resize(views);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto &va = frame.views[a], &vb = frame.views[b];
        // An image camera of order 5 still comes before a window camera of order -1; order decides
        // only within each group, then query order.
        if (va.to_window != vb.to_window) return !va.to_window;
        if (va.order != vb.order) return va.order < vb.order;
        return a < b;
    });
    std::vector<ExtractedView>& sorted = scratch.sorted;
    sorted.resize(views);
    for (std::size_t k = 0; k < views; ++k) {
        const std::size_t i = order[k];
        // camera_layers is indexed by the view's place before sorting, hence i and not k. Without
        // materials the views stay, with empty draw lists.
        if (materials) queue_view(frame.views[i], candidates, cams[i], *materials, reversed_z);
        // Each i occurs once in order, so each view moves once. What the swap leaves behind are
        // old views, which end up in scratch and lend their room to the next frame.
        std::swap(sorted[k], frame.views[i]);
    }
    frame.views.swap(sorted);
    extract_ui(world, frame.ui);
}

}  // namespace wux::engine
