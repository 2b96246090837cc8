/*
 * Shows one model at a time and lets the keyboard change its clip or swap it for the next name.
 * The Viewer resource holds the choice, and respawn turns it into entities, both at start-up and
 * when keys sees Tab. Two short-lived markers carry work to later updates: PendingAction hands the
 * start clip from respawn to keys, and FrameAfter makes frame_camera wait before it fits the view
 * to the visible meshes. The status text is rebuilt on each update from the Viewer and the first
 * Animator found.
 */
#include "game/viewer/viewer.hpp"

#include <algorithm>

#include <SDL2/SDL_keycode.h>
#include <fmt/format.h>

#include "engine/input/input.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::viewer {
namespace {

using engine::Entity;
using engine::World;

// Changes ASCII letters only; other bytes pass through as they are, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The lengths must be compared first, because std::equal reads as many characters from b as a has.
bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// The engine names only the keys the game commonly uses; the brackets are SDL's.
constexpr engine::KeyCode kBracketLeft = engine::KeyCode(SDLK_LEFTBRACKET);
constexpr engine::KeyCode kBracketRight = engine::KeyCode(SDLK_RIGHTBRACKET);

// The one free camera, if exactly one exists.
std::optional<Entity> the_camera(World& world) {
    const auto cameras = world.query<const camera::FlyCamera, const engine::Transform>().entities();
    if (cameras.size() != 1) return std::nullopt;
    return cameras.front();
}

// Transform and FlyCamera are replaced together so that the controller's own state matches the new
// view. Without exactly one free camera nothing happens.
void place_camera(World& world, const std::pair<engine::Transform, camera::FlyCamera>& placed) {
    if (auto cam = the_camera(world)) {
        *world.get_mut<engine::Transform>(*cam) = placed.first;
        *world.get_mut<camera::FlyCamera>(*cam) = placed.second;
    }
}

}  // namespace

Result<Viewer, std::string> Viewer::create(install::GameInstall install, std::optional<std::string> character,
                                           std::optional<std::string> monster, std::optional<std::string> variant,
                                           std::optional<std::string> action) {
    Viewer v;
    v.monster = monster.has_value();
    const std::string_view kind = v.monster ? "monster" : "class";
    v.names = v.monster ? character::monster_names(install) : character::player_classes(install);
    // "classs" would misspell the plural; the sentence keeps its shape otherwise.
    if (v.names.empty()) return Err(fmt::format("No {} found on the disc.", v.monster ? "monsters" : "classes"));
    // The same choice as for the name list above: when a monster is given, the class name is not
    // even checked.
    const std::optional<std::string>& wanted = v.monster ? monster : character;
    if (wanted) {
        const auto found =
            std::find_if(v.names.begin(), v.names.end(), [&](const std::string& n) { return equal_ci(n, *wanted); });
        if (found == v.names.end()) {
            return Err(fmt::format("No {} '{}'. Choices: {}", kind, *wanted, fmt::join(v.names, ", ")));
        }
        // The position in names is what Tab steps from later. Without a wanted name it stays 0,
        // the first entry.
        v.current = std::uint64_t(found - v.names.begin());
    }
    v.variant = variant ? *variant : std::string("BLU");
    for (char& c : v.variant) c = upper(c);
    v.action = std::move(action);
    // The install is moved last, since the name lists above are read from it.
    v.install = std::move(install);
    return v;
}

void respawn(World& world) {
    // The old model goes before the new one is loaded, so after a failed load nothing stands in
    // the scene and the status text carries the error.
    for (Entity e : world.query<const ViewerCharacter>().entities()) world.despawn(e);
    Viewer& v = world.resource_mut<Viewer>();
    const std::string name = v.names[v.current];
    const std::string variant = v.variant;
    auto data = v.monster ? character::load_monster(v.install, name) : character::load_player(v.install, name, variant);
    if (!data) {
        v.status = fmt::format("{}: {}", name, data.error());
        return;
    }
    auto& commands = world.commands();
    const character::Spawned spawned = character::spawn_character(
        *data, engine::Transform{}, commands, world.resource_mut<engine::Assets<engine::Mesh>>(),
        world.resource_mut<engine::Assets<level_material::LevelMaterial>>(),
        world.resource_mut<engine::Assets<engine::Image>>());
    commands.insert(spawned.root, ViewerCharacter{});
    // keys looks for this marker on the entity that holds the Animator, so it has to go on the
    // spawned root.
    if (v.action) commands.insert(spawned.root, PendingAction{*v.action});
    v.status = data->name;
    // This first view comes from the bounds given by the spawn. The FrameAfter set next leads to a
    // second one, measured from the meshes in the world; inserting it again restarts the wait.
    place_camera(world, camera::FlyCamera::looking_at_bounds(spawned.bounds_min, spawned.bounds_max));
    world.insert_resource(FrameAfter{3});
}

void spawn_text(World& world) {
    engine::DebugText text;
    text.position = {12.0f, 12.0f};
    text.size = 15.0f;
    text.shadow_offset = {4.0f, 4.0f};
    text.shadow_color = {0.0f, 0.0f, 0.0f, 0.75f};
    world.spawn(std::move(text), ViewerText{});
}

