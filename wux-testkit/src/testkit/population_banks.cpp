/*
 * Turns short descriptions of boxes and checker textures into the bytes of model, texture and
 * animation files, and furnishes a sample room with them. write_bank converts a BankSpec to
 * BankFiles, and add_bank puts those into a GameCopy under a folder. add_population_banks supplies
 * the looks, populate_room the item types and placements; the two share no data, only names such
 * as KEY, DOOR and LEVER, so a rename has to be made in both.
 */
#include "testkit/population_banks.hpp"
#include "testkit/sample_quest.hpp"

#include <array>
#include <cmath>

#include "testkit/model_writer.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/sample_tower.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit {
namespace {

constexpr float kUnit = 128.0f;  // model positions and texture coordinates per unit
constexpr std::uint16_t kFreeRunning = 0xFFFF;
constexpr std::uint32_t kTexels = 8;

std::uint16_t packed_normal(glm::vec3 n) {
    // Maps -1..1 to 0..30 with zero at 15, five bits per axis and x lowest: (0, 0, 1) packs to
    // 0x79EF. Components must stay within -1..1, since a larger one spills into the next axis.
    auto axis = [](float v) { return std::uint16_t(std::lround(v * 15.0f) + 15); };
    return std::uint16_t(axis(n.x) | (axis(n.y) << 5) | (axis(n.z) << 10));
}

// One face as a strip of two triangles: origin, +u, +v, +u+v.
BatchSpec face(glm::vec3 origin, glm::vec3 u, glm::vec3 v, glm::vec3 normal) {
    BatchSpec b;
    // A strip's second triangle reuses the last two points of the first, so in this order the
    // halves share the edge between +u and +v. Swapping points would fold the face.
    for (const glm::vec3& p : {origin, origin + u, origin + v, origin + u + v}) {
        b.positions.push_back({std::int32_t(std::lround(p.x * kUnit)), std::int32_t(std::lround(p.y * kUnit)),
                               std::int32_t(std::lround(p.z * kUnit))});
    }
    b.normals.assign(4, packed_normal(normal));
    const auto one = std::uint16_t(kUnit);
    // One whole texture covers the face whatever its size. The second coordinate runs against v,
    // from 128 at the origin edge to 0 at the far one.
    b.uvs = {{0, one, 0, 0}, {one, one, 0, 0}, {0, 0, 0, 0}, {one, 0, 0, 0}};
    return b;
}

// The four sides and the top of a box standing on `at`.
std::vector<std::uint8_t> box_packet(glm::vec3 size, glm::vec3 at) {
    // Only x and z are halved: the box is centred on `at` sideways but rises its full height from
    // it.
    const glm::vec3 h{size.x / 2, size.y, size.z / 2};
    const glm::vec3 x{size.x, 0, 0}, y{0, size.y, 0}, z{0, 0, size.z};
    PacketSpec p;
    // In these five calls u cross v points along the given normal, which keeps the winding the
    // same over the box; reversing a single edge would turn that face round.
    p.batches = {
        face(at + glm::vec3(-h.x, 0, h.z), x, y, {0, 0, 1}),     // front
        face(at + glm::vec3(h.x, 0, -h.z), -x, y, {0, 0, -1}),   // back
        face(at + glm::vec3(h.x, 0, h.z), -z, y, {1, 0, 0}),     // right
        face(at + glm::vec3(-h.x, 0, -h.z), z, y, {-1, 0, 0}),   // left
        face(at + glm::vec3(-h.x, h.y, h.z), x, -z, {0, 1, 0}),  // top
    };
    return encode_packet(p);
}

std::vector<std::uint8_t> checker(const BankTexture& t) {
    std::vector<std::uint16_t> texels;
    // Halving row and column makes squares of 2 x 2 texels: row 0 starts light, light, dark, dark.
    for (std::uint32_t row = 0; row < kTexels; ++row) {
        for (std::uint32_t col = 0; col < kTexels; ++col)
            texels.push_back(((row / 2 + col / 2) % 2) ? t.dark : t.light);
    }
    return tiles_rgb5a3(kTexels, kTexels, texels);
}

}  // namespace

