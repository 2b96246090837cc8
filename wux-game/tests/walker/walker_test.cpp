// The autopilot's map, planning and settings on small rooms made by the testkit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/world.hpp"
#include "formats/world/world.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/walker/walker.hpp"
#include "game/world/world.hpp"
#include "testkit/level_writer.hpp"

using namespace wux;
using walker::Map;
using walker::Vec3;

namespace {

std::shared_ptr<formats::LevelCollision> room(float half) {
    const auto files = testkit::room_level({.half = half, .props = 0});
    auto file = formats::WorldFile::parse(files.world);
    return std::make_shared<formats::LevelCollision>(std::move(formats::LevelCollision::create(file.value()).value()));
}

items::Item cylinder_item(formats::ItemClass::Kind kind, std::int32_t subtype, std::uint64_t placement, Vec3 at,
                          float radius) {
    items::Item i;
    i.item_type.item_class.kind = kind;
    i.item_type.subtype = subtype;
    i.item_type.name = "THING";
    i.placement = placement;
    i.position = at;
    i.shape.kind = items::Shape::kCylinder;
    i.shape.radius = radius;
    i.shape.half_height = 2.0f;
    i.shape.centre = at;
    return i;
}

struct Room {
    std::shared_ptr<formats::LevelCollision> collision = room(8.0f);
    items::LevelItems items;
    mechanics::Mechanics mechanics;
    Vec3 start{0.5f, 0.0f, 0.5f};

    Map build() const {
        return Map::build(start, formats::FloorMemory{0, 0, 0.0f}, 1.5f, 2.5f, *collision, items, mechanics, 7);
    }
    walker::Sight sight() const {
        walker::Sight s;
        s.ground = formats::FloorMemory{0, 0, 0.0f};
        s.collision = collision.get();
        s.items = &items;
        s.mechanics = &mechanics;
        s.at = start;
        return s;
    }
};

}  // namespace

TEST(WalkerMap, OpenFloorIsAGridOfUnitSteps) {
    const Room r;
    Map map = r.build();
    ASSERT_GT(map.nodes.size(), 100u);
    EXPECT_EQ(map.key, 7u);
    EXPECT_TRUE(map.doors.empty());
    std::size_t full = 0;
    for (std::uint32_t n = 0; n < map.nodes.size(); ++n) {
        const Vec3& at = map.nodes[n].at;
        // Every place at its cell's middle, give or take the sub-steps' rounding.
        EXPECT_NEAR(at[0] - std::floor(at[0]), 0.5f, 1e-4f) << n;
        EXPECT_NEAR(at[2] - std::floor(at[2]), 0.5f, 1e-4f) << n;
        EXPECT_EQ(at[1], 0.0f) << n;
        for (const walker::Way& w : map.links(n)) {
            const float cost = w.cost;
            EXPECT_TRUE(std::fabs(cost - 1.0f) < 1e-4f || std::fabs(cost - 1.4142135f) < 1e-4f) << cost;
            EXPECT_FALSE(w.hop);
        }
        full += map.links(n).size() == 8 ? 1 : 0;
    }
    EXPECT_GT(full, map.nodes.size() / 2);

    const auto [dist, prev] = map.routes(0);
    const auto four = map.nearest({4.5f, 0.0f, 0.5f});
    ASSERT_TRUE(four);
    EXPECT_NEAR(dist[*four], 4.0f, 1e-3f);
    EXPECT_EQ(map.nearest({4.5f, 3.0f, 0.5f}), std::nullopt);  // too far above
    EXPECT_EQ(map.nearest({40.5f, 0.0f, 0.5f}), std::nullopt);

    // A cut way is gone and the others keep their order; cutting it again changes nothing.
    const std::uint32_t from = *four;
    const std::vector<walker::Way> before(map.links(from).begin(), map.links(from).end());
    const std::uint32_t to = before[1].to;
    map.cut(from, to);
    map.cut(from, to);
    ASSERT_EQ(map.links(from).size(), before.size() - 1);
    EXPECT_EQ(map.links(from)[0].to, before[0].to);
    EXPECT_EQ(map.links(from)[1].to, before[2].to);
    EXPECT_FALSE(map.hop(from, before[0].to));
}

