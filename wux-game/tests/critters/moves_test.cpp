// The move machine: switching between moves under the transition rules, the
// clip clock, finding a ready move, forced moves, damage reactions,
// knock-back, leashed walking and turning.
#include <cmath>

#include <gtest/gtest.h>

#include "machine_fixtures.hpp"
#include "game/critters/machine.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::fixtures;

namespace {

// One row is a critter in move 0 with move 1 queued. A single switch_move at time 10 must start
// move 1 exactly when `starts` is true. A new rule needs a row on each side of its limit, as most
// rules here have.
struct Transition {
    const char* name;
    // Picks how the two ranks are compared mid-clip. Rule 20 drops the low byte of both: 0x150 and
    // 0x1FF both give 1, so the queued move waits, while 0x200 gives 2 and cuts in.
    std::uint16_t rule;  // of the current move
    std::int32_t current_rank;
    // From 3840 (0xF00) up, a queued move cuts in even through a hold, except into rule 0. 3839
    // (0xEFF) still goes by the rule: against 0xE00 under rule 20 both sides are 14, so it waits.
    std::int32_t queued_rank;
    bool same_clip;  // the queued move plays the current move's clip
    bool clip_ended;
    bool holding;  // hold_until lies after now
    bool starts;
};

// Current move 0, queued move 1 (another move; its clip is its own unless
// `same_clip`).
const Transition kTransitions[] = {
    {"rule 0 waits for the clip", 0, 0, 0, false, false, false, false},
    {"rule 0 leaves once the clip ends", 0, 0, 0, false, true, false, true},
    {"rule 90 cuts in mid-clip", 90, 0, 0, false, false, false, true},
    {"every rule waits for the hold", 90, 0, 0, false, true, true, false},
    {"rule 20 low: the same rank above the low byte", 20, 0x150, 0x1FF, false, false, false, false},
    {"rule 20 low still leaves at the clip's end", 20, 0x150, 0x1FF, false, true, false, true},
    {"rule 20 high: a higher rank above the low byte", 20, 0x150, 0x200, false, false, false, true},
    {"rule 60 low: a lower rank", 60, 5, 4, false, false, false, false},
    {"rule 60 high: an equal rank", 60, 5, 5, false, false, false, true},
    {"rule 80 low: rank 0", 80, 5, 0, false, false, false, false},
    {"rule 80 high: rank 1", 80, 5, 1, false, false, false, true},
    {"other rules high: a higher rank", 7, 5, 6, false, false, false, true},
    {"other rules low: an equal rank", 7, 5, 5, false, false, false, false},
    {"rank 3840 cuts in through the hold", 20, 0, 3840, false, false, true, true},
    {"rank 3839 follows the rule", 20, 0xE00, 3839, false, false, true, false},
    {"rank 3840 does not cut into rule 0", 0, 0, 3840, false, false, false, false},
    {"the same clip waits for its end even when high", 90, 0, 0, true, false, false, false},
    {"the same clip starts at its end", 90, 0, 0, true, true, false, true},
};

}  // namespace

TEST(CritterMoveMachine, TransitionRules) {
    for (const Transition& t : kTransitions) {
        SCOPED_TRACE(t.name);
        KindSpec spec;
        spec.moves = {move(130, "current", t.current_rank, t.rule), move(131, "queued", t.queued_rank)};
        // Gives the clip index of each move in turn. Sharing clip 0 makes even rule 90, which
        // otherwise cuts in at any time, wait for the clip's end.
        spec.move_clips = {0, t.same_clip ? 0u : 1u};
        auto kind = kind_of(spec);
        Critter c = critter_of(kind);
        c.moves.current = 0;
        c.clip.clip = 0;
        c.clip.ended = t.clip_ended;
        // The switch below happens at 10, so 11 is a hold still running and 0 one long past.
        c.times.hold_until = t.holding ? 11.0f : 0.0f;
        c.moves.queued = 1;
        std::int32_t intro = 0;
        switch_move(c, nullptr, intro, true, 10.0f);
        // A refused switch must leave the old move in place rather than clear it, so the false
        // rows expect 0 and not an empty value.
        EXPECT_EQ(c.moves.current, t.starts ? std::optional<std::uint64_t>(1) : std::optional<std::uint64_t>(0));
        EXPECT_EQ(c.switched, t.starts);
    }
}

