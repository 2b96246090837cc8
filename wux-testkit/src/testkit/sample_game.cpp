#include "testkit/sample_game.hpp"

#include "testkit/model_writer.hpp"
#include "testkit/texture_writer.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {
namespace {

constexpr std::uint32_t kWallKind = 0x2;
constexpr std::uint32_t kFloorKind = 0x4;
constexpr std::uint16_t kNormalUp = 0x79EF;

std::vector<TriangleSpec> quad(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec3 solid) {
    return {TriangleSpec{p0, p1, p2, solid}, TriangleSpec{p0, p2, p3, solid}};
}

// A square room `half` units from the middle to each wall, `height` high.
std::vector<std::uint8_t> room_world(float half, float height) {
    NodeSpec floor;
    floor.name = "floor";
    floor.kind = kFloorKind;
    floor.next_sibling = 1;
    floor.triangles = quad({-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}, {0, -1, 0});

    NodeSpec walls;
    walls.name = "walls";
    walls.kind = kWallKind;
    const glm::vec3 corners[4] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 a = corners[i], b = corners[(i + 1) % 4];
        const glm::vec3 up{0, height, 0};
        const glm::vec3 outward = glm::vec3((a.x + b.x) / 2, 0, (a.z + b.z) / 2);  // the solid side is outside
        for (const TriangleSpec& t : quad(a, b, b + up, a + up, outward)) walls.triangles.push_back(t);
    }
    WorldWriter w;
    w.add(floor);
    w.add(walls);
    return w.finish().bytes;
}

// One object: a floor quad textured with the level's one 8 x 8 texture.
std::vector<std::uint8_t> room_model(float half) {
    BatchSpec quad_batch;
    const std::int32_t h = std::int32_t(half * 16);  // positions in 1/16 units
    quad_batch.positions = {{-h, 0, -h}, {h, 0, -h}, {-h, 0, h}, {h, 0, h}};
    quad_batch.normals = std::vector<std::uint16_t>(4, kNormalUp);
    quad_batch.uvs = {{0, 0, 0, 0}, {4096, 0, 0, 0}, {0, 4096, 0, 0}, {4096, 4096, 0, 0}};
    PacketSpec packet;
    packet.batches = {quad_batch};

    SubmeshSpec sub;
    sub.packet = encode_packet(packet);
    ObjectSpec object;
    object.submeshes = {sub};

    ModelSpec m;
    m.bindings = {{.selector = 0x00, .aux = 0, .offset = 0, .width = 8, .height = 8}};  // RGB5A3
    m.texture_names = {{"floor", 0, 0}};
    m.object_names = {{"floor", 0}};
    m.objects = {object};
    return write_model(m);
}

// An 8 x 8 RGB5A3 checker board in two colours.
std::vector<std::uint8_t> checker_texture(std::uint16_t a, std::uint16_t b) {
    std::vector<std::uint16_t> texels;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) texels.push_back(((x / 2 + y / 2) % 2) ? a : b);
    return tiles_rgb5a3(8, 8, texels);
}

void add_level(GameCopy& copy, const std::string& name, float half, std::uint16_t colour) {
    const std::string dir = "LEVELS/" + name + "/";
    copy.add(dir + "objects.ngc", room_model(half));
    copy.add(dir + "textures.ngc", checker_texture(colour, 0xFFFF));
    copy.add(dir + "WORLDS.PS2", room_world(half, 6.0f));
}

}  // namespace

GameCopy sample_game() {
    GameCopy copy;
    copy.game_id = "WUXE00";
    copy.title = "Quillmar: Emberwake";
    add_level(copy, "levelL1", 16.0f, 0xA94A);  // a warm brown
    add_level(copy, "levelA1", 24.0f, 0x9D5F);  // a cool blue
    return copy;
}

}  // namespace wux::testkit
