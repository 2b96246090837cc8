/*
 * Runs small rooms of mechanisms tick by tick and checks movers, gates, rotators, fades, bursts,
 * sounds and camera cuts. A test fills Room::level, calls make() to build the mechanisms and the
 * touchable items, places heroes, and then calls step(), which hands the heroes to run_tick and
 * returns the sounds, messages and effects of that tick. State that lasts, such as heights,
 * touches and angles, is read from Room::m. Records added to the level after make() have no
 * effect, and heroes stay in place until the test clears them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/mechanics/mechanics.hpp"
#include "game/mechanics/tick_steps.hpp"
#include "game/quest/quest.hpp"
#include "testkit/sample_mechanisms.hpp"

namespace wux::mechanics {
namespace {

using formats::Vec3;
using testkit::MechanismLevel;
using testkit::TriggerParams;

// A mover's travel in one tick: 4 units a second at 30 ticks a second, so a rise of 2.0 takes 15
// ticks.
constexpr float kStep = 4.0f / 30.0f;

// A touchable item at every placement: an upright cylinder of radius 1 and
// half height 2 standing on it.
items::LevelItems items_at(const formats::Population& population) {
    items::LevelItems out;
    for (std::size_t k = 0; k < population.placements.size(); ++k) {
        items::Item item;
        item.placement = k;
        const formats::Vec3& p = population.placements[k].position;
        item.position = {p.x, p.y, p.z};
        item.shape.kind = items::Shape::kCylinder;
        item.shape.centre = item.position;
        item.shape.radius = 1.0f;
        item.shape.half_height = 2.0f;
        out.items.push_back(std::move(item));
    }
    return out;
}

// A room of mechanisms with touchable items at their placements, run tick by tick.
struct Room {
    MechanismLevel level;
    LevelNodes nodes;
    Mechanics m;
    items::LevelItems items;
    std::vector<TouchingHero> heroes;
    std::vector<quest::Quest> quests;
    TickContext c;

    // To be called once the level is filled and before the first step. Afterwards the room must
    // not be copied or moved, because the context points to its nodes and the test function below
    // holds this.
    void make(std::uint32_t party_size = 1) {
        nodes = LevelNodes::make(level.nodes);
        m = build(level.population, "levelA1", 1, nodes, {});
        c.nodes = &nodes;
        c.party_size = party_size;
        // One bit for each slot of the party: a size of 2 gives binary 11.
        c.party_mask = std::uint8_t((1u << party_size) - 1);
        // The quests are read when a gate asks, not when the room is made, so a test may add them
        // after make(). With no quests the answer is no.
        c.party_passes = [this](const std::function<bool(const quest::Quest&)>& test) {
            for (const quest::Quest& q : quests)
                if (test(q)) return true;
            return false;
        };
        items = items_at(level.population);
    }
    // A hero of slot 0 standing at the point (and on the node).
    void hero_at(Vec3 at, std::optional<std::size_t> ground = std::nullopt, std::uint8_t slot = 0) {
        // The ground node is separate from the position: a hero can ride a node while standing far
        // from the trigger that moves it. Heroes add up, so clear the list before moving one.
        heroes.push_back({std::uint8_t(1u << slot), at, 1.5f, 2.5f, ground});
    }
    TickOutput step() {
        // The list is handed over again on every step, so changes made between two steps count
        // from the next one.
        c.heroes = heroes;
        return run_tick(m, c, items, nullptr);
    }
};

const Vec3 kPlate(10.0f, 0.0f, 0.0f);
// 60 units from the plate, far beyond the items' radius of 1, so a hero at one point never touches
// what stands at the other.
const Vec3 kAway(-50.0f, 0.0f, 0.0f);

TEST(MechanicsTick, PlainTriggerDrivesAMoverOnlyWhileTouched) {
    Room r;
    const auto lift = r.level.add_node("lift", std::nullopt, Vec3(0.0f));
    // Kind 21 (DOORPAD): rides on, not latching.
    r.level.add_trigger(21, kPlate, {.node = std::uint16_t(lift), .from = 0, .to = 20});
    r.make();
    r.hero_at(kPlate);
    float last = 0.0f;
    for (int tick = 1; tick <= 16; ++tick) {
        r.step();
        const float at = r.m.movers[0].at;
        EXPECT_LE(at, 2.0f) << tick;
        // After 14 steps the mover is at about 1.87. The fifteenth reaches the end at 2.0, where
        // rounding may leave it a hair short, so the end is checked with a tolerance after the
        // loop.
        if (tick < 15) {
            EXPECT_FLOAT_EQ(at, float(tick) * kStep) << tick;
        }
        EXPECT_EQ(r.m.triggers[0].state, 2);
        EXPECT_EQ(r.m.movers[0].want, 0) << "not latching";
        last = at;
    }
    EXPECT_NEAR(last, 2.0f, 0.001f);
    r.heroes.clear();
    r.step();
    // Without a latch the way back begins on the first tick with nobody on the plate.
    EXPECT_FLOAT_EQ(r.m.movers[0].at, last - kStep);
    EXPECT_EQ(r.m.triggers[0].state, 0);
}

TEST(MechanicsTick, RiderStopsALatchingMoverWithoutRideOn) {
    Room r;
    const auto lift = r.level.add_node("lift", std::nullopt, Vec3(0.0f));
    r.level.add_trigger(26, kPlate, {.node = std::uint16_t(lift), .from = 0, .to = 30});  // ELEVSW: latching 0x02
    r.make();
    r.hero_at(kPlate);
    r.step();
    EXPECT_FLOAT_EQ(r.m.movers[0].at, kStep);
    EXPECT_EQ(r.m.movers[0].want, 0x30);  // an on switch: on, and moving
    r.heroes = {};
    // The hero is away from the plate but has the lift as its ground, and that alone makes it a
    // rider.
    r.hero_at(kAway, lift);
    r.step();
    r.step();
    EXPECT_FLOAT_EQ(r.m.movers[0].at, kStep);
    // The switch is still on (0x20), only the moving bit 0x10 has gone; that is why the ride
    // resumes by itself once the rider is off.
    EXPECT_EQ(r.m.movers[0].want, 0x20);
    r.heroes = {};
    r.step();
    EXPECT_FLOAT_EQ(r.m.movers[0].at, 2.0f * kStep);
    EXPECT_TRUE(r.m.node_moving(lift));
}

struct ToggleCase {
    std::uint16_t flags;
    // The number of party members, which sets the hold-off when the flags include 0x0800.
    std::uint32_t party;
    int gap;            // untouched ticks between two touches
    bool second_flips;  // the second touch flips the mover again
};

TEST(MechanicsTick, TimedToggle) {
    const ToggleCase cases[] = {
        {0x0004, 1, 58, false},  // 60 fields of hold-off not yet run out
        {0x0004, 1, 59, true},
        {0x0804, 1, 1, true},     // held at (1 - 1) x 60 = 0: every touch flips
        {0x0804, 2, 300, false},  // held at 60 or more in a party of two
    };
    for (const ToggleCase& tc : cases) {
        Room r;
        const auto door = r.level.add_node("door", std::nullopt, Vec3(0.0f));
        // Both heights 0: the mover rests at once, so touches are not waved off as moving.
        r.level.add_trigger(5, kPlate, {.node = std::uint16_t(door), .flags = tc.flags});
        r.make(tc.party);
        // make(2) set two bits here. The party size stays 2, and that is what the hold-off is
        // worked out from.
        r.c.party_mask = 1;  // only slot 0 matters here
        r.hero_at(kPlate);
        for (int i = 0; i < 20; ++i) r.step();  // held: flips once
        // Had the 20 held ticks flipped the mover on each tick, the even count would have left it
        // off again.
        EXPECT_EQ(r.m.movers[0].want & 0x20, 0x20) << tc.flags << " " << tc.gap;
        r.heroes.clear();
        // The gap is counted between touches: with 58 empty ticks the next touch comes 59 ticks
        // after the last held one, with 59 it comes 60 after and flips.
        for (int i = 0; i < tc.gap; ++i) r.step();
        r.hero_at(kPlate);
        r.step();
        EXPECT_EQ((r.m.movers[0].want & 0x20) == 0, tc.second_flips) << tc.flags << " " << tc.gap;
    }
}

TEST(MechanicsTick, GatesAskTheirNeeds) {
    struct Case {
        std::uint8_t need;
        std::int16_t crystals3;
        std::int16_t gargoyle2;
        bool passes;
        // The expected message name and the number it shows, or nothing when the gate passes or
        // refuses in silence.
        std::optional<std::pair<std::string, std::int32_t>> message;
    };
    const Case cases[] = {
        {0, 0, 0, true, std::nullopt},  // threshold 0
        {3, 99, 0, false, std::pair{std::string("NEEDCRYSTALS"), 3}},
        {3, 125, 0, true, std::nullopt},
        {3, -1, 0, true, std::nullopt},                                    // announced
        {50, 9999, 0, false, std::pair{std::string("NEEDCRYSTALS"), 50}},  // 9..99 never pass
        {103, 0, 27, false, std::pair{std::string("NEEDGARGITEMS"), 2}},
        {104, 0, 27, false, std::nullopt},  // entry 2, no message
        {104, 0, 28, true, std::nullopt},
    };
    for (const Case& tc : cases) {
        Room r;
        const auto door = r.level.add_node("door", std::nullopt, Vec3(0.0f));
        // The gate's id is also its need: 3 asks for crystals of entry 3, while 103 and 104 both
        // look at gargoyle entry 2. Its link to id 9 shows whether passing the gate carries on
        // along the chain.
        r.level.add_trigger(5, kPlate, {.flags = 0x0040, .id = tc.need, .next = 9});
        r.level.add_trigger(26, kAway, {.node = std::uint16_t(door), .from = 0, .to = 30, .id = 9});
        r.make();
        quest::Quest q;
        q.crystals[3] = tc.crystals3;
        q.gargoyle[2] = tc.gargoyle2;
        r.quests.push_back(q);
        r.hero_at(kPlate);
        const TickOutput first = r.step();
        ASSERT_EQ(first.messages.size(), tc.message ? 1u : 0u) << int(tc.need);
        if (tc.message) {
            EXPECT_EQ(first.messages[0].name, tc.message->first);
            EXPECT_EQ(first.messages[0].page, std::uint64_t(tc.message->second));
        }
        // The message repeats only after ten seconds of contact.
        std::size_t shown = first.messages.size();
        // With the first step this makes 291 ticks of contact, just short of the 300 that ten
        // seconds take.
        for (int i = 0; i < 290; ++i) shown += r.step().messages.size();
        EXPECT_EQ(shown, first.messages.size()) << int(tc.need);
        for (int i = 0; i < 20; ++i) shown += r.step().messages.size();
        // The 20 further ticks cross the 300 mark once, so a refused gate has now spoken twice;
        // for a silent or open one both sides are 0.
        EXPECT_EQ(shown, 2 * first.messages.size()) << int(tc.need);
        // A passing gate stays open after the hero leaves; its chain with it.
        r.heroes.clear();
        r.step();
        // An ordinary trigger loses its touch when the hero leaves; a gate that has passed keeps
        // it.
        EXPECT_EQ(r.m.triggers[0].touched != 0, tc.passes) << int(tc.need);
        EXPECT_EQ(r.m.triggers[1].state, tc.passes ? 2 : 0) << int(tc.need);
    }
}

TEST(MechanicsTick, AllTogetherAndAttackSwitches) {
    Room r;
    // The 0x0400 flag waits for every slot in the party mask, so one hero on the plate is not
    // enough in a party of two.
    r.level.add_trigger(5, kPlate, {.flags = 0x0400});
    const auto sw = r.level.add_trigger(31, kAway, {});
    r.make(2);  // slots 0 and 1; slot 1's hero is dead and not listed
    r.hero_at(kPlate);
    // This hero has slot 0 as well, so slot 1 is still missing, and it stands in the attack switch
    // to show that mere contact is ignored.
    r.hero_at(kAway);
    for (int i = 0; i < 5; ++i) r.step();
    EXPECT_EQ(r.m.triggers[0].state, 0);
    EXPECT_EQ(r.m.triggers[1].state, 0) << "walking into an attack switch does nothing";
    hit_switch(r.m, sw);
    r.step();
    EXPECT_EQ(r.m.triggers[1].state, 2);
}

TEST(MechanicsTick, FadeMoverFadesBySixteen) {
    Room r;
    const auto door = r.level.add_node("door", std::nullopt, Vec3(0.0f));
    // Fade, return, rides on: fades out while touched.
    r.level.add_trigger(5, kPlate, {.node = std::uint16_t(door), .flags = 0x0030});
    r.make();
    // The kind's default adds 0x08 to the 0x30 given in the record.
    ASSERT_EQ(r.m.movers[0].flags, 0x38);
    r.hero_at(kPlate);
    for (int tick = 1; tick <= 17; ++tick) {
        r.step();
        const std::int32_t want = std::min(16 * tick, 255);
        EXPECT_EQ(r.m.movers[0].fade, want) << tick;
        EXPECT_FLOAT_EQ(r.m.fades.at(door), float(want) / 255.0f);
        // Fifteen ticks give 240, still drawn; the sixteenth would give 256, is held at 255 and
        // hides the node.
        EXPECT_EQ(r.m.hidden.contains(door), want >= 248) << tick;
    }
    r.heroes.clear();
    r.step();
    EXPECT_EQ(r.m.movers[0].fade, 255 - 16);
    // One step back gives 239, below 248, so the node is shown again at once.
    EXPECT_FALSE(r.m.hidden.contains(door));
}

TEST(MechanicsTick, RotatorsTurnToTheirLimit) {
    Room r;
    const auto plat = r.level.add_node("platform", std::nullopt, Vec3(0.0f));
    const auto wheel = r.level.add_node("wheel", std::nullopt, Vec3(0.0f));
    const auto still = r.level.add_node("still", std::nullopt, Vec3(0.0f));
    // The limit is a size without a sign: with a negative speed this one ends at -0.7.
    r.level.add_rotator(2, kPlate, std::int32_t(plat), -0.1f, 0.7f);
    // Kind 0 turns without a touch, and with a limit of 0 it does not stop; the third rotator, of
    // kind 2, does stop with that same limit.
    r.level.add_rotator(0, kAway, std::int32_t(wheel), 0.25f, 0.0f);
    r.level.add_rotator(2, Vec3(100.0f), std::int32_t(still), 0.0f, 0.0f);
    r.make();
    r.c.realm = 1;
    r.step();
    EXPECT_FLOAT_EQ(r.m.rotators[0].angle, 0.0f) << "not touched yet";
    r.hero_at(kPlate);
    std::vector<std::string> stops;
    for (int tick = 1; tick <= 5; ++tick) {
        const TickOutput out = r.step();
        for (const auto& s : out.sounds) stops.push_back(s.name);
        if (tick < 4) {
            // A tick turns twice the speed, 0.2 here. Three ticks give -0.6, and the fourth is cut
            // off at the limit instead of reaching -0.8.
            EXPECT_FLOAT_EQ(r.m.rotators[0].angle, -0.2f * float(tick));
            ASSERT_EQ(out.loops.size(), 2u);
            EXPECT_EQ(out.loops[1].sound, "S_ROCKROTATE");
        }
    }
    EXPECT_FLOAT_EQ(r.m.rotators[0].angle, -0.7f);
    EXPECT_TRUE(r.m.rotators[0].done);
    // The stop plays once, on the tick that reaches the limit, and not again on the fifth tick.
    EXPECT_EQ(stops, std::vector<std::string>{"S_ROCKSTOP"});
    // This wheel also turned during the step before the hero arrived, which makes six ticks of
    // 0.5.
    EXPECT_FLOAT_EQ(r.m.rotators[1].angle, 0.5f * 6.0f);
    // Speed 0 and limit 0: stops on the first tick after its touch.
    r.heroes = {};
    r.hero_at(Vec3(100.0f));
    const TickOutput out = r.step();
    EXPECT_TRUE(r.m.rotators[2].done);
    ASSERT_EQ(out.sounds.size(), 1u);
    EXPECT_EQ(out.sounds[0].name, "S_ROCKSTOP");
}

TEST(MechanicsTick, MoverSounds) {
    EXPECT_EQ(mover_loop(0, 'G', "B"), (std::pair<std::string, std::string>{"S_ELVMETGB", "S_ELVMETSTPGB"}));
    // This loop takes no letter, unlike the one above, whose letter and suffix end both names.
    EXPECT_EQ(mover_loop(5, 'A', ""), (std::pair<std::string, std::string>{"S_ROCKROTATE", "S_ROCKSTOP"}));
    Room r;
    const auto a = r.level.add_node("a", std::nullopt, Vec3(0.0f));
    const auto b = r.level.add_node("b", std::nullopt, Vec3(0.0f, 0.0f, 4.0f));
    // The link to id 2 starts b together with a, though nobody is near b's trigger. Both rise by
    // 0.3, which takes three ticks.
    r.level.add_trigger(26, kPlate, {.node = std::uint16_t(a), .from = 0, .to = 3, .extra = 2, .id = 1, .next = 2});
    r.level.add_trigger(26, kAway, {.node = std::uint16_t(b), .from = 0, .to = 3, .extra = 1, .id = 2});
    r.make();
    r.hero_at(kPlate);
    r.step();  // both start: the moving bit shows from the next tick
    TickOutput out = r.step();
    ASSERT_EQ(out.loops.size(), 2u);
    EXPECT_EQ(out.loops[0].sound, "S_ELVCHAINA");
    EXPECT_EQ(out.loops[0].channel, "mover");
    // The second mover still has its loop entry, but without a sound: only one of the two is
    // heard.
    EXPECT_FALSE(out.loops[1].sound);
    // Both arrive together: a's stop plays, b's never (its loop did not play).
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        out = r.step();
        for (const auto& s : out.sounds) names.push_back(s.name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"S_ELVCHAINSTPA"});
}

TEST(MechanicsTick, BurstCycle) {
    Room r;
    // The 0x50000 flags make the animated node burst, which the carts without them in this file do
    // not.
    const auto cart = r.level.add_node("cart", std::nullopt, Vec3(2.0f, 0.0f, 0.0f), 0x50000);
    r.level.add_lift_animation(std::uint16_t(cart), 10, 1.0f);
    r.make();
    std::vector<int> bursts, hidden;
    for (int tick = 1; tick <= 20; ++tick) {
        const TickOutput out = r.step();
        if (!out.bursts.empty()) {
            bursts.push_back(tick);
            // At the pose of time 8: 8 up from the node's point.
            EXPECT_FLOAT_EQ(out.bursts[0].at[0], 2.0f);
            EXPECT_NEAR(out.bursts[0].at[1], 8.0f, 1e-5f);
            EXPECT_FLOAT_EQ(out.bursts[0].at[2], 0.0f);
            EXPECT_EQ(out.bursts[0].name, "EXPLOSION");
            EXPECT_FLOAT_EQ(out.bursts[0].scale, 1.5f);
            EXPECT_EQ(out.bursts[0].flags, 0x21u);
            EXPECT_FLOAT_EQ(out.bursts[0].reach, 5.0f);
        }
        if (r.m.hidden.contains(cart)) hidden.push_back(tick);
    }
    // Ten frames make a cycle of 9 ticks, and the cart is hidden only on the tick of the burst
    // itself.
    EXPECT_EQ(bursts, (std::vector<int>{9, 18}));
    EXPECT_EQ(hidden, (std::vector<int>{9, 18}));
}

TEST(MechanicsTick, ShortBurstsShowAgain) {
    Room r;
    const auto cart = r.level.add_node("cart", std::nullopt, Vec3(0.0f), 0x50000);
    r.level.add_lift_animation(std::uint16_t(cart), 2, 1.0f);
    r.make();
    std::vector<int> hidden;
    for (int tick = 1; tick <= 6; ++tick) {
        r.step();
        if (r.m.hidden.contains(cart)) hidden.push_back(tick);
    }
    // Counted like the ten-frame cart, two frames would make a cycle of a single tick and keep the
    // cart hidden for good; instead it is shown on every second tick.
    EXPECT_EQ(hidden, (std::vector<int>{1, 3, 5}));
}

TEST(MechanicsTick, CutsAndTimeStopHoldAnimations) {
    struct Case {
        std::optional<float> cut;
        bool time_stopped;
        bool advances;
    };
    // The border lies between 10 and 11: a cut with 11 fields holds the animation, one with 10
    // lets it run. A time stop holds it without a cut.
    const Case cases[] = {{11.0f, false, false},
                          {10.0f, false, true},
                          {99999.0f, false, false},
                          {std::nullopt, true, false},
                          {std::nullopt, false, true}};
    for (const Case& tc : cases) {
        Room r;
        const auto cart = r.level.add_node("cart", std::nullopt, Vec3(0.0f));
        r.level.add_lift_animation(std::uint16_t(cart), 10, 1.0f);
        r.make();
        r.c.cut_fields = tc.cut;
        r.c.time_stopped = tc.time_stopped;
        r.step();
        EXPECT_EQ(r.m.animations[0].time, tc.advances ? 1.0f : 0.0f);
        // A held animation does not count as moving, even though it is only partway through.
        EXPECT_EQ(r.m.node_moving(cart), tc.advances);
    }
}

TEST(MechanicsTick, TriggerTurningOnAsksForCutsShakesAndWakes) {
    Room r;
    const auto door = r.level.add_node("door", std::nullopt, Vec3(0.0f));
    r.level.add_trigger(26, kPlate, {.node = std::uint16_t(door), .flags = 0x3000, .to = 30, .id = 4});
    // This trigger has the 0x1000 flag and a camera point just like the first, so being fired
    // instead of touched is what keeps its cut away.
    r.level.add_trigger(26, kAway, {.flags = 0x1000, .id = 5});
    r.level.add_trigger_camera(4, Vec3(0.0f));
    r.level.add_trigger_camera(5, Vec3(0.0f));
    r.make();
    r.m.fire(5, false);  // fired, not touched: no cut
    r.hero_at(kPlate);
    const TickOutput out = r.step();
    ASSERT_EQ(out.cuts.size(), 1u);
    EXPECT_EQ(out.cuts[0], (play_camera::StartCut{0, std::nullopt, 30.0f, 0.0f, door}));
    EXPECT_EQ(out.shakes.size(), 1u);
    EXPECT_EQ(out.shakes[0], (play_camera::Shake{0.1f, 0, 0.0f, 180.0f, 100}));
    EXPECT_EQ(r.m.wake_calls, std::vector<std::size_t>{0});
    // The hero is still on the plate, but the cut belongs to the tick that turns the trigger on
    // and is not asked for again.
    EXPECT_TRUE(r.step().cuts.empty());
}

}  // namespace
}  // namespace wux::mechanics
