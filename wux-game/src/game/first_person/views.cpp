// What the screen shows while heroes look through their own eyes: the mouse
// gathered for the look, the personal panes of several local heroes, the gear
// panes, the hero bodies' render layers and every view's pose.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/render/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/first_person/first_person.hpp"
#include "game/frontend/frontend.hpp"
#include "game/online/online.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"

namespace wux::first_person {

namespace {

using engine::Entity;

constexpr float kFirstPersonFov = 1.2217305f;  // 70 degrees
constexpr float kGearNear = 0.6f;
constexpr int kCompositeOrder = 10;
constexpr std::int32_t kPaneZ = -100;
constexpr std::int32_t kGearZ = 10;
constexpr std::int32_t kMarkerZ = 11;
constexpr float kMarkerSize = 6.0f;
constexpr glm::vec4 kMarkerFill{1.0f, 0.93f, 0.72f, 0.85f};  // sRGB
constexpr glm::vec4 kMarkerEdge{0.05f, 0.03f, 0.01f, 0.75f};

engine::MirroredPerspective perspective(float fov, float near) {
    return engine::MirroredPerspective(
        engine::PerspectiveProjection{.fov_y = fov, .aspect = 1.0f, .near = near, .far = 1000.0f});
}

// What the views need of the world this frame.
struct Scene {
    // The pointers stay null when the world lacks the resource, and the methods below allow for
    // that.
    const play_camera::PlayCamera* game = nullptr;
    const party::Party* party = nullptr;
    const options::GameOptions* options = nullptr;
    bool online = false;
    bool free = false;
    bool blocked = false;
    bool menu_open = false;  // an in-play menu of the front end is open
    party::SlotList<std::size_t> local;

