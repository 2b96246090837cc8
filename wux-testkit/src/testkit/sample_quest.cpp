// The sample copy's quest pieces.
#include "testkit/sample_quest.hpp"

#include <fmt/format.h>

#include "testkit/sample_cameras.hpp"
#include "testkit/world_data_writer.hpp"

namespace wux::testkit {

namespace {

constexpr float kSecretHalf = 16.0f;
// A coin is touched within a cylinder (item shape 1).
constexpr std::uint16_t kCylinder = 1;

TreeSpec one_box_tree(std::string name, std::string node, std::array<float, 3> offset) {
    TreeSpec t;
    t.name = std::move(name);
    t.nodes = {tree_node(std::move(node), -1, offset)};
    t.actions = {{.name = "IDLE", .frames = 20}};
    return t;
}

}  // namespace

std::vector<RoomBlock> tower_trophy_places(float half) {
    const float z = half - 3.0f;
    const auto place = [](const char* name, glm::vec3 at, glm::vec3 size) {
        RoomBlock b;
        b.name = name;
        b.at = at;
        b.size = size;
        b.floor = false;
        b.walls = false;
        return b;
    };
    return {place(kWindowFrameNode, {-6.0f, 3.0f, z}, {7.0f, 0.2f, 0.2f}),
            place(kRunePlaceNode, {2.0f, 0.0f, z}, {4.0f, 0.6f, 1.2f}),
            place(kRune13Node, {7.0f, 0.0f, z}, {1.0f, 0.6f, 1.0f})};
}

void add_tower_trophies(BankSpec& bank) {
    const auto texture = [&](std::string name, std::uint16_t light, std::uint16_t dark) {
        bank.textures.push_back({std::move(name), light, dark});
        return std::uint16_t(bank.textures.size() - 1);
    };
    const std::uint16_t shard = texture("shard", 0xFE5F, 0xD01F);   // violet glass
    const std::uint16_t rune = texture("rune", 0xEF7B, 0xB18C);     // pale stone
    const std::uint16_t wizard = texture("ghost", 0xC3FF, 0x8A5F);  // a cold blue, his own
    // The eight shards stand side by side in the window frame, above it.
    for (int r = 1; r <= 8; ++r) {
        const std::string name = fmt::format("SHARD{}", r);
        bank.objects.push_back(box(name + "GLASS", {0.7f, 1.6f, 0.15f}, shard));
        bank.trees.push_back(one_box_tree(name, "GLASS", {-3.15f + 0.9f * float(r - 1), 1.0f, 0.0f}));
    }
    // Twelve runes in a row on the rune place, the thirteenth on its own.
    for (int r = 1; r <= 13; ++r) {
        const std::string name = fmt::format("RUNE{}", r);
        bank.objects.push_back(box(name + "STONE", {0.28f, 0.8f, 0.28f}, rune));
        const float x = r == 13 ? 0.0f : -1.65f + 0.3f * float(r - 1);
        bank.trees.push_back(one_box_tree(name, "STONE", {x, 1.0f, 0.0f}));
    }
    bank.objects.push_back(box("WIZARDROBE", {1.2f, 3.2f, 1.0f}, wizard));
    bank.trees.push_back(one_box_tree("WIZARD", "ROBE", {0.0f, 1.6f, 0.0f}));
}

std::array<std::array<float, 2>, kSecretCoins> secret_coin_places() {
    std::array<std::array<float, 2>, kSecretCoins> out{};
    for (std::size_t i = 0; i < kSecretCoins; ++i) out[i] = {0.0f, -kSecretHalf * 0.5f + 3.0f + 2.5f * float(i)};
    return out;
}

void add_secret_realm(GameCopy& copy) {
    add_level_files(
        copy, kSecretLevel,
        room_level({.half = kSecretHalf,
                    .colour = 0xB0E6,
                    .texture_size = 32,
                    .props = 2,
                    .items = 0,
                    .prop_flags = 0,
                    .scenery = true,
                    .populate = [](PopulationSpec& population, float) {
                        ItemTypeSpec coin;
                        coin.class_code = 1;  // a power-up: gold, a coin in the secret realm
                        coin.subtype = 1;
                        coin.name = "COIN";
                        coin.flag_bytes = {std::uint8_t(kCylinder & 0xFF), std::uint8_t(kCylinder >> 8), 0, 0};
                        coin.floats = {0.6f, 0.6f, 0.0f, 0.0f};  // touch radius and half height
                        coin.word_a = 100;                       // a silver coin's worth
                        population.types.push_back(coin);
                        for (const auto& [x, z] : secret_coin_places()) {
                            PlacementSpec p;
                            p.item_type = std::uint16_t(population.types.size() - 1);
                            p.position = {x, 0.5f, z};
                            population.placements.push_back(p);
                        }
                    }}));  // a deep violet
    BankSpec items;
    items.textures = {{"gold", 0xFF20, 0xE2A0}};
    items.objects = {box("COIN", {0.6f, 0.6f, 0.12f}, 0)};
    add_bank(copy, "ITEMS/levelS", write_bank(items));

    WorldDataFile f;
    f.audio.push_back({.name = "secret", .stream = "secret", .parts = {2}});
    f.cameras.push_back(room_camera(0, 0.35f, 14.0f, 22.0f, kSecretHalf));
    LevelRecord l;
    l.number = 0x04;  // a timed level
    // The limit is the 16 bits at byte 12, inside the name's field after its end.
    l.name = std::string("S1\0\0", 4) + char(kSecretSeconds & 0xFF) + char(kSecretSeconds >> 8);
    l.label = "S1";
    l.light = {0.7f, 1.0f, -6.0f, 1.0f, 0.9f, 0.8f, 1.0f, 1.0f};
    f.levels.push_back(l);
    copy.add("WDATA/SECRET.WAD", world_data_file(f));
}

}  // namespace wux::testkit
