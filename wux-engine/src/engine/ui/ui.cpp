/*
 * Flattens the UI nodes and developer texts of the world into one sorted draw list, and finds the
 * node of the window under a point. Both go through the same two filters: whether the entity is
 * shown, and where its target or camera puts it. So a node left out of the picture by either
 * filter cannot be picked. The list is filled in two passes, nodes then texts, and only the sort
 * at the end mixes them.
 */
#include "engine/ui/ui.hpp"

#include <algorithm>

#include "engine/transform.hpp"

namespace wux::engine {

namespace {

// InheritedVisibility decides alone where it is present. Without it only the entity's own
// Visibility counts, and an entity with neither component is shown.
bool shown(World& world, Entity e) {
    if (const auto* iv = world.get<InheritedVisibility>(e)) return iv->visible;
    const auto* v = world.get<Visibility>(e);
    return !v || *v != Visibility::Hidden;
}

// Where a node aimed at a camera goes: that camera's target and the corner
// of its viewport; none while the camera is inactive or gone.
struct Placement {
    AssetId<Image> target;
    glm::vec2 offset{0.0f};
};

// With a camera viewport at (640, 0), a node at (10, 20) lands at (650, 20) on the target. A
// camera without a viewport adds nothing.
std::optional<Placement> placement(World& world, Entity e, const RenderTarget& own) {
    const auto* aim = world.get<UiTargetCamera>(e);
    if (!aim) return Placement{own.image.id(), glm::vec2(0.0f)};
    const auto* cam = world.get<Camera>(aim->camera);
    if (!cam || !cam->active) return std::nullopt;
    return Placement{cam->target.image.id(), cam->viewport ? glm::vec2(cam->viewport->position) : glm::vec2(0.0f)};
}

}  // namespace

float debug_text_height(const DebugText& text) {
    if (text.text.empty()) return 0.0f;
    // A newline at the end opens one more line: "a\n" counts as 2, which at size 32 gives 2 * 32 *
    // 37/32 = 74.
    const auto lines = std::count(text.text.begin(), text.text.end(), '\n') + 1;
    return float(lines) * text.size * kDebugTextLineSpacing;
}

std::vector<UiDraw> extract_ui(World& world) {
    std::vector<UiDraw> out;
    extract_ui(world, out);
    return out;
}

void extract_ui(World& world, std::vector<UiDraw>& out) {
    std::size_t used = 0;
    // The next entry, as a fresh one but with the old text's room.
    auto next = [&]() -> UiDraw& {
        if (used == out.size()) {
            out.emplace_back();
            return out[used++];
        }
        UiDraw& d = out[used++];
        std::string text = std::move(d.text);
        // The whole entry is reset because the slot may have held the other kind last time; a node
        // must not keep a text's kind or shadow.
        d = UiDraw{};
        text.clear();
        d.text = std::move(text);
        return d;
    };
    world.query<const UiNode>().each([&](Entity e, const UiNode& n) {
        if (!shown(world, e)) return;
        const auto at = placement(world, e, n.target);
        if (!at) return;
        UiDraw& d = next();
        d.entity = e;
        d.target = at->target;
        d.position = n.position + at->offset;
        d.size = n.size;
        d.background = n.background;
        d.has_image = bool(n.image);
        d.image = n.image.id();
        d.uv_min = n.uv_min;
        d.uv_max = n.uv_max;
        d.image_color = n.image_color;
        d.z_index = n.z_index;
        d.border = n.border;
        d.border_color = n.border_color;
    });
    world.query<const DebugText>().each([&](Entity e, const DebugText& t) {
        if (!shown(world, e) || t.text.empty()) return;
        const auto at = placement(world, e, t.target);
        if (!at) return;
        UiDraw& d = next();
        d.kind = UiDraw::Kind::Text;
        d.entity = e;
        d.target = at->target;
        d.position = t.position + at->offset;
        d.image_color = t.color;
        d.z_index = t.z_index;
        d.text = t.text;
        d.text_size = t.size;
        d.text_from_right = t.from_right;
        d.text_centred = t.centred;
        d.shadow_offset = t.shadow_offset;
        d.shadow_color = t.shadow_color;
    });
    // Drops what a longer earlier list left behind, before the sort could mix it in.
    out.resize(used);
    // By z, then spawn order; entries that tie keep their order (an insertion
    // sort: stable without a buffer, and the list is short and mostly sorted).
    auto before = [&](const UiDraw& a, const UiDraw& b) {
        if (a.z_index != b.z_index) return a.z_index < b.z_index;
        return world.spawn_serial(a.entity) < world.spawn_serial(b.entity);
    };
    for (std::size_t i = 1; i < out.size(); ++i) {
        for (std::size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
    }
}

std::optional<Entity> pick_ui(World& world, glm::vec2 p) {
    std::optional<Entity> best;
    std::int32_t best_z = 0;
    world.query<const UiNode>().each([&](Entity e, const UiNode& n) {
        if (n.ignore_picking || !shown(world, e)) return;
        const auto at = placement(world, e, n.target);
        // The point is in window pixels, so a node drawn into an image has no comparable position.
        if (!at || !(at->target == AssetId<Image>{})) return;
        const glm::vec2 from = n.position + at->offset;
        // The right and bottom edges are outside: x 10 with width 5 covers 10 up to but not
        // including 15. Touching nodes do not share a pixel, and an empty node is not hit.
        if (p.x < from.x || p.y < from.y || p.x >= from.x + n.size.x || p.y >= from.y + n.size.y) return;
        // Spawn order: on equal z the later node is drawn above.
        if (!best || n.z_index >= best_z) {
            best = e;
            best_z = n.z_index;
        }
    });
    return best;
}

}  // namespace wux::engine
