/*
 * Darkens the scene with one black UI node that is spawned at start-up and adjusted every Update.
 * The update takes the light offset from the critter level, or 0 without one, turns it into an
 * opacity and writes colour and size to the node.
 */
#include "game/scene_light/scene_light.hpp"

#include <algorithm>

#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/critters/critters.hpp"

namespace wux::scene_light {

glm::vec4 veil_colour(float light_offset) {
    float t = 1.0f + light_offset;
    // A NaN stays NaN (and so gives no veil).
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    // An offset of -0.5 gives t = 0.5 and an opacity of about 0.78; -1 or less gives full black, 0
    // or more none.
    const float a = 1.0f - Det::dpowf(t, 2.2f);
    if (a > 0.001f) return {0.0f, 0.0f, 0.0f, a};
    return glm::vec4(0.0f);
}

namespace {
// The UI has no layout: the veil takes the window's size.
glm::vec2 window_size(const engine::World& world) {
    const auto* w = world.get_resource<engine::Window>();
    if (!w) return {0.0f, 0.0f};
    const glm::uvec2 s = w->physical_size.x > 0 ? w->physical_size : w->size;
    return glm::vec2(s);
}
}  // namespace

void spawn(engine::World& world) {
    engine::UiNode node;
    node.size = window_size(world);
    node.background = glm::vec4(0.0f);
    node.z_index = kVeilZ;
    // The node covers the whole window, so it must not catch the pointer.
    node.ignore_picking = true;
    world.commands().spawn(Veil{}, node);
}

void update(engine::World& world) {
    const auto* critters = world.get_resource<critters::CritterLevel>();
    const glm::vec4 colour = veil_colour(critters ? critters->light_offset() : 0.0f);
    const glm::vec2 size = window_size(world);
    world.query<const Veil, engine::Mut<engine::UiNode>>().each([&](const Veil&, engine::Mut<engine::UiNode> n) {
        if (n->background != colour) n.write().background = colour;
        // Without a window the size reads as zero, and the node keeps its last one.
        if (size.x > 0.0f && n->size != size) n.write().size = size;
    });
}

void SceneLightPlugin::build(engine::App& app) {
    app.add_systems(engine::Startup, engine::system<spawn>());
    app.add_systems(engine::Update, engine::system<update>());
}

}  // namespace wux::scene_light
