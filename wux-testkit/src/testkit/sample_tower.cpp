#include "testkit/sample_tower.hpp"

#include <bit>
#include <cmath>
#include <string>

namespace wux::testkit {

namespace {

constexpr std::uint8_t kLookout = 8;      // type byte of a lookout
constexpr std::uint8_t kCameraPoint = 9;  // type byte of a camera point (its slot is its number)
constexpr std::int32_t kExitClass = 9;
constexpr std::uint8_t kCylinder = 1;  // an item type's shape

constexpr std::uint16_t rgb(int r, int g, int b) { return std::uint16_t(0x8000 | r << 10 | g << 5 | b); }

// A locator at `from` facing `to`: rotation x the pitch, y the yaw.
LocatorSpec facing(std::uint8_t code, glm::vec3 from, glm::vec3 to, std::uint16_t slot, std::uint8_t tag = 0) {
    const glm::vec3 d = to - from;
    LocatorSpec l;
    l.code = code;
    l.tag = tag;
    l.slot = slot;
    l.position = from;
    l.rotation = {std::atan2(-d.y, std::hypot(d.x, d.z)), std::atan2(d.x, d.z), 0.0f};
    return l;
}

}  // namespace

void add_tower_wizard(BankSpec& bank) {
    const auto robe = std::uint16_t(bank.textures.size());
    bank.textures.push_back({"gwizrobe", rgb(8, 6, 24), rgb(5, 3, 16)});
    bank.textures.push_back({"gwizface", rgb(30, 24, 20), rgb(26, 20, 16)});
    bank.textures.push_back({"gwizstar", rgb(31, 28, 8), rgb(24, 18, 4)});
    bank.objects.push_back(box("GWIZROBE", {1.4f, 2.6f, 1.2f}, robe));
    bank.objects.push_back(box("GWIZHEAD", {0.7f, 0.7f, 0.7f}, std::uint16_t(robe + 1)));
    bank.objects.push_back(box("GWIZHAT", {0.9f, 1.2f, 0.9f}, std::uint16_t(robe + 2)));
    bank.objects.push_back(box("GWIZSTAFF", {0.15f, 3.4f, 0.15f}, std::uint16_t(robe + 2)));
    TreeSpec wizard;
    wizard.name = "GWIZ";
    wizard.nodes = {tree_node("ROBE"), tree_node("HEAD", 0, {0.0f, 2.6f, 0.0f}),
                    tree_node("HAT", 1, {0.0f, 0.7f, 0.0f}), tree_node("STAFF", 0, {0.9f, 0.0f, 0.3f})};
    wizard.actions = {{.name = "IDLE1", .frames = 40},  {.name = "IDLE2", .frames = 30},
                      {.name = "IDLE3", .frames = 30},  {.name = "TALK", .frames = 30},
                      {.name = "NOD", .frames = 20},    {.name = "BOW", .frames = 30},
                      {.name = "GESTURE", .frames = 45}};
    bank.trees.push_back(wizard);
}

void populate_tower(PopulationSpec& population, float half) {
    const std::size_t first = population.placements.size();
    populate_room(population, half);
    const float s = half / 16.0f;
    // The room's exit leads into levelA1, and a second one into the monster
    // room levelD1: the first levels of their realms, open to every party.
    // A hero within 2 of one stands in it; its model opens in one clip.
    for (std::size_t i = first; i < population.placements.size(); ++i) {
        ItemTypeSpec& type = population.types[population.placements[i].item_type];
        if (type.class_code != kExitClass) continue;
        type.flag_bytes = {kCylinder, 0, 0, 0};
        type.floats = {2.0f, 1.5f, 0.0f, 0.0f};
        PlacementSpec monsters = population.placements[i];
        population.placements[i].position = kTowerExitToA1 * s;
        population.placements[i].rotation = {0.0f, kTowerExitYaw, 0.0f};
        population.placements[i].i32(0, 0).text(4, "A1", 8);
        monsters.position = kTowerExitToD1 * s;
        monsters.rotation = {0.0f, -kTowerExitYaw, 0.0f};
        monsters.i32(0, 0).text(4, "D1", 8);
        population.placements.push_back(monsters);
        break;
    }
    const glm::vec3 wizard = kTowerWizardAt * s;
    const glm::vec3 start{0.0f, 0.0f, -half / 2.0f};
    // Lookout 0: where the wizard stands, facing the start.
    population.locators.push_back(facing(kLookout, wizard, start, 0, 0));
    // Lookout 1 on the other side, where his apparition may show himself.
    const glm::vec3 other{7.0f * s, 0.5f, 2.0f * s};
    population.locators.push_back(facing(kLookout, other, start, 0, 1));
    // The welcome's camera point, looking at the standing wizard.
    population.locators.push_back(
        facing(kCameraPoint, kTowerWelcomeEye * s, wizard + glm::vec3(0.0f, 2.0f, 0.0f), 198));
    // The apparition's cuts at each lookout: a rank's (240), a shard's (220), the others' (170).
    for (const auto& [number, at] : {std::pair{0, wizard}, std::pair{1, other}}) {
        const glm::vec3 eye = at + glm::vec3(at.x > 0.0f ? -5.0f : 5.0f, 4.0f, -6.0f) * s;
        for (const std::uint16_t offset : {170, 220, 240})
            population.locators.push_back(
                facing(kCameraPoint, eye, at + glm::vec3(0.0f, 2.0f, 0.0f), std::uint16_t(number + offset)));
    }
    // The placements' cuts: the rune place (201), the window frame (202), the
    // thirteenth rune (203), the light (204) and the last gate (205).
    const glm::vec3 middle{0.0f, 3.0f, 0.0f}, frame{0.0f, 3.5f, half - 0.5f};
    population.locators.push_back(facing(kCameraPoint, {0.0f, 6.0f * s, -4.0f * s}, middle, 201));
    population.locators.push_back(facing(kCameraPoint, {0.0f, 5.0f * s, half * 0.4f}, frame, 202));
    population.locators.push_back(facing(kCameraPoint, {3.0f * s, 6.0f * s, -2.0f * s}, middle, 203));
    population.locators.push_back(facing(kCameraPoint, {-4.0f * s, 4.0f * s, half * 0.2f}, frame, 204));
    population.locators.push_back(facing(kCameraPoint, {4.0f * s, 7.0f * s, -6.0f * s}, middle, 205));
}

void add_tower_texts(TextRomSpec& texts) {
    const std::uint32_t small = std::bit_cast<std::uint32_t>(0.75f);
    texts.groups.push_back({"WELCOMEMESSAGE",
                            {"Welcome to the tower, heroes.\r\nI am its keeper.",
                             "Runestones, shards and crystals\r\nlie scattered through the realms.",
                             "Bring them here, and the tower\r\nwill open its gates to you."},
                            small,
                            {}});
    texts.groups.push_back({"GARMMESSAGE", {"The hound of the gate is gone.\r\nWell done, heroes."}, small, {}});
    texts.groups.push_back(
        {"NEWSHARDS",
         {"A shard of the window!", "The town's shard.", "The mountain's shard.", "The coast's shard.",
          "The sky's shard.", "The forest's shard.", "The desert's shard.", "The ice's shard.", "The dream's shard."},
         small,
         {}});
    texts.groups.push_back({"MORESHARDS", {"More shards remain to be found."}, small, {}});
    texts.groups.push_back({"ALLSHARDS", {"The window is whole at last."}, small, {}});
    texts.groups.push_back({"NEWRUNES", {"You have found a runestone."}, small, {}});
    texts.groups.push_back({"RUNE13NO", {"The thirteenth runestone eludes you."}, small, {}});
    texts.groups.push_back({"ALL12RUNESYES", {"Twelve runestones: the way lies open."}, small, {}});
    texts.groups.push_back({"ALL12RUNESNO", {"Twelve runestones, but the realms still hold out."}, small, {}});
    texts.groups.push_back({"RUNE13YES", {"The thirteenth runestone is yours."}, small, {}});
}

}  // namespace wux::testkit
