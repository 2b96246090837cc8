// The critters' sync records: their text, what reading makes of absent,
// unknown and doubled fields, and the host's merge of a machine's report.
// Expected values are worked by hand from the merge rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formats/ron/ron.hpp"
#include "game/critters/save.hpp"
#include "game/critters/sync.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

// The merge tells critters apart by `made_at`, so a different x makes a different critter and also
// sets its place in the order. No death time is set, which is what alive means in the merge cases.
CritterSave critter_at(std::uint32_t x, float hp = 50.0f) {
    CritterSave c;
    c.made_at = {x, 7, 9};
    c.state = kStateAwake;
    c.hit_points = hp;
    return c;
}

// Dead needs all three together: no hit points, the dead state and a death time saying how far the
// dying has gone.
CritterSave dead_at(std::uint32_t x, float death) {
    CritterSave c = critter_at(x, 0.0f);
    c.state = kStateDead;
    c.death = death;
    return c;
}

// A record with every field away from its default.
CrittersSave busy() {
    CrittersSave s;
    // Written in decimal, this is the 625341585 at the start of the expected text.
    s.rng = 0x2545F491u;
    s.now = 12.5f;
    // A third has no exact binary value, so this comes back equal only if the text carries enough
    // digits for a double.
    s.clock = 41.0 / 3.0;
    s.intro = {3, 1.25f};
    s.boss_dead = true;
    s.players = 2;
    s.legendary_used = true;
    s.rocks = {{{4, 0.5f}, {9, 2.0f}}, 1};
    s.statues = {{11, true, false}, {12, false, false}};
    VictorySave v;
    v.step = 4;
    v.timer = 30.0f;
    v.key_at = {1.0f, 2.0f, 3.0f};
    // A pair inside an optional, written as Some((31.5,true)) with two pairs of brackets.
    v.key = std::pair{31.5f, true};
    v.wizard = true;
    v.wizard_at = {-1.0f, 0.0f, 4.0f};
    v.fade = 120;
    v.countdown = 2.0f;
    v.over = false;
    s.victory = v;
    CritterSave c = critter_at(0x41200000u, 80.0f);
    c.position = {10.0f, 0.0f, -3.5f};
    c.yaw = 0.75f;
    c.home_yaw = 0.5f;
    c.previous = {{9.5f, 0.0f, -3.0f}, 0.7f};
    c.floor = -0.25f;
    c.ground_node = 2;
    // One entry with a value and one without, so both forms of an optional inside a record are
    // covered.
    c.moves = {3, std::nullopt};
    c.aims = {1, 0};
    c.switched = true;
    c.ends = {0.0f, 1.5f};
    c.pattern_starts = {4.0f};
    c.pattern = std::pair<std::uint64_t, std::uint64_t>{0, 3};
    c.chosen_pattern = 0;
    c.times = {1.0f, 2.0f, 3.0f, 0.5f, 0.25f};
    c.done = {5, 2};
    c.anger = 1.25f;
    c.damage_taken = 6.0f;
    c.kinds = 0x120;
    c.push = {0.5f, 0.0f, 0.0f};
    c.knock = {0.0f, 1.0f, 0.0f};
    c.clip = {4, 12.5f, 40, 30, true, false};
    c.node_at = Vec3f{1.0f, 2.0f, 3.0f};
    c.sphere_damage = {0.0f, 7.5f};
    c.spent = {false, true};
    c.blows_dealt = 2;
    c.hp_before = 95.0f;
    c.now = 12.0f;
    c.missile_hit = true;
    c.mirrored = true;
    c.statue = 11;
    // A critter within a critter: the record is recursive, and its text has to nest the same way.
    c.parts = {critter_at(1, 15.0f)};
    s.critters = {c};
    return s;
}

}  // namespace

