// The population view, the marker categories and the stored-angle rotations.
#include <cmath>
#include <cstdlib>

#include "engine/input/input.hpp"
#include "engine/render/shapes.hpp"
#include "formats/detmath.hpp"
#include "game/options/options.hpp"
#include "game/population/population.hpp"

namespace wux::population {

// Matching ignores ASCII case, so "ALL" and "all" both give All. A null value, "models" and any
// unrecognised word all end in Models, so a misspelt setting still shows the models.
PopulationView PopulationView::parse(const char* value) {
    if (!value) return Models;
    std::string s(value);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (s == "all") return All;
    if (s == "markers") return Markers;
    if (s == "off" || s == "none" || s == "hidden" || s == "0") return Hidden;
    return Models;
}

// getenv returns null when the variable is not set, and parse turns that into Models.
PopulationView PopulationView::from_env() { return parse(std::getenv("WUX_POPULATION")); }

std::string_view PopulationView::label() const {
    switch (code) {
        case All: return "models + markers";
        case Models: return "models";
        case Markers: return "markers";
        case Hidden: return "hidden";
    }
    return "hidden";
}

engine::Visibility visibility(PopulationView view, PopulationPart part) {
    return view.shows(part) ? engine::Visibility::Inherited : engine::Visibility::Hidden;
}

// Works in two steps: a key press may advance the view, then any change to the resource, from the
// key or elsewhere, is copied onto the entities that carry a PopulationPart.
void toggle_view(engine::World& world) {
    if (!world.has_resource<PopulationView>()) return;
    if (options::DEV_KEYS.load()) {
        const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
        if (keys && keys->just_pressed(engine::KeyCode(SDLK_i))) {
            auto& view = world.resource_mut<PopulationView>();
            view = view.next();
        }
    }
    // Entities that gain a PopulationPart after this pass are not touched until the view changes
    // again, so whoever spawns them has to set their first visibility.
    if (!world.resource_changed<PopulationView>()) return;
    const PopulationView view = world.resource<PopulationView>();
    world.query<const PopulationPart, engine::Visibility>().each(
        [&](engine::Entity, const PopulationPart& part, engine::Visibility& shown) { shown = visibility(view, part); });
}

void PopulationPlugin::build(engine::App& app) {
    app.insert_resource(PopulationView::from_env());
    app.insert_resource(SourceShelf{});
    app.add_systems(engine::Update, engine::system<&toggle_view>());
}

// ---------------------------------------------------------------- categories

Category Category::of(const formats::ItemType& type) {
    using K = formats::ItemClass::Kind;
    // Start and Boss are never returned here, because an item type alone does not select them. The
    // switch has no default, so a compiler can warn when a new Kind is left out.
    switch (type.item_class.kind) {
        case K::Generator: return Generator;
        case K::EnemyInfo: return Monster;
        case K::Powerup: {
            const auto name = type.subtype_name();
            if (name == "KEY") return Key;
            if (name == "GOLD") return Gold;
            if (name == "FOOD") return Food;
            if (name == "POTION") return Potion;
            return OtherPowerup;
        }
        case K::Container: return Container;
        case K::Door: return Door;
        case K::Trigger:
        case K::Rotator: return Trigger;
        case K::Trap:
        case K::DamageTile: return Hazard;
        case K::Exit: return Exit;
        case K::Transporter: return Transporter;
        case K::Obstacle: return Obstacle;
        case K::Random:
        case K::Sound:
        case K::Other: return Other;
    }
    return Other;
}

namespace {

struct Marker {
    enum class Shape : std::uint8_t { Cone, Sphere, Box, Capsule, Cylinder, Torus };
    Shape shape;
    float a, b, c;  // the shape's sizes, in the order its builder takes them
    std::array<float, 3> color;
    // For the spheres this equals the radius, and for the cone, boxes and cylinders it is half of
    // b: the Door box has b = 3.0 and lift 1.5.
    float lift;
};

// Indexed directly by Category's code, so the rows must stay in enum order. A surplus row fails to
// compile, but a missing one is silently filled with zeros, which reads as a Cone of no size.
constexpr std::array<Marker, Category::kCount> kMarkers = {{
    {Marker::Shape::Cone, 1.2f, 3.0f, 0.0f, {0.1f, 1.0f, 0.2f}, 1.5f},       // Start
    {Marker::Shape::Sphere, 2.5f, 0.0f, 0.0f, {1.0f, 0.0f, 0.4f}, 2.5f},     // Boss
    {Marker::Shape::Box, 2.0f, 2.0f, 2.0f, {1.0f, 0.1f, 0.1f}, 1.0f},        // Generator
    {Marker::Shape::Capsule, 0.6f, 1.2f, 0.0f, {1.0f, 0.55f, 0.0f}, 1.2f},   // Monster
    {Marker::Shape::Sphere, 0.6f, 0.0f, 0.0f, {1.0f, 1.0f, 0.0f}, 0.6f},     // Key
    {Marker::Shape::Sphere, 0.6f, 0.0f, 0.0f, {1.0f, 0.8f, 0.3f}, 0.6f},     // Gold
    {Marker::Shape::Sphere, 0.6f, 0.0f, 0.0f, {0.6f, 1.0f, 0.4f}, 0.6f},     // Food
    {Marker::Shape::Sphere, 0.6f, 0.0f, 0.0f, {0.2f, 0.9f, 1.0f}, 0.6f},     // Potion
    {Marker::Shape::Sphere, 0.6f, 0.0f, 0.0f, {1.0f, 0.3f, 1.0f}, 0.6f},     // OtherPowerup
    {Marker::Shape::Box, 1.0f, 1.0f, 1.0f, {0.65f, 0.4f, 0.2f}, 0.5f},       // Container
    {Marker::Shape::Box, 0.6f, 3.0f, 2.0f, {0.9f, 0.9f, 0.7f}, 1.5f},        // Door
    {Marker::Shape::Cylinder, 1.0f, 0.3f, 0.0f, {0.5f, 0.5f, 0.6f}, 0.15f},  // Trigger
    {Marker::Shape::Cylinder, 1.0f, 0.3f, 0.0f, {0.6f, 0.0f, 0.0f}, 0.15f},  // Hazard
    {Marker::Shape::Torus, 0.4f, 1.8f, 0.0f, {1.0f, 1.0f, 1.0f}, 0.4f},      // Exit
    {Marker::Shape::Torus, 0.3f, 1.3f, 0.0f, {0.6f, 0.3f, 1.0f}, 0.4f},      // Transporter
    {Marker::Shape::Box, 1.0f, 1.0f, 1.0f, {0.8f, 0.7f, 0.5f}, 0.5f},        // Obstacle
    {Marker::Shape::Sphere, 0.6f, 0.0f, 0.0f, {0.3f, 0.5f, 1.0f}, 0.6f},     // Other
}};

}  // namespace

engine::Mesh Category::mesh() const {
    const Marker& m = kMarkers[code];
    switch (m.shape) {
        case Marker::Shape::Cone: return engine::shapes::cone(m.a, m.b);
        case Marker::Shape::Sphere: return engine::shapes::sphere(m.a);
        case Marker::Shape::Box: return engine::shapes::cuboid(m.a, m.b, m.c);
        case Marker::Shape::Capsule: return engine::shapes::capsule(m.a, m.b);
        case Marker::Shape::Cylinder: return engine::shapes::cylinder(m.a, m.b);
        case Marker::Shape::Torus: return engine::shapes::torus(m.a, m.b);
    }
    return engine::shapes::sphere(m.a);
}

std::array<float, 3> Category::color() const { return kMarkers[code].color; }
float Category::lift() const { return kMarkers[code].lift; }

// ---------------------------------------------------------------- rotations

glm::quat matrix_rotation(const glm::mat3& r) {
    // glm indexes by column first, so m[1] is column 0, row 1, and m[3] is column 1, row 0.
    const float m[9] = {r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]};
    const float m00 = m[0], m11 = m[4], m22 = m[8];
    float x, y, z, w;
    // The sign tests pick a component that is safe to divide by: in each branch t is four times
    // that component squared and, for a rotation matrix, at least 1, so the root is real and s
    // finite. A quarter turn about x has m00 = 1 and m11 = m22 = 0, giving t = 2, s = 0.354 and x
    // = w = 0.707.
    if (m22 <= 0.0f) {
        if (m11 - m00 <= 0.0f) {
            const float t = 1.0f - m22 - (m11 - m00), s = 0.5f / std::sqrt(t);
            x = t * s, y = (m[1] + m[3]) * s, z = (m[2] + m[6]) * s, w = (m[5] - m[7]) * s;
        } else {
            const float t = 1.0f - m22 + (m11 - m00), s = 0.5f / std::sqrt(t);
            x = (m[1] + m[3]) * s, y = t * s, z = (m[5] + m[7]) * s, w = (m[6] - m[2]) * s;
        }
    } else if (m11 + m00 <= 0.0f) {
        const float t = 1.0f + m22 - (m11 + m00), s = 0.5f / std::sqrt(t);
        x = (m[2] + m[6]) * s, y = (m[5] + m[7]) * s, z = t * s, w = (m[1] - m[3]) * s;
    } else {
        const float t = 1.0f + m22 + (m11 + m00), s = 0.5f / std::sqrt(t);
        x = (m[5] - m[7]) * s, y = (m[6] - m[2]) * s, z = (m[1] - m[3]) * s, w = t * s;
    }
    // glm's constructor takes w first.
    return glm::quat(w, x, y, z);
}