BankFiles write_bank(const BankSpec& spec) {
    BankFiles out;
    ModelSpec m;
    for (std::size_t i = 0; i < spec.textures.size(); ++i) {
        // The offset is the size of the texture data so far, so it has to be read before this
        // texture's texels are appended.
        m.bindings.push_back({.selector = 0x00,
                              .aux = 0,
                              .offset = std::uint32_t(out.textures.size()),
                              .width = kTexels,
                              .height = kTexels});
        m.texture_names.push_back({spec.textures[i].name, std::uint16_t(i), 0});
        const auto texels = checker(spec.textures[i]);
        out.textures.insert(out.textures.end(), texels.begin(), texels.end());
    }
    for (const BankObject& o : spec.objects) {
        ObjectSpec object;
        // An empty object still gets its name and slot below, so later objects keep their indexes.
        if (!o.empty) {
            SubmeshSpec sub;
            sub.binding = o.texture;
            sub.packet = box_packet(o.size, o.at);
            object.submeshes = {sub};
        }
        m.object_names.push_back({o.name, std::uint16_t(m.objects.size())});
        m.objects.push_back(std::move(object));
    }
    out.objects = write_model(m);
    if (!spec.trees.empty() || !spec.texmods.empty()) out.anim = write_anim({spec.trees, spec.texmods});
    return out;
}

void add_bank(GameCopy& copy, const std::string& folder, const BankFiles& files) {
    copy.add(folder + "/objects.ngc", files.objects);
    copy.add(folder + "/textures.ngc", files.textures);
    if (files.anim) copy.add(folder + "/ANIM.PS2", *files.anim);
}

AnimNodeSpec tree_node(std::string name, std::int32_t parent, std::array<float, 3> offset, std::uint32_t flags) {
    AnimNodeSpec n;
    n.name = std::move(name);
    n.parent = parent;
    n.offset = offset;
    n.flags = flags;
    return n;
}

// ---------------------------------------------------------------- the sample room

namespace {

// Channels run from 0 to 31 and are not checked; a larger value runs into its neighbour. rgb(31,
// 8, 2) gives 0xFD02.
constexpr std::uint16_t rgb(int r, int g, int b) { return std::uint16_t(0x8000 | r << 10 | g << 5 | b); }

// A free-running flip-book over `frames` consecutive textures from `first`.
TexModSpec flipbook(const std::string& name, std::uint16_t first, std::int16_t frames, std::uint32_t step) {
    TexModSpec t;
    t.tag = kFreeRunning;
    t.name = name;
    t.target = first;
    t.kind = first;
    t.count = frames;
    t.step = step;
    return t;
}

}  // namespace

void add_population_banks(GameCopy& copy) {
    // The realm's items: a chest with a lid (a rig whose "NULL1" holds what
    // it shows), a door, the exit whose portal flickers (a rig that opens in
    // one clip) and its dark look,
    // and the power-ups (the copy's POWERUPS folder holds the power looks),
    // the gold glinting.
    BankSpec items;
    // Positions in this list are used as numbers below: in the last argument of the boxes, and in
    // flipbook, where 2 with 3 frames means portal0 to portal2 and 6 with 2 frames means gold0 and
    // gold1. A texture inserted in the middle shifts those numbers.
    items.textures = {{"wood", rgb(22, 14, 6), rgb(17, 10, 4)},     {"iron", rgb(20, 20, 22), rgb(12, 12, 14)},
                      {"portal0", rgb(8, 20, 31), rgb(4, 10, 28)},  {"portal1", rgb(4, 10, 28), rgb(16, 28, 31)},
                      {"portal2", rgb(16, 28, 31), rgb(8, 20, 31)}, {"dark", rgb(6, 6, 8), rgb(3, 3, 4)},
                      {"gold0", rgb(31, 26, 6), rgb(26, 20, 2)},    {"gold1", rgb(26, 20, 2), rgb(31, 31, 20)},
                      {"meat", rgb(26, 10, 8), rgb(30, 24, 20)},    {"glass", rgb(20, 28, 31), rgb(28, 31, 31)}};
    items.objects = {
        box("CHESTBASE", {1.6f, 0.8f, 1.0f}, 0), box("CHESTLID", {1.7f, 0.35f, 1.1f}, 1),
        box("DOOR", {3.0f, 4.0f, 0.4f}, 0),      box("EXITFRAME", {2.4f, 3.0f, 0.3f}, 2),
        box("EXIT_OFF", {2.4f, 3.0f, 0.3f}, 5),  box("CHESTGEXP0", {0.4f, 0.2f, 0.3f}, 0),
        box("KEY", {0.3f, 0.9f, 0.15f}, 6),      box("KEYRING", {0.6f, 0.6f, 0.15f}, 6),
        box("HAM", {0.9f, 0.5f, 0.6f}, 8),       box("COIN", {0.6f, 0.6f, 0.12f}, 6),
        box("SEETHRU", {0.8f, 0.8f, 0.05f}, 9),  box("ITEMEXP0", {0.2f, 0.2f, 0.2f}, 6),
    };
    TreeSpec chest;
    chest.name = "CHEST";
    // Parents are indexes into this list, so LID and NULL1 hang from BASE. The lid's offset of 0.8
    // equals the height of CHESTBASE, which rests it on top.
    chest.nodes = {tree_node("BASE"), tree_node("LID", 0, {0.0f, 0.8f, 0.0f}),
                   tree_node("NULL1", 0, {0.0f, 0.9f, 0.0f})};
    chest.actions = {{.name = "IDLE", .frames = 1}, {.name = "OPEN", .frames = 10}};
    items.trees = {chest, exit_tree()};
    items.texmods = {flipbook("portal", 2, 3, 6), flipbook("glint", 6, 2, 8)};
    // Both calls get `items` before write_bank turns it into bytes; later changes would not reach
    // the files.
    add_tower_trophies(items);
    add_tower_wizard(items);
    add_bank(copy, "ITEMS/levelL", write_bank(items));

    // The level's own items: its lever.
    BankSpec level;
    level.textures = {{"lever", rgb(24, 6, 4), rgb(14, 14, 14)}};
    level.objects = {box("LEVER", {0.4f, 1.6f, 0.4f}, 0)};
    add_bank(copy, "ITEMS/levelL1", write_bank(level));

    // The scorpion family's generator at every strength. (No ANIM.PS2: a
    // monster folder with one is a monster of its own.)
    BankSpec monsters;
    monsters.textures = {{"stone", rgb(16, 14, 12), rgb(10, 9, 8)}, {"core", rgb(31, 8, 2), rgb(20, 4, 2)}};
    monsters.objects = {box("GEN_SCO0", {2.0f, 0.6f, 2.0f}, 0), box("GEN_SCO1", {1.4f, 1.4f, 1.4f}, 1),
                        box("GEN_SCO2", {1.7f, 1.7f, 1.7f}, 1), box("GEN_SCO3", {2.0f, 2.0f, 2.0f}, 1)};
    add_bank(copy, "MONSTERS/SCO", write_bank(monsters));
}

