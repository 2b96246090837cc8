#include "game/collision_debug/collision_debug.hpp"

#include "engine/input/input.hpp"
#include "engine/render/extract.hpp"
#include "engine/transform.hpp"
#include "game/files/files.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"

namespace wux::collision_debug {

namespace {
constexpr float kLift = 0.03f;
constexpr float kFillAlpha = 0.28f;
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
    // Each triangle's three corners once in the fill and each of its three edges as two in the lines.
    out.fill.positions.resize(3 * triangles.size());
    out.fill.colors.resize(3 * triangles.size());
    out.edges.positions.resize(6 * triangles.size());
    out.edges.colors.resize(6 * triangles.size());
    glm::vec3* fill = out.fill.positions.data();
    glm::vec4* fill_colour = out.fill.colors.data();
    glm::vec3* edge = out.edges.positions.data();
    glm::vec4* edge_colour = out.edges.colors.data();
    std::size_t i = 0;
    for (const auto& node : nodes) {
        const bool moves = node.moves();
        for (std::size_t k = 0; k < node.triangles.size() && i < triangles.size(); ++k, ++i) {
            const formats::WorldTriangle& t = triangles[i];
            const glm::vec3 c = colour_of(t, moves);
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
    }
    // As long as what the loop wrote, whatever the nodes' counts say.
    out.fill.positions.resize(3 * i);
    out.fill.colors.resize(3 * i);
    out.edges.positions.resize(6 * i);
    out.edges.colors.resize(6 * i);
    return out;
}

void spawn_overlay(const formats::LevelCollision& collision, bool on, engine::Commands& commands,
                   engine::Assets<engine::Mesh>& meshes, engine::Assets<OverlayMaterial>& materials) {
    OverlayMeshes m = overlay_meshes(collision);
    const auto visibility = on ? engine::Visibility::Visible : engine::Visibility::Hidden;
    engine::spawn_spatial(
        commands, engine::Transform{}, engine::Mesh3d{meshes.add(std::move(m.fill))},
        engine::MeshMaterial<OverlayMaterial>{materials.add({.blend = true, .cull_back = false, .depth_bias = 50.0f})},
        visibility, OverlayPart{}, world::LevelEntity{});
    engine::spawn_spatial(
        commands, engine::Transform{}, engine::Mesh3d{meshes.add(std::move(m.edges))},
        engine::MeshMaterial<OverlayMaterial>{materials.add({.blend = false, .cull_back = true, .depth_bias = 100.0f})},
        visibility, OverlayPart{}, world::LevelEntity{});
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
