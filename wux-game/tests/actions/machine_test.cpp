// The action machine as a table of hand-worked ticks: the current action and
// its record, the request, and what the machine decides.
#include <gtest/gtest.h>

#include "game/actions/actions.hpp"

using namespace wux::actions;

namespace {

// One row is one tick: cur to angle fill the machine's state, request to base fill the question
// put to it, and want is the answer expected from that single call to next.
struct Case {
    const char* what;
    Action cur;
    // From action 39 at range 0x11, 0x200 in both edges and latched goes on to 40, while edges
    // 0x400 with latched 0x600 branches to 35.
    std::uint32_t edges, latched, combo;
    Range range;
    // In radians. The same request of 39 from action 0 becomes 44 at 1.7453293 (100 degrees) and
    // 52 at 2.6179938 (150 degrees).
    float angle;
    Action request;
    // This separates the two throw rows: both go from 92 to 95, but with kind 1 at 1.0 and kind 0
    // at 2.5.
    float clip_time;
    std::uint16_t magic;
    // Empty in every row but one: with 3 here the return from 42 to 0 has blend 0 instead of B.
    std::optional<std::size_t> base;
    // Written in the order action, kind, blend, restart.
    Switch want;
};

TEST(ActionMachine, HandWorkedSwitches) {
    // One fifteenth. The blend is compared with exact equality below, so this literal has to be
    // the very float that next returns.
    const float B = 0.06666667f;
    const Case cases[] = {
        {"walk from standing", 0, 0, 0, 0, 0x8, 0, 17, 0, 0, {}, {17, 0, 0, false}},
        {"walk cycle goes on", 17, 0, 0, 0, 0x8, 0, 17, 0, 0, {}, {18, 1, 0, false}},
        {"walk waits for the run cycle", 19, 0, 0, 0, 0x8, 0, 17, 0, 0, {}, {17, 1, 0, false}},
        {"attack cuts the run", 19, 0, 0, 0, 0x11, 0, 39, 0, 0, {}, {39, 0, 0, false}},
        {"the chain goes on while a button changed", 39, 0x200, 0x200, 0, 0x11, 0, 39, 0, 0, {}, {40, 1, 0, false}},
        {"then the third swing", 40, 0x200, 0x200, 1, 0x11, 0, 39, 0, 0, {}, {41, 1, 0, false}},
        {"released: the recovery half", 39, 0, 0, 0, 0x11, 0, 0, 0, 0, {}, {43, 1, 0, false}},
        {"far target: the recovery half", 39, 0x200, 0x200, 0, 0x18, 0, 39, 0, 0, {}, {43, 1, 0, false}},
        {"power during the first swing", 39, 0x400, 0x600, 1, 0x11, 0, 39, 0, 0, {}, {35, 1, 0, false}},
        {"power finisher on a low generator", 39, 0x400, 0x600, 1, 0x23, 0, 39, 0, 0, {}, {84, 1, 0, false}},
        {"target 100 degrees right", 0, 0, 0, 0, 0x11, 1.7453293f, 39, 0, 0, {}, {44, 0, 0, false}},
        {"target 150 degrees right", 0, 0, 0, 0, 0x11, 2.6179938f, 39, 0, 0, {}, {52, 0, 0, false}},
        {"defend plays through", 119, 0, 0, 0, 0x8, 0, 17, 0, 0, {}, {120, 2, 0, false}},
        {"a fall interrupts a swing", 40, 0x200, 0x200, 1, 0x11, 0, 131, 0, 0, {}, {131, 0, 0, false}},
        {"power swing recovers", 37, 0, 0, 0, 0x8, 0, 0, 0, 0, {}, {38, 1, 0, false}},
        {"super shot again", 107, 0, 0, 0, 0x8, 0, 107, 0, 0, {}, {108, 1, 0, true}},
        {"stun over", 127, 0, 0, 0, 0x8, 0, 127, 0, 0, {}, {0, 1, 0, false}},
        {"back to READY blends", 42, 0, 0, 0, 0x8, 0, 0, 5, 0, {}, {0, 1, B, false}},
        {"archers snap back to READY", 42, 0, 0, 0, 0x8, 0, 0, 5, 0, 3u, {0, 1, 0, false}},
        {"idle loop", 2, 0, 0, 0, 0x8, 0, 0, 0, 0, {}, {3, 2, 0, false}},
        {"magic released during MAGICS", 115, 0, 0, 0, 0x8, 0, 0, 0, 0x4, {}, {116, 1, 0, false}},
        {"magic held: potion", 115, 0, 0, 0, 0x8, 0, 0, 0, 0, {}, {117, 1, 0, false}},
        {"throw released early", 92, 0, 0, 0, 0x8, 0, 92, 1.0f, 0, {}, {95, 1, 0, false}},
        {"throw released late", 92, 0, 0, 0, 0x8, 0, 92, 2.5f, 0, {}, {95, 0, 0, false}},
        {"throwing while walking", 17, 0, 0, 0, 0x8, 0, 92, 0, 0, {}, {94, 0, 0, false}},
        {"step attack out of a run", 20, 0, 0, 0, 0x14, 0, 62, 0, 0, {}, {69, 0, 0, false}},
    };
    for (const Case& c : cases) {
        // A fresh state for each row keeps combo and the other fields that next may change from
        // leaking into the following row.
        ActionState s;
        s.action = c.cur;
        s.edges = c.edges;
        s.latched = c.latched;
        s.combo = c.combo;
        s.range = c.range;
        s.target_angle = c.angle;
        // The third and the last value are the same for all rows, so no row shows what they
        // change.
        const Switch got = s.next(Asked{c.request, c.clip_time, false, c.magic, c.base, 79});
        EXPECT_EQ(got.action, c.want.action) << c.what << " (" << name(got.action) << ")";
        EXPECT_EQ(got.kind, c.want.kind) << c.what;
        EXPECT_EQ(got.blend, c.want.blend) << c.what;
        EXPECT_EQ(got.restart, c.want.restart) << c.what;
    }
}

TEST(ActionMachine, KindsAndFactors) {
    // kind: changed-or-finished, finished-and-changed, finished, always
    EXPECT_TRUE(applies(0, false, true));
    EXPECT_FALSE(applies(0, false, false));
    EXPECT_FALSE(applies(1, true, false));
    EXPECT_TRUE(applies(1, true, true));
    // Kind 2 applies with the first flag alone and kind 0 with the second alone, so the order of
    // the flags is finished, then changed.
    EXPECT_TRUE(applies(2, true, false));
    EXPECT_TRUE(applies(3, false, false));
    EXPECT_EQ(factors(8, {}), std::pair(1.0f, 1.5f));
    EXPECT_EQ(factors(39, {}), std::pair(0.0f, 0.25f));
    EXPECT_EQ(factors(35, 5u), std::pair(0.0f, 0.0f));
    EXPECT_EQ(factors(37, 5u), std::pair(1.0f, 0.5f));
    // For action 37 a base of 5 and no base at all give the same pair.
    EXPECT_EQ(factors(37, std::nullopt), std::pair(1.0f, 0.5f));
    EXPECT_EQ(factors(12, {}).second, 0.667f);
}

// next updates combo in the state itself, so this test ignores the returned switch and reads the
// state afterwards.
TEST(ActionMachine, ComboResetsOutsideTheChain) {
    ActionState s;
    s.action = 17;
    s.combo = 3;
    s.next(Asked{17});
    EXPECT_EQ(s.combo, 0u);
    s.action = 40;
    s.combo = 2;
    s.edges = 0x200;
    s.latched = 0x200;
    s.range = 0x11;
    // Action 40 with 0x200 still set is inside the chain, so the count of 2 has to survive the
    // tick.
    s.next(Asked{39});
    EXPECT_EQ(s.combo, 2u);
}

}  // namespace
