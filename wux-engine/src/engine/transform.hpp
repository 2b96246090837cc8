#pragma once
// Placement and visibility in the hierarchy.
//
// Transform is an entity's placement relative to its parent; GlobalTransform
// is the world placement the propagation systems compute from it. The three
// propagation steps are ordinary systems: transform_propagation() returns a
// fresh chained copy of them, so a schedule may run them more than once per
// tick (each copy tracks its own changes).
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <tuple>
#include <type_traits>

#include "engine/schedule.hpp"
#include "engine/world.hpp"

namespace wux::engine {

class App;

struct Transform {
    glm::vec3 translation{0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
    glm::vec3 scale{1.0f, 1.0f, 1.0f};

    static Transform from_translation(glm::vec3 t) {
        return Transform{t, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    }
    // Translation * rotation * scale.
    glm::mat4 matrix() const;
};

struct GlobalTransform {
    glm::mat4 matrix{1.0f};
    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
};

enum class Visibility : std::uint8_t { Inherited, Visible, Hidden };

// Computed by propagate_visibility: visible when the entity and every
// ancestor up to the first Visible or Hidden one allow it.
struct InheritedVisibility {
    bool visible = true;
};

namespace detail {
template <class C, class... Cs>
constexpr bool one_of = (std::is_same_v<std::decay_t<Cs>, C> || ...);

template <class... Cs>
auto spatial_parts(Transform transform, Cs&&... components) {
    static_assert(!one_of<Transform, Cs...> && !one_of<GlobalTransform, Cs...> && !one_of<InheritedVisibility, Cs...>,
                  "spawn_spatial adds these itself");
    if constexpr (one_of<Visibility, Cs...>) {
        return std::make_tuple(transform, GlobalTransform{}, InheritedVisibility{},
                               std::decay_t<Cs>(std::forward<Cs>(components))...);
    } else {
        return std::make_tuple(transform, GlobalTransform{}, Visibility::Inherited, InheritedVisibility{},
                               std::decay_t<Cs>(std::forward<Cs>(components))...);
    }
}
}  // namespace detail

// Spawns a placed, drawable entity: Transform, GlobalTransform, Visibility
// (Inherited unless one is among the components) and InheritedVisibility
// together, then the other components. Without one of the four an entity is
// silently never placed or drawn.
template <class... Cs>
Entity spawn_spatial(World& world, Transform transform, Cs&&... components) {
    return std::apply([&](auto&&... c) { return world.spawn(std::move(c)...); },
                      detail::spatial_parts(transform, std::forward<Cs>(components)...));
}
template <class... Cs>
Entity spawn_spatial(Commands& commands, Transform transform, Cs&&... components) {
    return std::apply([&](auto&&... c) { return commands.spawn(std::move(c)...); },
                      detail::spatial_parts(transform, std::forward<Cs>(components)...));
}

// The trees whose placement changed since the last mark step, as roots in
// spawn order; written by mark_dirty_trees, read by propagate_parent_transforms.
struct DirtyTransformTrees {
    std::vector<Entity> roots;
};

// Step 1: find every tree with a changed Transform, a new GlobalTransform or a
// changed parent link.
void mark_dirty_trees(World& world);
// Step 2: recompute GlobalTransform through those trees.
void propagate_parent_transforms(World& world);
// Step 3: entities with neither parent nor children.
void sync_simple_transforms(World& world);

// The three steps, chained, as a new set of systems.
Systems transform_propagation();

void propagate_visibility(World& world);

// Runs transform propagation and visibility in PostUpdate.
struct TransformPlugin {
    void build(App& app);
};

// The rotation part of a placement matrix, its scale divided out; none
// (the identity) when an axis has no length.
glm::quat rotation_of(const glm::mat4& m);

}  // namespace wux::engine
