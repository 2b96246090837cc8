// Tracking, the target search and the attack choice: the tracking
// conditions, patterns stepped over their eight slots, readiness and the
// tie rules between patterns and moves.
#include <gtest/gtest.h>

#include "machine_fixtures.hpp"
#include "game/critters/machine.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::fixtures;

namespace {

const engine::Entity kHero{1, 0};
const engine::Entity kOther{2, 0};

struct TrackCase {
    const char* name;
    Condition condition;
    Vec3 hero;
    float anger;
    float score;
};

// A critter at the origin facing +z (yaw 0, no bearing). Scores worked from
// the rules: within every limit, 2d when the facing's cosine toward the hero
// is at most 0.5, else d over that cosine.
const TrackCase kTracks[] = {
    {"straight ahead: d / 1", {0, 0, 0, -1, 0, 0, 0, 0}, {0, 0, 10}, 0.5f, 10.0f},
    {"45 degrees off: d / cos 45 = 20", {0, 0, 0, -1, 0, 0, 0, 0}, {10, 0, 10}, 0.5f, 20.0f},
    {"square to the side: 2d", {0, 0, 0, -1, 0, 0, 0, 0}, {10, 0, 0}, 0.5f, 20.0f},
    {"behind: 2d", {0, 0, 0, -1, 0, 0, 0, 0}, {0, 0, -4}, 0.5f, 8.0f},
    {"too near", {12, 0, 0, -1, 0, 0, 0, 0}, {0, 0, 10}, 0.5f, 1.01e21f},
    {"too far", {0, 5, 0, -1, 0, 0, 0, 0}, {0, 0, 10}, 0.5f, 1.02e21f},
    {"too high", {0, 0, 0, -1, 0, 0, 0, 1}, {0, 3, 10}, 0.5f, 1.03e21f},
    {"out of the cone", {0, 0, 0, 0.5f, 0, 0, 0, 0}, {10, 0, 0}, 0.5f, 1.1e21f},
    {"bearing turns the cone: a quarter turn left sees +x",
     {0, 0, -1.5707964f, 0.5f, 0, 0, 0, 0},
     {10, 0, 0},
     0.5f,
     10.0f},
    {"below the anger window", {0, 0, 0, -1, 1.0f, 0, 0, 0}, {0, 0, 10}, 0.5f, 1.2e21f},
    {"at the anger ceiling", {0, 0, 0, -1, 1.0f, 2.0f, 0, 0}, {0, 0, 10}, 2.0f, 1.2e21f},
    {"a ceiling below the floor is none", {0, 0, 0, -1, 1.0f, 0.5f, 0, 0}, {0, 0, 10}, 3.0f, 10.0f},
};

}  // namespace

TEST(CritterTracking, Conditions) {
    KindSpec spec;
    spec.moves = {move(32, "idle")};
    auto kind = kind_of(spec);
    for (const TrackCase& k : kTracks) {
        SCOPED_TRACE(k.name);
        Critter c = critter_of(kind);
        c.anger = k.anger;
        const Hero heroes[] = {{kHero, k.hero, 1.0f, 2.5f, false, false}};
        track(c, k.condition, 1, {0.0f, 0.0f, 0.0f}, heroes, CritterLevel{});
        ASSERT_EQ(c.tracked.size(), 1u);
        EXPECT_NEAR(c.tracked[0].score, k.score, k.score * 1e-6f);
        // A boss drops a hero that breaks the condition.
        track(c, k.condition, kClassBoss, {0.0f, 0.0f, 0.0f}, heroes, CritterLevel{});
        EXPECT_EQ(c.tracked.size(), k.score >= 1.0e21f ? 0u : 1u);
    }
}