    bool option(std::size_t slot) const {
        if (slot >= party::kSlots || !options) return false;
        // Online, a machine's own settings are player 1's.
        return options->players[online ? 0 : slot].first_person;
    }
    bool any_option() const {
        return std::any_of(local.begin(), local.end(), [&](std::size_t s) { return option(s); });
    }
    // The slot the play camera names comes first, then the first local hero; with neither there is
    // no one to show.
    std::optional<std::size_t> screen_player() const {
        if (game && game->screen) return game->screen;
        if (!local.empty()) return local.front();
        return std::nullopt;
    }
};

Scene scene_of(engine::World& world) {
    Scene s;
    s.game = world.get_resource<play_camera::PlayCamera>();
    s.party = world.get_resource<party::Party>();
    s.options = world.get_resource<options::GameOptions>();
    s.online = online::lockstep_running(world);
    const auto* free = world.get_resource<camera::FreeLook>();
    s.free = free && free->on;
    if (s.party) s.local = s.party->local_slots();
    const std::optional<frontend::Screen> screen = frontend::screen(world);
    // A world without a front end screen counts as playing.
    const bool playing = !screen || *screen == frontend::Screen::Playing;
    // An open menu is not part of this. It is kept in menu_open, because it hides the gear and
    // frees the pointer but leaves the eye where it is.
    s.blocked = (s.game && s.game->showing_shot()) || s.free || !playing;
    s.menu_open = frontend::menu_open(world);
    return s;
}

glm::uvec2 window_size(const engine::Window& w) {
    // The logical size stands in while the physical one is zero, and the floor of one pixel keeps
    // later image sizes from being empty.
    const glm::uvec2 size = w.physical_size.x > 0 ? w.physical_size : w.size;
    return glm::max(size, glm::uvec2(1));
}

glm::uvec2 pixels(glm::vec4 r, glm::uvec2 size) {
    // Truncated toward zero, at least one pixel.
    return glm::max(glm::uvec2(glm::vec2(r.z, r.w) * glm::vec2(size)), glm::uvec2(1));
}

engine::UiNode pane_node(glm::vec4 r, glm::uvec2 size, engine::Handle<engine::Image> image, std::int32_t z) {
    engine::UiNode n;
    // Position and size keep their fractions here, while the image behind the pane has whole
    // pixels: half of 1281 is a 640.5 wide node over an image 640 wide.
    n.position = glm::vec2(r.x, r.y) * glm::vec2(size);
    n.size = glm::vec2(r.z, r.w) * glm::vec2(size);
    n.image = std::move(image);
    n.z_index = z;
    n.ignore_picking = true;
    return n;
}

// The pose of slot s's view: at the hero's eye along its look when it looks
// in first person, else the game camera's view for the slot.
std::pair<engine::Transform, bool> pose_of(engine::World& world, const Scene& sc, std::size_t slot, float alpha) {
    Entity hero = Entity::PLACEHOLDER;
    world.query<const player::Player>().each([&](Entity e, const player::Player& p) {
        if (hero == Entity::PLACEHOLDER && p.slot == slot) hero = e;
    });
    const auto* p = world.get<player::Player>(hero);
    const party::Member* m = sc.party ? sc.party->get(slot) : nullptr;
    // Every condition has to hold for the eye view; a dead or departing hero, or a blocked scene,
    // falls through to the game camera. The tests on p and m come before their uses.
    const bool on = p && slot < party::kSlots && sc.option(slot) && p->look.on && m && m->record.alive && !sc.blocked &&
                    !p->going_out;
    if (on) {
        const auto* t = world.get<engine::Transform>(hero);
        const auto* animator = world.get<character::Animator>(hero);
        // Without a transform, the mover's position serves with a scale of 1.
        const glm::vec3 at =
            t ? t->translation : glm::vec3(p->mover.position[0], p->mover.position[1], p->mover.position[2]);
        const float scale_y = t ? t->scale.y : 1.0f;
        const float lift = animator ? animator->lift : 0.0f;
        engine::Transform eye;
        // The lift is added before scaling, so a hero drawn at half size has its eye at half of
        // head height plus lift.
        eye.translation = at + glm::vec3(0.0f, (m->record.head_height + lift) * scale_y, 0.0f);
        eye.rotation = p->look.rotation(alpha);
        return {eye, true};
    }
    const play_camera::View v = sc.game ? sc.game->view_for(slot, alpha) : play_camera::View{};
    return {camera::looking_at(v.eye, v.target), false};
}

void set_projection(engine::World& world, Entity e, bool on) {
    if (auto* custom = world.get_mut<engine::CustomProjection>(e)) {
        if (auto* mirrored = custom->as<engine::MirroredPerspective>()) {
            // projection_for returns an aspect of 1, so the current one is carried over the
            // change.
            const float aspect = mirrored->perspective.aspect;
            mirrored->perspective = projection_for(on).perspective;
            mirrored->perspective.aspect = aspect;  // the renderer sizes it to its view
        }
    }
}

void set_layers(engine::World& world, Entity e, engine::RenderLayers layers) {
    const auto* now = world.get<engine::RenderLayers>(e);
    // draw calls this every frame for each body part, so the component is inserted only when it is
    // absent or its mask differs.
    if (!now || now->mask != layers.mask) world.insert(e, layers);
}

// Tears down all personal panes and builds the new set. Slots, cameras, panes and images share one
// index, which draw relies on when it poses camera i for slot i.
void rebuild_personal(engine::World& world, Views& views, const std::vector<std::size_t>& personal, glm::uvec2 size,
                      std::optional<glm::vec4> clear) {
    for (const Entity e : views.cameras) world.despawn(e);
    for (const Entity e : views.panes) world.despawn(e);
    if (views.composite) world.despawn(*views.composite);
    views.cameras.clear();
    views.panes.clear();
    views.images.clear();
    views.composite.reset();
    // Stored before the early return, so that draw finds its wish already met on the next frame
    // and does not rebuild again.
    views.slots = personal;
    views.size = size;
    if (personal.empty()) {
        engine::log::info("camera", "shared/full-screen view restored");
        return;
    }
    engine::Camera composite;
    composite.order = kCompositeOrder;
    // Spawned before the panes, because each of them names it as the camera that shows it.
    views.composite =
        world.spawn(composite, engine::Camera2d{}, CompositeCamera{}, engine::Transform{}, engine::GlobalTransform{});
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    std::vector<std::size_t> players;
    for (std::size_t i = 0; i < personal.size(); ++i) {
        const glm::vec4 r = rect(i, personal.size());
        const glm::uvec2 px = pixels(r, size);
        engine::Handle<engine::Image> image = images.add(engine::Image::render_target(px.x, px.y));
        engine::Camera c;
        // Four panes take the orders -10 to -7, which stay below the gear cameras' range from -5
        // and the composite camera's 10.
        c.order = int(i) - 10;
        c.target = engine::RenderTarget::to_image(image);
        c.clear_color = clear;  // as the rendered camera's
        // Projection, pose and layers are only starting values; draw sets all three later in the
        // same call.
        views.cameras.push_back(world.spawn(c, engine::CustomProjection(perspective(detmath::kPi / 4.0f, 0.1f)),
                                            engine::Transform{}, engine::GlobalTransform{},
                                            layers::view_of(std::nullopt), PersonalCamera{}));
        views.panes.push_back(world.spawn(pane_node(r, size, image, kPaneZ), engine::UiTargetCamera{*views.composite}));
        views.images.push_back(std::move(image));
        players.push_back(personal[i] + 1);
    }
    engine::log::info("camera", "personal local screens: {}", players);
}

// Replaces every gear pane. A pane count of zero means that one hero has the whole window,
// otherwise pane i takes the same rectangle as personal pane i.
void rebuild_gear(engine::World& world, Views& views, const std::vector<std::size_t>& slots, std::size_t panes,
                  glm::uvec2 size) {
    for (const GearPane& g : views.gear) {
        world.despawn(g.camera);
        world.despawn(g.pane);
        world.despawn(g.marker);
    }
    views.gear.clear();
    // pose_gear derives its aspect from this size and the number of panes, so both have to change
    // together with the images.
    views.gear_size = size;
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::size_t s = slots[i];
        const glm::vec4 r = panes > 0 ? rect(i, panes) : glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
        const glm::uvec2 px = pixels(r, size);
        GearPane g;
        g.slot = s;
        g.image = images.add(engine::Image::render_target(px.x, px.y));
        engine::Camera c;
        c.order = int(i) - 5;
        c.target = engine::RenderTarget::to_image(g.image);
        // Cleared to zero alpha, so the view underneath shows wherever no arm or weapon is drawn.
        c.clear_color = glm::vec4(0.0f);
        // At the origin, turned to look along +z.
        engine::Transform at;
        at.rotation = glm::angleAxis(detmath::kPi, glm::vec3(0.0f, 1.0f, 0.0f));
        // The global transform is filled in at once, so the camera already faces the right way
        // before any propagation. Its layer is the one put_copy gives this slot's copies.
        g.camera = world.spawn(c, engine::CustomProjection(gear_projection()), at, engine::GlobalTransform{at.matrix()},
                               engine::RenderLayers::layer(layers::kGear + unsigned(s)));
        // The pane and its mark start hidden; draw shows them once the slot really looks in first
        // person.
        g.pane = world.spawn(pane_node(r, size, g.image, kGearZ), engine::Visibility::Hidden);
        engine::UiNode mark;
        // Centres the mark in the pane: in the right half of a 1920 by 1080 window its corner is
        // at (1437, 537), half its size from the centre.
        mark.position = glm::vec2(r.x + r.z / 2.0f, r.y + r.w / 2.0f) * glm::vec2(size) - glm::vec2(kMarkerSize / 2.0f);
        mark.size = glm::vec2(kMarkerSize);
        mark.background = kMarkerFill;
        mark.border = 1.0f;
        mark.border_color = kMarkerEdge;
        mark.z_index = kMarkerZ;
        mark.ignore_picking = true;
        g.marker = world.spawn(mark, engine::Visibility::Hidden);
        views.gear.push_back(std::move(g));
    }
}

// Every part of every hero's model: on the layers of every view but its own
// hero's first-person ones.
void layer_bodies(engine::World& world) {
    // Kept from frame to frame: once grown, the walk allocates nothing.
    thread_local std::vector<std::pair<Entity, std::size_t>> heroes;
    thread_local std::vector<Entity> stack;
    heroes.clear();
    world.query<const player::Player>().each(
        [&](Entity e, const player::Player& p) { heroes.emplace_back(e, p.slot); });
    // The whole tree is walked every frame, so a part attached since the last one gets its layers
    // too. The hero entity itself is left alone; only what hangs below it is set.
    for (const auto& [hero, slot] : heroes) {
        const engine::RenderLayers body = layers::body_of(slot);
        stack.clear();
        if (const auto* c = world.get<engine::Children>(hero)) stack.assign(c->list.begin(), c->list.end());
        while (!stack.empty()) {
            const Entity e = stack.back();
            stack.pop_back();
            set_layers(world, e, body);
            if (const auto* c = world.get<engine::Children>(e))
                stack.insert(stack.end(), c->list.begin(), c->list.end());
        }
    }
}

}  // namespace

