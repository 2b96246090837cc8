#include "game/collision_debug/collision_debug.hpp"

#include <algorithm>
#include <vector>

#include "engine/input/input.hpp"
#include "engine/render/extract.hpp"
#include "engine/transform.hpp"
#include "formats/work_pool.hpp"
#include "game/files/files.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"

namespace wux::collision_debug {

namespace {
constexpr float kLift = 0.03f;
constexpr float kFillAlpha = 0.28f;
// A task of the overlay's build on the work pool: small, so that the level's
// thread never waits long for one a helper took and then lost its core.
constexpr std::size_t kTaskTriangles = 512;
}  // namespace

std::string_view OverlayMaterial::fragment_shader() {
    return R"(
uniform float u_depth_bias;

vec4 material_color() {
#ifdef DEPTH_BIAS
    // Float depth is relative: nearer by `bias` steps of the value's precision.
    gl_FragDepth = clamp(gl_FragCoord.z * (1.0 + u_depth_bias * 1.1920929e-7 * u_depth_sign), 0.0, 1.0);
#endif
#ifdef HAS_COLOR
    return v_color;
#else
    return vec4(1.0);
#endif
}
)";
}

engine::AlphaMode OverlayMaterial::alpha_mode() const {
    return blend ? engine::AlphaMode::blend() : engine::AlphaMode::opaque();
}

engine::MaterialKey OverlayMaterial::key() const {
    engine::MaterialKey k;
    k.cull = cull_back ? engine::CullMode::Back : engine::CullMode::None;
    k.depth_write = !blend;
    if (depth_bias != 0.0f) k.defines.emplace_back("DEPTH_BIAS");
    return k;
}

void OverlayMaterial::uniforms(engine::MaterialUniforms& out) const { out.set("u_depth_bias", depth_bias); }

glm::vec3 colour_of(const formats::WorldTriangle& t, bool moving) {
    if (moving) return {1.0f, 0.2f, 1.0f};
    const float y = t.normal.y;
    if (y >= 0.866f) return {0.2f, 1.0f, 0.3f};
    if (y >= 0.5f) return {1.0f, 0.9f, 0.2f};
    if (y < 0.5f && y > -0.5f) return {1.0f, 0.25f, 0.2f};
    return {0.3f, 0.5f, 1.0f};  // a ceiling, or a normal that is not a number
}

OverlayMeshes overlay_meshes(const formats::LevelCollision& collision) {
    OverlayMeshes out;
    out.edges.topology = engine::Topology::Lines;
    const auto& nodes = collision.nodes();
    const auto triangles = collision.world_triangles();
    // Each node colours the next of the list's triangles, as many as it claims
    // and the list still holds, whatever the nodes' own ranges say.
    std::vector<std::size_t> starts(nodes.size() + 1, 0);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        starts[n + 1] = std::min(triangles.size(), starts[n] + nodes[n].triangles.size());
    const std::size_t drawn = starts.back();
    // Each triangle's three corners once in the fill and each of its three edges as two in the lines.
    out.fill.positions.resize(3 * drawn);
    out.fill.colors.resize(3 * drawn);
    out.edges.positions.resize(6 * drawn);
    out.edges.colors.resize(6 * drawn);
    if (drawn == 0) return out;
    // Triangles first..last, each coloured by the node it falls to.
    const auto draw = [&](std::size_t first, std::size_t last) {
        glm::vec3* fill = out.fill.positions.data() + 3 * first;
        glm::vec4* fill_colour = out.fill.colors.data() + 3 * first;
        glm::vec3* edge = out.edges.positions.data() + 6 * first;
        glm::vec4* edge_colour = out.edges.colors.data() + 6 * first;
        // The node whose share holds `first`: the last that starts at or before it.
        std::size_t n = std::size_t(std::upper_bound(starts.begin(), starts.end() - 1, first) - starts.begin()) - 1;
        for (std::size_t i = first; i < last; ++i) {
            while (i >= starts[n + 1]) ++n;
            const formats::WorldTriangle& t = triangles[i];
            const glm::vec3 c = colour_of(t, nodes[n].moves());
            glm::vec3 p[3];
            for (int j = 0; j < 3; ++j) p[j] = t.corners[j] + t.normal * kLift;
            for (int j = 0; j < 3; ++j) {
                *fill++ = p[j];
                *fill_colour++ = glm::vec4(c, kFillAlpha);
            }
            for (int j = 0; j < 3; ++j) {
                *edge++ = p[j];
                *edge++ = p[(j + 1) % 3];
                *edge_colour++ = glm::vec4(c, 1.0f);
                *edge_colour++ = glm::vec4(c, 1.0f);
            }
        }
    };
    // Runs of about kTaskTriangles triangles go to the work pool.
    const std::size_t tasks = (drawn + kTaskTriangles - 1) / kTaskTriangles;
    if (tasks > 1) {
        formats::WorkPool::shared().run(
            tasks, [&](std::size_t r) { draw(r * kTaskTriangles, std::min(drawn, (r + 1) * kTaskTriangles)); });
    } else {
        draw(0, drawn);
    }
    return out;
}

