#include "testkit/level_writer.hpp"

#include <algorithm>
#include <cmath>

#include <glm/vec3.hpp>

#include "testkit/anim_writer.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/texture_writer.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {
namespace {

constexpr std::uint32_t kWallKind = 0x2;
constexpr std::uint32_t kFloorKind = 0x4;
constexpr float kPositionScale = 128.0f;  // model positions are stored in 1/128 units
constexpr float kUvScale = 128.0f;
constexpr float kPropSize = 1.5f;

// A unit normal in the model file's 5-bit-per-axis form.
std::uint16_t packed_normal(glm::vec3 n) {
    auto axis = [](float v) { return std::uint16_t(std::lround(v * 15.0f) + 15); };
    return std::uint16_t(axis(n.x) | (axis(n.y) << 5) | (axis(n.z) << 10));
}

// One face of a model: the parallelogram origin + s*u + t*v for s, t in
// [0, 1], cut into a detail x detail grid. Each row of quads is one strip,
// written as one batch.
void add_face(PacketSpec& packet, glm::vec3 origin, glm::vec3 u, glm::vec3 v, glm::vec3 normal, std::uint32_t detail) {
    const std::uint16_t n = packed_normal(normal);
    for (std::uint32_t row = 0; row < detail; ++row) {
        BatchSpec b;
        for (std::uint32_t col = 0; col <= detail; ++col) {
            for (std::uint32_t k : {row, row + 1}) {
                const float s = float(col) / float(detail), t = float(k) / float(detail);
                const glm::vec3 p = origin + s * u + t * v;
                b.positions.push_back({std::int32_t(std::lround(p.x * kPositionScale)),
                                       std::int32_t(std::lround(p.y * kPositionScale)),
                                       std::int32_t(std::lround(p.z * kPositionScale))});
                b.normals.push_back(n);
                b.uvs.push_back({std::uint16_t(s * kUvScale), std::uint16_t(t * kUvScale), 0, 0});
            }
        }
        packet.batches.push_back(std::move(b));
    }
}

SubmeshSpec submesh(const PacketSpec& packet, std::uint16_t binding) {
    SubmeshSpec s;
    s.binding = binding;
    s.packet = encode_packet(packet);
    return s;
}

std::string prop_name(std::uint32_t i) { return "prop" + std::to_string(i); }

std::vector<std::uint8_t> room_model(const RoomLevel& r) {
    ModelSpec m;
    const std::uint32_t size = r.texture_size;
    const std::uint32_t texture_bytes = size * size * 2;  // RGB5A3
    for (std::uint32_t t = 0; t < r.textures; ++t) {
        m.bindings.push_back({.selector = 0x00, .aux = 0, .offset = t * texture_bytes, .width = std::uint16_t(size),
                              .height = std::uint16_t(size)});
        m.texture_names.push_back({t == 0 ? "floor" : "stripes" + std::to_string(t), std::uint16_t(t), 0});
    }

    // The floor model, level with the collision floor.
    PacketSpec floor;
    const float h = r.half;
    add_face(floor, {-h, 0, -h}, {2 * h, 0, 0}, {0, 0, 2 * h}, {0, 1, 0}, r.detail);
    ObjectSpec floor_object;
    floor_object.submeshes = {submesh(floor, 0)};
    m.object_names.push_back({"room", 0});
    m.objects.push_back(std::move(floor_object));

    // Props: an open box (four sides and a top), sides and top in two submeshes.
    const float s = kPropSize;
    for (std::uint32_t i = 0; i < r.props; ++i) {
        PacketSpec sides, top;
        add_face(sides, {-s, 0, -s}, {2 * s, 0, 0}, {0, 2 * s, 0}, {0, 0, -1}, r.detail);
        add_face(sides, {s, 0, -s}, {0, 0, 2 * s}, {0, 2 * s, 0}, {1, 0, 0}, r.detail);
        add_face(sides, {s, 0, s}, {-2 * s, 0, 0}, {0, 2 * s, 0}, {0, 0, 1}, r.detail);
        add_face(sides, {-s, 0, s}, {0, 0, -2 * s}, {0, 2 * s, 0}, {-1, 0, 0}, r.detail);
        add_face(top, {-s, 2 * s, -s}, {2 * s, 0, 0}, {0, 0, 2 * s}, {0, 1, 0}, r.detail);
        const std::uint16_t binding = std::uint16_t(r.textures > 1 ? 1 + i % (r.textures - 1) : 0);
        ObjectSpec prop;
        prop.submeshes = {submesh(sides, binding), submesh(top, 0)};
        m.object_names.push_back({prop_name(i), std::uint16_t(m.objects.size())});
        m.objects.push_back(std::move(prop));
    }
    return write_model(m);
}

std::vector<std::uint8_t> room_textures(const RoomLevel& r) {
    std::vector<std::uint8_t> out;
    const std::uint32_t size = r.texture_size;
    // Painted textures are never flat: a little grain on every texel keeps
    // the bytes about as hard to compress as a game's own.
    std::uint32_t grain = 0x2545F491u ^ r.colour;
    auto noisy = [&](std::uint16_t c) {
        grain ^= grain << 13;
        grain ^= grain >> 17;
        grain ^= grain << 5;
        return std::uint16_t(c ^ (grain & 0x0C63));  // the low two bits of each 5-bit channel
    };
    for (std::uint32_t t = 0; t < r.textures; ++t) {
        std::vector<std::uint16_t> texels;
        const std::uint32_t cell = std::max<std::uint32_t>(size / 4, 1);
        for (std::uint32_t y = 0; y < size; ++y) {
            for (std::uint32_t x = 0; x < size; ++x) {
                if (t == 0) {
                    texels.push_back(noisy(((x / cell + y / cell) % 2) ? r.colour : 0xFFFF));
                } else {
                    // Stripes whose colour differs per texture.
                    const std::uint16_t tint = std::uint16_t(0x8000 | ((t * 7919u) & 0x7FFF));
                    texels.push_back(noisy((y / cell) % 2 ? tint : 0xE318));
                }
            }
        }
        const auto tiles = tiles_rgb5a3(size, size, texels);
        out.insert(out.end(), tiles.begin(), tiles.end());
    }
    return out;
}

std::vector<TriangleSpec> quad(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec3 solid) {
    return {TriangleSpec{p0, p1, p2, solid}, TriangleSpec{p0, p2, p3, solid}};
}

// Where copy c of prop i stands: on rings around the middle of the room.
glm::vec3 prop_place(const RoomLevel& r, std::uint32_t i, std::uint32_t c) {
    const std::uint32_t n = r.props * r.copies;
    const std::uint32_t k = i * r.copies + c;
    const float turn = 6.2831853f * float(k) / float(std::max<std::uint32_t>(n, 1));
    const float radius = r.half * (0.35f + 0.4f * float(k % 3) / 3.0f);
    return {radius * std::sin(turn), 0.0f, radius * std::cos(turn)};
}

std::vector<std::uint8_t> room_world(const RoomLevel& r) {
    const float h = r.half;
    NodeSpec floor;
    floor.name = "floor";
    floor.kind = kFloorKind;
    const std::uint32_t cells = std::max<std::uint32_t>(r.floor_cells, 1);
    const float step = 2 * h / float(cells);
    for (std::uint32_t z = 0; z < cells; ++z) {
        for (std::uint32_t x = 0; x < cells; ++x) {
            const float x0 = -h + step * float(x), z0 = -h + step * float(z);
            for (const TriangleSpec& t :
                 quad({x0, 0, z0}, {x0 + step, 0, z0}, {x0 + step, 0, z0 + step}, {x0, 0, z0 + step}, {0, 1, 0})) {
                floor.triangles.push_back(t);
            }
        }
    }

    NodeSpec walls;
    walls.name = "walls";
    walls.kind = kWallKind;
    const glm::vec3 corners[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 a = corners[i], b = corners[(i + 1) % 4];
        const glm::vec3 up{0, r.wall_height, 0};
        const glm::vec3 outward = glm::vec3((a.x + b.x) / 2, 0, (a.z + b.z) / 2);  // the solid side is outside
        for (const TriangleSpec& t : quad(a, b, b + up, a + up, outward)) walls.triangles.push_back(t);
    }

    // The models hang below one group node, so their world positions are the
    // group's plus their own.
    NodeSpec group;
    group.name = "models";
    group.position = {0.0f, 0.0f, 0.0f};

    NodeSpec room;
    room.name = "room";
    room.flag = 1;

    WorldWriter w;
    const std::size_t floor_i = w.add(floor);
    const std::size_t walls_i = w.add(walls);
    const std::size_t group_i = w.add(group);
    w.node(floor_i).next_sibling = std::int16_t(walls_i);
    w.node(walls_i).next_sibling = std::int16_t(group_i);
    std::size_t last = w.add(room);
    w.node(group_i).first_child = std::int16_t(last);
    for (std::uint32_t i = 0; i < r.props; ++i) {
        for (std::uint32_t c = 0; c < r.copies; ++c) {
            NodeSpec prop;
            prop.name = prop_name(i);
            prop.flag = 1;
            prop.position = prop_place(r, i, c);
            prop.word_18 = 0x80;  // a placement flags word, handed on as stored
            const std::size_t at = w.add(prop);
            w.node(last).next_sibling = std::int16_t(at);
            last = at;
        }
    }

    PopulationSpec population;
    ItemTypeSpec gold;
    gold.class_code = 1;
    gold.name = "GOLD";
    population.types = {gold};
    for (std::uint32_t i = 0; i < r.items; ++i) {
        PlacementSpec p;
        p.item_type = 0;
        const float t = float(i) / float(std::max<std::uint32_t>(r.items, 1));
        p.position = {-h * 0.6f + 1.2f * h * t, 0.5f, h * 0.5f};
        population.placements.push_back(p);
    }
    LocatorSpec start;
    start.code = 7;  // the player start
    start.position = {0.0f, 0.0f, -h * 0.5f};
    population.locators = {start};
    if (r.cameras) add_camera_locators(population.locators, h);
    w.section(population_section(population));
    return w.finish().bytes;
}

std::vector<std::uint8_t> room_anim() {
    TexModSpec scroll;
    scroll.name = "floor";
    scroll.kind = 0;
    scroll.count = 8;  // one turn every eight steps
    scroll.step = 4;
    return write_anim({.trees = {}, .texmods = {scroll}});
}

}  // namespace

LevelFileSet room_level(const RoomLevel& spec) {
    LevelFileSet f;
    f.objects = room_model(spec);
    f.textures = room_textures(spec);
    f.world = room_world(spec);
    if (spec.anim) f.anim = room_anim();
    return f;
}

RoomCounts room_counts(const RoomLevel& spec) {
    const std::size_t face = 2ull * spec.detail * spec.detail;
    return {
        .placed = 1 + std::size_t(spec.props) * spec.copies,
        .triangles = face + std::size_t(spec.props) * spec.copies * 5 * face,
        .textures = spec.textures,
    };
}

void add_level_files(GameCopy& copy, const std::string& name, const LevelFileSet& files) {
    const std::string dir = "LEVELS/" + name + "/";
    copy.add(dir + "objects.ngc", files.objects);
    copy.add(dir + "textures.ngc", files.textures);
    copy.add(dir + "WORLDS.PS2", files.world);
    if (files.anim) copy.add(dir + "ANIM.PS2", *files.anim);
}

}  // namespace wux::testkit