// The table above lets rule 0 go to a different move once the clip ends. Queueing the move that is
// already current is the exception: it is refused even with the clip over, and the current move
// stays.
TEST(CritterMoveMachine, RuleZeroNeverRestartsTheSameMove) {
    KindSpec spec;
    spec.moves = {move(130, "bite")};
    auto kind = kind_of(spec);
    Critter c = critter_of(kind);
    c.moves.current = 0;
    c.moves.queued = 0;
    c.clip.ended = true;
    std::int32_t intro = 0;
    switch_move(c, nullptr, intro, true, 1.0f);
    EXPECT_FALSE(c.switched);
    EXPECT_EQ(c.moves.current, std::optional<std::uint64_t>(0));
    // Nothing queued and the clip over: the move ends.
    c.moves.queued.reset();
    switch_move(c, nullptr, intro, true, 1.0f);
    EXPECT_EQ(c.moves.current, std::nullopt);
}

TEST(CritterMoveMachine, StartingAMoveSetsItsClockEndAndTheIntro) {
    KindSpec spec;
    spec.moves = {move(16, "wake"), move(32, "idle"), move(34, "roar")};
    spec.moves[0].next = -1;
    // Each clip is frames, rate, looping, and without move_clips move i plays clip i. The end time
    // checked below counts 30 frames a second even though this clip's rate is 60, which the clip
    // clock plays at 15 a second.
    spec.clips = {{12, 0, false}, {20, 60, true}, {8, 0, false}};
    auto kind = kind_of(spec);
    Critter c = critter_of(kind);
    c.moves.current = 0;
    c.clip.ended = true;
    c.moves.queued = 1;
    std::int32_t intro = 1;
    switch_move(c, nullptr, intro, true, 3.0f);
    EXPECT_EQ(intro, 2);  // leaving the wake-up move without a follow-up
    // Starting a move replaces the whole clock: the frame goes back to 0 and the ended flag set by
    // hand above is cleared. A flag left standing would let the next switch treat the new clip as
    // already over.
    EXPECT_EQ(c.clip, (Clock{1, 0.0f, 20, 60, true, false}));
    // (20 - 2) / 30 seconds from now.
    EXPECT_FLOAT_EQ(c.ends[1], 3.0f + 0.6f);
    EXPECT_EQ(c.times.hold_until, 0.0f);

    c.moves.current = 2;
    // The first switch cleared the flag, so it has to be set again for the roar to be left.
    c.clip.ended = true;
    c.moves.queued = 1;
    // Step 3 is the one in which forced() asks for the roar, as ForcedMoves shows. Leaving the
    // roar is what carries the intro on to 4.
    intro = 3;
    switch_move(c, nullptr, intro, true, 4.0f);
    EXPECT_EQ(intro, 4);  // leaving the roar
}

namespace {

// Each row starts a clock at frame 0, not ended, and gives the state after `ticks` calls of
// advance_clock, with 30 ticks to the second.
struct ClockCase {
    const char* name;
    std::uint16_t frames;
    // The rows fit a step of 30 / rate frames a tick: 1 at rate 30 and 0.5 at rate 60. Rate 0
    // cannot be divided by and steps one frame.
    std::uint16_t rate;
    bool looping;
    int ticks;
    float frame;
    // On a clip that does not loop the flag stays set once the end is reached. On a loop it is
    // true just for the tick that wraps, so a reader that skips a tick misses it.
    bool ended;
};

// A clip that does not loop stops half a frame short of its length. With 10 frames at rate 0, tick
// 9 reaches 9.0 and tick 10 would reach 10.0 but is held at 9.5. A loop runs to its full length
// and wraps to 0.
const ClockCase kClocks[] = {
    {"10 frames at rate 0: 9 ticks", 10, 0, false, 9, 9.0f, false},
    {"10 frames at rate 0 end at 9.5 on tick 10", 10, 0, false, 10, 9.5f, true},
    {"and stay there", 10, 0, false, 12, 9.5f, true},
    {"rate 60 is 15 a second: half a frame a tick", 10, 60, false, 18, 9.0f, false},
    {"rate 60 ends on tick 19", 10, 60, false, 19, 9.5f, true},
    {"a 10-frame loop at 30 a second before the wrap", 10, 30, true, 9, 9.0f, false},
    {"it wraps on tick 10 and has ended", 10, 30, true, 10, 0.0f, true},
    {"ended only on that tick", 10, 30, true, 11, 1.0f, false},
    {"no frames: ended unless looping", 0, 0, false, 1, 0.0f, true},
    {"no frames looping: never ended", 0, 0, true, 1, 0.0f, false},
};

}  // namespace