void spawn_overlay(const formats::LevelCollision& collision, bool on, engine::Commands& commands,
                   engine::Assets<engine::Mesh>& meshes, engine::Assets<OverlayMaterial>& materials) {
    if (on) {
        spawn_overlay(overlay_meshes(collision), on, commands, meshes, materials);
    } else {
        spawn_hidden_overlay(commands, meshes, materials);
    }
}

namespace {

// The fill, then the edges: the same entities, meshes and materials in the
// same order whether the meshes are made now or when first shown.
void spawn_parts(OverlayMeshes m, bool on, bool built, engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                 engine::Assets<OverlayMaterial>& materials) {
    const auto visibility = on ? engine::Visibility::Visible : engine::Visibility::Hidden;
    const engine::Entity fill = engine::spawn_spatial(
        commands, engine::Transform{}, engine::Mesh3d{meshes.add(std::move(m.fill))},
        engine::MeshMaterial<OverlayMaterial>{materials.add({.blend = true, .cull_back = false, .depth_bias = 50.0f})},
        visibility, OverlayPart{}, world::LevelEntity{});
    const engine::Entity edges = engine::spawn_spatial(
        commands, engine::Transform{}, engine::Mesh3d{meshes.add(std::move(m.edges))},
        engine::MeshMaterial<OverlayMaterial>{materials.add({.blend = false, .cull_back = true, .depth_bias = 100.0f})},
        visibility, OverlayPart{}, world::LevelEntity{});
    if (!built) {
        commands.insert(fill, OverlayUnbuilt{.edges = false});
        commands.insert(edges, OverlayUnbuilt{.edges = true});
    }
}

// Makes the meshes of the parts not made yet from the level's collision as
// it is now; without one they wait.
void build_unbuilt(engine::World& world) {
    std::vector<std::pair<engine::Entity, OverlayUnbuilt>> parts;
    world.query<const OverlayUnbuilt>().each(
        [&](engine::Entity e, const OverlayUnbuilt& u) { parts.emplace_back(e, u); });
    if (parts.empty()) return;
    const auto* ground = world.get_resource<world::LevelGround>();
    auto* meshes = world.get_resource_mut<engine::Assets<engine::Mesh>>();
    if (!ground || !ground->collision || !meshes) return;
    OverlayMeshes made = overlay_meshes(*ground->collision);
    auto& commands = world.commands();
    for (const auto& [e, part] : parts) {
        if (const auto* m = world.get<engine::Mesh3d>(e)) {
            if (engine::Mesh* mesh = meshes->get_mut(m->mesh)) *mesh = std::move(part.edges ? made.edges : made.fill);
        }
        commands.remove<OverlayUnbuilt>(e);
    }
}

}  // namespace

void spawn_overlay(OverlayMeshes m, bool on, engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                   engine::Assets<OverlayMaterial>& materials) {
    spawn_parts(std::move(m), on, true, commands, meshes, materials);
}

void spawn_hidden_overlay(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<OverlayMaterial>& materials) {
    OverlayMeshes empty;
    empty.edges.topology = engine::Topology::Lines;
    spawn_parts(std::move(empty), false, false, commands, meshes, materials);
}

void Toggle::operator()(engine::World& world) {
    if (!environment) {
        const auto* o = world.get_resource<CollisionOverlay>();
        environment = o && o->on;
    }
    const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
    auto* options = world.get_resource<options::GameOptions>();
    if (options::DEV_KEYS.load() && keys && keys->just_pressed(engine::KeyCode::K) && options) {
        world.resource_mut<options::GameOptions>().collision = !options->collision;
    }
    const bool on = *environment || (options && options->collision);
    if (const auto* o = world.get_resource<CollisionOverlay>(); !o || o->on != on) {
        world.insert_resource(CollisionOverlay{on});
    }
    if (on) build_unbuilt(world);
    const auto wanted = on ? engine::Visibility::Visible : engine::Visibility::Hidden;
    world.query<const OverlayPart, engine::Mut<engine::Visibility>>().each(
        [&](const OverlayPart&, engine::Mut<engine::Visibility> v) { v.set_if_neq(wanted); });
}

void CollisionDebugPlugin::build(engine::App& app) {
    app.add_plugin(engine::MaterialPlugin<OverlayMaterial>{});
    app.insert_resource(CollisionOverlay{files::env_on("WUX_DEBUG_COLLISION")});
    app.add_systems(engine::Update, engine::system("collision_debug::toggle", Toggle{}));
}

}  // namespace wux::collision_debug