void keys(World& world) {
    const auto* input = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
    // Without an input resource each key reads as not pressed. The Tab branch below relies on this
    // when it uses input without a null test.
    const auto pressed = [&](engine::KeyCode k) { return input && input->just_pressed(k); };
    for (Entity e : world.query<const character::Animator>().entities()) {
        character::Animator& a = *world.get_mut<character::Animator>(e);
        if (const PendingAction* pending = world.get<PendingAction>(e)) {
            a.play_blended(pending->name, 0.0f);
            world.commands().remove<PendingAction>(e);
        }
        const std::size_t n = a.clips ? a.clips->actions.size() : 0;
        if (n == 0) continue;  // nothing to step through
        // Both steps wrap round. With 5 clips, ] on clip 4 gives (4 + 1) % 5 = 0 and [ on clip 0
        // gives (0 + 5 - 1) % 5 = 4; adding n first keeps the unsigned value from dropping below
        // zero.
        if (pressed(kBracketRight)) a.play((a.clip + 1) % n);
        if (pressed(kBracketLeft)) a.play((a.clip + n - 1) % n);
    }
    if (pressed(engine::KeyCode::Tab)) {
        Viewer& v = world.resource_mut<Viewer>();
        // Not zero for a viewer made by create, which refuses an empty list, so the modulo below
        // has a valid divisor.
        const std::uint64_t c = v.names.size();
        const bool back = input->pressed(engine::KeyCode::LShift) || input->pressed(engine::KeyCode::RShift);
        v.current = back ? (v.current + c - 1) % c : (v.current + 1) % c;
        // The start clip was meant for the first character. It has to be cleared before respawn,
        // which would otherwise attach it to the next one too.
        v.action.reset();
        respawn(world);
    }
}

void show_status(World& world) {
    const auto texts = world.query<const ViewerText>().entities();
    if (texts.size() != 1) return;
    std::string clip_line;
    const auto animators = world.query<const character::Animator>().entities();
    // Without an animator the clip line stays empty, while an animator with no current action
    // shows "no clips".
    if (!animators.empty()) {
        const character::Animator& a = *world.get<character::Animator>(animators.front());
        if (const formats::Action* act = a.action()) {
            clip_line =
                fmt::format("{} ({}/{})  frame {:.1f}/{}  rate {}{}", act->name, a.clip + 1, a.clips->actions.size(),
                            a.time, act->frames, act->rate, act->loops() ? "  loop" : "");
        } else {
            clip_line = "no clips";
        }
    }
    const std::string text =
        fmt::format("Character viewer: {}\n{}\n\n[ ] action   Tab / Shift+Tab character   WASD / right-drag camera",
                    world.resource<Viewer>().status, clip_line);
    world.get_mut<engine::DebugText>(texts.front())->text = text;
}

void frame_camera(World& world) {
    FrameAfter* wait = world.get_resource_mut<FrameAfter>();
    if (!wait) return;
    // With 3 frames the counter goes 3, 2, 1, 0 over three runs, and the fourth run does the
    // framing.
    if (wait->frames > 0) {
        --wait->frames;
        return;
    }
    // The resource is removed before the checks below, so framing is tried once per respawn, even
    // if no mesh turns out to be visible.
    world.commands().add([](World& w) { w.remove_resource<FrameAfter>(); });
    const auto* meshes = world.get_resource<engine::Assets<engine::Mesh>>();
    if (!meshes) return;
    // The box starts inside out, so the first corner sets both ends. If no mesh adds a corner,
    // lo.x stays above hi.x, which the test after the query uses to leave the camera alone.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    world.query<const engine::Mesh3d, const engine::GlobalTransform, const engine::InheritedVisibility>().each(
        [&](const engine::Mesh3d& m, const engine::GlobalTransform& g, const engine::InheritedVisibility& v) {
            const engine::Mesh* mesh = meshes->get(m.mesh);
            if (!v.visible || !mesh || mesh->positions.empty()) return;
            const engine::Aabb box = mesh->aabb();
            const glm::vec3 c = box.center(), h = box.half_extents();
            // The three bits of k pick the sign on each axis: k = 5 is +x, -y, +z. All eight
            // corners are transformed because a rotation can make any of them the outermost.
            for (int k = 0; k < 8; ++k) {
                const glm::vec3 corner = c + glm::vec3(k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z);
                const glm::vec3 p = glm::vec3(g.matrix * glm::vec4(corner, 1.0f));
                lo = glm::min(lo, p);
                hi = glm::max(hi, p);
            }
        });
    if (lo.x > hi.x) return;
    place_camera(world, camera::FlyCamera::framing(lo, hi));
}

void ViewerPlugin::build(engine::App& app) {
    app.add_systems(engine::Startup, engine::chain(engine::system<spawn_text>(), engine::system<respawn>()));
    app.add_systems(engine::Update, engine::group(engine::system<keys>(), engine::system<show_status>(),
                                                  engine::system<frame_camera>()));
}

}  // namespace wux::viewer
