/*
 * Runs lifts and rotators together with what stands on them: a hero, a monster and items. LiftRoom
 * puts the ground, mechanisms, items and party into one world, and its step() ticks the player
 * before the mechanisms, which then carry the hero from where its own move left it. Moved nodes
 * are written into the collision when nobody holds it. Smaller levels check start heights, turning
 * and nested groups, and a pair of rooms checks that host and client agree after a resync.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/engine.hpp"
#include "engine/time.hpp"
#include "formats/ron/ron.hpp"
#include "formats/world/world.hpp"
#include "game/audio/audio.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/mechanics/tick_steps.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/player/sync.hpp"
#include "game/population/population.hpp"
#include "game/resync/resync.hpp"
#include "game/world/world.hpp"
#include "game_gate.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_mechanisms.hpp"

namespace wux::mechanics {
namespace {

using formats::Vec3;
// The lift's rise in one tick: 4 units a second at 30 ticks a second, about 0.133.
constexpr float kStep = 4.0f / 30.0f;

// The heroes' test course with its lift worked by the mechanisms: standing on
// the lift touches its switch (an on switch that rides on), and up it goes
// from 0.1 to 3.1, a step too high to climb.
struct LiftRoom {
    engine::World world;
    std::size_t lift = 0;

    LiftRoom() {
        const auto course = testkit::hero_course();
        lift = course.lift_node;
        auto file = formats::WorldFile::parse(course.world);
        EXPECT_TRUE(file.ok());
        auto collision = formats::LevelCollision::create(file.value());
        EXPECT_TRUE(collision.ok());
        world.insert_resource(world::LevelGround::make(std::move(collision.value())));
        // The mechanisms address a node by its index, so the nodes, the population builder and the
        // collision all come from the same parsed file. Lists from different sources would move
        // the wrong node.
        const LevelNodes nodes = LevelNodes::make(file.value().nodes);

        testkit::MechanismLevel level;
        level.nodes = file.value().nodes;
        const Vec3 at(10.0f, 0.0f, -20.0f);
        // The heights are in tenths: 1 and 31 stand for 0.1 and 3.1. The returned placement index
        // is kept because the plate below has to carry it to act as this switch.
        const auto switch_at =
            level.add_trigger(5, at, {.node = std::uint16_t(lift), .flags = 0x0002, .from = 1, .to = 31, .radius = 6});
        world.insert_resource(build(level.population, "levelA1", 1, nodes, {}));
        world.insert_resource(nodes);

        items::LevelItems items;
        items::Item plate;
        plate.placement = switch_at;
        plate.shape.centre = {at.x, at.y, at.z};
        plate.shape.half_height = 3.0f;
        items.items.push_back(plate);
        world.insert_resource(std::move(items));

        party::Party party;
        party.join(0, party::Member{});
        world.insert_resource(std::move(party));
        world.insert_resource(party::Inputs{});
        world.insert_resource(player::HeroPad{});
        engine::register_message<audio::PlaySoundAt>(world);
        engine::register_message<audio::LoopSoundAt>(world);
    }

    void step() {
        // The order matters to the checks: after a step the hero's height already includes the
        // lift's rise of the same tick, so the two can be compared directly.
        player::tick(world);
        mechanics::tick(world);
    }
    const Mechanics& m() { return world.resource<Mechanics>(); }
};

TEST(MechanicsRiders, HeroRidesTheLiftUpThroughTheCollisionWorld) {
    LiftRoom room;
    character::Animator a;
    a.clips = game_gate::action_clips();
    room.world.spawn(player::Player::spawned(0, {11, 0.1f, -19}, 0.0f, {}), std::move(a));
    // A monster stand-in finds its floor by probing; an item rides its node.
    monsters::Monster stand_in;
    stand_in.position = {9, 0.1f, -21};
    stand_in.floor = 0.1f;
    stand_in.facing = stand_in.heading = 0.5f;
    const engine::Entity monster = room.world.spawn(std::move(stand_in));
    const engine::Entity crate = room.world.spawn(engine::Transform{});
    {
        items::Item box;
        box.placement = 77;
        box.floor = room.lift;
        box.position = {8.0f, 0.0f, -18.0f};
        formats::NodePose on_lift;  // in the lift's rest frame
        on_lift.t = Vec3(8.0f, 0.0f, -18.0f);
        // The ride pairs the node with the item's pose as it would be with the node at rest, so at
        // the top the crate stands at 0 + 3.1.
        box.ride = std::pair{std::uint64_t(room.lift), on_lift};
        box.model = crate;
        room.world.resource_mut<items::LevelItems>().items.push_back(box);
    }
    auto hero = [&] {
        // Needs a spawned Player to point at. The hero is returned by value, so a height read
        // before a step is not changed by it.
        const player::Player* p = nullptr;
        room.world.query<const player::Player>().each([&](const player::Player& h) { p = &h; });
        return *p;
    };
    // The hero touches the switch; the lift rises under it and it steps on.
    int tick = 0;
    // Getting onto the lift may take a few ticks, so up to five are allowed. The count carries on
    // into the next loop instead of starting again.
    while (tick < 5 && hero().ground.second != room.lift) {
        room.step();
        ++tick;
    }
    ASSERT_EQ(hero().ground.second, room.lift);
    for (; tick <= 30; ++tick) {
        const float before = hero().mover.position[1];
        room.step();
        const float at = room.m().movers[0].at;
        const float rise = hero().mover.position[1] - before;
        // Whole steps are checked only well below the top. From 0.1, 22 steps of 0.133 reach 3.033
        // and the next has just 0.067 left, so the rise is no longer kStep there.
        if (at < 3.1f - 0.2f) {
            EXPECT_NEAR(rise, kStep, 1e-4f) << tick;
            EXPECT_NEAR(hero().ground.first, at, 1e-4f) << tick;
        }
        EXPECT_NEAR(hero().mover.position[1], at, 1e-4f) << tick;
    }
    EXPECT_NEAR(room.m().movers[0].at, 3.1f, 0.001f);
    EXPECT_NEAR(hero().mover.position[1], 3.1f, 0.001f);
    EXPECT_EQ(hero().ground.second, room.lift);
    const auto* mon = room.world.get<monsters::Monster>(monster);
    EXPECT_EQ(mon->ground_node, room.lift);
    EXPECT_NEAR(mon->position[1], 3.1f, 0.001f);
    EXPECT_NEAR(mon->floor, 3.1f, 0.001f);
    EXPECT_FLOAT_EQ(mon->facing, 0.5f) << "a lift does not turn";
    EXPECT_NEAR(room.world.get<engine::Transform>(crate)->translation.y, 3.1f, 0.001f);

    // At rest nothing is carried and nothing logged; a moving floor logs each tick.
    testkit::LogCapture quiet("%l %v", spdlog::level::trace);
    room.step();
    quiet.restore();
    EXPECT_EQ(quiet.text().find("carried"), std::string::npos) << quiet.text();
    // From 2.0 two steps reach about 2.27, still short of 3.1, so the lift moves in both ticks and
    // two lines are expected.
    room.world.resource_mut<Mechanics>().movers[0].at = 2.0f;  // below its top: it climbs again
    testkit::LogCapture moving("%l %v", spdlog::level::trace);
    room.step();
    room.step();
    moving.restore();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = moving.text().find("trace mechanics: monster carried", at)) != std::string::npos;
         ++at)
        ++lines;
    EXPECT_EQ(lines, 2u) << moving.text();
}

TEST(MechanicsRiders, ItemsOnAMovingNodeStandWhereTheLevelStartsIt) {
    // The course's lift starts 3 above its rest (its switch's first height
    // 30 tenths); gold placed over it is built onto the raised floor and
    // rides from there, before and after the mechanisms' first tick.
    const auto course = testkit::hero_course();
    auto file = formats::WorldFile::parse(course.world);
    ASSERT_TRUE(file.ok());
    auto collision = formats::LevelCollision::create(file.value());
    ASSERT_TRUE(collision.ok());
    engine::World world;
    world.insert_resource(world::LevelGround::make(std::move(collision.value())));
    world.insert_resource(LevelNodes::make(file.value().nodes));
    testkit::MechanismLevel level;
    level.nodes = file.value().nodes;
    // No hero is spawned in this test, so nothing touches the switch and the lift should hold its
    // start height of 3.0 through the ticks below.
    level.add_trigger(5, Vec3(10.0f, 0.0f, -20.0f),
                      {.node = std::uint16_t(course.lift_node), .flags = 0x0002, .from = 30, .to = 31, .radius = 6});
    formats::Placement gold;
    gold.item_type = level.type_of(formats::ItemClass::Powerup, 1);
    gold.position = formats::Vec3(11.0f, 5.0f, -21.0f);
    level.population.placements.push_back(gold);
    const std::size_t placement = level.population.placements.size() - 1;
    world.insert_resource(population::LevelPopulation{"levelA1", level.population, 0, 1});
    party::Party party;
    party.join(0, party::Member{});
    world.insert_resource(std::move(party));

    // Items are built before setup() has made the Mechanics resource, so the raised floor has to
    // come from the switch's first height in the population, not from a mover.
    items::build_items(world);
    const auto* built = world.resource<items::LevelItems>().find(placement);
    ASSERT_TRUE(built);
    // The gold is placed at 5 and comes down to the floor under it: 3.0 of lift plus the 0.1 at
    // which it stands above the floor.
    EXPECT_NEAR(built->position[1], 3.1f, 1e-5f);
    EXPECT_EQ(built->floor, course.lift_node);
    ASSERT_TRUE(built->ride);
    // On the node: where it stands relative to the node's start pose.
    EXPECT_NEAR(built->ride->second.t.y, 0.1f, 1e-5f);
    // The ride pose keeps level coordinates and takes off only the node's motion: x stays 11, not
    // 1 from the lift's middle at 10.
    EXPECT_FLOAT_EQ(built->ride->second.t.x, 11.0f);

    setup(world);
    world.apply_commands();
    EXPECT_NEAR(world.resource<Mechanics>().movers[0].at, 3.0f, 1e-6f);
    for (int t = 0; t < 3; ++t) {
        mechanics::tick(world);
        EXPECT_NEAR(world.resource<items::LevelItems>().find(placement)->position[1], 3.1f, 1e-5f) << t;
    }
}

TEST(MechanicsRiders, TheCollisionIsEditedOnlyWithoutHolders) {
    LiftRoom room;
    auto& ground = room.world.resource_mut<world::LevelGround>();
    {
        // The hold lasts until the end of this block. While it lives edit() gives null, so the
        // mechanisms' tick cannot write the lift's pose.
        const world::LevelGround::Hold held = ground.hold();
        EXPECT_EQ(ground.edit(), nullptr);
        // This room has no hero, so the lift is started by hand instead of by touch.
        room.world.resource_mut<Mechanics>().fire(0, false);
        room.step();
        EXPECT_TRUE(room.world.resource<world::LevelGround>().collision->poses()[room.lift].is_rest())
            << "held: left as it was";
        EXPECT_GT(room.m().movers[0].at, 0.1f) << "the mover moves all the same";
    }
    EXPECT_NE(room.world.resource_mut<world::LevelGround>().edit(), nullptr);
    room.step();
    EXPECT_FALSE(room.world.resource<world::LevelGround>().collision->poses()[room.lift].is_rest());
}

// A machine whose lift went its own way under a rider is brought back by the
// host's snapshot: from the sync point on, its lift stands in the collision
// world where the host's does, with the host's switch, and carries the rider
// as the host's carries it, so the two heroes stay together bit for bit.
TEST(MechanicsRiders, ARiderStaysWithTheHostsAfterTheSyncPoint) {
    LiftRoom host, client;
    auto hero = [](LiftRoom& room) {
        const player::Player* p = nullptr;
        room.world.query<const player::Player>().each([&](const player::Player& h) { p = &h; });
        return p->mover.position;
    };
    for (LiftRoom* room : {&host, &client}) {
        room->world.insert_resource(engine::FixedTime{});
        character::Animator a;
        a.clips = game_gate::action_clips();
        room->world.spawn(player::Player::spawned(0, {11, 0.1f, -19}, 0.0f, {}), std::move(a), engine::Visibility{});
        for (int t = 0; t < 8; ++t) room->step();
    }
    ASSERT_EQ(hero(host), hero(client));
    // After 8 ticks the lift is at most 0.1 + 8 * 0.133 = 1.17 up. It has to be under way here,
    // since a lift stopped at either end could hide a difference.
    ASSERT_GT(host.m().movers[0].at, 0.5f) << "the lift is on its way up";
    ASSERT_LT(host.m().movers[0].at, 2.5f);
    client.world.resource_mut<Mechanics>().test_diverge();
    for (int t = 0; t < 3; ++t) host.step(), client.step();
    ASSERT_NE(hero(host), hero(client));
    // And a switch of the client's that its own mover's last tick left off.
    client.world.resource_mut<world::LevelGround>().edit()->set_disable(client.lift, 1);

    // The client's strayed lift and its extra switch both have to be in place before this call, as
    // the snapshot is what must undo them.
    resync::apply(client.world, resync::take_state(host.world, "levelA1"));
    for (int t = 1; t <= 12; ++t) {
        host.step();
        client.step();
        EXPECT_EQ(*ron::to_text(player::save_synced(host.world)), *ron::to_text(player::save_synced(client.world)))
            << "tick " << t;
        const formats::NodePose& hp = host.world.resource<world::LevelGround>().collision->poses()[host.lift];
        const formats::NodePose& cp = client.world.resource<world::LevelGround>().collision->poses()[client.lift];
        // Asks for identical bits: a difference far below the tolerances used in the other tests
        // still fails here.
        EXPECT_EQ(std::memcmp(&hp, &cp, sizeof hp), 0) << "the lift's collision pose at tick " << t;
        EXPECT_EQ(host.world.resource<world::LevelGround>().collision->switches(),
                  client.world.resource<world::LevelGround>().collision->switches())
            << "tick " << t;
    }
}

TEST(MechanicsRiders, ATurningPlatformTurnsWhatStandsOnIt) {
    testkit::MechanismLevel level;
    const auto plat = level.add_node("platform", std::nullopt, Vec3(5.0f, 0.0f, 0.0f));
    const auto part = level.add_node("rail", plat, Vec3(0.0f, 1.0f, 0.0f));
    // The rotator's zero position is taken in the platform's own frame, so it turns about (5, 0,
    // 0). The rail has no mechanism and moves only as the platform's child.
    level.add_rotator(0, Vec3(0.0f), std::int32_t(plat), 0.05f, 0.0f);
    const LevelNodes nodes = LevelNodes::make(level.nodes);
    Mechanics m = build(level.population, "levelA1", 1, nodes, {});
    EXPECT_FALSE(carried_by(m, nodes, part)) << "at rest: nothing carried";
    items::LevelItems items;
    TickContext c;
    c.nodes = &nodes;
    run_tick(m, c, items, nullptr);
    const auto d = carried_by(m, nodes, part);
    ASSERT_TRUE(d);
    EXPECT_NEAR(turn_of(*d), 0.1f, 1e-6f);
    // The point lies 2 from the pivot, so a turn of 0.1 takes (7, 0, 0) to about (6.990, 0,
    // 0.200).
    const Vec3 moved = d->apply(Vec3(7.0f, 0.0f, 0.0f));
    EXPECT_NEAR(moved.x, 5.0f + 2.0f * std::cos(0.1f), 1e-5f);
    EXPECT_NEAR(moved.z, 2.0f * std::sin(0.1f), 1e-5f);
    run_tick(m, c, items, nullptr);
    // carried_by gives the move of the latest tick alone; a total since the start would read 0.2
    // here.
    EXPECT_NEAR(turn_of(*carried_by(m, nodes, part)), 0.1f, 1e-6f) << "the same turn every tick";
}

TEST(MechanicsRiders, AHeroStandingStillOnATurningPlatformIsCarried) {
    // The course's lift floor, raised 1 by its switch's first height and
    // turned about its middle (10, 1, -20) by a rotator, with a hero put
    // down on it that never walks: the hero goes round with it from the
    // first turn.
    const auto course = testkit::hero_course();
    auto file = formats::WorldFile::parse(course.world);
    ASSERT_TRUE(file.ok());
    auto collision = formats::LevelCollision::create(file.value());
    ASSERT_TRUE(collision.ok());
    engine::World world;
    world.insert_resource(world::LevelGround::make(std::move(collision.value())));
    const LevelNodes nodes = LevelNodes::make(file.value().nodes);
    testkit::MechanismLevel level;
    level.nodes = file.value().nodes;
    // Equal heights of 10 tenths hold the lift at 1.0, and the switch is far from the hero, so the
    // rotator's turn is the only motion.
    level.add_trigger(5, Vec3(40.0f, 0.0f, 40.0f), {.node = std::uint16_t(course.lift_node), .from = 10, .to = 10});
    level.add_rotator(0, Vec3(10.0f, 0.0f, -20.0f), std::int32_t(course.lift_node), 0.05f, 0.0f);
    world.insert_resource(build(level.population, "levelA1", 1, nodes, {}));
    world.insert_resource(nodes);
    world.insert_resource(items::LevelItems{});
    party::Party party;
    party.join(0, party::Member{});
    world.insert_resource(std::move(party));
    world.insert_resource(party::Inputs{});
    world.insert_resource(player::HeroPad{});
    // Has to come before the hero is put down at height 1, since until then the collision has the
    // lift at its rest height of 0. The turn made by this tick is not part of the sum below.
    mechanics::tick(world);  // the raised floor reaches the collision
    character::Animator a;
    a.clips = game_gate::action_clips();
    // Two units along +x from the middle, so the hero's angle about it starts at 0 and can be
    // compared with the summed turn directly.
    const engine::Entity hero = world.spawn(player::Player::spawned(0, {12.0f, 1.0f, -20.0f}, 0.0f, {}), std::move(a));
    auto p = [&]() -> const player::Player& { return *world.get<player::Player>(hero); };
    float turned = 0.0f;
    for (int t = 1; t <= 6; ++t) {
        player::tick(world);
        // Read between the two ticks, so that the change checked below is the mechanisms' doing
        // alone.
        const float facing = p().mover.facing;
        mechanics::tick(world);
        const auto d = carried_by(world.resource<Mechanics>(), nodes, course.lift_node);
        ASSERT_TRUE(d) << t;
        turned += turn_of(*d);
        EXPECT_EQ(p().ground.second, course.lift_node) << t;
        // Facing counts the other way round from turn_of: a platform turn of +0.1 lowers it by
        // 0.1.
        EXPECT_NEAR(p().mover.facing, facing - turn_of(*d), 1e-5f) << t;
        // Still 2 from the middle, along the platform's turn.
        const float dx = p().mover.position[0] - 10.0f, dz = p().mover.position[2] + 20.0f;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 2.0f, 1e-3f) << t;
        EXPECT_NEAR(std::atan2(dz, dx), turned, 1e-3f) << t;
    }
}

TEST(MechanicsRiders, GroupsUnderGroupsFollowTheirParents) {
    testkit::MechanismLevel level;
    const auto base = level.add_node("base", std::nullopt, Vec3(0.0f));
    const auto arm = level.add_node("arm", base, Vec3(2.0f, 0.0f, 0.0f));
    level.add_trigger(5, Vec3(0.0f), {.node = std::uint16_t(base), .flags = 0x0002, .from = 10, .to = 10});
    // Given no turn at all, the rotator still makes the arm a moving group of its own.
    level.add_rotator(0, Vec3(0.0f), std::int32_t(arm), 0.0f, 0.0f);
    const LevelNodes nodes = LevelNodes::make(level.nodes);
    const Mechanics m = build(level.population, "levelA1", 1, nodes, {});
    // The arm is a root although its parent is one too, and so it is left out of base's members
    // below.
    EXPECT_EQ(m.roots, (std::vector<std::size_t>{base, arm}));
    const auto poses = world_poses(m, nodes);
    // No tick has run, so the height comes from the switch's start of 10 tenths. The arm has no
    // lift of its own and takes the 1.0 from base.
    EXPECT_FLOAT_EQ(poses.at(arm).t.y, 1.0f);
    EXPECT_EQ(m.members.at(base), std::vector<std::size_t>{base});
}

}  // namespace
}  // namespace wux::mechanics