TEST(WalkerMap, AnItemInTheWayStopsStepsAndIsNoted) {
    Room r;
    r.items.items.push_back(cylinder_item(formats::ItemClass::Generator, 0, 42, {3.5f, 0.0f, 0.5f}, 1.0f));
    const Map map = r.build();
    bool noted = false;
    for (const auto& [placement, node] : map.doors) noted |= placement == 42;
    EXPECT_TRUE(noted);
    for (const walker::Node& n : map.nodes) EXPECT_GT(walker::level_distance(n.at, {3.5f, 0.0f, 0.5f}), 2.4f);

    // A generator in the way is a blocker goal; gone, it is neither in the way nor noted.
    walker::Walker w;
    w.map = map;
    const auto [dist, prev] = w.map->routes(0);
    const auto goals = w.goals(r.sight(), dist);
    ASSERT_EQ(goals.size(), 1u);
    EXPECT_EQ(goals[0].kind, walker::Kind::Blocker);
    r.items.items[0].gone = true;
    EXPECT_TRUE(r.build().doors.empty());
}

TEST(WalkerMap, ATeleporterPadHopsToItsPartner) {
    Room r;
    const auto pad = [](std::uint64_t placement, std::int32_t id, std::int32_t partner, Vec3 at) {
        items::Item i = cylinder_item(formats::ItemClass::Transporter, 0, placement, at, 1.0f);
        i.params.value = formats::PlacementParams::Transporter{id, partner};
        return i;
    };
    r.items.items = {pad(1, 5, 6, {-4.5f, 0.0f, 0.5f}), pad(2, 6, 5, {4.5f, 0.0f, 0.5f})};
    const Map map = r.build();
    std::size_t hops = 0;
    for (std::uint32_t n = 0; n < map.nodes.size(); ++n) {
        for (const walker::Way& w : map.links(n)) {
            if (!w.hop) continue;
            ++hops;
            EXPECT_EQ(w.cost, 6.0f);
            EXPECT_TRUE(map.hop(n, w.to));
            const Vec3& to = map.nodes[w.to].at;
            EXPECT_NEAR(std::fabs(to[0]), 4.5f, 1e-3f);
            EXPECT_NEAR(to[2], 0.5f, 1e-3f);
        }
    }
    EXPECT_GT(hops, 0u);
}

TEST(WalkerPlan, TheNearestExitComesFirstUnlessAllIsAsked) {
    Room r;
    r.items.items.push_back(cylinder_item(formats::ItemClass::Exit, 0, 1, {5.5f, 0.0f, 0.5f}, 1.0f));
    r.items.items.push_back(cylinder_item(formats::ItemClass::Powerup, items::kKey, 2, {-3.5f, 0.0f, 0.5f}, 0.5f));
    const auto goal_of = [](const walker::State& s) {
        const auto* route = std::get_if<walker::Route>(&s);
        return route ? std::optional(*route) : std::nullopt;
    };
    walker::Walker w;
    const auto first = goal_of(w.plan(r.sight()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->goal.kind, walker::Kind::Exit);
    EXPECT_EQ(first->path.front(), 0u);
    EXPECT_EQ(first->path.back(), first->goal.node);
    EXPECT_EQ(w.maps, 1u);
    EXPECT_EQ(w.seen.size(), 2u);

    walker::Walker all;
    all.all = true;
    const auto work = goal_of(all.plan(r.sight()));
    ASSERT_TRUE(work);
    EXPECT_EQ(work->goal.kind, walker::Kind::Key);
    // The same state again: the map is reused.
    all.plan(r.sight());
    EXPECT_EQ(all.maps, 1u);

    // An exit tried four times is never chosen again; then nothing is left but the key.
    for (int i = 0; i < 4; ++i) w.mark(first->goal, "exit", walker::Plan{});
    const auto next = goal_of(w.plan(r.sight()));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->goal.kind, walker::Kind::Key);
    EXPECT_EQ(w.did.size(), 4u);
    // The key tried in this situation is not fresh until the situation changes.
    w.mark(next->goal, "key", walker::Plan{});
    EXPECT_TRUE(std::holds_alternative<walker::Idle>(w.plan(r.sight())));
}