glm::quat game_rotation(float a, float b, float c) {
    const formats::population::Mat3 r = formats::population::rotation_matrix(a, b, c);
    glm::mat3 m;
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) m[col][row] = r[std::size_t(col)][std::size_t(row)];
    }
    return matrix_rotation(m);
}

glm::quat game_rotation(const formats::Vec3& stored) { return game_rotation(stored.x, stored.y, stored.z); }

// Builds Ry(b) * Rx(-a) * Rz(-c), written out by columns. The y of the third column is plain
// sin(a), which is where locator_euler starts.
glm::mat3 locator_matrix(float a, float b, float c) {
    const auto [sa, ca] = Det::dsin_cos(a);
    const auto [sb, cb] = Det::dsin_cos(b);
    const auto [sc, cc] = Det::dsin_cos(c);
    glm::mat3 m;
    m[0] = glm::vec3(cb * cc + sa * sb * sc, -ca * sc, sa * cb * sc - sb * cc);
    m[1] = glm::vec3(cb * sc - sa * sb * cc, ca * cc, -sa * cb * cc - sb * sc);
    m[2] = glm::vec3(ca * sb, sa, ca * cb);
    return m;
}

// Undoes locator_matrix. Column entries -x.y and y.y are cos(a) times sin(c) and cos(c), so their
// atan2 gives c; dividing y.y by cos(c) then leaves k = cos(a), from which a and b follow. Angles
// with a beyond a quarter turn come back as an equivalent set.
std::array<float, 3> locator_euler(const glm::mat3& m) {
    const glm::vec3 x = m[0], y = m[1], z = m[2];
    const float s = z.y;
    // With a near a quarter turn, cos(a) vanishes and b and c turn about the same axis, so they
    // can't be told apart. c is set to 0 and b takes the whole turn: a = 90, b = 50, c = 20
    // degrees comes back as 90, 30, 0.
    if (std::fabs(1.0f - std::fabs(s)) < 0.0001f) {
        return {s > 0.0f ? 1.5707964f : -1.5707964f, Det::datan2(-x.z, x.x), 0.0f};
    }
    const float c = Det::datan2(-x.y, y.y);
    const float k = y.y / Det::dcos(c);
    return {Det::datan2(s, k), Det::datan2(z.x / k, z.z / k), c};
}

// Negating the x angle and adding pi to the y angle flips the third column, so the result's local
// -Z points along the +Z axis of the locator's unaltered matrix.
engine::Transform lookout_transform(const formats::Locator& locator) {
    engine::Transform t = engine::Transform::from_translation(locator.position);
    t.rotation =
        matrix_rotation(locator_matrix(-locator.rotation.x, locator.rotation.y + detmath::kPi, locator.rotation.z));
    return t;
}

}  // namespace wux::population