TEST(CritterMoveMachine, ClipClock) {
    for (const ClockCase& k : kClocks) {
        SCOPED_TRACE(k.name);
        Clock clock{0, 0.0f, k.frames, k.rate, k.looping, false};
        for (int i = 0; i < k.ticks; ++i) advance_clock(clock);
        EXPECT_FLOAT_EQ(clock.frame, k.frame);
        EXPECT_EQ(clock.ended, k.ended);
    }
}

// The wait of a move is its last end plus its recharge minus now. At time 2 that is 3 s for move 1
// and 6 s for move 2, so move 1 wins. The bool lets find return a move that is still waiting, or
// the idle move.
TEST(CritterMoveMachine, FindTakesTheReadiestMove) {
    KindSpec spec;
    spec.moves = {move(32, "idle"), move(130, "slow"), move(130, "slower"), move(130, "never")};
    spec.moves[1].recharge = 5.0f;
    spec.moves[2].recharge = 8.0f;
    // This move has the asked kind as well, but the flag takes it out of the choice, so matching
    // the kind is not enough.
    spec.moves[3].flags = kMoveNotFree;
    auto kind = kind_of(spec);
    Critter c = critter_of(kind);
    c.ends[1] = 0.0f;                                                      // ready at 5
    c.ends[2] = 0.0f;                                                      // ready at 8
    EXPECT_EQ(find(c, 130, true, 2.0f), std::optional<std::uint64_t>(1));  // still recharging, least wait
    EXPECT_EQ(find(c, 130, false, 2.0f), std::nullopt);
    // A wait of exactly 0 counts as ready: 0 + 5 - 5.
    EXPECT_EQ(find(c, 130, false, 5.0f), std::optional<std::uint64_t>(1));
    EXPECT_EQ(find(c, 130, false, 8.0f), std::optional<std::uint64_t>(1));  // ties keep the earlier (-3 before 0)
    // A kind the type lacks falls back to the idle move, only with fallback.
    EXPECT_EQ(find(c, 66, true, 2.0f), std::optional<std::uint64_t>(0));
    EXPECT_EQ(find(c, 66, false, 2.0f), std::nullopt);
    // Without an idle move the fallback finds nothing.
    KindSpec bare;
    bare.moves = {move(130, "bite")};
    Critter b = critter_of(kind_of(bare));
    EXPECT_EQ(find(b, 66, true, 2.0f), std::nullopt);
}

// The second argument is the intro step and the third the level. The answers are indices into the
// list below, not move kinds, so adding a move in the middle shifts the expected numbers.
TEST(CritterMoveMachine, ForcedMoves) {
    KindSpec spec;
    spec.moves = {move(0, "sleep"), move(16, "wake"),  move(17, "die"),   move(32, "idle"),
                  move(34, "roar"), move(130, "bite"), move(131, "chain")};
    // Makes move 6 hand over to move 5, which is the follow-up forced() must return while the
    // critter is awake.
    spec.moves[6].next = 5;
    auto kind = kind_of(spec);
    Critter c = critter_of(kind);
    using M = std::optional<std::uint64_t>;
    EXPECT_EQ(forced(c, 0, 0), M(0));  // no current move
    c.moves.current = 0;
    EXPECT_EQ(forced(c, 0, 0), M(1));  // from dormant to waking
    c.moves.current = 5;
    c.state = CritterState::Asleep;
    EXPECT_EQ(forced(c, 0, 0), M(0));
    c.state = CritterState::Dead;
    EXPECT_EQ(forced(c, 0, 0), M(2));
    c.state = CritterState::Awake;
    c.moves.current = 6;
    EXPECT_EQ(forced(c, 0, 0), M(5));  // the follow-up
    c.moves.current = 5;
    // Awake, outside the intro and without a follow-up, nothing is forced, which leaves the choice
    // of move open.
    EXPECT_EQ(forced(c, 0, 0), std::nullopt);
    EXPECT_EQ(forced(c, 1, 0), M(3));
    EXPECT_EQ(forced(c, 2, 0), M(3));
    EXPECT_EQ(forced(c, 3, 0), M(4));  // the intro's roar
    c.moves.current = 4;
    // The roar is already playing, so step 3 does not force it again; doing so would keep asking
    // for the same move.
    EXPECT_EQ(forced(c, 3, 0), std::nullopt);
    // The roar is still the current move here, yet the level's own case wins over it and sends the
    // critter to idle. Step 6 frees it.
    EXPECT_EQ(forced(c, 3, 35), M(3));  // level 35 waits in its idle through steps 3 to 5
    EXPECT_EQ(forced(c, 5, 35), M(3));
    EXPECT_EQ(forced(c, 6, 35), std::nullopt);
}