TEST(CritterTracking, GuardedHiddenAndOrder) {
    KindSpec spec;
    spec.moves = {move(32, "idle")};
    Critter c = critter_of(kind_of(spec));
    Condition any{0, 0, 0, -1, 0, 0, 0, 0};
    CritterLevel level;
    level.clock = 5.0;
    level.hero_times[kHero] = 5.25;  // just struck
    const Hero heroes[] = {{kHero, {0, 0, 10}, 1.0f, 2.5f, false, false},
                           {kOther, {0, 0, 20}, 1.0f, 2.5f, false, false},
                           {engine::Entity{3, 0}, {0, 0, 15}, 1.0f, 2.5f, false, true}};
    track(c, any, kClassBoss, {0, 0, 0}, heroes, level);
    ASSERT_EQ(c.tracked.size(), 3u);
    EXPECT_EQ(c.tracked[0].hero, (engine::Entity{3, 0}));  // a boss sees the hidden hero
    EXPECT_EQ(c.tracked[1].hero, kOther);
    EXPECT_FLOAT_EQ(c.tracked[2].score, 10000.0f);  // the guarded one, a thousand times further
    EXPECT_EQ(c.tracked[2].top, (Vec3{0.0f, 2.5f, 10.0f}));
    // An ordinary critter keeps only the best it can see.
    track(c, any, 1, {0, 0, 0}, heroes, level);
    ASSERT_EQ(c.tracked.size(), 1u);
    EXPECT_EQ(c.tracked[0].hero, kOther);
    // Equal scores keep the hero list's order; a hero on the centre looks along +z.
    const Hero twins[] = {{kOther, {0, 0, 0}, 1.0f, 2.5f, false, false}, {kHero, {0, 0, 0}, 1.0f, 2.5f, false, false}};
    track(c, any, kClassBoss, {0, 0, 0}, twins, CritterLevel{});
    ASSERT_EQ(c.tracked.size(), 2u);
    EXPECT_EQ(c.tracked[0].hero, kOther);
    EXPECT_EQ(c.tracked[0].direction, (std::array<float, 2>{0.0f, 1.0f}));
}

TEST(CritterAttack, BestTarget) {
    KindSpec spec;
    spec.moves = {move(32, "idle")};
    Critter c = critter_of(kind_of(spec));
    EXPECT_EQ(best_target(c, Condition{}, true), std::nullopt);  // nobody tracked
    Tracked behind = ahead(kHero, 6.0f);
    behind.direction = {0.0f, -1.0f};
    c.tracked = {behind, ahead(kOther, 8.0f)};
    const Condition front{0, 0, 0, 0.5f, 0, 0, 0, 0};
    EXPECT_EQ(best_target(c, front, false), std::optional<engine::Entity>(kOther));
    const Condition far_front{0, 7.0f, 0, 0.5f, 0, 0, 0, 0};
    EXPECT_EQ(best_target(c, far_front, false), std::nullopt);  // the one in front is beyond reach
    // Forced: the least broken score, beyond reach (1.02e21) before behind (1.1e21).
    EXPECT_EQ(best_target(c, far_front, true), std::optional<engine::Entity>(kOther));
    c.anger = 0.5f;
    const Condition angry{0, 0, 0, -1, 2.0f, 0, 0, 0};
    EXPECT_EQ(best_target(c, angry, false), std::nullopt);
    EXPECT_EQ(best_target(c, angry, true), std::optional<engine::Entity>(kHero));  // the first tracked
}

TEST(CritterAttack, PatternOverItsEightSteps) {
    KindSpec spec;
    for (int i = 0; i < 9; ++i) spec.moves.push_back(move(130 + i, "step" + std::to_string(i)));
    spec.clips.assign(9, ClipTiming{2, 0, false});  // each clip ends on its second tick
    CritterPattern p;
    p.name = "combo";
    p.condition.cone = -1.0f;
    p.steps = {0, 1, 2, 3, 4, 5, 6, 7};
    spec.patterns = {p};
    Critter c = critter_of(kind_of(spec));
    c.tracked = {ahead(kHero, 5.0f)};
    std::int32_t intro = 0;
    float now = 0.0f;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;  // (move started, pattern step)
    for (int tick = 0; tick < 40 && seen.size() < 9; ++tick) {
        now += TICK;
        c.moves.queued.reset();
        c.chosen_pattern.reset();
        choose_attack(c, now);
        switch_move(c, nullptr, intro, true, now);
        if (c.switched)
            seen.push_back(
                {*c.moves.current, c.pattern ? std::optional<std::uint64_t>(c.pattern->second) : std::nullopt});
        c.switched = false;
        advance_clock(c.clip);
    }
    ASSERT_EQ(seen.size(), 9u);
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(seen[i].first, i) << i;
        EXPECT_EQ(seen[i].second, std::optional<std::uint64_t>(i)) << i;
    }
    // Past step 7 the free choice runs and skips the running pattern; the
    // pattern ends with the next switch.
    EXPECT_EQ(seen[8].second, std::nullopt);
    EXPECT_NE(seen[8].first, 7u);
    EXPECT_FLOAT_EQ(c.pattern_starts[0], TICK);
}

