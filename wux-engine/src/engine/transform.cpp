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

void mark_dirty_trees(World& world) {
    std::vector<Entity> roots;
    world.query<const Transform>().each([&](Entity e, const Transform&) {
        if (!world.is_changed<Transform>(e) && !world.is_added<GlobalTransform>(e) && !world.parent_changed(e)) return;
        Entity root = e;
        for (Entity up = world.parent_of(e); up != Entity::PLACEHOLDER; up = world.parent_of(up)) root = up;
        roots.push_back(root);
    });
    std::sort(roots.begin(), roots.end(),
              [&](Entity a, Entity b) { return world.spawn_serial(a) < world.spawn_serial(b); });
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    auto& dirty = world.init_resource<DirtyTransformTrees>();
    dirty.roots.insert(dirty.roots.end(), roots.begin(), roots.end());
}

namespace {

void propagate_tree(World& world, Entity e, const glm::mat4& parent) {
    glm::mat4 global = parent;
    if (const Transform* t = world.get<Transform>(e)) {
        global = parent * t->matrix();
        if (GlobalTransform* g = world.get_mut<GlobalTransform>(e)) g->matrix = global;
    }
    const Children* c = world.get<Children>(e);
    if (!c) return;
    // Indexing (not iterators): the list is not changed here, but stay safe.
    for (std::size_t i = 0; i < c->list.size(); ++i) propagate_tree(world, c->list[i], global);
}

}  // namespace

void propagate_parent_transforms(World& world) {
    auto* dirty = world.get_resource<DirtyTransformTrees>();
    if (!dirty || dirty->roots.empty()) return;
    std::vector<Entity> roots;
    roots.swap(world.resource_mut<DirtyTransformTrees>().roots);
    for (Entity root : roots) {
        if (!world.is_alive(root) || !world.has<Children>(root)) continue;
        propagate_tree(world, root, glm::mat4(1.0f));
    }
}

void sync_simple_transforms(World& world) {
    // Read-only query: only the globals actually rewritten are marked changed.
    world.query<const Transform, const GlobalTransform>().without<Parent>().without<Children>().each(
        [&](Entity e, const Transform& t, const GlobalTransform&) {
            if (world.is_changed<Transform>(e) || world.is_added<GlobalTransform>(e) || world.parent_changed(e)) {
                world.get_mut<GlobalTransform>(e)->matrix = t.matrix();
            }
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
    for (Entity root : world.query<const Visibility>().without<Parent>().entities()) {
        visibility_tree(world, root, true);
    }
}

void TransformPlugin::build(App& app) {
    app.add_systems(PostUpdate, transform_propagation());
    app.add_systems(PostUpdate, system<propagate_visibility>());
}

}  // namespace wux::engine
