#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/world.hpp"
#include "game/combat/combat.hpp"
#include "game/items/items.hpp"
#include "fixtures.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;
using namespace wux::items;
using namespace wux::items::test;
using formats::ItemClass;
using formats::ItemType;
using Hit = std::pair<float, std::uint64_t>;

namespace {

Shape circle(Vec3 centre, float radius, float half_height, std::uint16_t kind = Shape::kCylinder) {
    Shape s;
    s.kind = kind;
    s.centre = centre;
    s.radius = radius;
    s.half_height = half_height;
    s.axes = {Vec3{1, 0, 0}, Vec3{0, 0, 1}};
    return s;
}

}  // namespace

TEST(ItemContact, ShapeTests) {
    // Body radius 0.5, height 1; circle radius 1 at (0, 1, 0): reach 1.5. The
    // body's y is lifted by 2.5 before the height test.
    struct Case {
        const char* name;
        std::uint16_t kind;
        float half_height;
        Vec3 body;
        bool touches;
        float depth;
    };
    const std::vector<Case> cases = {
        {"exactly at reach", Shape::kCylinder, 1.0f, {1.5f, -1.5f, 0.0f}, true, 0.5f},
        {"just beyond reach", Shape::kCylinder, 1.0f, {1.5001f, -1.5f, 0.0f}, false, 0.0f},
        {"inside the radius: depth 0", Shape::kCylinder, 1.0f, {0.5f, -1.5f, 0.0f}, true, 0.0f},
        {"too high for the cylinder", Shape::kCylinder, 1.0f, {1.0f, 1.0f, 0.0f}, false, 0.0f},
        {"height limit itself", Shape::kCylinder, 1.0f, {1.0f, 0.5f, 0.0f}, true, 0.0f},
        {"sphere has no height test", Shape::kSphere, 0.0f, {0.0f, -0.1f, 0.0f}, true, 0.0f},
        {"a cylinder has", Shape::kCylinder, 0.0f, {0.0f, -0.1f, 0.0f}, false, 0.0f},
        {"sphere: 3D offset beyond reach", Shape::kSphere, 0.0f, {1.0f, 0.0f, 0.0f}, false, 0.0f},
        {"no shape never touches", Shape::kNone, 1.0f, {0.0f, -1.5f, 0.0f}, false, 0.0f},
        {"wall shape never touches", Shape::kWall, 1.0f, {0.0f, -1.5f, 0.0f}, false, 0.0f},
    };
    for (const Case& c : cases) {
        Vec3 place = c.body;
        const auto got = contact(circle({0, 1, 0}, 1.0f, c.half_height, c.kind), true, place, c.body, 0.5f, 1.0f);
        ASSERT_EQ(got.has_value(), c.touches) << c.name;
        if (!got) continue;
        EXPECT_FLOAT_EQ(got->depth, c.depth) << c.name;
        EXPECT_EQ(got->position, c.body) << c.name;
    }
}

TEST(ItemContact, CircleSlides) {
    const Shape s = circle({0, 1, 0}, 1.0f, 1.0f);
    // Standing still against it: no slide.
    Vec3 still{1.4f, -1.5f, 0.0f};
    const auto a = contact(s, false, still, still, 0.5f, 1.0f);
    ASSERT_TRUE(a);
    EXPECT_EQ(still, (Vec3{1.4f, -1.5f, 0.0f}));
    // Walking straight away: no contact, not held back.
    Vec3 away{1.2f, -1.5f, 0.0f};
    EXPECT_FALSE(contact(s, false, away, {1.4f, -1.5f, 0.0f}, 0.5f, 1.0f));
    // Walking along +z past it from (1.4, -1): q̂ = (-1.4, 1) / 1.72047 =
    // (-0.81373, 0.58124); the motion turns right, T = (0.58124, 0.81373),
    // m̂ · T = 0.81373: the place moves by T x 0.81373.
    Vec3 place{1.4f, -1.5f, -1.0f};
    const auto b = contact(s, false, place, {1.4f, -1.5f, 0.0f}, 0.5f, 1.0f);
    ASSERT_TRUE(b);
    EXPECT_NEAR(place[0], 1.87297f, 1e-4f);
    EXPECT_NEAR(place[2], -0.33784f, 1e-4f);
    EXPECT_FLOAT_EQ(place[1], -1.5f);
    EXPECT_EQ(b->position, place);
}

