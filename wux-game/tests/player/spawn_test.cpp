// Class values, level values, the level start and the party's formation.
#include <gtest/gtest.h>

#include "formats/world/world.hpp"
#include "game/player/systems.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;
using namespace wux::player;

namespace {

constexpr std::uint32_t kFloor = 0x4;

// Floors: y 0 for z below 2, a ledge at y -3.5 beyond; both 40 units wide.
// A start locator of entry 0 faces `facing`, and a formation marker turns the formation.
struct Ground {
    formats::LevelCollision collision;
    formats::Population population;
};
// Writes a small world as bytes and reads it back through the parsers, so collision and population
// come from the same data. The checks are EXPECT because gtest's ASSERT macros need a function
// that returns void.
Ground ground(std::optional<float> formation = std::nullopt) {
    // Two triangles share the diagonal from (x0, z0) to (x1, z1), with the normal pointing up.
    auto quad = [](float x0, float z0, float x1, float z1, float y) {
        return std::vector<testkit::TriangleSpec>{{{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {0, 1, 0}},
                                                  {{x0, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0}}};
    };
    testkit::NodeSpec high;
    high.name = "high";
    high.kind = kFloor;
    // This is the index of the low node, which holds because high is added first and low second.
    // Changing the order of the add calls breaks the link.
    high.next_sibling = 1;
    high.triangles = quad(-20, -20, 20, 2, 0.0f);
    testkit::NodeSpec low;
    low.name = "low";
    low.kind = kFloor;
    low.triangles = quad(-20, 2, 20, 20, -3.5f);
    testkit::WorldWriter w;
    w.add(high);
    w.add(low);
    testkit::PopulationSpec pop;
    testkit::LocatorSpec start;
    // One unit above the high floor, so a start that is put on the ground shows as y 0 instead of
    // 1.
    start.position = {3, 1, -5};
    start.rotation = {0, 0.5f, 0};
    pop.locators = {start};
    // Without an angle no marker is written, which leaves the start locator alone in the
    // population.
    if (formation) {
        testkit::LocatorSpec mark;
        mark.code = 0;
        mark.tag = 1;
        mark.rotation = {0, *formation, 0};
        pop.locators.push_back(mark);
    }
    w.section(testkit::population_section(pop));
    const auto bytes = w.finish().bytes;
    auto world = formats::WorldFile::parse(bytes);
    EXPECT_TRUE(world.ok());
    auto collision = formats::LevelCollision::create(*world);
    EXPECT_TRUE(collision.ok());
    auto population = formats::Population::parse(bytes);
    EXPECT_TRUE(population.ok());
    return {std::move(*collision), std::move(*population)};
}

// A code that is not in the table gives default stats, so a misspelt code shows up in the values
// and not as a failure here.
formats::PlayerStats stats_of(std::string_view code) {
    for (const auto& [c, s] : testkit::hero_stats())
        if (c == code) return *formats::PlayerStats::parse(testkit::hero_pdata(s)).value();
    return {};
}

}  // namespace

TEST(Spawn, ClassAndLevelValues) {
    const HeroClass none = HeroClass::of(std::nullopt, std::nullopt);
    // Speed is 5 plus the stat times 0.0075. A hero without class or stats gets the result of a
    // stat of 400, which is 8.
    EXPECT_EQ(none.speed, 5.0f + 400.0f * 0.001f * 7.5f);
    EXPECT_EQ(none.strength, 11.0f);
    EXPECT_EQ(none.armour, 0.0f);
    EXPECT_EQ(none.radius, 1.5f);

    const auto war = stats_of("WAR");
    const HeroClass c = HeroClass::of(0, war);
    player_state::PlayerState r = player_state::PlayerState::fresh("WAR", {});
    EXPECT_EQ(level_values(r, war), (LevelValues{c.strength, c.armour, c.speed}));  // level 1: the base values
    r.level = 11;
    const LevelValues higher = level_values(r, war);
    EXPECT_GT(higher.strength, c.strength);
    EXPECT_GT(higher.speed, c.speed);
    // The bought points push the stat far past its limit, and it is cut to 999 before scaling: 5 +
    // 0.015 * 999 = 19.985.
    r.bought.strength = 5000;
    EXPECT_EQ(level_values(r, war).strength, 5.0f + 0.015f * 999.0f);
    // With this record present the three values equal a stat of 999 each: 19.985 for strength, 999
    // * 0.005 = 4.995 for armour and 5 + 999 * 0.0075 = 12.4925 for speed.
    r.olbrey = Boxed<player_state::Character>(player_state::Character{});
    EXPECT_EQ(level_values(r, war), (LevelValues{19.985f, 4.995f, 12.4925f}));

    // A ceiling that is not a number must not spread into the speed: the stat is then used without
    // a limit.
    formats::PlayerStats nan_cap = war;
    nan_cap.stats_a[3] = NAN;  // the speed ceiling
    EXPECT_EQ(HeroClass::of(0, nan_cap).speed, 5.0f + nan_cap.stats_a[2] * 0.001f * 7.5f);

    EXPECT_EQ(left_hand_node(0), "L_WRIST");
    EXPECT_EQ(left_hand_node(5), "LEFTHAND");
    EXPECT_EQ(left_hand_node(9), "L_WRIST");
    EXPECT_EQ(left_hand_node(15), "LEFTHAND");
    EXPECT_EQ(left_hand_node(16), "L_WRIST");
    // No class gives the same node as index 0.
    EXPECT_EQ(left_hand_node(std::nullopt), "L_WRIST");
}

// Checks the shared room fixture itself, with the plain floor query and with the one that takes a
// player's radius.
TEST(Spawn, SampleRoomsHaveFloors) {
    auto room = testkit::room_level({});
    auto world = formats::WorldFile::parse(room.world);
    ASSERT_TRUE(world.ok());
    auto collision = formats::LevelCollision::create(*world);
    ASSERT_TRUE(collision.ok());
    EXPECT_EQ(collision->floor_height({0, 1, 0}), 0.0f);
    EXPECT_EQ(collision->player_floor_height({4, 0, 4}, 1.5f), 0.0f);
}

TEST(Spawn, StartAndWarp) {
    const Ground g = ground(1.0f);
    const Spot start = level_start(g.population, 0, g.collision);
    EXPECT_EQ(start, (Spot{{3, 0, -5}, 0.5f}));  // on the floor under the marker
    // The marker's angle of 1 gets a half turn added. Entry 1 has no marker and gives 0, without
    // the half turn.
    EXPECT_EQ(formation_angle(g.population, 0), 1.0f + 3.14159265f);
    EXPECT_EQ(formation_angle(g.population, 1), 0.0f);

    // A part that is not a number is dropped and reading goes on, so the x does not cost the -3
    // after it.
    EXPECT_EQ(parse_warp("10, 5,x, -3"), (std::vector<float>{10, 5, -3}));
    const auto warped = warped_start(parse_warp("10, 5, -3"), g.collision, start);
    // The height is replaced by that of the floor below, 5 becoming 0, and with three numbers the
    // facing is taken from the start.
    EXPECT_EQ(warped, (Spot{{10, 0, -3}, 0.5f}));
    // The fourth number is a facing in degrees, stored in radians: 90 becomes about 1.571.
    EXPECT_EQ(warped_start(parse_warp("10,5,-3,90"), g.collision, start)->facing, 90.0f * (3.14159265f / 180.0f));
    EXPECT_EQ(warped_start(parse_warp("10,5"), g.collision, start), std::nullopt);
    testkit::LogCapture log("%v");
    // The floors end at x 20 and z 20, so nothing lies under this point. That gives no spot and a
    // logged line, where a list that is too short gives no spot as well.
    EXPECT_EQ(warped_start(parse_warp("100,5,100"), g.collision, start), std::nullopt);
    EXPECT_NE(log.text().find("WUX_WARP: no floor a player stands on under [100, 5, 100]"), std::string::npos);
}

TEST(Spawn, Formation) {
    const Ground g = ground();
    struct Case {
        const char* what;
        std::vector<ToPlace> heroes;
        Spot start;
        std::vector<std::pair<std::size_t, Vec3>> expected;
    };
    // Neighbours stand 4 apart at radius 1.5 and 3 apart at radius 1. The first hero listed takes
    // the start, so with slots 2 and 3 it is slot 3 that is offset. On the ledge row slot 1 would
    // land at z 4, where the floor is 3.5 lower, and goes to (-4, 0, -4) instead. With no floor at
    // z 60 both heroes share the start.
    const Case cases[] = {
        {"one hero", {{0, 1.5f}}, {{0, 0, -10}, 0.3f}, {{0, {0, 0, -10}}}},
        {"four heroes",
         {{0, 1.5f}, {1, 1.5f}, {2, 1.5f}, {3, 1.5f}},
         {{0, 0, -10}, 0.0f},
         {{0, {0, 0, -10}}, {1, {0, 0, -6}}, {2, {-4, 0, -6}}, {3, {-4, 0, -10}}}},
        {"anchored on slot 2", {{2, 1.0f}, {3, 1.0f}}, {{0, 0, -10}, 0.0f}, {{2, {0, 0, -10}}, {3, {0, 0, -13}}}},
        {"the ledge is refused", {{0, 1.5f}, {1, 1.5f}}, {{0, 0, 0}, 0.0f}, {{0, {0, 0, 0}}, {1, {-4, 0, -4}}}},
        {"nowhere to stand", {{0, 1.5f}, {1, 1.5f}}, {{0, 0, 60}, 0.0f}, {{0, {0, 0, 60}}, {1, {0, 0, 60}}}},
    };
    for (const Case& c : cases) {
        const auto placed = place_party(c.heroes, c.start, 0.0f, nullptr, g.collision);
        ASSERT_EQ(placed.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].first, c.expected[i].first) << c.what;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(placed[i].second.position[k], c.expected[i].second[k], 1e-5f) << c.what;
            EXPECT_EQ(placed[i].second.facing, c.start.facing) << c.what;
        }
    }
    // A half turn mirrors the formation.
    const auto turned =
        place_party(std::vector<ToPlace>{{0, 1.5f}, {1, 1.5f}}, {{0, 0, -10}, 0.0f}, 3.14159265f, nullptr, g.collision);
    // Slot 1 normally stands 4 further along z, at -6; turned by pi the offset is -4, which gives
    // -14.
    EXPECT_NEAR(turned[1].second.position[2], -14.0f, 1e-5f);

    // Resumed spots come first; the others form up around the first of them.
    Resume resume;
    resume.level = "levelA1";
    resume.spots[1] = Spot{{5, 0, -8}, 1.0f};
    EXPECT_TRUE(resume.holds("levelA1"));
    EXPECT_FALSE(resume.holds("levelA2"));
    const auto back =
        place_party(std::vector<ToPlace>{{0, 1.5f}, {1, 1.5f}}, {{0, 0, -10}, 0.0f}, 0.0f, &resume, g.collision);
    // Slot 0 has no resumed spot and ends on the start.
    EXPECT_EQ(back[0].second.position, (Vec3{0, 0, -10}));
    // The resumed facing of 1.0 is kept too, in place of the start's 0.
    EXPECT_EQ(back[1].second, (Spot{{5, 0, -8}, 1.0f}));
}
