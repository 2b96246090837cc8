// The flush into the engine's screen layer, and the plug-in.
#include <cmath>

#include "engine/ui/screen_layer.hpp"
#include "engine/window/window.hpp"
#include "game/font/font.hpp"

namespace wux::font {

ScreenFit fit(glm::vec2 window) {
    const float sx = window.x / kScreenW, sy = window.y / kScreenH;
    ScreenFit f;
    // The smaller ratio keeps the whole virtual screen visible. A 1920 x 1080 window gives 3.75
    // and 2.8125, so the scale is 2.8125 and the offset is 240 across and 0 down.
    f.scale = std::isnan(sy) ? sx : std::min(sx, sy);
    f.offset = {(window.x - kScreenW * f.scale) / 2.0f, (window.y - kScreenH * f.scale) / 2.0f};
    return f;
}

void clear_2d(engine::World& world) { world.resource_mut<Draw2d>().clear(); }

namespace {

void put(engine::ScreenLayer& layer, const Quad& q, const ScreenFit& f) {
    const glm::vec2 at{q.x * f.scale + f.offset.x, q.y * f.scale + f.offset.y};
    const glm::vec2 size{q.w * f.scale, q.h * f.scale};
    switch (q.kind) {
        case Quad::Kind::Fill: layer.fill(at, size, q.colour.srgb); break;
        case Quad::Kind::Image: {
            glm::vec2 uv0{0.0f}, uv1{1.0f};
            // Source corners are pixels and the layer gets fractions of the picture; without a
            // source or a valid size the full picture is drawn.
            if (q.source && q.image_size.x > 0 && q.image_size.y > 0) {
                uv0 = q.source->first / q.image_size;
                uv1 = q.source->second / q.image_size;
            }
            layer.image(q.image, at, size, uv0, uv1, q.colour.srgb);
            break;
        }
        case Quad::Kind::Text: layer.text(q.text, at, q.size * f.scale, q.colour.srgb); break;
    }
}

}  // namespace

void flush(engine::World& world) {
    const auto* window = world.get_resource<engine::Window>();
    auto* layer = world.get_resource_mut<engine::ScreenLayer>();
    if (!window || !layer) return;
    // The logical size stands in while the physical width is zero.
    const glm::uvec2 px = window->physical_size.x ? window->physical_size : window->size;
    const ScreenFit f = fit(glm::vec2(px));
    const Draw2d& list = world.resource<Draw2d>();
    // Comes after the early return, so without a window the layer is left as it was.
    layer->clear();
    for (const Quad& q : list.images) put(*layer, q, f);
    for (const Quad& q : list.texts) put(*layer, q, f);
}

void Screen2dPlugin::build(engine::App& app) {
    app.init_resource<Draw2d>();
    app.init_resource<engine::ScreenLayer>();
    app.add_systems(engine::Startup, engine::system<&load_ui>());
    // The list is emptied in the first stage and read in post-update. Quads must be appended
    // between the two; any added after the flush are cleared undrawn.
    app.add_systems(engine::First, engine::system<&clear_2d>());
    app.add_systems(engine::PostUpdate, engine::system<&flush>().in_set(Flush2d::Flush));
}

}  // namespace wux::font