TEST(ItemContact, BoxPushesOutAlongTheShallowerAxis) {
    // Box 1 x 2 half extents at (0, 1, 0), circle radius 3; body radius 0.5.
    Shape s = circle({0, 1, 0}, 3.0f, 1.0f, Shape::kBox);
    s.half_extents = {1.0f, 2.0f};
    // pen_u = 1.5 - 1.25 = 0.25 < pen_v = 2.5: out along +x.
    Vec3 place{2.0f, -1.5f, 0.0f};
    ASSERT_TRUE(contact(s, false, place, {1.25f, -1.5f, 0.0f}, 0.5f, 1.0f));
    EXPECT_EQ(place, (Vec3{1.5f, -1.5f, 0.0f}));
    // Into the corner with both 0.25 deep: the previous place stays.
    Vec3 corner{2.0f, -1.5f, 3.0f};
    ASSERT_TRUE(contact(s, false, corner, {1.25f, -1.5f, 2.25f}, 0.5f, 1.0f));
    EXPECT_EQ(corner, (Vec3{2.0f, -1.5f, 3.0f}));
    // Beyond the box along an axis: no contact though within the circle.
    Vec3 outside{2.0f, -1.5f, 0.0f};
    EXPECT_FALSE(contact(s, true, outside, {1.6f, -1.5f, 0.0f}, 0.5f, 1.0f));
}