// A hero who falls stays fallen (no game over ends the level): the walk ends
// at once, STUCK, with the fall in its did list, and the hero's input is let
// go from then on. A hero on its feet walks on.
TEST(WalkerSteer, AFallenHeroEndsTheWalk) {
    for (const bool alive : {true, false}) {
        SCOPED_TRACE(alive ? "alive" : "fallen");
        const Room r;
        engine::World world;
        world.insert_resource(world::LevelGround::make(*r.collision));
        world.insert_resource(items::LevelItems{});
        world.insert_resource(mechanics::Mechanics{});
        population::LevelPopulation population;
        population.name = "levelT1";
        world.insert_resource(std::move(population));
        walker::Walker walk;
        walk.level = "levelT1";
        world.insert_resource(std::move(walk));
        party::Inputs inputs;
        inputs.slots[0].move = {0.5f, 0.5f};
        inputs.slots[0].buttons = walker::kAttack;
        world.insert_resource(inputs);
        party::Party party;
        party.join(0, party::Member{});
        party.get(0)->record.alive = alive;
        world.insert_resource(std::move(party));
        world.spawn(player::Player::spawned(0, r.start, 0.0f, {}));

        for (int tick = 0; tick < 2; ++tick) walker::steer(world);
        const walker::Walker& w = world.resource<walker::Walker>();
        const party::SlotInput& input = world.resource<party::Inputs>().slots[0];
        if (alive) {
            EXPECT_FALSE(w.report);
            EXPECT_EQ(w.ticks, 2u);
            continue;
        }
        ASSERT_TRUE(w.report);
        EXPECT_TRUE(w.report->starts_with("walker: levelT1 STUCK after 0 ticks at (0.5,0.0,0.5);")) << *w.report;
        EXPECT_NE(w.report->find("did: [the hero fell]"), std::string::npos) << *w.report;
        EXPECT_EQ(w.did.size(), 1u);  // once, though the hold went on
        EXPECT_EQ(input.move[0], 0.0f);
        EXPECT_EQ(input.move[1], 0.0f);
        EXPECT_EQ(input.buttons & walker::kAttack, 0u);
    }
}

TEST(WalkerSettings, WalkSwitchAndStickTurn) {
    struct Case {
        const char* value;
        std::optional<bool> all;
    };
    for (const Case& c :
         {Case{nullptr, std::nullopt}, Case{"", std::nullopt}, Case{"0", std::nullopt}, Case{"\xff", std::nullopt},
          Case{"1", false}, Case{"yes", false}, Case{"ALL", true}, Case{"All", true}, Case{"alls", false}})
        EXPECT_EQ(walker::walk_setting(c.value), c.all) << (c.value ? c.value : "(unset)");

    // No turn: straight ahead (+z) is stick up; scaled.
    const auto up = walker::stick_toward({1.0f, 1.0f}, {1.0f, 5.0f}, 0.3f, 0.0f);
    EXPECT_FLOAT_EQ(up[0], 0.0f);
    EXPECT_FLOAT_EQ(up[1], 0.3f);
    // A camera turned a quarter: +x in the world is stick up, as the hero control turns it back.
    const auto side = walker::stick_toward({0.0f, 0.0f}, {3.0f, 0.0f}, 1.0f, 1.5707964f);
    EXPECT_NEAR(side[0], 0.0f, 1e-6f);
    EXPECT_NEAR(side[1], 1.0f, 1e-6f);
    // Nowhere to go: no stick.
    const auto none = walker::stick_toward({2.0f, 2.0f}, {2.0f, 2.0f}, 1.0f, 0.7f);
    EXPECT_EQ(none[0], 0.0f);
    EXPECT_EQ(none[1], 0.0f);
}
