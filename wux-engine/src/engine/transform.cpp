#include "engine/transform.hpp"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app.hpp"

namespace wux::engine {

glm::mat4 Transform::matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

namespace {

// Which entities this pass of mark_dirty_trees has already climbed from: a
// climb stops at the first one seen, so each tree is walked up once however
// many of its nodes changed. Passes are numbered across worlds and threads
// never share one.
struct Climbed {
    std::vector<std::uint64_t> pass_of;  // by entity index
    std::uint64_t pass = 0;
    std::vector<std::pair<std::uint64_t, Entity>> roots;  // spawn serial, root
};
thread_local Climbed climbed;

// From e (whose parent is `up`, or none) to the first entity seen this pass,
// or to the root, which is then noted.
void climb(World& world, Entity e, Entity up) {
    for (Entity cur = e;;) {
        if (cur.index >= climbed.pass_of.size()) climbed.pass_of.resize(std::size_t(cur.index) * 2 + 64, 0);
        if (climbed.pass_of[cur.index] == climbed.pass) return;
        climbed.pass_of[cur.index] = climbed.pass;
        if (up == Entity::PLACEHOLDER) {
            climbed.roots.push_back({world.spawn_serial(cur), cur});
            return;
        }
        cur = up;
        up = world.parent_of(cur);
    }
}

}  // namespace

void mark_dirty_trees(World& world) {
    ++climbed.pass;
    climbed.roots.clear();
    // Only trees need this step (children, and roots with children); an
    // entity with neither parent nor children is left to sync_simple_transforms.
    world.query<Ref<Transform>, const Parent>().each([&](Entity e, Ref<Transform> t, const Parent& p) {
        if (t.is_changed() || world.parent_changed(e)) climb(world, e, p.entity);
    });
    world.query<Ref<Transform>, const Children>().without<Parent>().each(
        [&](Entity e, Ref<Transform> t, const Children&) {
            if (t.is_changed() || world.parent_changed(e)) climb(world, e, Entity::PLACEHOLDER);
        });
    world.query<const Transform, Ref<GlobalTransform>>().each([&](Entity e, const Transform&, Ref<GlobalTransform> g) {
        if (g.is_added() && (world.has<Parent>(e) || world.has<Children>(e))) climb(world, e, world.parent_of(e));
    });
    std::sort(climbed.roots.begin(), climbed.roots.end());
    auto& dirty = world.init_resource<DirtyTransformTrees>();
    for (const auto& [serial, root] : climbed.roots) dirty.roots.push_back(root);
}

namespace {

// Down a tree with the three storages at hand: nothing in the tree changes
// shape on the way, so no lookup needs more than the entity's slot.
struct TreeWalk {
    World& world;
    detail::Storage<Transform>* transforms;
    detail::Storage<GlobalTransform>* globals;
    detail::Storage<Children>* children;
    Tick tick;

    void run(Entity e, const glm::mat4& parent) {
        glm::mat4 global = parent;
        if (const std::uint32_t t = transforms->slot(e.index); t != detail::kNoSlot) {
            global = parent * transforms->data[t].matrix();
            if (const std::uint32_t g = globals ? globals->slot(e.index) : detail::kNoSlot; g != detail::kNoSlot) {
                globals->data[g].matrix = global;
                globals->changed[g] = tick;
            }
        }
        const std::uint32_t c = children->slot(e.index);
        if (c == detail::kNoSlot) return;
        const std::vector<Entity>& list = children->data[c].list;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (world.is_alive(list[i])) run(list[i], global);
        }
    }
};

}  // namespace

void propagate_parent_transforms(World& world) {
    auto* dirty = world.get_resource_mut<DirtyTransformTrees>();
    if (!dirty || dirty->roots.empty()) return;
    std::vector<Entity> roots;
    roots.swap(dirty->roots);
    auto* transforms = world.find_storage<Transform>();
    auto* children = world.find_storage<Children>();
    if (transforms && children) {
        TreeWalk walk{world, transforms, world.find_storage<GlobalTransform>(), children, world.change_tick()};
        for (Entity root : roots) {
            if (world.is_alive(root) && children->contains(root.index)) walk.run(root, glm::mat4(1.0f));
        }
    }
    // The list's room is kept for the next tick.
    roots.clear();
    roots.swap(world.resource_mut<DirtyTransformTrees>().roots);
}

void sync_simple_transforms(World& world) {
    // Only the globals actually rewritten are marked changed.
    world.query<Ref<Transform>, Mut<GlobalTransform>>().without<Parent>().without<Children>().each(
        [&](Entity e, Ref<Transform> t, Mut<GlobalTransform> g) {
            if (t.is_changed() || g.is_added() || world.parent_changed(e)) g.write().matrix = t->matrix();
        });
}

Systems transform_propagation() {
    return chain(system<mark_dirty_trees>(), system<propagate_parent_transforms>(), system<sync_simple_transforms>());
}

namespace {

void visibility_tree(World& world, Entity e, bool parent_visible) {
    const Visibility* v = world.get<Visibility>(e);
    if (!v) return;
    bool visible = *v == Visibility::Visible || (*v == Visibility::Inherited && parent_visible);
    if (const InheritedVisibility* iv = world.get<InheritedVisibility>(e); iv && iv->visible != visible) {
        world.get_mut<InheritedVisibility>(e)->visible = visible;
    }
    if (const Children* c = world.get<Children>(e)) {
        for (std::size_t i = 0; i < c->list.size(); ++i) visibility_tree(world, c->list[i], visible);
    }
}

}  // namespace

void propagate_visibility(World& world) {
    // Walked in place: the walk changes no storage's shape, so no list of roots is needed.
    world.query<const Visibility>().without<Parent>().each(
        [&](Entity root, const Visibility&) { visibility_tree(world, root, true); });
}

void TransformPlugin::build(App& app) {
    app.add_systems(PostUpdate, transform_propagation());
    app.add_systems(PostUpdate, system<propagate_visibility>());
}

glm::quat rotation_of(const glm::mat4& m) {
    glm::mat3 r(m);
    for (int i = 0; i < 3; ++i) {
        const float len = glm::length(r[i]);
        if (!(len > 0.0f)) return glm::quat(1, 0, 0, 0);
        r[i] /= len;
    }
    return glm::normalize(glm::quat_cast(r));
}

}  // namespace wux::engine