namespace layers {

engine::RenderLayers view_of(std::optional<std::size_t> slot) {
    // Slot 2 gives bits 0 and 3, a mask of 9; no slot gives bits 0 and 5, a mask of 33.
    return {(1u << LEVEL) | (1u << (slot ? kNotSlot + unsigned(*slot) : kAllHeroes))};
}

// Slot 2 gives bits 1, 2, 4 and 5, a mask of 54. It shares no bit with that slot's own view, 9,
// but shares bit 1 with slot 0's view, 3. This needs kNotSlot + s to stay below kAllHeroes for
// every slot.
engine::RenderLayers body_of(std::size_t slot) {
    std::uint32_t mask = 1u << kAllHeroes;
    for (unsigned s = 0; s < party::kSlots; ++s)
        if (s != slot) mask |= 1u << (kNotSlot + s);
    return {mask};
}

}  // namespace layers

// With three panes, index 2 gets (0, 0.5, 0.5, 0.5) and the lower right quarter stays empty. A
// count of zero is treated like one.
glm::vec4 rect(std::uint64_t i, std::uint64_t n) {
    if (n < 2) return {0.0f, 0.0f, 1.0f, 1.0f};
    if (n == 2) return {0.5f * float(i), 0.0f, 0.5f, 1.0f};
    return {0.5f * float(i % 2), 0.5f * float(i / 2), 0.5f, 0.5f};
}

