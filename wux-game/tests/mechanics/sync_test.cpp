/*
 * Checks how the mechanisms' state is saved, loaded, hashed and compared between machines.
 * running() supplies a small level in mid-motion; its state goes out through save_synced, through
 * RON text and back in through load_synced. A record is checked as a whole before anything is
 * taken from it, so a refused one leaves the state as it was. The hash covers less than the record
 * does, which is why the round trip compares both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "formats/ron/ron.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/mechanics/tick_steps.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_mechanisms.hpp"

namespace wux::mechanics {
namespace {

using formats::Vec3;

// A level with a trigger, a travelling mover, a rotator and an animation, run
// a few ticks so every synced field holds something.
Mechanics running(LevelNodes& nodes, int ticks = 7) {
    // The level is the same whatever the tick count, so records from a run of 7 ticks and one of 2
    // line up and differ only in their values.
    testkit::MechanismLevel level;
    const auto lift = level.add_node("lift", std::nullopt, Vec3(0.0f));
    const auto wheel = level.add_node("wheel", std::nullopt, Vec3(3.0f, 0.0f, 0.0f));
    const auto cart = level.add_node("cart", std::nullopt, Vec3(0.0f), 0x50000);
    // 5.0 of travel at 4/30 a tick is far from done after 7 ticks (about 0.93), so the mover is
    // still under way when it is saved.
    level.add_trigger(26, Vec3(0.0f), {.node = std::uint16_t(lift), .to = 50, .id = 1});
    level.add_rotator(0, Vec3(0.0f), std::int32_t(wheel), 0.1f, 0.0f);
    level.add_lift_animation(std::uint16_t(cart), 4, 0.25f);
    nodes = LevelNodes::make(level.nodes);
    Mechanics m = build(level.population, "levelA1", 1, nodes, {});
    // No heroes or items take part in this run, so nothing would touch the trigger; it has to be
    // fired by hand.
    m.fire(1, false);
    items::LevelItems items;
    TickContext c;
    c.nodes = &nodes;
    for (int i = 0; i < ticks; ++i) run_tick(m, c, items, nullptr);
    // The level has no gate that would start a wait, so an entry is put in directly; otherwise the
    // list would be saved empty.
    m.need_again[3] = 12.5f;
    return m;
}

TEST(MechanicsSync, SaveThroughRonAndBack) {
    LevelNodes nodes;
    const Mechanics m = running(nodes);
    const MechanicsSave saved = m.save_synced();
    const auto text = ron::to_text(saved);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->front(), '(') << "written without a type name";
    const auto read = ron::from_text<MechanicsSave>(*text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, saved);

    LevelNodes other_nodes;
    Mechanics other = running(other_nodes, 2);
    ASSERT_NE(other.sync_hash(), m.sync_hash());
    // Wakes still waiting from before the load belong to the state being replaced, and loading
    // must drop them.
    other.wake_calls = {4};
    EXPECT_TRUE(other.load_synced(*read));
    EXPECT_EQ(other.sync_hash(), m.sync_hash());
    // The hash passes over some carried fields, so only comparing the records shows that those
    // came back too.
    EXPECT_EQ(other.save_synced(), saved);
    EXPECT_TRUE(other.wake_calls.empty());
}

TEST(MechanicsSync, HashCoversWhatMachinesMustAgreeOn) {
    LevelNodes nodes;
    Mechanics a = running(nodes);
    Mechanics b = a;
    b.movers[0].shown ^= 0x10;
    b.clock += 1.0f;
    // This needs at least one play entry, which the moving nodes of running() provide.
    b.play.begin()->second ^= 1;
    EXPECT_EQ(a.sync_hash(), b.sync_hash()) << "shown, clock and play are carried, not hashed";
    b.test_diverge();
    EXPECT_NE(a.sync_hash(), b.sync_hash());
    b = a;
    // The two zeros compare equal but differ in their bits, so hashing the raw bits would report a
    // desync where there is none.
    b.movers[0].at = -0.0f;
    a.movers[0].at = 0.0f;
    EXPECT_EQ(a.sync_hash(), b.sync_hash()) << "zeros fold";
}

TEST(MechanicsSync, RecordsThatDoNotLineUpAreRefusedWhole) {
    LevelNodes nodes;
    Mechanics m = running(nodes);
    const Mechanics before = m;
    struct Case {
        const char* what;
        std::function<void(MechanicsSave&)> edit;
        // The text gives the place as field, index and position in the tuple: need_again.1.1 is
        // the value of the second entry, because running() has already added the first.
        const char* line;
    };
    const Case cases[] = {
        {"one trigger more", [](MechanicsSave& s) { s.triggers.push_back(s.triggers.front()); },
         "warning sync point: the level's mechanisms don't line up; left as they are\n"},
        {"a rotator less", [](MechanicsSave& s) { s.rotators.clear(); },
         "warning sync point: the level's mechanisms don't line up; left as they are\n"},
        {"a mover's place that is not a number", [](MechanicsSave& s) { std::get<0>(s.movers[0]) = NAN; },
         "warning sync point: the mechanisms' record holds a number that is not finite (movers.0.0); left as they "
         "are\n"},
        {"an infinite clock", [](MechanicsSave& s) { s.clock = -INFINITY; },
         "warning sync point: the mechanisms' record holds a number that is not finite (clock); left as they are\n"},
        {"a wait that is not a number", [](MechanicsSave& s) { s.need_again.emplace_back(4, NAN); },
         "warning sync point: the mechanisms' record holds a number that is not finite (need_again.1.1); left as "
         "they are\n"},
    };
    for (const Case& c : cases) {
        MechanicsSave s = m.save_synced();
        // The clock and the first mover get valid new values before the fault is put in, so a load
        // that stopped halfway would show up in the comparison with the earlier state.
        s.clock = 99.0f;
        s.movers[0] = {1.0f, 0x20, 0x20, 0};
        c.edit(s);
        testkit::LogCapture capture;
        EXPECT_FALSE(m.load_synced(s)) << c.what;
        capture.restore();
        EXPECT_EQ(capture.text(), c.line) << c.what;
        EXPECT_EQ(m.save_synced(), before.save_synced()) << c.what;
    }
    // A node without an entry here, inside the tree or outside it, is
    // skipped, not added; the rest of the record loads.
    MechanicsSave s = m.save_synced();
    // Node 1 is the wheel, which a rotator turns and which has no play entry; the next record
    // names a node far beyond the tree.
    s.play.emplace_back(1, 0x800000u);
    s.play.emplace_back(std::uint64_t(1) << 40, 1u);
    s.clock = 99.0f;
    ASSERT_FALSE(m.play.contains(1));
    EXPECT_TRUE(m.load_synced(s));
    EXPECT_FALSE(m.play.contains(1));
    EXPECT_EQ(m.play.size(), before.play.size());
    // The new clock shows that the unknown nodes did not cause the whole record to be refused.
    EXPECT_EQ(m.clock, 99.0f);
}

TEST(MechanicsSync, HandEditedTexts) {
    struct Case {
        const char* text;
        bool ok;
        const char* says;  // part of the reader's error
    };
    const char* full =
        "(triggers:[(8,0,0.0,0,0)],movers:[(1.5,48,48,0)],rotators:[],animations:[(2.0,false)],play:[(0,1048576)],"
        "clock:0.5,need_again:[],stand_rule:false)";
    const Case cases[] = {
        {full, true, ""},
        {"(triggers:[],movers:[],rotators:[],animations:[],play:[],clock:0.5,need_again:[],stand_rule:false,"
         "extra_field:[1,2])",
         true, ""},
        {"(triggers:[],movers:[],rotators:[],animations:[],play:[],clock:0.5,need_again:[])", false, "stand_rule"},
        {"(triggers:[],movers:[],rotators:[],animations:[],play:[],clock:0.5,clock:0.6,need_again:[],stand_rule:false)",
         false, "clock"},
        {"(triggers:[(70000,0,0.0,0,0)],movers:[],rotators:[],animations:[],play:[],clock:0.5,need_again:[],"
         "stand_rule:false)",
         false, ""},
    };
    // Unknown fields are passed over, while a missing or repeated field is an error that names it.
    // 70000 is above 65535, the largest 16-bit value, and fails the read instead of wrapping.
    for (const Case& c : cases) {
        const auto read = ron::from_text<MechanicsSave>(c.text);
        EXPECT_EQ(bool(read), c.ok) << c.text;
        if (!read) {
            EXPECT_NE(read.error().text().find(c.says), std::string::npos) << read.error().text();
        }
    }
    const auto read = ron::from_text<MechanicsSave>(full);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<0>(read->movers[0]), 1.5f);
    // 48 is 0x30, the on bit 0x20 together with the moving bit 0x10.
    EXPECT_EQ(std::get<1>(read->movers[0]), 48);
}

}  // namespace
}  // namespace wux::mechanics
