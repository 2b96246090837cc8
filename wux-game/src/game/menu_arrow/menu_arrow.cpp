/*
 * Renders a model arrow into an image of its own, placed so that its origin falls on a requested
 * screen point. At startup build loads the model, spawns it hidden under one root with a
 * switched-off camera, and inserts the MenuArrow resource last, so any early return leaves place
 * with nothing to do. A caller asks for the arrow with show, and place consumes that request in
 * PostUpdate, so it must be repeated for every frame the arrow should stay up. Window and pose
 * share the same focal length and 512 by 384 screen measure, and must change together.
 */
#include "game/menu_arrow/menu_arrow.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "engine/transform.hpp"
#include "engine/log.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "formats/detmath.hpp"
#include "formats/models/anim.hpp"
#include "formats/models/model.hpp"
#include "game/camera/camera.hpp"
#include "game/level/level.hpp"
#include "game/model_mesh/model_mesh.hpp"
#include "game/texture_cache/texture_cache.hpp"

namespace wux::menu_arrow {

namespace {

constexpr std::string_view kFolder = "POWERUPS";
constexpr std::string_view kTree = "ICON_ARROW";
constexpr float kHalfTurn = detmath::kPi;
// The window's half-sizes relative to the screen's: 56 / 256 and 40 / 192.
constexpr float kHalfWidth = 0.21875f;
constexpr float kHalfHeight = 0.2083333f;
constexpr float kNear = 0.05f;
constexpr float kDistance = 1.1f;

// The angle is 30 degrees in radians, half of a 60 degree horizontal view.
float tan30() { return Det::dtan(0.5235988f); }

// Builds the quaternion from half the angle; the axis must have unit length or the result is no
// pure rotation.
glm::quat about(glm::vec3 axis, float angle) {
    const float s = Det::dsin(angle * 0.5f), c = Det::dcos(angle * 0.5f);
    return glm::quat(c, axis.x * s, axis.y * s, axis.z * s);
}

}  // namespace

// Half the screen width over the tangent of the half angle, about 443.4 screen units.
float Window::focal() { return 256.0f / tan30(); }

// An off-centre slice of the full screen's perspective, centred 40 units left of the tip and level
// with it. For a model placed by pose, x comes to (40 / 256) / 0.21875 = 0.714 and y to 0 whatever
// the tip, so the arrow stays at one spot of the image while its perspective follows the screen
// position.
glm::mat4 Window::clip_from_view(bool reversed_z) const {
    const float t = tan30();
    glm::mat4 m(0.0f);
    // The minus mirrors x, which pose answers by negating its own x.
    m[0][0] = -(1.0f / t) / kHalfWidth;
    m[1][1] = ((256.0f / t) / 192.0f) / kHalfHeight;
    m[2][0] = ((tip.x - 40.0f - 256.0f) / 256.0f) / kHalfWidth;
    m[2][1] = ((tip.y - 192.0f) / -192.0f) / kHalfHeight;
    // Makes w the distance in front of the camera, which looks down -z.
    m[2][3] = -1.0f;
    if (reversed_z) {
        m[3][2] = kNear;  // depth near / distance: 1 at the near plane, 0 at infinity
    } else {
        m[2][2] = -1.0f;  // the same infinite perspective in -1..1 depth
        // Depth is then 1 - 2 * near / distance: -1 at the near plane, nearing 1 far away.
        m[3][2] = -2.0f * kNear;
    }
    return m;
}

// A box of 45 degrees to each side, near corners first, that ignores the tip. It is wider than the
// window for any tip on the screen: at tip.x = 0 the outer edge lies at (296 / 256 + 0.21875) *
// 0.577 = 0.79 of the depth, below 1.
std::array<glm::vec3, 8> Window::frustum_corners(float n, float f) const {
    return {glm::vec3{n, -n, -n}, {n, n, -n}, {-n, n, -n}, {-n, -n, -n},
            {f, -f, -f},          {f, f, -f}, {-f, f, -f}, {-f, -f, -f}};
}

// Only the latest request before place runs counts, as each call overwrites the one before. The
// image is the same on every call.
engine::Handle<engine::Image> MenuArrow::show(glm::vec2 tip, float spin) {
    request = Request{tip, spin};
    return image;
}

engine::Transform pose(glm::vec2 tip, float spin) {
    const float focal = Window::focal();
    engine::Transform t;
    // Undoes the perspective at kDistance: the screen centre (256, 192) gives (0, 0, -1.1), and a
    // tip at x = 384 gives x = -1.1 * 128 / 443.4 = -0.32.
    t.translation = {-kDistance * (tip.x - 256.0f) / focal, -kDistance * (tip.y - 192.0f) / focal, -kDistance};
    // The right factor acts first: the spin turns the model about its own x axis, then the half
    // turn swings it round the vertical.
    t.rotation = about({0, 1, 0}, kHalfTurn) * about({1, 0, 0}, -spin);
    t.scale = glm::vec3(0.05f);
    return t;
}

// The inverse of the camera's rotation takes the direction from world to view space; w passes
// through unchanged.
glm::vec4 light_in_view(const glm::vec4& direction, const glm::quat& view_rotation) {
    return glm::vec4(glm::inverse(view_rotation) * glm::vec3(direction), direction.w);
}

void build(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    auto* mesh_store = world.get_resource_mut<engine::Assets<engine::Mesh>>();
    auto* material_store = world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>();
    auto* image_store = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!game || !mesh_store || !material_store || !image_store) return;
    auto failed = [](const std::string& why) {
        engine::log::warn("front end", "the menu arrow ({}/{}): {}", kFolder, kTree, why);
    };
    auto path = [](std::string_view file) { return fmt::format("{}/{}", kFolder, file); };
    auto objects = game->install.read(path("objects.ngc"));
    if (!objects) return failed(objects.error().text());
    auto model = formats::ModelFile::parse(*objects);
    if (!model) return failed(model.error().text());
    auto textures = game->install.read(path("textures.ngc"));
    if (!textures) return failed(textures.error().text());
    auto anim_bytes = game->install.read(path("ANIM.PS2"));
    if (!anim_bytes) return failed(anim_bytes.error().text());
    auto anim = formats::AnimFile::parse(*anim_bytes);
    if (!anim) return failed(anim.error().text());
    const auto tree =
        std::find_if(anim->trees.begin(), anim->trees.end(), [](const formats::Atree& t) { return t.name == kTree; });
    if (tree == anim->trees.end()) {
        engine::log::warn("front end", "the menu arrow: no {} in {}", kTree, kFolder);
        return;
    }

