#include "testkit/look_props.hpp"

#include <array>

#include "testkit/texture_writer.hpp"

namespace wux::testkit {
namespace {

constexpr std::uint16_t kFreeRunning = 0xFFFF;
constexpr float kUnit = 128.0f;                // model positions and texture coordinates per unit
constexpr std::uint16_t kNormalZ = 0x79EF;     // (0, 0, 1), no strip restart
constexpr std::uint16_t kNormalY = 0x3FCF;     // (0, 1, 0)
constexpr std::uint16_t kPrelitGrey = 0x4210;  // 128 in each channel: the texture as it is

// RGB5A3 texels.
constexpr std::uint16_t opaque(int r, int g, int b) { return std::uint16_t(0x8000 | r << 10 | g << 5 | b); }
constexpr std::uint16_t see_through(int a, int r, int g, int b) { return std::uint16_t(a << 12 | r << 8 | g << 4 | b); }

// A two-triangle strip over four corners (in strip order), prelit, its
// texture once across.
std::vector<std::uint8_t> quad_packet(const std::array<glm::vec3, 4>& corners, std::uint16_t normal) {
    BatchSpec b;
    for (const glm::vec3& c : corners) {
        b.positions.push_back({std::int32_t(c.x * kUnit), std::int32_t(c.y * kUnit), std::int32_t(c.z * kUnit)});
    }
    b.normals.assign(4, normal);
    b.colors = std::vector<std::uint16_t>(4, kPrelitGrey);
    const auto one = std::uint16_t(kUnit);
    b.uvs = {{0, one, 0, 0}, {one, one, 0, 0}, {0, 0, 0, 0}, {one, 0, 0, 0}};
    PacketSpec p;
    p.batches = {b};
    return encode_packet(p);
}

// A standing square, `half` to each side of x = 0, from y = 0 up, facing +z.
std::vector<std::uint8_t> standing(float half) {
    return quad_packet({glm::vec3(-half, 0, 0), {half, 0, 0}, {-half, 2 * half, 0}, {half, 2 * half, 0}}, kNormalZ);
}

std::vector<std::uint8_t> lying(float half) {
    return quad_packet({glm::vec3(-half, 0, half), {half, 0, half}, {-half, 0, -half}, {half, 0, -half}}, kNormalY);
}

std::uint16_t add_texture(ModelSpec& model, std::vector<std::uint8_t>& textures,
                          const std::vector<std::uint16_t>& texels, const std::string& name) {
    const auto binding = std::uint16_t(model.bindings.size());
    model.bindings.push_back(
        {.selector = 0x00, .aux = 0, .offset = std::uint32_t(textures.size()), .width = 8, .height = 8});
    const auto tiles = tiles_rgb5a3(8, 8, texels);
    textures.insert(textures.end(), tiles.begin(), tiles.end());
    model.texture_names.push_back({name, binding, 0});
    return binding;
}

std::uint16_t add_object(ModelSpec& model, const std::string& name, std::uint16_t binding,
                         std::vector<std::uint8_t> packet) {
    const auto index = std::uint16_t(model.objects.size());
    SubmeshSpec sub;
    sub.binding = binding;
    sub.packet = std::move(packet);
    ObjectSpec object;
    object.submeshes = {sub};
    model.objects.push_back(object);
    model.object_names.push_back({name, index});
    return index;
}

}  // namespace

void add_look_props(ModelSpec& model, std::vector<std::uint8_t>& textures, AnimSpec& anim, WorldWriter& world,
                    glm::vec3 at) {
    // Glass: pale blue at alpha 3/7 throughout, so it is drawn blended.
    const std::uint16_t glass =
        add_texture(model, textures, std::vector<std::uint16_t>(64, see_through(3, 8, 12, 15)), "LOOKGLASS");
    // The sign's four frames: a yellow bar that steps across a dark red board.
    std::uint16_t sign = 0;
    for (int k = 0; k < 4; ++k) {
        std::vector<std::uint16_t> texels;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) texels.push_back(x / 2 == k ? opaque(31, 28, 4) : opaque(12, 2, 2));
        const std::uint16_t b = add_texture(model, textures, texels, "LOOKSIGN" + std::to_string(k));
        if (k == 0) sign = b;
    }
    // Water: stripes across u, so a scroll in u shows.
    std::vector<std::uint16_t> stripes;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) stripes.push_back(x < 4 ? opaque(2, 8, 20) : opaque(10, 22, 30));
    const std::uint16_t water = add_texture(model, textures, stripes, "LOOKWATER");

    add_object(model, kGlassProp, glass, standing(1.0f));
    add_object(model, kSignProp, sign, standing(1.5f));
    add_object(model, kWaterProp, water, lying(1.5f));

    // Four frames, eight ticks each; the water moves one texture width every 20 ticks.
    TexModSpec frames;
    frames.tag = kFreeRunning;
    frames.name = "signframes";
    frames.target = sign;
    frames.kind = sign;
    frames.count = 4;
    frames.step = 8;
    anim.texmods.push_back(frames);
    TexModSpec flow;
    flow.tag = kFreeRunning;
    flow.name = "waterflow";
    flow.target = water;
    flow.kind = -2;
    flow.count = 20;
    flow.step = 1;
    anim.texmods.push_back(flow);

    NodeSpec group;
    group.name = "lookprops";
    group.position = at;
    const std::size_t g = world.add(group);
    NodeSpec glass_node;
    glass_node.name = kGlassProp;
    glass_node.flag = 1;
    glass_node.position = {-1.5f, 0.0f, 1.5f};
    NodeSpec sign_node;
    sign_node.name = kSignProp;
    sign_node.flag = 1;
    NodeSpec water_node;
    water_node.name = kWaterProp;
    water_node.flag = 1;
    water_node.position = {3.5f, 0.05f, 1.5f};
    const auto first = std::int16_t(world.add(glass_node));
    world.node(std::size_t(first)).next_sibling = std::int16_t(world.add(sign_node));
    world.node(std::size_t(first) + 1).next_sibling = std::int16_t(world.add(water_node));
    world.node(g).first_child = first;

    // Join the end of the top-level chain that starts at node 0.
    if (g == 0) return;
    std::size_t last = 0;
    for (std::size_t steps = 0; world.node(last).next_sibling >= 0 && steps < g; ++steps) {
        last = std::size_t(world.node(last).next_sibling);
    }
    world.node(last).next_sibling = std::int16_t(g);
}

}  // namespace wux::testkit
