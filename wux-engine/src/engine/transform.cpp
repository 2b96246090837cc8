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

// The last run of a mark step in this world: changes up to it are in the
// dirty list or propagated already.
struct TreesSeen {
    Tick up_to = 0;
};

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
    // A schedule runs these steps more than once a tick: a change an earlier
    // run saw has been propagated, and is not walked again.
    auto& seen = world.init_resource<TreesSeen>();
    const Tick since = std::max(world.last_run(), seen.up_to);
    seen.up_to = world.change_tick();
    auto* transforms = world.find_storage<Transform>();
    const auto* parents = world.find_storage<Parent>();
    const auto* children = world.find_storage<Children>();
    const auto* globals = world.find_storage<GlobalTransform>();
    if (transforms && (parents || children)) {
        // Only trees need this step (children, and roots with children); an
        // entity with neither parent nor children is left to sync_simple_transforms.
        auto from = [&](std::uint32_t index) {
            const Entity e{index, world.meta(index).generation};
            if (const std::uint32_t p = parents ? parents->slot(index) : detail::kNoSlot; p != detail::kNoSlot) {
                climb(world, e, parents->data[p].entity);
            } else if (children && children->contains(index)) {
                climb(world, e, Entity::PLACEHOLDER);
            }
        };
        // Slot by slot of the storages themselves: the order of the climbs
        // does not matter, the roots are sorted below.
        const std::size_t count = transforms->size();
        const std::uint32_t* ents = transforms->ents.data();
        const Tick* changed = transforms->changed.data();
        for (std::size_t s = 0; s < count; ++s) {
            const std::uint32_t index = ents[s];
            if (index == detail::kNoSlot) continue;
            if (changed[s] > since || world.meta(index).parent_changed > since) from(index);
        }
        if (globals) {
            for (std::size_t g = 0; g < globals->size(); ++g) {
                const std::uint32_t index = globals->ents[g];
                if (index != detail::kNoSlot && globals->added[g] > since && transforms->contains(index)) from(index);
            }
        }
    }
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
    auto* transforms = world.find_storage<Transform>();
    auto* globals = world.find_storage<GlobalTransform>();
    if (!transforms || !globals) return;
    const auto* parents = world.find_storage<Parent>();
    const auto* children = world.find_storage<Children>();
    const Tick since = world.last_run();
    const Tick tick = world.change_tick();
    // Only the globals actually rewritten are marked changed.
    auto write = [&](std::uint32_t t, std::uint32_t g) {
        globals->data[g].matrix = transforms->data[t].matrix();
        globals->changed[g] = tick;
    };
    auto simple = [&](std::uint32_t index) {
        return !(parents && parents->contains(index)) && !(children && children->contains(index));
    };
    // Slot by slot of the storages: the changed placements and lost
    // parents, then the new globals.
    for (std::uint32_t t = 0; t < transforms->size(); ++t) {
        const std::uint32_t index = transforms->ents[t];
        if (index == detail::kNoSlot) continue;
        if (!(transforms->changed[t] > since) && !(world.meta(index).parent_changed > since)) continue;
        if (const std::uint32_t g = globals->slot(index); g != detail::kNoSlot && simple(index)) write(t, g);
    }
    for (std::uint32_t g = 0; g < globals->size(); ++g) {
        const std::uint32_t index = globals->ents[g];
        if (index == detail::kNoSlot || !(globals->added[g] > since)) continue;
        if (const std::uint32_t t = transforms->slot(index); t != detail::kNoSlot && simple(index)) write(t, g);
    }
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
