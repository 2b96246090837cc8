#include "testkit/hero_course.hpp"

#include "testkit/sample_hazards.hpp"
#include "testkit/sample_mechanisms.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {
namespace {

constexpr std::uint32_t kFloor = 0x4;
constexpr std::uint32_t WALL = 0x2;
constexpr std::uint32_t WATER = 0x200;
constexpr std::uint32_t kLift = 0x1000;

using V = glm::vec3;

void quad(std::vector<TriangleSpec>& out, V a, V b, V c, V d, V solid) {
    for (const TriangleSpec& t : testkit::quad(a, b, c, d, solid)) out.push_back(t);
}
void floor_quad(std::vector<TriangleSpec>& out, float x0, float z0, float x1, float z1, float y) {
    quad(out, {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0});
}
std::vector<TriangleSpec> floor_quad(float x0, float z0, float x1, float z1, float y) {
    std::vector<TriangleSpec> out;
    floor_quad(out, x0, z0, x1, z1, y);
    return out;
}
void wall_quad(std::vector<TriangleSpec>& out, float x0, float z0, float x1, float z1, float y0, float y1, V solid) {
    quad(out, {x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}, solid);
}

// Path points whose cameras look along their yaw plus a half turn (so the
// camera turns as the heroes move between them), and the player start.
std::vector<LocatorSpec> course_locators() {
    std::vector<LocatorSpec> out;
    LocatorSpec start;
    start.code = 7;
    start.position = {-2.0f, 0.0f, -4.0f};
    out.push_back(start);
    const struct {
        V at;
        float pitch, yaw;
    } path[] = {{{0, 0, -30}, 0.5f, 3.1415927f}, {{25, 0, 20}, 0.55f, 1.9f}, {{-25, 0, 15}, 0.45f, -2.3f}};
    for (const auto& p : path) {
        LocatorSpec l;
        l.code = 2;
        l.position = p.at;
        l.rotation = {p.pitch, p.yaw, 0.0f};
        out.push_back(l);
    }
    return out;
}

}  // namespace

HeroCourse hero_course(const std::function<void(PopulationSpec&)>& populate) {
    std::vector<NodeSpec> nodes;
    auto add = [&](std::uint32_t kind, std::vector<TriangleSpec> tris) {
        NodeSpec n;
        n.kind = kind;
        n.triangles = std::move(tris);
        nodes.push_back(std::move(n));
        return nodes.size() - 1;
    };
    // The ground with the pit and the slope cut out of its north side; the
    // pit is a ramp down to 8 under the ground, past the level's kill height.
    std::vector<TriangleSpec> ground;
    floor_quad(ground, -40, -40, 20, 25, 0);
    floor_quad(ground, -30, 25, 0, 40, 0);
    add(kFloor, std::move(ground));
    add(kFloor, floor_quad(20, -40, 40, 0, 1));
    add(kFloor, floor_quad(20, 0, 40, 40, -6));
    std::vector<TriangleSpec> pit;
    quad(pit, {-40, 0, 25}, {-30, 0, 25}, {-30, -8, 40}, {-40, -8, 40}, {0, 1, 0.53333336f});
    add(kFloor, std::move(pit));
    std::vector<TriangleSpec> slope;
    quad(slope, {0, 0, 25}, {20, 3, 25}, {20, 3, 40}, {0, 0, 40}, {-0.15f, 1, 0});
    add(kFloor, std::move(slope));
    std::vector<TriangleSpec> walls;
    wall_quad(walls, -30, 20, 0, 20, -1, 6, {0, 0, 1});
    wall_quad(walls, 0, 20.5f, -30, 20.5f, -1, 6, {0, 0, -1});
    for (const TriangleSpec& t : room_walls({-40, -10, -40}, {40, 10, 40})) walls.push_back(t);
    add(WALL, std::move(walls));
    // The diagonal wall, solid on both faces, hurts (knocking back) whoever touches it.
    std::vector<TriangleSpec> diagonal;
    wall_quad(diagonal, -22, 0, -12, 7, -1, 6, {0.57346234f, 0, -0.81923192f});
    wall_quad(diagonal, -12, 7.5f, -22, 0.5f, -1, 6, {-0.57346234f, 0, 0.81923192f});
    add(WALL | wall_damage(2), std::move(diagonal));
    add(WATER, floor_quad(-30, -30, -10, -10, 1.5f));
    NodeSpec lift;
    lift.kind = kLift | kFloor;
    lift.triangles = floor_quad(-3, -3, 3, 3, 0);
    lift.position = {10, 0, -20};
    lift.moving_list = true;
    nodes.push_back(std::move(lift));
    const std::size_t lift_node = nodes.size() - 1;
    // A door in the south-west corner that slides up 6 the first time a hero
    // steps onto the lift (its switch is chained to the lift's).
    NodeSpec door;
    door.kind = kLift | WALL;
    wall_quad(door.triangles, -2, 0, 2, 0, 0, 6, V{0, 0, 1});
    wall_quad(door.triangles, 2, 0.5f, -2, 0.5f, 0, 6, V{0, 0, -1});
    door.position = {-36, 0, -36};
    door.moving_list = true;
    nodes.push_back(std::move(door));
    const std::size_t door_node = nodes.size() - 1;

    WorldWriter w;
    // The level's lowest point as its header gives it: the kill height is
    // 4.5 under it, so the ledge and the pit's bottom lie below it.
    w.bounds({-40, -2, -40}, {40, 10, 40});
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i + 1 < nodes.size()) nodes[i].next_sibling = std::int16_t(i + 1);
        w.add(std::move(nodes[i]));
    }
    PopulationSpec population;
    population.locators = course_locators();
    // The lift's switch: an on switch under the lift (touched within 3) that
    // keeps the lift going up 5 and down again; the door's switch follows it.
    ItemTypeSpec lift_switch;
    lift_switch.class_code = 5;
    lift_switch.subtype = 5;
    lift_switch.name = "LIFTSWITCH";
    ItemTypeSpec door_switch;
    door_switch.class_code = 5;
    door_switch.subtype = 23;
    door_switch.name = "DOORSW";
    population.types = {lift_switch, door_switch};
    PlacementSpec on_lift;
    on_lift.item_type = 0;
    on_lift.position = {10, 0, -20};
    on_lift.params = trigger_bytes({.node = std::uint16_t(lift_node),
                                    .flags = 0x0022,
                                    .from = 0,
                                    .to = 50,
                                    .radius = 6,
                                    .extra = 0,
                                    .id = 1,
                                    .next = 2});
    PlacementSpec at_door;
    at_door.item_type = 1;
    at_door.position = {-36, 0, -34};
    at_door.params = trigger_bytes({.node = std::uint16_t(door_node), .from = 0, .to = 60, .extra = 13, .id = 2});
    population.placements = {on_lift, at_door};
    if (populate) populate(population);
    w.section(population_section(std::move(population)));
    return HeroCourse{w.finish().bytes, lift_node, door_node};
}

}  // namespace wux::testkit
