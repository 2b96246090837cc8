/*
 * Checks what building a level's mechanisms makes of hand-made records, before a single tick has
 * run. The tests fill a MechanismLevel, turn it into Mechanics through built() and compare the
 * fields; default_flags and start_poses are called directly instead. Triggers are looked up by the
 * order in which they were added, not by their id, so a record put in the middle shifts the
 * indexes that the later checks use. fire and hit_switch are tried here as well, because they
 * change built triggers without needing a tick.
 */
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include "formats/siphash.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/quest/quest.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_mechanisms.hpp"

namespace wux::mechanics {
namespace {

using formats::Vec3;
using testkit::MechanismLevel;
using testkit::TriggerParams;

Mechanics built(const MechanismLevel& level, const PartyGates& party = {}, std::string_view name = "levelA1",
                std::uint8_t players = 1) {
    // This node table is gone once built() returns, so a test that goes on to tick must keep a
    // table of its own for the TickContext.
    const LevelNodes nodes = LevelNodes::make(level.nodes);
    return build(level.population, name, players, nodes, party);
}

TEST(MechanicsSetup, DefaultFlagsOfKinds) {
    struct Case {
        std::uint32_t kind;
        std::uint16_t params;
        std::uint16_t want;
    };
    // Kinds 20..29 but 24: high byte | table; others | 0x08.
    const Case cases[] = {
        {20, 0x1234, 0x1210}, {21, 0x00ff, 0x0008}, {22, 0x0100, 0x0112}, {23, 0, 0x000a},
        {24, 0x0001, 0x0009}, {25, 0x2000, 0x2804}, {26, 0x00f1, 0x0002}, {27, 0x0100, 0x090c},
        {28, 0, 0x0009},      {29, 0x4000, 0x400a}, {5, 0x0040, 0x0048},  {31, 0x0008, 0x0008},
    };
    // Kind 20 shows the table rule: of 0x1234 the low byte 0x34 is dropped, 0x12 stays and the
    // kind adds 0x10, giving 0x1210. Kind 24 keeps its low byte: 0x0001 becomes 0x0009.
    for (const Case& c : cases) EXPECT_EQ(default_flags(c.kind, c.params), c.want) << c.kind;
}

TEST(MechanicsSetup, SharedIdsChainsAndCameras) {
    MechanismLevel level;
    level.add_node("root", std::nullopt, Vec3(0.0f));
    // 0, 1: ungated id 5 twice; 2: gated id 5; 3, 4: id 200 twice; 5 links to 5; 6 links to 200.
    level.add_trigger(5, Vec3(0.0f), {.id = 5});
    // The second ungated trigger with id 5 loses its id and reads 0 below, while the first keeps
    // it.
    level.add_trigger(5, Vec3(0.0f), {.id = 5});
    // The 0x0040 flag makes this a gate, and a gate keeps an id that an earlier trigger already
    // has.
    level.add_trigger(5, Vec3(0.0f), {.flags = 0x0040, .id = 5});
    level.add_trigger(5, Vec3(0.0f), {.id = 200});
    level.add_trigger(5, Vec3(0.0f), {.id = 200});
    level.add_trigger(5, Vec3(0.0f), {.id = 7, .next = 5});
    // The link names its own id, so the search has to pass over the trigger itself or the chain
    // would end where it began.
    level.add_trigger(5, Vec3(0.0f), {.id = 200, .next = 200});
    // Id 0x81 is -127 as a signed byte, which is how the camera point added below with id -127
    // finds this trigger.
    level.add_trigger(5, Vec3(0.0f), {.radius = 255, .id = 0x81});
    level.add_trigger(5, Vec3(0.0f), {.radius = 7});
    level.add_trigger_camera(-127, Vec3(1.0f));
    level.add_trigger_camera(5, Vec3(2.0f));
    const Mechanics m = built(level);
    ASSERT_EQ(m.triggers.size(), 9u);
    // Radius bytes: 0 no override, 255 a hair, b half of b.
    EXPECT_EQ(m.triggers[0].radius, 0.0f);
    EXPECT_FLOAT_EQ(m.triggers[7].radius, 0.01f);
    EXPECT_FLOAT_EQ(m.triggers[8].radius, 3.5f);
    const std::uint8_t ids[] = {5, 0, 5, 200, 200, 7, 200, 0x81};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(m.triggers[i].id, ids[i]) << i;
    EXPECT_EQ(m.triggers[5].next, 0u);
    EXPECT_TRUE(m.triggers[0].flags & trigger_flags::kChained);
    // The link from trigger 5 marks only the trigger it resolved to; the gate sharing id 5 stays
    // unchained.
    EXPECT_FALSE(m.triggers[2].flags & trigger_flags::kChained);
    // The first id-200 trigger that is not the linking one: 3.
    EXPECT_EQ(m.triggers[6].next, 3u);
    EXPECT_EQ(m.triggers[7].camera, 0u);
    EXPECT_EQ(m.triggers[0].camera, 1u);
    EXPECT_FALSE(m.triggers[5].camera);
}

TEST(MechanicsSetup, MoversMergeAndNodesOutOfRange) {
    MechanismLevel level;
    const auto a = level.add_node("lift", std::nullopt, Vec3(0.0f));
    level.add_trigger(28, Vec3(0.0f), {.node = std::uint16_t(a), .from = 0, .to = 30, .extra = 0x80});
    level.add_trigger(29, Vec3(0.0f), {.node = std::uint16_t(a), .from = 10, .to = 50, .extra = 3});
    level.add_trigger(5, Vec3(0.0f), {.node = 0x8001});  // top bit: no node
    level.add_trigger(21, Vec3(0.0f), {.node = 0}, 3);   // three players only: mover, no trigger
    const Mechanics m = built(level);
    // Three records name node 0 and share one mover, as two movers would both set the same node's
    // height.
    ASSERT_EQ(m.movers.size(), 1u);
    EXPECT_EQ(m.movers[0].kind, 27u);
    // The merged travel is the stretch both ranges have in common: 0 to 3.0 and 1.0 to 5.0 give
    // 1.0 to 3.0. The mover starts at the lower end.
    EXPECT_FLOAT_EQ(m.movers[0].from, 1.0f);
    EXPECT_FLOAT_EQ(m.movers[0].at, 1.0f);
    EXPECT_FLOAT_EQ(m.movers[0].to, 3.0f);
    EXPECT_EQ(m.movers[0].extra, 3);  // 0x80 reads as negative
    ASSERT_EQ(m.triggers.size(), 3u);
    EXPECT_FALSE(m.triggers[2].node);
    EXPECT_EQ(m.play.at(a), play_bits::kBackward);
    // The node is listed once, however many records move it.
    EXPECT_EQ(m.roots, std::vector<std::size_t>{a});
}

TEST(MechanicsSetup, GatesOpenedEarlierAreOpenOnEntry) {
    MechanismLevel level;
    const auto door = level.add_node("door", std::nullopt, Vec3(0.0f));
    const auto anim = level.add_node("bridge", std::nullopt, Vec3(5.0f, 0.0f, 0.0f));
    // These take indexes 0 to 16, which makes the door's trigger number 17 and the bridge's 18,
    // well apart from their ids 3 and 4.
    for (int i = 0; i < 17; ++i) level.add_trigger(5, Vec3(0.0f), {});
    level.add_trigger(26, Vec3(0.0f), {.node = std::uint16_t(door), .from = 0, .to = 40, .id = 3});
    level.add_trigger(26, Vec3(0.0f), {.node = std::uint16_t(anim), .from = 0, .to = 40, .id = 4});
    level.add_lift_animation(std::uint16_t(anim), 10, 0.5f);
    quest::Quest q;
    // A count of -1 marks a gate that has already been passed; the index is the gate trigger's id.
    q.crystals[3] = -1;
    q.crystals[4] = -1;
    PartyGates party;
    // The quest is handed over by address, so q has to outlive the build.
    party.heroes.emplace_back(&q, 0u);

    testkit::LogCapture capture("%l %v", spdlog::level::debug);
    const Mechanics m = built(level, party);
    capture.restore();
    const Mover& lift = m.movers[m.mover_at.at(door)];
    // 0x20 is the on bit, and the moving bit 0x10 is clear: the door is already at the top and
    // does not ride there in view of the players.
    EXPECT_EQ(lift.want, 0x2f);
    EXPECT_EQ(lift.shown, 0x2f);
    EXPECT_FLOAT_EQ(lift.at, 4.0f);
    const Trigger& t = m.triggers[17];
    EXPECT_EQ(t.flags & trigger_flags::kFired, trigger_flags::kFired);
    EXPECT_EQ(t.state, 2);
    EXPECT_NE(capture.text().find("trigger 17 (id 3) fired as the level loads"), std::string::npos) << capture.text();
    // The animated one: at its last frame, its mover's height unchanged.
    EXPECT_EQ(m.play.at(anim), 0xa00000u);
    EXPECT_FLOAT_EQ(m.animations[0].time, 9.0f);
    const Mover& bridge = m.movers[m.mover_at.at(anim)];
    EXPECT_EQ(bridge.want, 0x2f);
    // The animation's pose carries the bridge, so the mover adds no height of its own although it
    // counts as on.
    EXPECT_FLOAT_EQ(bridge.at, 0.0f);
    // Its group starts at the last frame's pose: 9 frames of 0.5.
    EXPECT_FLOAT_EQ(m.poses.at(anim).second.t.y, 4.5f);
}

TEST(MechanicsSetup, FireWalksChainsOnceAndSkipsPassedBy) {
    MechanismLevel level;
    level.add_trigger(5, Vec3(0.0f), {.id = 1, .next = 2});                   // A -> B
    level.add_trigger(5, Vec3(0.0f), {.id = 2, .next = 1});                   // B -> A
    level.add_trigger(5, Vec3(0.0f), {.flags = 0x0100, .id = 3, .next = 4});  // stand trigger: not by id
    level.add_trigger(5, Vec3(0.0f), {.id = 4});
    level.add_trigger(5, Vec3(0.0f), {.id = 6, .next = 3});  // reaches the stand trigger
    Mechanics m = built(level);
    // A and B link to each other; the walk ends only because a trigger already visited is not
    // entered again.
    m.fire(1, false);
    EXPECT_EQ(m.triggers[0].state, 2);
    EXPECT_EQ(m.triggers[1].state, 2);
    // The 0x0100 flag shuts out firing by id, but the chain from id 6 below still gets through and
    // goes on to id 4.
    m.fire(3, false);
    EXPECT_EQ(m.triggers[2].state, 0);
    m.fire(6, false);
    EXPECT_EQ(m.triggers[2].state, 2);
    EXPECT_EQ(m.triggers[3].state, 2);
}

TEST(MechanicsSetup, HitSwitchTouchesItsChain) {
    MechanismLevel level;
    const auto sw = level.add_trigger(31, Vec3(0.0f), {.id = 1, .next = 2});
    level.add_trigger(5, Vec3(0.0f), {.id = 2, .next = 3});
    level.add_trigger(5, Vec3(0.0f), {.id = 3});
    level.add_trigger(5, Vec3(0.0f), {.id = 9});
    Mechanics m = built(level);
    // The switch is named by its index, here 0, and not by its id 1. The call marks the chain as
    // touched; turning the triggers on is left to the next tick.
    hit_switch(m, sw);
    EXPECT_EQ(m.triggers[0].touched, 0x0f);
    EXPECT_EQ(m.triggers[1].touched, 0x0f);
    EXPECT_EQ(m.triggers[2].touched, 0x0f);
    EXPECT_EQ(m.triggers[3].touched, 0);
    hit_switch(m, 99);  // nothing there
}

TEST(MechanicsSetup, StartPosesOfRidingItems) {
    MechanismLevel level;
    const auto lift = level.add_node("lift", std::nullopt, Vec3(0.0f));
    const auto deck = level.add_node("deck", lift, Vec3(1.0f, 0.0f, 0.0f));
    const auto cart = level.add_node("cart", deck, Vec3(0.0f));
    // The 0x800 flag keeps this node out of the start poses: its mover begins at 2.0 too, yet the
    // result holds three entries and not four.
    const auto marker = level.add_node("marker", std::nullopt, Vec3(0.0f), 0x800);
    const auto low = level.add_node("low", std::nullopt, Vec3(0.0f));
    level.add_trigger(26, Vec3(0.0f), {.node = std::uint16_t(lift), .from = 20, .to = 40});
    level.add_trigger(26, Vec3(0.0f), {.node = std::uint16_t(marker), .from = 20, .to = 40});
    level.add_trigger(26, Vec3(0.0f), {.node = std::uint16_t(low), .from = 0, .to = 40});  // at rest
    // The cart has its own animation and still has to take on the height of the lift two levels
    // above it.
    level.add_lift_animation(std::uint16_t(cart), 5, 0.0f);  // a track whose first key is the rest pose
    const LevelNodes nodes = LevelNodes::make(level.nodes);
    const auto poses = start_poses(level.population, nodes);
    // The lift's group (lift and deck) and the cart below it all stand 2 up.
    ASSERT_EQ(poses.size(), 3u);
    EXPECT_FLOAT_EQ(poses.at(lift).t.y, 2.0f);
    EXPECT_FLOAT_EQ(poses.at(deck).t.y, 2.0f);
    EXPECT_FLOAT_EQ(poses.at(cart).t.y, 2.0f);
}

TEST(MechanicsSetup, EmptyLevel) {
    MechanismLevel level;
    level.add_node("floor", std::nullopt, Vec3(0.0f));
    testkit::LogCapture capture;
    const Mechanics m = built(level);
    capture.restore();
    EXPECT_EQ(capture.text(),
              "info mechanics: 0 triggers, 0 movers (0 animated), 0 rotators, 0 chained, 0 animated objects\n");
    const MechanicsSave s = m.save_synced();
    EXPECT_EQ(s, MechanicsSave{});
    // Equal to a hasher that was fed nothing: an empty level adds no counts or markers to the
    // hash.
    EXPECT_EQ(m.sync_hash(), SyncHasher().finish());
}

}  // namespace
}  // namespace wux::mechanics