    auto& meshes = *mesh_store;
    auto& materials = *material_store;
    auto& images = *image_store;
    // Root, parts and camera share this layer, which is how the camera gets to see the arrow.
    const engine::RenderLayers layer = engine::RenderLayers::layer(kLayer);
    const engine::Entity root = engine::spawn_spatial(world, engine::Transform{}, engine::Visibility::Hidden, layer);
    texture_cache::TextureCache cache(*model, *textures);
    model_mesh::Bounds bounds = model_mesh::Bounds::empty();
    std::vector<engine::Handle<level_material::LevelMaterial>> parts;
    std::vector<engine::Entity> nodes;
    for (const formats::SkeletonNode& node : tree->nodes) {
        // A parent is always an earlier node.
        const bool has_parent = node.parent >= 0 && std::size_t(node.parent) < nodes.size();
        const engine::Entity parent = has_parent ? nodes[std::size_t(node.parent)] : root;
        const engine::Entity e = engine::spawn_spatial(
            world, engine::Transform::from_translation({node.offset[0], node.offset[1], node.offset[2]}));
        world.set_parent(e, parent);
        // Every tree node gets an entity, even one without a model, so that parent indices keep
        // matching this list.
        nodes.push_back(e);
        if (!node.has_model() || node.hidden()) continue;
        const std::string name = std::string(kTree) + node.name;
        const auto& list = model->objects;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const formats::ModelObject& o) { return o.name == name; });
        if (found == list.end()) continue;
        // The offset is zero because the node's entity already carries it.
        const model_mesh::Placement at{std::size_t(found - list.begin()), glm::vec3(0.0f), node.flags};
        for (model_mesh::BuiltMesh& built :
             model_mesh::build_flagged(*model, cache, at, meshes, materials, images, bounds)) {
            if (auto* m = materials.get_mut(built.material.id())) {
                m->own_depth = true;
                m->own_light = true;  // lit in the arrow camera's view, not the level's
            }
            // Kept for relighting in place, and copied before the handle is moved into the part
            // below.
            parts.push_back(built.material);
            const engine::Entity part =
                engine::spawn_spatial(world, engine::Transform{}, engine::Mesh3d{std::move(built.mesh)},
                                      engine::MeshMaterial<level_material::LevelMaterial>{std::move(built.material)},
                                      layer, engine::NoFrustumCulling{});
            world.set_parent(part, e);
        }
    }
    if (parts.empty()) {
        engine::log::warn("front end", "the menu arrow: {} has no parts in {}", kTree, kFolder);
        return;
    }

    engine::Handle<engine::Image> image = images.add(engine::Image::render_target(kImageWidth, kImageHeight));
    engine::Camera cam;
    cam.order = -20;
    cam.active = false;
    cam.target = engine::RenderTarget::to_image(image);
    cam.clear_color = glm::vec4(0.5f, 0.6f, 0.52f, 0.0f);
    // The camera stays at the identity transform, so the view-space position from pose serves
    // directly as the root's world transform.
    const engine::Entity camera =
        engine::spawn_spatial(world, engine::Transform{}, std::move(cam), engine::CustomProjection(Window{}), layer);
    const glm::vec3 size = bounds.max - bounds.min;
    engine::log::info("front end", "the menu arrow: {} parts, size ({}, {}, {})", parts.size(), size.x, size.y, size.z);
    world.insert_resource(MenuArrow{std::move(parts), std::nullopt, std::move(image), root, camera});
}