TEST(CritterSyncRecords, RoundTripThroughCompactText) {
    const CrittersSave s = busy();
    const auto text = ron::to_text(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    // rfind from position 0 matches only at the very start, so this checks how the text begins.
    EXPECT_EQ(text->rfind("(rng:625341585,now:12.5,", 0), 0u) << *text;
    EXPECT_NE(text->find("rocks:([(4,0.5),(9,2.0)],1)"), std::string::npos) << *text;
    EXPECT_NE(text->find("key:Some((31.5,true))"), std::string::npos) << *text;
    EXPECT_NE(text->find("spent:[false,true]"), std::string::npos) << *text;
    EXPECT_NE(text->find("clip:(4,12.5,40,30,true,false)"), std::string::npos) << *text;
    const auto back = ron::from_text<CrittersSave>(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, s);
}

TEST(CritterSyncRecords, AbsentUnknownAndDoubledFields) {
    CrittersSave s = busy();
    // Without a victory the writer still puts the field out as None, which gives the text
    // something to cut.
    s.victory.reset();
    std::string text = *ron::to_text(s);
    // Drop ",victory:None" by hand: an absent victory reads as none.
    const auto at = text.find(",victory:None");
    ASSERT_NE(at, std::string::npos);
    std::string without_victory = text;
    // Taking the leading comma along keeps the rest of the record well formed.
    without_victory.erase(at, std::string(",victory:None").size());
    const auto read = ron::from_text<CrittersSave>(without_victory);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_FALSE(read->victory);
    EXPECT_EQ(*read, s);

    const auto statues_at = text.find("statues:");
    // The entries of the list are in round brackets, so the first \"],\" after the name closes the
    // list itself; the 2 takes in that bracket and its comma.
    const auto statues_end = text.find("],", statues_at) + 2;
    std::string without_statues = text;
    without_statues.erase(statues_at, statues_end - statues_at);
    const auto refused = ron::from_text<CrittersSave>(without_statues);
    ASSERT_FALSE(refused);
    // Unlike the optional victory, a missing list is an error and is not read as an empty one.
    EXPECT_EQ(refused.error().code, ron::Code::MissingField);
    EXPECT_NE(refused.error().text().find("statues"), std::string::npos);

    const CritterSave c = busy().critters[0];
    std::string one = *ron::to_text(c);
    std::string extra = one;
    // Position 1 is just inside the opening bracket. The unknown field holds a nested list, so the
    // reader has to step over a whole value and not merely to the next comma.
    extra.insert(1, "colour:(1,2,[3]),");
    const auto with_extra = ron::from_text<CritterSave>(extra);
    ASSERT_TRUE(with_extra) << with_extra.error().text();
    EXPECT_EQ(*with_extra, c);

    std::string twice = one;
    // The record has its own yaw of 0.75 further on. The reader must refuse the pair instead of
    // letting either value win.
    twice.insert(1, "yaw:0.5,");
    const auto doubled = ron::from_text<CritterSave>(twice);
    ASSERT_FALSE(doubled);
    EXPECT_EQ(doubled.error().code, ron::Code::DuplicateField);
}

TEST(CritterSyncRecords, VictoryAheadOf) {
    struct Case {
        const char* what;
        std::uint8_t a_step, b_step;
        float a_value, b_value;  // timer, fade or countdown by step
        bool ahead;
    };
    // The step decides first. At equal steps the value that step runs on is compared, and the
    // lower one is further along, as it has less left. Equal values put neither ahead, and a NaN
    // never does.
    const Case cases[] = {
        {"a later step", 4, 3, 0.0f, 0.0f, true},
        {"an earlier step", 3, 4, 0.0f, 0.0f, false},
        {"fade 120 against 200", 4, 4, 120.0f, 200.0f, true},
        {"fade 200 against 120", 4, 4, 200.0f, 120.0f, false},
        {"countdown 3.5 against 4.0", 10, 10, 3.5f, 4.0f, true},
        {"countdown 4.0 against 3.5", 10, 10, 4.0f, 3.5f, false},
        {"timer 6 against 8 at step 2", 2, 2, 6.0f, 8.0f, true},
        {"equal timers", 2, 2, 6.0f, 6.0f, false},
        {"a NaN timer", 2, 2, std::nanf(""), 8.0f, false},
    };
    for (const Case& c : cases) {
        VictorySave a, b;
        a.step = c.a_step;
        b.step = c.b_step;
        // Fills all three fields, so a row need not say which one its step compares.
        auto set = [](VictorySave& v, float value) {
            v.timer = v.countdown = value;
            // Converting a NaN to an integer is undefined, hence the 0; the NaN row is at step 2,
            // where the timer counts.
            v.fade = std::isnan(value) ? 0 : std::int32_t(value);
        };
        set(a, c.a_value);
        set(b, c.b_value);
        EXPECT_EQ(a.ahead_of(b), c.ahead) << c.what;
    }
}

TEST(CritterSyncRecords, CritterMergeKeepsTheFurthestDeathOrTheLowerHitPoints) {
    struct Case {
        const char* what;
        CritterSave host, report;
        float hp;
        std::optional<float> death;
    };
    // A critter with a death time beats one without, even at -1, and its 0 hit points come along.
    // Between two dying critters the later death time stays, and a NaN loses to a real number on
    // either side of the hit points.
    const Case cases[] = {
        {"alive on both: the lower", critter_at(1, 40.0f), critter_at(1, 25.0f), 25.0f, std::nullopt},
        {"alive on both, report higher", critter_at(1, 25.0f), critter_at(1, 40.0f), 25.0f, std::nullopt},
        {"host NaN: the report's", critter_at(1, std::nanf("")), critter_at(1, 30.0f), 30.0f, std::nullopt},
        {"report NaN: the host's", critter_at(1, 30.0f), critter_at(1, std::nanf("")), 30.0f, std::nullopt},
        {"host further into death", dead_at(1, kDeathOver), dead_at(1, 12.5f), 0.0f, kDeathOver},
        {"report dead, host awake", critter_at(1, 40.0f), dead_at(1, 12.5f), 0.0f, 12.5f},
        {"host dead, report awake", dead_at(1, -1.0f), critter_at(1, 30.0f), 0.0f, -1.0f},
        {"report's death NaN", dead_at(1, 3.0f), dead_at(1, std::nanf("")), 0.0f, 3.0f},
    };
    for (const Case& c : cases) {
        // keep_progress changes the critter it is called on, so the const case is copied first.
        CritterSave q = c.host;
        q.keep_progress(c.report);
        EXPECT_EQ(q.hit_points, c.hp) << c.what;
        EXPECT_EQ(q.death, c.death) << c.what;
    }

    // Parts pair up in order; a dying report wins parts and all.
    CritterSave host = critter_at(1, 90.0f);
    // Three parts against the report's two: 12 replaces 20, 30 does not, and the third has no
    // partner and stays. The report's higher 95 leaves the host's own 90 alone but does not stop
    // its parts from counting.
    host.parts = {critter_at(2, 20.0f), critter_at(3, 20.0f), critter_at(4, 20.0f)};
    CritterSave report = critter_at(1, 95.0f);
    report.parts = {critter_at(2, 12.0f), critter_at(3, 30.0f)};
    host.keep_progress(report);
    EXPECT_EQ(host.hit_points, 90.0f);
    ASSERT_EQ(host.parts.size(), 3u);
    EXPECT_EQ(host.parts[0].hit_points, 12.0f);
    EXPECT_EQ(host.parts[1].hit_points, 20.0f);
    EXPECT_EQ(host.parts[2].hit_points, 20.0f);

    CritterSave dying = dead_at(1, 4.0f);
    // One part where the host has three, so equality below holds only if the dying critter
    // replaces the host's whole record.
    dying.parts = {dead_at(2, -1.0f)};
    host.keep_progress(dying);
    EXPECT_EQ(host, dying);
}

TEST(CritterSyncRecords, HostMergesAReport) {
    // Host: A (statue 0), B and statue critter S1 of statue 5; report: A only.
    CrittersSave host;
    // The two flags of each statue merge by \"or\": statue 5 stays let out though the report says
    // otherwise, and statue 6 takes the first flag from the report.
    host.statues = {{5, true, true}, {6, false, false}};
    CritterSave a = critter_at(10, 60.0f);
    CritterSave b = critter_at(20, 60.0f);
    CritterSave s1 = critter_at(30, 60.0f);
    s1.statue = 5;
    host.critters = {a, b, s1};
    host.rng = 99;

    CrittersSave report;
    report.statues = {{5, true, false}, {6, true, false}};  // statue 5 not let out there
    report.critters = {critter_at(10, 45.0f)};
    report.boss_dead = true;
    // Differs from the host's 99 to show that the random source is not taken from a report.
    report.rng = 1;

    CrittersSave merged = host;
    merged.keep_progress(report);
    // B has no statue, so its absence from the report means it died there. S1 is also absent, but
    // its statue has not let it out on that machine, so the host keeps it.
    ASSERT_EQ(merged.critters.size(), 2u);  // B gone; S1 waits for its statue there
    EXPECT_EQ(merged.critters[0].made_at, a.made_at);
    EXPECT_EQ(merged.critters[0].hit_points, 45.0f);
    EXPECT_EQ(merged.critters[1].made_at, s1.made_at);
    EXPECT_EQ(merged.statues, (std::vector<std::tuple<std::uint64_t, bool, bool>>{{5, true, true}, {6, true, false}}));
    EXPECT_TRUE(merged.boss_dead);
    EXPECT_EQ(merged.rng, 99u);

    // A report whose statue 6 has let its critter out while the host's has
    // not: the critter joins, in made-at order, and the statue counts done.
    CrittersSave report2;
    report2.statues = {{5, true, true}, {6, true, true}};
    // The 15 lies between A's 10 and S1's 30, so a critter merely added at the end would fail the
    // order check.
    CritterSave s2 = critter_at(15, 70.0f);
    s2.statue = 6;
    report2.critters = {critter_at(10, 50.0f), s2, s1};
    CrittersSave merged2 = host;
    merged2.keep_progress(report2);
    ASSERT_EQ(merged2.critters.size(), 3u);
    EXPECT_EQ(merged2.critters[0].made_at, a.made_at);
    EXPECT_EQ(merged2.critters[1].made_at, s2.made_at);
    EXPECT_EQ(merged2.critters[2].made_at, s1.made_at);
    EXPECT_TRUE(std::get<2>(merged2.statues[1]));

    // A report critter whose statue the host has let out already, and that
    // the host no longer has, stays out.
    CrittersSave report3 = report2;
    CrittersSave host3 = host;
    // The statue is marked as having let its critter out while that critter is not in the list, so
    // it must have come and gone already; letting it in again would bring it back to life.
    std::get<2>(host3.statues[1]) = true;
    host3.keep_progress(report3);
    // A and S1 remain. B goes because this report lacks it too.
    EXPECT_EQ(host3.critters.size(), 2u);
}

TEST(CritterSyncRecords, HostTakesTheVictoryFurtherAlong) {
    VictorySave early, late;
    early.step = 3;
    late.step = 4;
    // Sequences no machine is at: every machine would refuse the snapshot.
    VictorySave endless = late, stopped = late, no_step = late;
    endless.timer = std::nanf("");
    stopped.countdown = INFINITY;
    no_step.step = 7;
    struct Case {
        std::optional<VictorySave> host, report, want;
    };
    // A usable victory beats none in either direction, and an unusable one counts as none even
    // when the host has nothing to keep.
    const Case cases[] = {
        {std::nullopt, late, late},
        {early, late, late},
        {late, early, late},
        {late, std::nullopt, late},
        {std::nullopt, std::nullopt, std::nullopt},
        {early, endless, early},
        {std::nullopt, endless, std::nullopt},
        {early, stopped, early},
        {early, no_step, early},
    };
    for (const Case& c : cases) {
        CrittersSave s, r;
        s.victory = c.host;
        r.victory = c.report;
        s.keep_progress(r);
        EXPECT_EQ(s.victory, c.want);
    }
}

TEST(CritterSyncRecords, AReportBeyondWhatASnapshotMayListIsLeftOutWhole) {
    CrittersSave host;
    // The report below would let this statue's critter out, lower the critter to 5 hit points and
    // kill the boss, so any part of it that got through would show in the comparison.
    host.statues = {{6, false, false}};
    host.critters = {critter_at(10, 60.0f)};
    struct Case {
        const char* what;
        // A plain function pointer is enough, as none of the edits captures anything.
        void (*edit)(CrittersSave&);
        std::string why;
    };
    const Case cases[] = {
        {"1025 critters",
         [](CrittersSave& r) {
             // The report already lists one critter, so 1024 more make 1025, one past the limit.
             for (std::uint32_t k = 0; k < kMostSynced; ++k) r.critters.push_back(critter_at(100 + k));
         },
         "1025 critters, 1 statues and 0 safe rocks, more than the 1024 a record may list"},
        {"1025 statues",
         [](CrittersSave& r) {
             for (std::uint64_t k = 0; k < kMostSynced; ++k) r.statues.emplace_back(100 + k, true, true);
         },
         "1 critters, 1025 statues and 0 safe rocks, more than the 1024 a record may list"},
        {"body parts 1026 deep",
         [](CrittersSave& r) {
             CritterSave inner = critter_at(11);
             // The loop runs 1025 times, and each pass wraps the chain in one more critter: with
             // the innermost that is 1026 levels. Moving the chain avoids copying it at every
             // level.
             for (std::size_t d = 0; d <= kMostSynced; ++d) {
                 CritterSave outer = critter_at(11);
                 outer.parts.push_back(std::move(inner));
                 inner = std::move(outer);
             }
             r.critters[0].parts.push_back(std::move(inner));
         },
         "body parts nested too deep"},
    };
    for (const Case& c : cases) {
        CrittersSave report;
        report.statues = {{6, true, true}};
        report.critters = {critter_at(10, 5.0f)};
        report.boss_dead = true;
        c.edit(report);
        CrittersSave merged = host;
        testkit::LogCapture capture;
        EXPECT_FALSE(merged.keep_progress(report)) << c.what;
        // Logging goes back to normal before the text is compared.
        capture.restore();
        EXPECT_EQ(merged, host) << c.what;
        // The whole captured text is compared, so exactly one warning may be written per refused
        // report.
        EXPECT_EQ(capture.text(), "warning critters: sync point: a machine's critter report lists " + c.why +
                                      "; left out of the merge\n")
            << c.what;
    }
}

TEST(CritterSyncRecords, StatueCrittersJoinTheSnapshotOnlyUpToWhatItMayList) {
    // The host's statue 6 has not let its critter out; a report brings 1024
    // critters of that statue, all new to the host.
    CrittersSave host;
    host.statues = {{6, false, false}};
    host.critters = {critter_at(1), critter_at(2)};
    CrittersSave report;
    report.statues = {{6, true, false}};
    report.critters = {critter_at(1), critter_at(2)};
    // The loop runs until the list is full, not to a fixed k. After the two shared critters it
    // adds 1022, with x from 1000 to 2021.
    for (std::uint32_t k = 0; report.critters.size() < kMostSynced; ++k) {
        CritterSave c = critter_at(1000 + k);
        c.statue = 6;
        report.critters.push_back(c);
    }
    ASSERT_TRUE(host.keep_progress(report));
    // The host's 2 and the 1022 newcomers come to exactly 1024, the most a record may list.
    ASSERT_EQ(host.critters.size(), kMostSynced);
    EXPECT_EQ(host.oversize(), std::nullopt);
    // The first of them, in the report's order, joined; made-at order kept.
    EXPECT_EQ(host.critters[2].made_at, (std::array<std::uint32_t, 3>{1000, 7, 9}));
    // The last newcomer had k = 1021, so its x of 2021 closes the ordered list.
    EXPECT_EQ(host.critters.back().made_at, (std::array<std::uint32_t, 3>{1000 + 1021, 7, 9}));
}