engine::MirroredPerspective projection_for(bool first_person) {
    return first_person ? perspective(kFirstPersonFov, 0.1f) : perspective(play_camera::vertical_fov(), 0.1f);
}

engine::MirroredPerspective gear_projection() { return perspective(kFirstPersonFov, kGearNear); }

// Adds this frame's motion to what is still waiting in MouseLook. Whenever the motion is not
// wanted the store is emptied, so the view does not jump when looking resumes.
void CollectMouse::operator()(engine::World& world) {
    auto& look = world.init_resource<MouseLook>();
    glm::vec2 motion(0.0f);
    // Read before any early return, so motion made in a menu is consumed now and does not turn up
    // later.
    for (const engine::MouseMotion& m : motion_.read(world)) motion += m.delta;
    const Scene sc = scene_of(world);
    const std::optional<frontend::Screen> screen = frontend::screen(world);
    const bool playing = !screen || *screen == frontend::Screen::Playing;
    const auto* window = world.get_resource<engine::Window>();
    if (!playing || sc.menu_open || !window || !window->focused) {
        look.delta = glm::vec2(0.0f);
        return;
    }
    bool wanted = false;
    // A lone local hero gets the mouse whatever its controls are; among several, one of them must
    // both play on the keyboard and have the option on.
    if (sc.local.size() == 1) {
        wanted = sc.option(sc.local.front());
    } else {
        for (const std::size_t s : sc.local) {
            const party::Member* m = sc.party->get(s);
            wanted = wanted || (m && m->controls.keyboard && sc.option(s));
        }
    }
    if (!wanted) {
        look.delta = glm::vec2(0.0f);
        return;
    }
    look.delta.x += motion.x;
    // The window's y grows downward and the look's upward, hence the minus.
    look.delta.y -= motion.y;
}

