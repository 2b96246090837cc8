#include "testkit/hero_course.hpp"

#include "testkit/world_writer.hpp"

namespace wux::testkit {
namespace {

constexpr std::uint32_t FLOOR = 0x4;
constexpr std::uint32_t WALL = 0x2;
constexpr std::uint32_t WATER = 0x200;
constexpr std::uint32_t LIFT = 0x1000;

using V = glm::vec3;

void quad(std::vector<TriangleSpec>& out, V a, V b, V c, V d, V solid) {
    out.push_back({a, b, c, solid});
    out.push_back({a, c, d, solid});
}
std::vector<TriangleSpec> floor_quad(float x0, float z0, float x1, float z1, float y) {
    std::vector<TriangleSpec> out;
    quad(out, {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0});
    return out;
}
void wall_quad(std::vector<TriangleSpec>& out, float x0, float z0, float x1, float z1, float y0, float y1, V solid) {
    quad(out, {x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}, solid);
}

}  // namespace

HeroCourse hero_course() {
    std::vector<NodeSpec> nodes;
    auto add = [&](std::uint32_t kind, std::vector<TriangleSpec> tris) {
        NodeSpec n;
        n.kind = kind;
        n.triangles = std::move(tris);
        nodes.push_back(std::move(n));
        return nodes.size() - 1;
    };
    add(FLOOR, floor_quad(-40, -40, 20, 40, 0));
    add(FLOOR, floor_quad(20, -40, 40, 0, 1));
    add(FLOOR, floor_quad(20, 0, 40, 40, -6));
    std::vector<TriangleSpec> walls;
    wall_quad(walls, -30, 20, 0, 20, -1, 6, {0, 0, 1});
    wall_quad(walls, 0, 20.5f, -30, 20.5f, -1, 6, {0, 0, -1});
    wall_quad(walls, -40, -40, 40, -40, -10, 10, {0, 0, -1});
    wall_quad(walls, 40, 40, -40, 40, -10, 10, {0, 0, 1});
    wall_quad(walls, -40, 40, -40, -40, -10, 10, {-1, 0, 0});
    wall_quad(walls, 40, -40, 40, 40, -10, 10, {1, 0, 0});
    add(WALL, std::move(walls));
    add(WATER, floor_quad(-30, -30, -10, -10, 1.5f));
    NodeSpec lift;
    lift.kind = LIFT | FLOOR;
    lift.triangles = floor_quad(-3, -3, 3, 3, 0);
    lift.position = {10, 0, -20};
    lift.moving_list = true;
    nodes.push_back(std::move(lift));

    WorldWriter w;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i + 1 < nodes.size()) nodes[i].next_sibling = std::int16_t(i + 1);
        w.add(std::move(nodes[i]));
    }
    return HeroCourse{w.finish().bytes, nodes.size() - 1};
}

}  // namespace wux::testkit