TEST(CritterAttack, PatternEndsAtANegativeSlot) {
    KindSpec spec;
    spec.moves = {move(130, "a"), move(131, "b")};
    CritterPattern p;
    p.condition.cone = -1.0f;
    p.steps = {0, 1, -1, 0, 0, 0, 0, 0};
    spec.patterns = {p};
    Critter c = critter_of(kind_of(spec));
    c.tracked = {ahead(kHero, 5.0f)};
    c.pattern = std::pair<std::uint64_t, std::uint64_t>{0, 1};
    c.pattern_starts[0] = 1.0f;
    c.moves.current = 1;
    choose_attack(c, 2.0f);
    // Slot 2 is negative: the free choice, which skips the running pattern
    // and the current move.
    EXPECT_EQ(c.moves.queued, std::optional<std::uint64_t>(0));
    EXPECT_EQ(c.chosen_pattern, std::nullopt);
}

TEST(CritterAttack, ReadinessAndTies) {
    KindSpec spec;
    spec.moves = {move(130, "a", 5, 0), move(131, "b", 9, 0), move(32, "idle")};
    CritterPattern p;
    p.condition.cone = -1.0f;
    p.recharge = 5.0f;
    p.steps = {1, -1, -1, -1, -1, -1, -1, -1};
    spec.patterns = {p};
    auto kind = kind_of(spec);
    Critter c = critter_of(kind);
    c.tracked = {ahead(kHero, 5.0f)};
    c.pattern_starts[0] = 0.0f;
    c.ends[0] = 0.0f;
    c.ends[1] = 0.0f;
    // The pattern recharges until 5: of the two moves that ended at 0, rule 0
    // of the first keeps it.
    choose_attack(c, 4.9f);
    EXPECT_EQ(c.moves.queued, std::optional<std::uint64_t>(0));
    EXPECT_EQ(c.chosen_pattern, std::nullopt);
    EXPECT_EQ(c.aims.chosen, std::optional<engine::Entity>(kHero));
    // At 5 the pattern is ready; moves that ended when it started don't displace it.
    c.moves.queued.reset();
    choose_attack(c, 5.0f);
    EXPECT_EQ(c.chosen_pattern, std::optional<std::uint64_t>(0));
    EXPECT_EQ(c.moves.queued, std::optional<std::uint64_t>(1));
    // One that ended earlier does.
    c.moves.queued.reset();
    c.chosen_pattern.reset();
    c.ends[1] = -1.0f;
    choose_attack(c, 5.0f);
    EXPECT_EQ(c.chosen_pattern, std::nullopt);
    EXPECT_EQ(c.moves.queued, std::optional<std::uint64_t>(1));
    // Rule 90 lets a later move of equal end take over.
    kind->types[0].moves[0].transition = 90;
    kind->types[0].patterns[0].recharge = 100.0f;
    c.ends[1] = 0.0f;
    c.moves.queued.reset();
    choose_attack(c, 5.0f);
    EXPECT_EQ(c.moves.queued, std::optional<std::uint64_t>(1));
    // Nobody tracked: nothing chosen.
    c.tracked.clear();
    c.moves.queued.reset();
    choose_attack(c, 5.0f);
    EXPECT_EQ(c.moves.queued, std::nullopt);
}