// Rebuilds panes that no longer fit, then sets layers, pointer and poses. The rebuilding has to
// come first, since the later steps walk the lists it fills.
void draw(engine::World& world) {
    // Cleared ahead of the early returns, so no ear from an earlier frame is left behind.
    world.init_resource<Listener>().value.reset();
    Views& views = world.init_resource<Views>();
    const auto* window = world.get_resource<engine::Window>();
    std::size_t cameras = 0;
    Entity rendered;
    world.query<const camera::FlyCamera, const engine::Camera, const engine::Transform>().each(
        [&](Entity e, const camera::FlyCamera&, const engine::Camera&, const engine::Transform&) {
            // Only cameras with FlyCamera count, which leaves out the personal, gear and composite
            // ones spawned here. Any number but one ends the frame's work below.
            if (cameras++ == 0) rendered = e;
        });
    const Scene sc = scene_of(world);
    if (!sc.game || !window || cameras != 1) return;
    const glm::uvec2 size = window_size(*window);

    // Personal panes: several local heroes offline, one of them in first person.
    std::vector<std::size_t> personal;
    // One hero with the option on is enough to give every local hero a pane; those without it see
    // the game camera's view in theirs.
    if (!sc.online && sc.local.size() >= 2 && sc.any_option() && !sc.free)
        personal.assign(sc.local.begin(), sc.local.end());
    // The window size matters only while there are personal panes; otherwise a resize would
    // rebuild an empty set.
    if (personal != views.slots || (!personal.empty() && size != views.size))
        rebuild_personal(world, views, personal, size, world.get<engine::Camera>(rendered)->clear_color);
    // The shared camera rests while personal panes exist, and is woken when they are gone.
    if (auto* cam = world.get<engine::Camera>(rendered); cam->active != personal.empty())
        world.get_mut<engine::Camera>(rendered)->active = personal.empty();

    // Gear panes.
    std::vector<std::size_t> gear_slots;
    if (sc.any_option() && !sc.free) {
        if (!personal.empty()) {
            gear_slots.assign(sc.local.begin(), sc.local.end());
        } else if (const auto s = sc.screen_player()) {
            gear_slots = {*s};
        }
    }
    std::vector<std::size_t> have;
    for (const GearPane& g : views.gear) have.push_back(g.slot);
    // Any change of slots or window size rebuilds the gear. Going from one full-screen hero to
    // several panes changes the slot list, so the rectangles follow.
    if (have != gear_slots || size != views.gear_size)
        rebuild_gear(world, views, gear_slots, personal.empty() ? 0 : sc.local.size(), size);

    layer_bodies(world);

    // The pointer is held while a keyboard player looks in first person.
    const bool looking = std::any_of(sc.local.begin(), sc.local.end(), [&](std::size_t s) {
        // The local list is filled only from a party, so the party is set whenever this runs.
        const party::Member* m = sc.party->get(s);
        return m && m->controls.keyboard && m->record.alive && sc.option(s);
    });
    const bool hold = window->focused && !sc.blocked && looking;
    // An open menu shows and frees the pointer even while a view would hold it. The window is
    // written only when one of the two flags changes.
    const bool visible = !hold || sc.menu_open, grabbed = hold && !sc.menu_open;
    if (window->cursor_visible != visible || window->cursor_grabbed != grabbed) {
        auto& w = world.resource_mut<engine::Window>();
        w.cursor_visible = visible;
        w.cursor_grabbed = grabbed;
    }

    const auto* fixed = world.get_resource<engine::FixedTime>();
    // Without fixed time the views take the newest angles, not a blend.
    const float alpha = fixed ? fixed->overstep_fraction() : 1.0f;

    const auto screen = sc.screen_player();
    // Under free look the rendered camera is left as it is. When the hero is not in first person
    // its transform also stays, and only layers and projection are set back.
    if (screen && !sc.free) {
        const auto [t, on] = pose_of(world, sc, *screen, alpha);
        if (on) {
            *world.get_mut<engine::Transform>(rendered) = t;
            // The view direction is flattened to the ground and turned a quarter: looking along +z
            // gives a right axis of +x, which is screen right through the mirrored projection.
            // Looking straight up or down falls back to +z.
            const glm::vec3 f = t.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
            glm::vec2 flat{f.x, f.z};
            const float l = std::sqrt(flat.x * flat.x + flat.y * flat.y);
            flat = l > 0.0f ? flat / l : glm::vec2(0.0f, 1.0f);
            world.resource_mut<Listener>().value = std::pair{t.translation, glm::vec3(flat.y, 0.0f, -flat.x)};
        }
        set_layers(world, rendered, layers::view_of(on ? screen : std::nullopt));
        set_projection(world, rendered, on);
    }

    // Gear panes are shown by the composite camera while there is one, otherwise by the rendered
    // camera, so each is aimed anew when that changes.
    const std::optional<Entity> host = views.composite ? views.composite : std::optional<Entity>(rendered);
    for (const GearPane& g : views.gear) {
        const bool show = pose_of(world, sc, g.slot, alpha).second && !sc.menu_open;
        const auto want = show ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        for (const Entity e : {g.pane, g.marker}) {
            if (const auto* aim = world.get<engine::UiTargetCamera>(e); !aim || aim->camera != *host)
                world.insert(e, engine::UiTargetCamera{*host});
            if (const auto* v = world.get<engine::Visibility>(e); !v || *v != want) world.insert(e, want);
        }
        // A hidden pane's camera is switched off as well, so it draws no image that nobody sees.
        if (auto* c = world.get<engine::Camera>(g.camera); c && c->active != show)
            world.get_mut<engine::Camera>(g.camera)->active = show;
    }

    for (std::size_t i = 0; i < views.slots.size() && i < views.cameras.size(); ++i) {
        const Entity cam = views.cameras[i];
        // A camera that has lost its transform or layers is passed over, since the transform is
        // written without a further check.
        if (!world.get<engine::Transform>(cam) || !world.get<engine::RenderLayers>(cam)) continue;
        const auto [t, on] = pose_of(world, sc, views.slots[i], alpha);
        *world.get_mut<engine::Transform>(cam) = t;
        set_layers(world, cam, layers::view_of(on ? std::optional<std::size_t>(views.slots[i]) : std::nullopt));
        set_projection(world, cam, on);
    }
}

void FirstPersonPlugin::build(engine::App& app) {
    using namespace engine;
    app.init_resource<Views>();
    app.init_resource<Listener>();
    app.init_resource<MouseLook>();
    // Gathered before the fixed ticks, so that they can use this frame's motion.
    app.add_systems(RunFixedMainLoop, system("first_person::collect_mouse", CollectMouse{})
                                          .reads<engine::MouseMotion>()
                                          .in_set(RunFixedMainLoopSystems::BeforeFixedMainLoop));
    // Runs after the play camera is placed, because draw overwrites that pose when the hero looks
    // in first person.
    app.add_systems(Update, system<&draw>().after(label_of<play_camera::Place>()));
    // This frame's animated poses: after the transforms and visibility are propagated.
    app.add_systems(PostUpdate, system<&pose_gear>()
                                    .after(label_of<&propagate_parent_transforms>())
                                    .after(label_of<&sync_simple_transforms>())
                                    .after(label_of<&propagate_visibility>()));
}

}  // namespace wux::first_person