TEST(ItemContact, Walls) {
    EXPECT_FALSE(wall_contact(Wall{}, {0, 0, 0}, *std::make_unique<Vec3>(Vec3{1, 0, 0}), 1.0f));
    const formats::CollisionTriangle t = testkit::collision_triangle({{0, 0, 0}, {0, 8, 0}, {0, 0, 8}, {1, 0, 0}});
    Wall w{std::make_shared<std::vector<formats::CollisionTriangle>>(1, t), {0, 0, 0}, kIdentity};
    // Walking from x 1.5 to x 0.5 into the face x = 0 (local y 1 after the
    // 2.5 lift): the contact point is (0, 1, 1), push = 1 - 0.5 = 0.5.
    Vec3 to{0.5f, -1.5f, 1.0f};
    const auto got = wall_contact(w, {1.5f, -1.5f, 1.0f}, to, 1.0f);
    ASSERT_TRUE(got);
    EXPECT_FLOAT_EQ(got->depth, 0.0f);
    EXPECT_NEAR(to[0], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(to[2], 1.0f);
    EXPECT_EQ(got->position, to);
    // Far from it: nothing.
    Vec3 far{5.0f, -1.5f, 1.0f};
    EXPECT_FALSE(wall_contact(w, {6.0f, -1.5f, 1.0f}, far, 1.0f));
}

TEST(LevelItems, ShapeFollowsTheRecordAndTheRotation) {
    ItemType t = type_of({.shape = Shape::kBox, .radius = 2.0f, .half_height = 0.5f});
    put_f32(t, record::kHalfExtents, 1.5f);
    put_f32(t, record::kHalfExtents + 4, 0.75f);
    put_f32(t, record::kOffset, 2.0f);
    put_f32(t, record::kOffset + 4, 0.0f);
    // Local x along world -z, local z along world +x.
    const Rotation r{0, 0, -1, 0, 1, 0, 1, 0, 0};
    const Shape s = Shape::of(t, {10, 20, 30}, r);
    EXPECT_EQ(s.kind, Shape::kBox);
    EXPECT_EQ(s.centre, (Vec3{10, 21, 28}));
    EXPECT_EQ(s.axes[0], (Vec3{0, 0, -1}));
    EXPECT_EQ(s.axes[1], (Vec3{1, 0, 0}));
    EXPECT_EQ(s.half_extents, (std::array<float, 2>{1.5f, 0.75f}));
    // Margins are inclusive.
    EXPECT_TRUE(s.touches({10, 21.75f, 29.0f}, 0.25f));
    EXPECT_FALSE(s.touches({10, 21.8f, 29.0f}, 0.25f));
    EXPECT_TRUE(s.in_box(10.5f, 29.5f, 0.0f));
    EXPECT_FALSE(s.in_box(11.0f, 28.0f, 0.0f));  // 1.0 along local z, half extent 0.75
}

TEST(LevelItems, ReleaseLooksUpAndFrees) {
    LevelItems li;
    const ItemType gem = type_of({.kind = ItemClass::Powerup, .subtype = 5, .radius = 1.0f, .amount = 7});
    EXPECT_EQ(li.release_as(0x100003, gem, {1, 2, 3}, kIdentity, false, 99, 30),
              (std::pair<bool, std::uint64_t>{true, 0x100003}));
    EXPECT_EQ(li.release_as(0x100003, gem, {9, 9, 9}, kIdentity, true, 5, 0),
              (std::pair<bool, std::uint64_t>{false, 0x100003}));
    ASSERT_EQ(li.items.size(), 1u);
    EXPECT_EQ(li.items[0].amount, 7);
    EXPECT_EQ(li.items[0].delay, 30);
    EXPECT_TRUE(li.items[0].repeat);
    EXPECT_EQ(li.items[0].params.value, formats::PlacementParams::Value(formats::PlacementParams::Powerup{99}));
    EXPECT_FALSE(li.view(5));
    ASSERT_TRUE(li.view(0x100003));
    EXPECT_TRUE(li.view(0x100003)->free);

    li.play(0x100003, 2);
    EXPECT_EQ(li.items[0].action, 2u);
    EXPECT_FALSE(li.items[0].repeat);
    li.set_state(0x100003, 4);
    li.set_state(77, 4);
    EXPECT_EQ(li.items[0].state, 4u);

    // A container frees what it holds; its model is despawned.
    engine::World world;
    const engine::Entity model = world.spawn();
    add(li, 8, {.kind = ItemClass::Container, .subtype = 40}, {0, 0, 0}).holds = 0x100003;
    li.items.back().model = model;
    li.free(8, world.commands());
    li.free(1234, world.commands());
    world.apply_commands();
    EXPECT_TRUE(li.items[0].gone);
    EXPECT_TRUE(li.items[1].gone);
    EXPECT_FALSE(li.items[1].holds);
    EXPECT_FALSE(li.items[1].model);
    EXPECT_FALSE(world.is_alive(model));
}

TEST(LevelItems, HoldNearest) {
    LevelItems li;
    add(li, 1, {.kind = ItemClass::Obstacle}, {0.5f, 0, 0});  // not a Powerup
    add(li, 2, {}, {0, 0, 1.5f});
    add(li, 3, {}, {1.5f, 0, 0});  // as near as 2: the earlier wins
    add(li, 4, {}, {2.0f, 0, 0});  // 2.0 away: never
    add(li, 5, {}, {0.25f, 0, 0}).flags = kOutOfReach;
    EXPECT_EQ(li.hold_nearest({0, 0, 0}), 2u);
    EXPECT_TRUE(li.items[1].held);
    EXPECT_EQ(li.hold_nearest({0, 0, 0}), 3u);
    EXPECT_EQ(li.hold_nearest({0, 0, 0}), std::nullopt);
    EXPECT_EQ(li.hold_nearest({0, 3.0f, 0.5f}), std::nullopt);  // 3.0 above
}

TEST(LevelItems, RocksAndStatuesInTheWay) {
    LevelItems li;
    const TypeSpec rock{.kind = ItemClass::Obstacle, .subtype = kSafeRock};
    // Length 100, radius 1: 64 steps of 1.5625; the rock at step 33 is first met at t = 33/64.
    add(li, 1, rock, {51.5625f, 0, 0});
    EXPECT_EQ(li.rock_in_way({0, 0, 0}, {100, 0, 0}, 0, 1.0f), (Hit{33.0f / 64.0f, 1}));
    EXPECT_EQ(li.rock_in_way({0, 0, 0}, {100, 0, 0}, combat::MAGIC, 1.0f), std::nullopt);
    // Radius 0.1 samples every 0.125: a rock at 0.75 is met at t = 0.75, not at 0.65.
    LevelItems small;
    add(small, 1, rock, {0.75f, 0, 0});
    EXPECT_EQ(small.rock_in_way({0, 0, 0}, {1, 0, 0}, 0, 0.1f), (Hit{0.75f, 1}));
    // A zero-length segment is still sampled at its start.
    EXPECT_EQ(small.rock_in_way({0.75f, 0, 0}, {0.75f, 0, 0}, 0, 0.1f), (Hit{0.0f, 1}));
    // The nearer rock wins whatever its place in the list; a rock that lets
    // missiles pass is skipped unless the missile hits all rocks.
    add(li, 2, rock, {20.3125f, 0, 0}).blocking = -1;
    EXPECT_EQ(li.rock_in_way({0, 0, 0}, {100, 0, 0}, 0, 1.0f), (Hit{33.0f / 64.0f, 1}));
    EXPECT_EQ(li.rock_in_way({0, 0, 0}, {100, 0, 0}, kMissileHitsAllRocks, 1.0f), (Hit{13.0f / 64.0f, 2}));
    li.items[1].gone = true;
    EXPECT_EQ(li.rock_in_way({0, 0, 0}, {100, 0, 0}, kMissileHitsAllRocks, 1.0f), (Hit{33.0f / 64.0f, 1}));

    add(li, 3, {.kind = ItemClass::EnemyInfo}, {50.0f, 0, 0});
    EXPECT_EQ(li.statue_in_way({0, 0, 0}, {100, 0, 0}, false, 1.0f), std::nullopt);
    li.items.back().statue = true;
    EXPECT_EQ(li.statue_in_way({0, 0, 0}, {100, 0, 0}, false, 1.0f), (Hit{0.5f, 3}));
    EXPECT_EQ(li.statue_in_way({0, 0, 0}, {100, 0, 0}, true, 1.0f), std::nullopt);
}

TEST(LevelItems, ReleaseContents) {
    const ItemType gold = type_of({.kind = ItemClass::Powerup, .subtype = kGold, .amount = 50, .name = "GOLD"});
    const ItemType key = type_of({.kind = ItemClass::Powerup, .subtype = kKey, .name = "KEY"});
    const ItemType ring = type_of({.kind = ItemClass::Powerup, .subtype = kKey, .name = "KEYRING"});
    const ItemType gold_chest = type_of({.kind = ItemClass::Container, .subtype = kGoldChest, .name = "GCHEST"});
    auto chest = [](LevelItems& li, std::int32_t subtype, const ItemType& contents, std::int16_t a) -> Item& {
        Item& c = add(li, 9, {.kind = ItemClass::Container, .subtype = subtype}, {4, 0, 4});
        c.contents = contents;
        c.params.value = formats::PlacementParams::Container{0, a};
        return c;
    };
    {  // Silver chest of gold: swapped, nothing let out.
        LevelItems li;
        li.gold_chest = gold_chest;
        chest(li, kSilverChest, gold, 0);
        li.release_contents(0);
        ASSERT_EQ(li.items.size(), 1u);
        EXPECT_EQ(li.items[0].item_type.name, "GCHEST");
        EXPECT_EQ(li.items[0].amount, 50);
        ASSERT_EQ(li.swaps.size(), 1u);
        EXPECT_EQ(li.swaps[0], (std::pair<std::uint64_t, std::string>{9, "CHESTSG"}));
        li.release_contents(5);  // past the end: nothing
        EXPECT_EQ(li.items.size(), 1u);
    }
    {  // Three keys become the key ring, let out at the chest with a delay.
        LevelItems li;
        li.keyring = ring;
        chest(li, 40, key, 3);
        li.release_contents(0);
        ASSERT_EQ(li.items.size(), 2u);
        EXPECT_EQ(li.items[1].item_type.name, "KEYRING");
        EXPECT_EQ(li.items[1].placement, 0x100009u);
        EXPECT_EQ(li.items[1].amount, 3);
        EXPECT_EQ(li.items[1].delay, 30);
        EXPECT_EQ(li.items[1].position, (Vec3{4, 0, 4}));
        EXPECT_FALSE(li.items[1].inside);
        li.release_contents(0);  // a second time: refused
        EXPECT_EQ(li.items.size(), 2u);
    }
    {  // A key with amount word -5 counts 1; a chest with a mount holds it at its centre.
        LevelItems li;
        Item& c = chest(li, 40, key, -5);
        c.mount = true;
        c.shape.centre = {4, 1, 4};
        li.release_contents(0);
        ASSERT_EQ(li.items.size(), 2u);
        EXPECT_EQ(li.items[1].amount, 1);
        EXPECT_EQ(li.items[1].position, (Vec3{4, 1, 4}));
        EXPECT_EQ(li.items[1].inside, 9u);
        EXPECT_EQ(li.items[0].holds, 0x100009u);
        EXPECT_FALSE(li.view(0x100009)->free);
    }
    {  // A creature goes to the let-out list.
        LevelItems li;
        chest(li, 40, type_of({.kind = ItemClass::EnemyInfo, .name = "RAT"}), 0).shape.centre = {4, 1, 4};
        li.release_contents(0);
        EXPECT_EQ(li.items.size(), 1u);
        ASSERT_EQ(li.let_out.size(), 1u);
        EXPECT_EQ(li.let_out[0].second, (Vec3{4, 1, 4}));
    }
}

TEST(LevelItems, TouchableAndKept) {
    LevelItems li;
    Item& door = add(li, 1, {.kind = ItemClass::Door}, {});
    door.state = 1;
    door.timer = 31;
    EXPECT_FALSE(door.touchable());
    door.timer = 30;
    EXPECT_TRUE(door.touchable());
    EXPECT_FALSE(add(li, 2, {.kind = ItemClass::Sound}, {}).touchable());
    Item& info = add(li, 3, {.kind = ItemClass::EnemyInfo}, {});
    EXPECT_FALSE(info.touchable());
    info.statue = true;
    EXPECT_TRUE(info.touchable());

    li.items[0].flags = kOpened;
    add(li, 4, {.kind = ItemClass::Container}, {}).state = 1;
    add(li, 5, {}, {}).gone = true;
    add(li, 6, {.kind = ItemClass::Exit}, {});
    add(li, 0x100001, {}, {}).gone = true;  // run-time: never kept
    const KeptItems k = li.kept(6);
    EXPECT_EQ(k.changed, (std::vector<std::uint64_t>{4, 5, 6}));
    EXPECT_EQ(k.open_doors, (std::vector<std::uint64_t>{1}));
}

namespace {

formats::Placement placed(std::uint16_t type, Vec3 at, std::uint8_t players = 0) {
    formats::Placement p;
    p.item_type = type;
    p.position = formats::Vec3(at[0], at[1], at[2]);
    p.players = players;
    return p;
}

void put_param_i16(formats::Placement& p, std::size_t at, std::int16_t v) {
    p.param_bytes[at] = std::uint8_t(v & 0xFF);
    p.param_bytes[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}

}  // namespace

TEST(BuildItems, RealmsScrollsAndLoudAmbient) {
    struct Case {
        const char* name;
        std::uint64_t realm;
        const char* scrolls;
        bool loud;
    };
    const std::vector<Case> cases = {
        {"levelb2", 2, "SCROLLSB2", false}, {"levell1", 13, "SCROLLSL1", false}, {"levelt1", 0, "SCROLLST1", false},
        {"LevelB2", 0, "SCROLLS", false},   {"levels1", 12, "SCROLLSS1", true},  {"LEVELS1", 0, "SCROLLS", true},
        {"level", 0, "SCROLLS", false},     {"levelk9", 11, "SCROLLSK9", false},
    };
    for (const Case& c : cases) {
        population::LevelPopulation level;
        level.name = c.name;
        const LevelItems li = build(level, nullptr, party::Party{});
        EXPECT_EQ(li.realm, c.realm) << c.name;
        EXPECT_EQ(li.scrolls, c.scrolls) << c.name;
        EXPECT_EQ(li.loud_ambient, c.loud) << c.name;
    }
}

TEST(BuildItems, PlacementsBecomeItems) {
    population::LevelPopulation level;
    level.name = "levela1";
    level.heroes = 2;
    auto& types = level.population.item_types;
    types.push_back(type_of({.kind = ItemClass::Powerup, .subtype = kKey, .amount = 1, .name = "KEY"}));  // 0
    types.push_back(type_of({.kind = ItemClass::Powerup, .subtype = 12}));                                // 1
    ItemType rock = type_of({.kind = ItemClass::Obstacle, .subtype = kSafeRock});                         // 2
    put_u16(rock, record::kHitPoints, 20000);
    rock.raw[record::kBlocking] = 3;
    types.push_back(rock);
    ItemType exit = type_of({.kind = ItemClass::Exit});  // 3
    put_u16(exit, record::kFlags, kOpened | 0x0002);
    types.push_back(exit);
    types.push_back(type_of({.kind = ItemClass::Sound}));   // 4
    ItemType statue = type_of({.kind = ItemClass::Other});  // 5: keeps its height
    statue.raw[record::kKeepsHeight] = 1;
    types.push_back(statue);
    types.push_back(type_of({.kind = ItemClass::Door}));                                         // 6
    types.push_back(type_of({.kind = ItemClass::Container, .subtype = kGoldChest}));             // 7
    types.push_back(type_of({.kind = ItemClass::Powerup, .subtype = kGold}));                    // 8
    types.push_back(type_of({.kind = ItemClass::Powerup, .subtype = kKey, .name = "KEYRING"}));  // 9

    auto& ps = level.population.placements;
    ps.push_back(placed(0, {1, 2, 3}, 12));  // 0: exactly one more than ten: built for two
    ps.push_back(placed(0, {0, 0, 0}, 13));  // 1: not built
    ps.push_back(placed(0, {0, 0, 0}, 3));   // 2: needs three
    ps.push_back(placed(1, {0, 0, 0}));      // 3: never built
    ps.push_back(placed(0, {0, 0, 0}));      // 4: key, amount word -5
    put_param_i16(ps.back(), 0, -5);
    ps.push_back(placed(2, {0, 0, 0}));  // 5: safe rock, stage 0
    ps.push_back(placed(2, {0, 0, 0}));  // 6: safe rock, stage 3
    put_param_i16(ps.back(), 2, 3);
    ps.push_back(placed(3, {0, 0, 0}));  // 7: exit
    ps.push_back(placed(4, {5, 6, 7}));  // 8: ambient sound
    ps.back().name = "wind";
    const float radius = 12.5f;
    std::memcpy(ps.back().param_bytes.data(), &radius, 4);
    ps.push_back(placed(4, {0, 0, 0}));      // 9: a sound without a name
    ps.push_back(placed(5, {1, 2.25f, 3}));  // 10: keeps its height
    ps.push_back(placed(6, {0, 0, 0}));      // 11: door
    ps.push_back(placed(8, {0, 0, 0}));      // 12: gold
    ps.back().flags = 1;

    const LevelItems li = build(level, nullptr, party::Party{});
    std::vector<std::uint64_t> numbers;
    for (const Item& i : li.items) numbers.push_back(i.placement);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{0, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    auto item = [&](std::uint64_t n) -> const Item& { return *li.find(n); };
    // Without a ground everything not keeping its height is lifted by 0.1.
    EXPECT_EQ(item(0).position, (Vec3{1, 2.1f, 3}));
    EXPECT_FALSE(item(0).floor);
    EXPECT_EQ(item(10).position, (Vec3{1, 2.25f, 3}));
    EXPECT_EQ(item(4).amount, 1);
    EXPECT_EQ(item(5).hit_points, 0);
    EXPECT_EQ(item(5).blocking, -1);
    EXPECT_EQ(item(5).stage, 0);
    EXPECT_EQ(item(6).hit_points, 32767);
    EXPECT_EQ(item(6).blocking, 3);
    EXPECT_EQ(item(6).stage, 3);
    EXPECT_EQ(item(0).stage, 1);
    EXPECT_EQ(item(7).flags, kOffScreen | 0x0002);
    EXPECT_TRUE(item(7).repeat);
    EXPECT_EQ(item(12).flags, kOffScreen);
    ASSERT_EQ(li.ambient.size(), 1u);
    EXPECT_EQ(li.ambient[0].name, "WIND");
    EXPECT_EQ(li.ambient[0].position, (Vec3{5, 6, 7}));
    EXPECT_EQ(li.ambient[0].radius, 12.5f);
    EXPECT_EQ(li.doors, 1u);
    EXPECT_EQ(li.gold_count, 1u);
    ASSERT_TRUE(li.gold_chest);
    EXPECT_EQ(li.gold_chest->subtype, kGoldChest);
    ASSERT_TRUE(li.keyring);
    EXPECT_EQ(li.keyring->name, "KEYRING");
}

TEST(BuildItems, TheSystemReplacesTheLevelsItems) {
    engine::World world;
    LevelItems old;
    old.near.push_back(3);
    world.insert_resource(std::move(old));
    population::LevelPopulation level;
    level.name = "levelc1";
    level.population.item_types.push_back(type_of({.kind = ItemClass::Powerup, .subtype = kGold}));
    level.population.placements.push_back(placed(0, {0, 0, 0}));
    world.insert_resource(std::move(level));
    build_items(world);
    const auto* li = world.get_resource<LevelItems>();
    ASSERT_TRUE(li);
    EXPECT_TRUE(li->near.empty());
    EXPECT_EQ(li->realm, 3u);
    EXPECT_EQ(li->items.size(), 1u);
}

TEST(LevelItems, StopsMonster) {
    const auto everywhere = [](const Vec3&) { return true; };
    const auto nowhere = [](const Vec3&) { return false; };
    const auto no_generator = [](std::uint64_t) { return std::optional<std::int32_t>{}; };
    // A monster 1 wide stepping from z 2 to z 1.2 towards an upright cylinder
    // of radius 1 at the origin.
    const MonsterStep step{
        .enemy = 5, .width = 1.0f, .speed = 0.1f, .from = {0, 0, 2}, .to = {0, 0, 1.2f}, .moving = true};
    {  // Nothing to scan: the next scan waits the longest.
        LevelItems li;
        MonsterItemMemory m;
        EXPECT_EQ(li.stops_monster(m, step, everywhere, no_generator), std::nullopt);
        EXPECT_EQ(m.countdown, 30);
        // Still counting down: no scan.
        EXPECT_EQ(li.stops_monster(m, step, everywhere, no_generator), std::nullopt);
        EXPECT_EQ(m.countdown, 28);
    }
    struct Case {
        const char* name;
        ItemClass::Kind kind;
        std::int32_t enemy;
        bool blocks;
    };
    const std::vector<Case> cases = {
        {"a chest stops a walker", ItemClass::Container, 5, true},
        {"enemy 32 passes a chest", ItemClass::Container, 32, false},
        {"a key never stops", ItemClass::Powerup, 5, false},
        {"a trap stops", ItemClass::Trap, 5, true},
        {"a damage tile that is off is not scanned", ItemClass::DamageTile, 5, false},
    };
    for (const Case& c : cases) {
        LevelItems li;
        add(li, 4, {.kind = c.kind, .shape = Shape::kCylinder, .radius = 1.0f, .half_height = 1.0f}, {0, 0, 0});
        MonsterItemMemory m;
        MonsterStep s = step;
        s.enemy = c.enemy;
        const auto got = li.stops_monster(m, s, everywhere, no_generator);
        if (c.blocks) {
            EXPECT_EQ(got, (MonsterItem{MonsterItem::Stop{{0, 0, 0}}})) << c.name;
            EXPECT_EQ(m, (MonsterItemMemory{true, 4, -2})) << c.name;
        } else {
            EXPECT_EQ(got, std::nullopt) << c.name;
            EXPECT_FALSE(m.remembered) << c.name;
        }
    }
    {  // An item out of view is not chosen unless it is active off screen.
        LevelItems li;
        add(li, 4, {.kind = ItemClass::Trap, .shape = Shape::kCylinder, .radius = 1.0f, .half_height = 1.0f}, {});
        MonsterItemMemory m;
        EXPECT_EQ(li.stops_monster(m, step, nowhere, no_generator), std::nullopt);
        li.items[0].flags = kOffScreen;
        m = {};
        EXPECT_TRUE(li.stops_monster(m, step, nowhere, no_generator));
        // Standing still, the remembered item is tested without a scan; a
        // door on its way open (timer above 30) no longer blocks.
        MonsterStep still = step;
        still.moving = false;
        EXPECT_TRUE(li.stops_monster(m, still, nowhere, no_generator));
    }
    {  // Of several items the nearest one in reach is chosen, the first in the
        // list of two as near; the next scan waits by the nearest of all,
        // in reach or not.
        const TypeSpec trap{.kind = ItemClass::Trap, .shape = Shape::kCylinder, .radius = 1.0f, .half_height = 1.0f};
        const auto off_axis = [](const Vec3& p) { return p[0] != 0.0f; };
        LevelItems li;
        add(li, 1, trap, {0, 0, -30});
        add(li, 2, trap, {0, 0, 0.5f});
        add(li, 3, trap, {-1.2f, 0, 1.2f});
        add(li, 4, trap, {1.2f, 0, 1.2f});
        MonsterItemMemory m;
        EXPECT_EQ(li.stops_monster(m, step, off_axis, no_generator),
                  (MonsterItem{MonsterItem::Stop{{-1.2f, 0, 1.2f}}}));
        EXPECT_EQ(m, (MonsterItemMemory{true, 3, -2}));

        LevelItems far;
        add(far, 1, trap, {9, 0, 1.2f});
        add(far, 2, trap, {0, 0, 7.2f});
        m = {};
        EXPECT_EQ(far.stops_monster(m, step, off_axis, no_generator), std::nullopt);
        // (6 - 1 - 0.5) / 2 / 0.1 ticks.
        EXPECT_EQ(m.countdown, 22);
    }
    {
        LevelItems li;
        Item& door =
            add(li, 4, {.kind = ItemClass::Door, .shape = Shape::kCylinder, .radius = 1.0f, .half_height = 1.0f}, {});
        door.state = 1;
        door.timer = 31;
        MonsterItemMemory m;
        EXPECT_EQ(li.stops_monster(m, step, everywhere, no_generator), std::nullopt);
        li.items[0].timer = 30;
        m = {};
        EXPECT_TRUE(li.stops_monster(m, step, everywhere, no_generator));
    }
    {  // A live damage tile hurts enemies 0 and 3 by its damage word.
        LevelItems li;
        Item& tile = add(
            li, 4, {.kind = ItemClass::DamageTile, .shape = Shape::kCylinder, .radius = 1.0f, .half_height = 1.0f}, {});
        tile.state = 2;
        tile.flags = kOpened;
        tile.params.value = formats::PlacementParams::DamageTile{7, 0};
        MonsterItemMemory m;
        MonsterStep s = step;
        s.enemy = 3;
        EXPECT_EQ(li.stops_monster(m, s, everywhere, no_generator), (MonsterItem{MonsterItem::Hurt{7.0f}}));
        m = {};
        s.enemy = 31;
        EXPECT_EQ(li.stops_monster(m, s, everywhere, no_generator), std::nullopt);
        m = {};
        s.enemy = 33;
        EXPECT_TRUE(li.stops_monster(m, s, everywhere, no_generator));
    }
    {  // Of the items in view the nearest is chosen, the first in the list of
        // two as near, though the second's longer side is the shorter; a nearer
        // one out of view is passed over.
        LevelItems li;
        const TypeSpec trap{.kind = ItemClass::Trap, .shape = Shape::kCylinder, .radius = 4.6f, .half_height = 1.0f};
        add(li, 7, trap, {5, 0, 1});  // 5 off along x
        add(li, 8, trap, {3, 0, 5});  // 5 off along (3, 4)
        TypeSpec wide = trap;
        wide.radius = 11.9f;
        add(li, 9, wide, {-12, 0, 1});
        const auto east = [](const Vec3& p) { return p[0] > -10.0f; };
        const MonsterStep s{
            .enemy = 5, .width = 1.0f, .speed = 0.1f, .from = {0, 0, 2}, .to = {0, 0, 1}, .moving = true};
        MonsterItemMemory m;
        EXPECT_EQ(li.stops_monster(m, s, east, no_generator), (MonsterItem{MonsterItem::Stop{{5, 0, 1}}}));
        EXPECT_EQ(m.placement, 7u);
    }
}

TEST(BuildItems, FloorsRidesAndWalls) {
    const auto course = testkit::hero_course();
    auto ground = course_ground(course);
    ASSERT_TRUE(ground);
    // The lift stands 1 above the ground around it.
    formats::NodePose raised;
    raised.t = formats::Vec3(0, 1, 0);
    ground->set_pose(course.lift_node, raised);
    population::LevelPopulation level;
    level.name = "levela1";
    level.population.item_types.push_back(type_of({.kind = ItemClass::Powerup, .subtype = kGold}));
    level.population.item_types.push_back(type_of({.kind = ItemClass::Door, .shape = Shape::kWall}));
    auto& ps = level.population.placements;
    ps.push_back(placed(0, {30, 3, -20}));  // over the step (height 1)
    ps.push_back(placed(0, {10, 2, -20}));  // over the lift
    ps.push_back(placed(0, {-20, 20, 0}));  // far above the ground: no floor in reach
    ps.push_back(placed(1, {0, 0, 0}));     // a wall of the first two triangles
    ps.back().value = std::bit_cast<float>(std::int32_t{(2 << 16) | 0});
    ps.push_back(placed(1, {0, 0, 0}));  // a wall past the last triangle
    ps.back().value = std::bit_cast<float>(std::int32_t{(2 << 16) | 0x7FFF});
    ps.push_back(placed(1, {0, 0, 0}));  // bit 15 set: no wall
    ps.back().value = std::bit_cast<float>(std::int32_t{(2 << 16) | 0x8000});

    const LevelItems li = build(level, &*ground, party::Party{});
    ASSERT_EQ(li.items.size(), 6u);
    EXPECT_FLOAT_EQ(li.items[0].position[1], 1.1f);
    EXPECT_TRUE(li.items[0].floor);
    EXPECT_FALSE(li.items[0].ride);
    EXPECT_FLOAT_EQ(li.items[1].position[1], 1.1f);
    EXPECT_EQ(li.items[1].floor, course.lift_node);
    ASSERT_TRUE(li.items[1].ride);
    EXPECT_EQ(li.items[1].ride->first, course.lift_node);
    EXPECT_EQ(li.items[1].ride->second.t, formats::Vec3(10, 1.1f, -20));
    EXPECT_FLOAT_EQ(li.items[2].position[1], 20.1f);
    EXPECT_FALSE(li.items[2].floor);
    ASSERT_TRUE(li.items[3].wall);
    EXPECT_EQ(li.items[3].wall->triangles->size(), 2u);
    EXPECT_FALSE(li.items[4].wall);
    EXPECT_FALSE(li.items[5].wall);
}

TEST(LevelItems, RidersGoWithTheirNode) {
    LevelItems li;
    Item still;
    still.placement = 1;
    still.floor = 2;
    li.items.push_back(still);
    Item rider;
    rider.placement = 5;
    rider.floor = 3;
    rider.position = {4.0f, 1.0f, 0.0f};
    rider.rotation = zero_rotation();
    formats::NodePose on_node;
    on_node.t = formats::Vec3(4.0f, 1.0f, 0.0f);
    rider.ride = std::pair{std::uint64_t(3), on_node};
    rider.model = engine::Entity{};
    li.items.push_back(rider);
    Item gone = rider;
    gone.placement = 6;
    gone.gone = true;
    li.items.push_back(gone);
    EXPECT_EQ(li.riders(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{5, 3}}));

    // A quarter turn about the vertical, then up 2.
    formats::NodePose pose;
    pose.r = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    pose.t = formats::Vec3(0.0f, 2.0f, 0.0f);
    EXPECT_TRUE(li.ride(5, pose));
    const Item& moved = *li.find(5);
    EXPECT_FLOAT_EQ(moved.position[0], 0.0f);
    EXPECT_FLOAT_EQ(moved.position[1], 3.0f);
    EXPECT_FLOAT_EQ(moved.position[2], 4.0f);
    // Its x axis now points along the pose's turned x axis.
    const Rotation r = moved.rotation;
    const Rotation z = zero_rotation();
    for (int j = 0; j < 3; ++j) {
        const float turned = pose.r[3 * j] * z[0] + pose.r[3 * j + 1] * z[1] + pose.r[3 * j + 2] * z[2];
        EXPECT_NEAR(r[j], turned, 1e-6f) << j;
    }
    EXPECT_FLOAT_EQ(moved.shape.centre[1], 4.0f) << "the shape follows, its offset 1 above";
    EXPECT_FALSE(li.ride(1, pose)) << "an item on a still floor does not ride";
}
