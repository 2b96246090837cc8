// How blasts are seen: each blast entity kept at its centre, and a blast
// without an effect model shown as a translucent sphere of its current
// reach in its element's colour. Nothing here changes game state.
#include <algorithm>

#include "engine/render/shapes.hpp"
#include "engine/transform.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"

namespace wux::effects {

namespace {

constexpr float kSmallestScale = 0.001f;

engine::StandardMaterial sphere_material(const std::array<float, 3>& colour) {
    engine::StandardMaterial m;
    m.base_color = {colour[0] * 0.5f, colour[1] * 0.5f, colour[2] * 0.5f, kSphereAlpha};
    m.alpha = engine::AlphaMode::blend();
    m.pipeline.depth_write = false;  // what lies inside the sphere still shows
    return m;
}

}  // namespace

float shown_reach(const Blast& blast) {
    const auto front = blast_front(blast, blast.duration - blast.age);
    return front ? front->radius : 0.0f;
}

glm::vec3 sphere_scale(const Blast& blast, float radius) {
    return {radius / std::max(blast.scale[0], kSmallestScale), radius / std::max(blast.scale[1], kSmallestScale),
            radius / std::max(blast.scale[2], kSmallestScale)};
}

void FollowBlasts::operator()(engine::World& world) {
    auto* meshes = world.get_resource_mut<engine::Assets<engine::Mesh>>();
    auto* materials = world.get_resource_mut<engine::Assets<engine::StandardMaterial>>();
    if (!sphere && meshes && materials) {
        sphere = meshes->add(engine::shapes::sphere(1.0f, 24, 16));
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = materials->add(sphere_material(kSphereColours[i]));
    }
    engine::Commands& commands = world.commands();
    // Kept between frames (per thread: sessions may run on several).
    thread_local std::vector<engine::Entity> blasts;
    blasts.clear();
    world.query<const Blast>().each([&](engine::Entity e, const Blast&) { blasts.push_back(e); });
    for (engine::Entity e : blasts) {
        const Blast* b = world.get<Blast>(e);
        const BlastColour* colour = world.get<BlastColour>(e);
        engine::Transform* t = world.get_mut<engine::Transform>(e);
        if (!b || !colour || !t) continue;
        t->translation = {b->at[0], b->at[1] - b->sink, b->at[2]};
        const glm::vec3 scale = sphere_scale(*b, shown_reach(*b));
        bool shown = false;
        if (const auto* children = world.get<engine::Children>(e)) {
            for (engine::Entity c : children->list) {
                if (!world.get<ReachSphere>(c)) continue;
                if (auto* ct = world.get_mut<engine::Transform>(c)) ct->scale = scale;
                shown = true;
            }
        }
        if (shown || colour->modelled || !sphere || colour->index >= colours.size()) continue;
        engine::Transform st;
        st.scale = scale;
        const engine::Entity s =
            engine::spawn_spatial(commands, st, ReachSphere{}, engine::Mesh3d{*sphere},
                                  engine::MeshMaterial<engine::StandardMaterial>{colours[colour->index]});
        commands.set_parent(s, e);
    }
}

}  // namespace wux::effects