// The heavier reaction wins: 0x100 and 0x20 stagger, 0x10 flinches, and enough damage taken turns
// that flinch into a roar.
TEST(CritterMoveMachine, DamageReactions) {
    KindSpec spec;
    spec.moves = {move(64, "flinch"), move(65, "stagger"), move(34, "roar"), move(130, "bite")};
    auto kind = kind_of(spec);
    struct Case {
        std::uint32_t kinds;
        float damage_taken;
        std::optional<std::uint64_t> queued_before;
        std::optional<std::uint64_t> queued;
    };
    // No topple move (66): a knock-over staggers.
    const Case cases[] = {
        {0x100, 0.0f, std::nullopt, 1},
        {0x20, 0.0f, std::nullopt, 1},
        {0x10, 0.0f, std::nullopt, 0},
        {0x10, 50.0f, std::nullopt, 2},
        {0x0, 49.0f, std::nullopt, std::nullopt},
        {0x130, 90.0f, 3, 3},  // a queued move stands, the bits still go
    };
    for (const Case& k : cases) {
        Critter c = critter_of(kind);
        // 0x4000 is no reaction bit. It must survive the call, while 0x10, 0x20 and 0x100 are
        // cleared even when a queued move blocks the reaction.
        c.kinds = k.kinds | 0x4000;
        c.damage_taken = k.damage_taken;
        c.moves.queued = k.queued_before;
        reactions(c, 1.0f, roar_at(1));
        EXPECT_EQ(c.moves.queued, k.queued) << std::hex << k.kinds;
        EXPECT_EQ(c.kinds, 0x4000u);
    }
    EXPECT_FLOAT_EQ(roar_at(0), 50.0f);
    EXPECT_FLOAT_EQ(roar_at(2), 75.0f);
    EXPECT_FLOAT_EQ(roar_at(7), 100.0f);
}

// With a push of length 1 the expected knock is the factor itself. For class 1 it grows from 5 to
// 7.5 to 10 with the hit and is 20 at no hit points; class 3 gets 5 from 0x100 and nothing from
// 0x10.
TEST(CritterMoveMachine, KnockBack) {
    KindSpec spec;
    spec.moves = {move(32, "idle")};
    struct Case {
        std::int16_t class_;
        std::uint32_t kinds;
        float hit_points;
        float knock_z;  // from a push of (0, 0, 1)
    };
    const Case cases[] = {{1, 0x10, 50.0f, 5.0f}, {1, 0x20, 50.0f, 7.5f},  {1, 0x100, 50.0f, 10.0f},
                          {1, 0x0, 0.0f, 20.0f},  {3, 0x100, 50.0f, 5.0f}, {3, 0x10, 50.0f, 0.0f},
                          {1, 0x0, 50.0f, 0.0f}};
    for (const Case& k : cases) {
        spec.class_ = k.class_;
        Critter c = critter_of(kind_of(spec));
        c.kinds = k.kinds;
        c.hit_points = k.hit_points;
        c.push = {0.0f, 0.0f, 1.0f};
        knockback(c);
        EXPECT_FLOAT_EQ(c.knock[2], k.knock_z) << k.class_ << " " << k.kinds;
        // The push is spent only when it knocked.
        EXPECT_EQ(c.push[2], k.knock_z > 0.0f ? 0.0f : 1.0f);
    }
    // `spec` still holds the class of the table's last row, 1. A new last row with another class
    // would change what this critter is.
    Critter c = critter_of(kind_of(spec));
    c.hit_points = 0.0f;
    // (3, 0, 4) times 20 is (60, 0, 80), 100 long. Cutting it to 40 scales by 0.4 and keeps the
    // direction: (24, 0, 32).
    c.push = {3.0f, 0.0f, 4.0f};  // 5 long, times 20
    knockback(c);
    EXPECT_FLOAT_EQ(c.knock[0], 24.0f);  // cut to length 40
    EXPECT_FLOAT_EQ(c.knock[2], 32.0f);
}

