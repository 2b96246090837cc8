#pragma once
// First-person views: a hero's look (yaw and pitch, synced with its body),
// the mouse motion that steers it, and what the screen shows while heroes
// look through their own eyes: the rendered camera at the hero's eye, or one
// pane per local hero when several play on this machine, each with a gear
// pane on top that shows the hero's forearms, hands and weapon.
//
// Render layers keep every first-person camera from seeing its own hero's
// body: see the layer constants below.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "engine/render/camera.hpp"
#include "engine/world.hpp"

namespace wux::first_person {

struct Look {
    bool on = false;
    float yaw = 0.0f;                              // radians, 0 looks along +z
    float pitch = 0.0f;                            // radians, positive looks up
    std::pair<float, float> previous{0.0f, 0.0f};  // (yaw, pitch) at the start of the tick

    // One tick of the view: switching it on or off starts it at the hero's
    // facing, level; while on the look stick turns it (faster with the mouse).
    void tick(bool now_on, bool fast, glm::vec2 stick, float dt, float facing);
    // The unit vector the view looks along.
    std::array<float, 3> direction() const;
    // The view's rotation between the last two ticks (alpha 0: the previous
    // angles); a camera with it looks along its -z.
    glm::quat rotation(float alpha) const;

    bool operator==(const Look&) const = default;
    static constexpr std::string_view ron_name = "Look";
    static void fields(auto& s, auto& v) {
        v("on", s.on);
        v("yaw", s.yaw);
        v("pitch", s.pitch);
        v("previous", s.previous);
    }
};

// The mouse motion as a look stick for one tick of `dt` seconds, each axis
// at most 1, and the motion that this used.
std::pair<glm::vec2, glm::vec2> mouse_look(glm::vec2 motion, float dt);

// Mouse motion gathered and not yet turned into look input; y grows upward.
struct MouseLook {
    glm::vec2 delta{0.0f, 0.0f};

    // The look stick the gathered motion stands for, each axis at most 1.
    glm::vec2 sample(float dt) const;
    // The same, and the motion it stands for is used up.
    glm::vec2 take(float dt);
};

// The first-person eye on screen this frame, for the audio's ear: (eye,
// right axis); none when no first-person eye is shown.
struct Listener {
    std::optional<std::pair<glm::vec3, glm::vec3>> value;
};

// One gear pane: the camera drawing a hero's arm and weapon copies into a
// transparent image, the node showing it and the aiming mark.
struct GearPane {
    engine::Handle<engine::Image> image;
    engine::Entity camera;
    engine::Entity pane;
    engine::Entity marker;
    std::size_t slot = 0;
};

struct Views {
    std::vector<std::size_t> slots;       // party slots with personal panes, in pane order
    std::vector<engine::Entity> cameras;  // the personal camera of each
    std::vector<engine::Entity> panes;    // the node showing each
    std::vector<engine::Handle<engine::Image>> images;
    std::optional<engine::Entity> composite;  // the 2D camera while personal panes exist
    glm::uvec2 size{0, 0};                    // the window size the personal panes were built for
    std::vector<GearPane> gear;
    glm::uvec2 gear_size{0, 0};
    std::map<std::pair<std::size_t, engine::Entity>, engine::Entity> parts;  // (slot, source mesh) to its copy
};

// Markers: each personal camera, the composite camera, each gear copy.
struct PersonalCamera {};
struct CompositeCamera {};
struct ViewPart {};

// Render layers.
namespace layers {
inline constexpr unsigned LEVEL = 0;
inline constexpr unsigned kNotSlot = 1;    // 1 + s: every hero body but slot s's
inline constexpr unsigned kAllHeroes = 5;  // every hero body
inline constexpr unsigned kGear = 10;      // 10 + s: slot s's arm and weapon copies
// The layers of a view that shows slot s in first person, or shows no one.
engine::RenderLayers view_of(std::optional<std::size_t> first_person_slot);
// Every hero body's layers: {1, 2, 3, 4} without its own slot's, and 5.
engine::RenderLayers body_of(std::size_t slot);
}  // namespace layers

// A pane's rectangle among `count` as fractions of the window (x, y, w, h),
// origin top left: one fills it, two sit side by side, more take quarters in
// reading order.
glm::vec4 rect(std::uint64_t index, std::uint64_t count);
// The projection of a view in first person (70 degrees) or not (the game's
// normal view), and that of the gear cameras.
engine::MirroredPerspective projection_for(bool first_person);
engine::MirroredPerspective gear_projection();

// A hand's place in gear space kept at least 1.1 deep and below the line
// that keeps the aiming mark clear.
glm::vec3 keep_clear(glm::vec3 p);
// The forearm re-aimed and stretched so that its elbow end E lands on the
// shoulder S while the wrist W stays.
glm::mat4 connect_arm(glm::vec3 elbow, glm::vec3 wrist, glm::vec3 shoulder);
// Where a hero of head height `head` (at least 1) and root lift `lift` is
// posed in a gear pane of the given pixel aspect: hero space to gear space.
glm::mat4 gear_matrix(float head, float lift, float aspect);
// The pixel aspect of one of `n` gear panes in a window of `size`.
float gear_aspect(glm::uvec2 size, std::size_t n);

// Frame systems.
class CollectMouse {
public:
    void operator()(engine::World& world);

private:
    engine::MessageReader<engine::MouseMotion> motion_;
};
void draw(engine::World& world);
void pose_gear(engine::World& world);

struct FirstPersonPlugin {
    void build(engine::App& app);
};

}  // namespace wux::first_person
