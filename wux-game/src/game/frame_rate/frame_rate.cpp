/*
 * Shows the smoothed frame rate in a text node that is spawned hidden at start-up. On each update
 * the option decides whether the node is visible, and while it is, the text is refreshed at
 * intervals. Both systems meet through the FrameRateText marker.
 */
#include "game/frame_rate/frame_rate.hpp"

#include <fmt/format.h>

#include "engine/diagnostics.hpp"
#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "game/options/options.hpp"

namespace wux::frame_rate {
using namespace engine;

void spawn(World& world) {
    DebugText text;
    text.size = 18.0f;
    text.color = {1.0f, 1.0f, 0.6f, 1.0f};
    text.shadow_offset = {4.0f, 4.0f};
    text.shadow_color = {0.0f, 0.0f, 0.0f, 0.75f};
    text.position = {12.0f, 8.0f};
    text.from_right = true;
    text.z_index = 100;
    world.spawn(std::move(text), Visibility::Hidden, FrameRateText{});
}

void UpdateText::operator()(World& world) {
    const auto one = world.query<const FrameRateText>().single();
    if (!one) return;
    const Entity node = *one;
    const auto* options = world.get_resource<options::GameOptions>();
    const bool on = options && options->frame_rate;
    const Visibility* shown = world.get<Visibility>(node);
    const bool hidden = shown && *shown == Visibility::Hidden;
    if (!on) {
        // Written only on a change, so a node already hidden isn't touched again.
        if (!hidden) world.insert(node, Visibility::Hidden);
        return;
    }
    // The pointer needs no check: hidden is true only if the component was found above.
    if (hidden) *world.get_mut<Visibility>(node) = Visibility::Inherited;

    const float now = secs_f32(world.resource<RealTime>().elapsed());
    if (now - last < 0.5f) return;
    // Set before the diagnostics are looked at, so a missing reading is tried again half a second
    // later.
    last = now;
    const auto* diagnostics = world.get_resource<FrameTimeDiagnostics>();
    if (!diagnostics || !diagnostics->fps.smoothed()) return;
    if (DebugText* text = world.get_mut<DebugText>(node))
        text->text = fmt::format("{:.0f} FPS", *diagnostics->fps.smoothed());
}

void FrameRatePlugin::build(App& app) {
    app.add_systems(Startup, system<&spawn>());
    app.add_systems(Update, system(UpdateText{}));
}

}  // namespace wux::frame_rate