TEST(CritterMoveMachine, AngerAndDamageMemory) {
    KindSpec spec;
    spec.moves = {move(130, "bite"), move(34, "roar")};
    Critter c = critter_of(kind_of(spec));
    c.hit_points = 100.0f;
    EXPECT_NEAR(anger_of(c), (1.0f - 100.0f / 101.0f) * 4.5f + 0.5f, 1e-6f);
    c.hit_points = -5.0f;
    // Hit points below zero count as zero. Unclamped, -5 of 101 would give about 5.22 and pass the
    // top value of 5.
    EXPECT_FLOAT_EQ(anger_of(c), 5.0f);
    c.damage_taken = 30.0f;
    c.kinds = 0x10;
    c.times.hurt_at = 1.0f;
    c.now = 4.0f;
    // A bite is not a roar, so the next two calls depend on the time since hurt_at alone.
    c.moves.current = 0;
    forget_damage(c);
    EXPECT_EQ(c.damage_taken, 30.0f);  // 3 s is not above 3 s
    c.now = 4.5f;
    forget_damage(c);
    EXPECT_EQ(c.damage_taken, 0.0f);
    EXPECT_EQ(c.times.hurt_at, 0.0f);
    c.damage_taken = 10.0f;
    c.moves.current = 1;  // a roar forgets at once
    forget_damage(c);
    EXPECT_EQ(c.damage_taken, 0.0f);
}

TEST(CritterMoveMachine, LeashedWalking) {
    KindSpec spec;
    spec.moves = {move(52, "walk"), move(52, "square")};
    spec.moves[0].speed = 30.0f;  // one unit a tick
    spec.moves[1].speed = 30.0f;
    spec.moves[1].flags = kMoveHomeFacing;
    spec.class_ = kClassBoss;
    auto kind = kind_of(spec);
    // The critter reads its type through the shared kind, so changes made here and further down
    // reach `c` without building it again.
    kind->types[0].leash = 5.0f;
    Critter c = critter_of(kind);
    c.moves.current = 0;
    c.home = {0.0f, 0.0f, 0.0f};
    c.position = {3.0f, 2.0f, 4.5f};  // one step on it lies 6.26 from home: back onto the circle
    walk_leashed(c, 1.0f);
    const float len = std::sqrt(3.0f * 3.0f + 5.5f * 5.5f);
    EXPECT_NEAR(c.position[0], 3.0f * 5.0f / len, 1e-5f);
    EXPECT_NEAR(c.position[2], 5.5f * 5.0f / len, 1e-5f);
    // Height plays no part in the leash: the distance is taken over x and z, and y passes through
    // unchanged.
    EXPECT_EQ(c.position[1], 2.0f);
    c.moves.current = 1;
    c.position = {4.0f, 0.0f, 4.5f};
    // The step leads to (4, 5.5) and just z is cut. The result (4, 5) lies 6.4 from home, outside
    // the circle that move 0 is held to.
    walk_leashed(c, 1.0f);  // square: each axis within 5
    EXPECT_NEAR(c.position[0], 4.0f, 1e-5f);
    EXPECT_NEAR(c.position[2], 5.0f, 1e-5f);
    // From home a free step would end at (0, 0, 1), so an unmoved critter shows that the zero
    // leash is obeyed.
    kind->types[0].leash = 0.0f;  // never walks
    c.position = {0.0f, 0.0f, 0.0f};
    walk_leashed(c, 1.0f);
    EXPECT_EQ(c.position, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(CritterMoveMachine, TurningTowardTheTarget) {
    KindSpec spec;
    spec.moves = {move(130, "bite")};
    // 3 radians a second over 30 ticks a second.
    spec.moves[0].turn_speed = 3.0f;  // 0.1 a tick
    auto kind = kind_of(spec);
    kind->types[0].turn_arc = 0.25f;
    Critter c = critter_of(kind);
    c.moves.current = 0;
    const engine::Entity hero{1, 0};
    c.aims.running = hero;
    const Hero heroes[] = {{hero, {10.0f, 0.0f, 0.0f}, 1.0f, 2.5f, false, false}};  // at yaw pi/2
    turn(c, heroes);
    EXPECT_NEAR(c.yaw, 0.1f, 1e-6f);
    turn(c, heroes);
    // The third step would reach 0.3 and is cut to the arc of 0.25.
    turn(c, heroes);
    EXPECT_NEAR(c.yaw, 0.25f, 1e-6f);  // held to the arc about the home yaw
    c.times.stunned = 1.0f;
    // Starting again from 0 leaves room within the arc; at 0.25 the slower step could not be seen.
    c.yaw = 0.0f;
    turn(c, heroes);
    EXPECT_NEAR(c.yaw, 0.01f, 1e-6f);  // a tenth while stunned
    // The stun still runs, so a turn here would show as 0.02.
    c.held = hero;
    turn(c, heroes);
    EXPECT_NEAR(c.yaw, 0.01f, 1e-6f);  // not while holding a hero
}
