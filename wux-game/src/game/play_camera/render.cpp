// The rendered camera posed from the game camera, the free camera's switch,
// the field of view and the letterbox bars. None of this feeds the simulation.
#include <cstdlib>
#include <string>

#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "formats/detmath.hpp"
#include "game/camera/camera.hpp"
#include "game/files/files.hpp"
#include "game/options/options.hpp"
#include "game/play_camera/play_camera.hpp"

namespace wux::play_camera {

namespace {

// Turns the simulated camera into what the screen shows. Each frame Place picks one source for the
// rendered transform: the free camera if it is on, else a fixed view from WUX_LOOK_AT, else a
// blend of the game camera's last two views. The field of view is set once at start-up, and the
// two letterbox bars are spawned hidden then, to be sized and shown while a cut runs. PlayCamera
// is only read here, which keeps frame rate and window size out of the simulation.
constexpr float kBarHeight = 5.0f / 24.0f;
constexpr std::int32_t kBarZ = 50;

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<engine::Entity> the_camera(engine::World& world) {
    return world.query<const camera::FlyCamera, const engine::Transform>().single();
}

}  // namespace

// Pieces that do not parse are skipped and later numbers move up, so "1,x,2,3" gives the point (1,
// 2, 3) and leaves the distance at its default. Fewer than three numbers give no view.
std::optional<LookAt> parse_look_at(std::string_view text) {
    std::vector<float> numbers;
    while (true) {
        const std::size_t comma = text.find(',');
        if (const auto v = files::parse_f32(trim(text.substr(0, comma)))) numbers.push_back(*v);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (numbers.size() < 3) return std::nullopt;
    LookAt l;
    l.point = {numbers[0], numbers[1], numbers[2]};
    if (numbers.size() > 3) l.distance = numbers[3];
    if (numbers.size() > 4) l.degrees = numbers[4];
    return l;
}

// The offset from the point is a unit vector, (0, 0.51, -0.86) at 0 degrees, turned about the
// vertical axis and scaled. With distance 10 and 0 degrees the eye sits about 5.1 above the point
// and 8.6 towards -Z; at 90 degrees it sits towards -X instead.
Vec3 look_at_eye(const LookAt& l) {
    const float a = l.degrees * (detmath::kPi / 180.0f);
    const auto [s, c] = Det::dsin_cos(a);
    const float inv = 1.0f / std::sqrt(0.36f + 1.0f);
    const Vec3 d{0.0f, 0.6f * inv, -1.0f * inv};
    // About +Y: x' = x cos + z sin, z' = -x sin + z cos.
    const Vec3 turned{d.x * c + d.z * s, d.y, -d.x * s + d.z * c};
    return l.point + turned * l.distance;
}

// Converts a horizontal angle of 60 degrees on a 4:3 picture to the vertical one: 0.75 * tan 30°
// is about 0.433, which gives roughly 46.8 degrees.
float vertical_fov() { return 2.0f * Det::datan(0.75f * Det::dtan(detmath::kPi / 6.0f)); }

void set_fov(engine::World& world) {
    const float fov = vertical_fov();
    world.query<const engine::Camera>().each([&](engine::Entity e, const engine::Camera&) {
        if (auto* p = world.get_mut<engine::Projection>(e)) {
            // Projections of another kind have no use for this angle and stay as they are.
            if (p->kind == engine::Projection::Kind::Perspective) p->fov_y = fov;
        } else if (auto* custom = world.get_mut<engine::CustomProjection>(e)) {
            if (auto* mirrored = custom->as<engine::MirroredPerspective>()) mirrored->perspective.fov_y = fov;
        }
    });
}

void spawn_bars(engine::World& world) {
    for (int i = 0; i < 2; ++i) {
        engine::UiNode node;
        node.background = {0.0f, 0.0f, 0.0f, 1.0f};
        node.z_index = kBarZ;
        world.spawn(node, CutBar{}, engine::Visibility::Hidden, engine::InheritedVisibility{});
    }
}

void show_bars(engine::World& world) {
    const PlayCamera* camera = world.get_resource<PlayCamera>();
    // A cut still waiting out its delay shows no bars yet.
    const bool show = camera && camera->cut && camera->cut->delay <= 0.0f;
    const auto want = show ? engine::Visibility::Inherited : engine::Visibility::Hidden;
    glm::vec2 window{0.0f};
    // The physical size is preferred, with the logical size while the physical one is still zero.
    // Without a window the bars get zero size.
    if (const auto* w = world.get_resource<engine::Window>())
        window = glm::vec2(w->physical_size.x > 0 ? w->physical_size : w->size);
    // On a 1080 pixel high window each bar takes 225 pixels, leaving 630 for the picture.
    const glm::vec2 size{window.x, window.y * kBarHeight};
    bool first = true;
    // Walked in place: the walk only writes the bars' components.
    world.query<const CutBar>().each([&](engine::Entity e, const CutBar&) {
        // Top bar at the top edge, the other one at the bottom edge.
        const glm::vec2 at{0.0f, first ? 0.0f : window.y - size.y};
        first = false;
        // Written only when different, so unchanged bars raise no change notices.
        if (const auto* v = world.get<engine::Visibility>(e); !v || *v != want)
            *world.get_mut<engine::Visibility>(e) = want;
        if (const auto* n = world.get<engine::UiNode>(e); n && (n->size != size || n->position != at)) {
            auto* m = world.get_mut<engine::UiNode>(e);
            m->size = size;
            m->position = at;
        }
    });
}

void Place::operator()(engine::World& world) {
    if (const auto* free = world.get_resource<camera::FreeLook>(); free && free->on) return;
    const auto e = the_camera(world);
    if (!e) return;
    // The outer optional records that the variable was read, the inner one whether it held a
    // usable view, so the environment is consulted just once even when nothing is set.
    if (!look_at_) {
        const char* env = std::getenv("WUX_LOOK_AT");
        look_at_ = env ? parse_look_at(env) : std::nullopt;
    }
    if (*look_at_) {
        const LookAt& l = **look_at_;
        *world.get_mut<engine::Transform>(*e) = camera::looking_at(look_at_eye(l), l.point);
        return;
    }
    const PlayCamera* camera = world.get_resource<PlayCamera>();
    if (!camera) return;
    const auto* fixed = world.get_resource<engine::FixedTime>();
    // The share of a fixed tick already elapsed places the shown view between the last two ticks,
    // which smooths motion when frames and ticks do not line up.
    const float t = fixed ? fixed->overstep_fraction() : 1.0f;
    const View v = blend(camera->screen_previous(), camera->screen_view(), t);
    *world.get_mut<engine::Transform>(*e) = camera::looking_at(v.eye, v.target);
}

void toggle(engine::World& world) {
    const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
    if (!options::DEV_KEYS.load() || !keys || !keys->just_pressed(engine::KeyCode::C)) return;
    auto& free = world.resource_mut<camera::FreeLook>();
    // The sync below runs on switching off as well as on.
    free.on = !free.on;
    // The free camera starts from the view last shown.
    if (const auto e = the_camera(world)) world.get_mut<camera::FlyCamera>(*e)->sync(*world.get<engine::Transform>(*e));
}

}  // namespace wux::play_camera