void place(engine::World& world) {
    auto* arrow = world.get_resource_mut<MenuArrow>();
    if (!arrow) return;
    // Taking the request clears it, so a frame without a new show turns the camera off and hides
    // the root.
    const std::optional<Request> request = std::exchange(arrow->request, std::nullopt);
    if (auto* cam = world.get<engine::Camera>(arrow->camera); cam && cam->active != request.has_value())
        world.get_mut<engine::Camera>(arrow->camera)->active = request.has_value();
    if (request) {
        const auto* projection = world.get<engine::CustomProjection>(arrow->camera);
        if (const auto* w = projection ? projection->as<Window>() : nullptr; w && w->tip != request->tip)
            world.get_mut<engine::CustomProjection>(arrow->camera)->as<Window>()->tip = request->tip;
    }
    if (!world.is_alive(arrow->root)) return;
    if (!request) {
        if (const auto* v = world.get<engine::Visibility>(arrow->root); v && *v != engine::Visibility::Hidden)
            *world.get_mut<engine::Visibility>(arrow->root) = engine::Visibility::Hidden;
        return;
    }
    const engine::Transform t = pose(request->tip, request->spin);
    // Components here are compared first and written only on a difference, so a still arrow causes
    // no writes.
    if (const auto* now = world.get<engine::Transform>(arrow->root);
        now && !(now->translation == t.translation && now->rotation == t.rotation && now->scale == t.scale))
        *world.get_mut<engine::Transform>(arrow->root) = t;
    if (const auto* v = world.get<engine::Visibility>(arrow->root); v && *v != engine::Visibility::Visible)
        *world.get_mut<engine::Visibility>(arrow->root) = engine::Visibility::Visible;

    // Lit by the level light as the main camera sees it.
    glm::quat view(1, 0, 0, 0);
    std::size_t fly = 0;
    world.query<const camera::FlyCamera, const engine::GlobalTransform>().each(
        [&](engine::Entity, const camera::FlyCamera&, const engine::GlobalTransform& g) {
            ++fly;
            view = engine::rotation_of(g.matrix);
        });
    // With no fly camera or several there is no single main view, and the identity leaves the
    // light direction as it is.
    if (fly != 1) view = glm::quat(1, 0, 0, 0);
    const auto* light = world.get_resource<level_material::SceneLight>();
    if (!light) return;
    const glm::vec4 dir = light_in_view(light->light_dir, view);
    auto* store = world.get_resource_mut<engine::Assets<level_material::LevelMaterial>>();
    if (!store) return;
    auto& materials = *store;
    for (const auto& h : arrow->materials) {
        const level_material::LevelMaterial* m = materials.get(h.id());
        // Skips materials that are gone or already carry this light.
        if (!m || (m->light_dir == dir && m->light_color == light->light_color)) continue;
        level_material::LevelMaterial* w = materials.get_mut(h.id());
        w->light_dir = dir;
        w->light_color = light->light_color;
    }
}

void MenuArrowPlugin::build(engine::App& app) {
    app.add_systems(engine::Startup, engine::system<&menu_arrow::build>());
    // The root's transform must be written before mark_dirty_trees runs, for the move to be
    // noticed in the same frame.
    app.add_systems(engine::PostUpdate, engine::system<&place>().before(engine::label_of<engine::mark_dirty_trees>()));
}

}  // namespace wux::menu_arrow