void populate_room(PopulationSpec& population, float half) {
    const auto type = [&](std::int32_t class_code, std::int32_t subtype, std::string name) {
        ItemTypeSpec t;
        t.class_code = class_code;
        t.subtype = subtype;
        t.name = std::move(name);
        population.types.push_back(t);
        return std::uint16_t(population.types.size() - 1);
    };
    const std::uint16_t key = type(1, 2, "KEY");
    const std::uint16_t ham = type(1, 3, "HAM");
    const std::uint16_t coin = type(1, 1, "COIN");
    const std::uint16_t chest = type(2, 46, "CHEST");
    const std::uint16_t door = type(7, 0, "DOOR");
    const std::uint16_t generator = type(3, 0, "sco");
    const std::uint16_t lever = type(5, 24, "LEVER");
    const std::uint16_t exit = type(9, 0, "EXIT");

    // Scales x and z but not the height: with half 8, s is 0.5 and a place at x -4, z 1 lands at x
    // -2, z 0.5, still 0.5 up.
    const float s = half / 16.0f;  // laid out for a room of half 16
    const auto place = [&](std::uint16_t t, float x, float z, float yaw = 0.0f) -> PlacementSpec& {
        PlacementSpec p;
        p.item_type = t;
        p.position = {x * s, 0.5f, z * s};
        p.rotation = {0.0f, yaw, 0.0f};
        population.placements.push_back(p);
        // The reference holds only until the next push_back, which may move the placements, so
        // fields are set in the same statement as the call.
        return population.placements.back();
    };
    // The value at 0 is the index of another item type, KEY here and HAM below, as returned by
    // `type`.
    place(chest, -4.0f, 1.0f, 0.4f).i16(0, std::int16_t(key)).i16(4, 2);
    place(chest, 4.0f, 1.0f, -0.4f).i16(0, std::int16_t(ham)).i16(4, 1);
    place(door, 0.0f, 5.5f);
    place(key, -2.0f, -3.0f);
    place(key, 2.0f, -3.0f, 1.0f);
    place(ham, -5.0f, -4.0f, 0.6f);
    place(coin, 5.0f, -4.0f);
    place(generator, -5.0f, 5.0f).i16(0, 3);
    place(lever, 3.0f, 5.0f);
    place(exit, 6.5f, 5.0f, -0.5f);
    // A key that shows only its marker.
    place(key, 0.0f, -5.0f).flags = 0x2;
    // A door for four players only: never placed in a game of fewer.
    place(door, 0.0f, 10.0f).players = 4;
}

}  // namespace wux::testkit
