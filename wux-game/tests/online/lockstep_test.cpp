// The lockstep bridge: controls to the wire and back, the command edges, and
// how far the fixed clock is moved each frame.
#include <gtest/gtest.h>

#include "game/online/session.hpp"

using namespace wux;
using namespace wux::online;
using engine::Duration;

namespace {

const Duration kStep = engine::from_secs(1.0 / 30.0);

net::PlayerInput input(std::uint32_t buttons, std::uint32_t sticks = 0) { return {buttons, sticks}; }

}  // namespace

TEST(Lockstep, SticksGoAsSignedBytesAndComeBack) {
    struct Case {
        float in;
        std::int8_t sent;
    };
    // 0.5 * 127 = 63.5, rounded away from zero; beyond the range is clamped.
    for (const Case c : {Case{0.5f, 64}, Case{-0.5f, -64}, Case{-1.3f, -127}, Case{1.0f, 127}, Case{0.0f, 0},
                         Case{0.003f, 0}, Case{std::nanf(""), 0}})
        EXPECT_EQ(quantize(c.in), c.sent) << c.in;

    LocalControls local;
    local.sticks = {0.5f, -1.3f, 1.0f, -0.25f};
    local.buttons = 0x8000'0201;
    const net::PlayerInput sent = to_net(local);
    EXPECT_EQ(sent.buttons, 0x8000'0201u);
    EXPECT_EQ(sent.sticks & 0xFF, 64u);                                           // move x in the lowest byte
    EXPECT_EQ(sent.sticks >> 24, std::uint32_t(std::uint8_t(std::int8_t(-32))));  // look y highest

    LockstepRun l;
    party::Inputs inputs;
    inputs.slots[2].buttons = 77;  // stale: slot 2 has no input this tick
    net::TickInputs bundle{sent, std::nullopt, std::nullopt, input(5)};
    take_bundle(l, inputs, bundle);
    EXPECT_NEAR(inputs.slots[0].move.x, 64.0f / 127.0f, 1e-6);  // about 0.504
    EXPECT_FLOAT_EQ(inputs.slots[0].move.y, -1.0f);
    EXPECT_FLOAT_EQ(inputs.slots[0].look.x, 1.0f);
    EXPECT_EQ(inputs.slots[0].buttons, 0x8000'0201u);
    EXPECT_EQ(inputs.slots[2].buttons, 0u);
    EXPECT_EQ(inputs.slots[2].move, glm::vec2(0.0f));
    EXPECT_EQ(l.present, (std::array<bool, 4>{true, false, false, true}));
}

TEST(Lockstep, CommandsActOnTheirRisingEdge) {
    LockstepRun l;
    party::Inputs now;
    now.slots[0].buttons = kSyncBit | kQuitBit;
    now.slots[1].buttons = kShopBit;
    l.last_buttons[0] = kQuitBit;
    // The sync request: slot 0 only, and only when the last tick lacked it.
    EXPECT_TRUE(l.calls_sync({input(kSyncBit), std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(l.calls_sync({std::nullopt, input(kSyncBit), std::nullopt, std::nullopt}));
    l.last_buttons[0] |= kSyncBit;
    EXPECT_FALSE(l.calls_sync({input(kSyncBit), std::nullopt, std::nullopt, std::nullopt}));
    // One bit, and any new bit of a set.
    EXPECT_FALSE(l.pressed_bit(now, 0, kQuitBit));  // held since the last tick
    EXPECT_TRUE(l.pressed_bit(now, 1, kShopBit));
    EXPECT_TRUE(l.pressed(now, 1, kShopBit | kInventoryBit));
    EXPECT_FALSE(l.pressed(now, 0, kSyncBit | kQuitBit));  // both were there already
    EXPECT_FALSE(l.pressed(now, 4, kShopBit));             // no such slot
    EXPECT_FALSE(l.pressed_bit(now, 2, kShopBit));
}

TEST(Lockstep, HeldTicksAndSyncPoints) {
    LockstepRun l;
    EXPECT_EQ(l.held_back(), (std::array<bool, 4>{}));
    l.held = net::TickInputs{input(1), std::nullopt, input(2), std::nullopt};
    EXPECT_EQ(l.held_back(), (std::array<bool, 4>{true, false, true, false}));
    l.sync_at = 240;
    l.settled = 9;
    l.sync_done();
    EXPECT_EQ(l.last_sync, 240u);
    EXPECT_FALSE(l.sync_at);
    EXPECT_EQ(l.settled, 0u);
    l.sync_at = 300;
    l.sync_dropped();
    EXPECT_FALSE(l.sync_at);
    EXPECT_FALSE(l.held);
    Lockstep on;
    on.tick = 17;
    begin(on, l);
    EXPECT_TRUE(on.running);
    EXPECT_EQ(on.tick, 0u);
    EXPECT_FALSE(l.last_sync);
}

// The leftover the fixed loop should hold before it runs: one timestep more
// than the owed fraction when it steps, so that one step runs and the owed
// fraction is left for the interpolation.
TEST(Lockstep, ClockTargets) {
    struct Case {
        double debt_steps;
        bool ran, stepped;
        double overstep_steps;
        double target_steps;
    };
    const Case cases[] = {
        {0.0, true, true, 0.0, 1.0},     // debt exactly one timestep, taken: fraction 0 afterwards
        {0.5, true, true, 0.2, 1.5},     // 1.5 owed before the tick: half a step left over
        {3.0, true, true, 0.0, 1.99},    // the fraction stops at 0.99
        {0.4, false, false, 0.3, 0.4},   // waiting: only the owed fraction
        {0.7, true, false, 0.25, 0.25},  // a box is up: the leftover stays where it was
    };
    for (const Case& c : cases) {
        LockstepRun l;
        l.debt = engine::from_secs(c.debt_steps / 30.0);
        l.ran = c.ran;
        l.stepped = c.stepped;
        const Duration got = clock_target(l, kStep, engine::from_secs(c.overstep_steps / 30.0));
        EXPECT_NEAR(engine::secs_f64(got) * 30.0, c.target_steps, 1e-5) << c.debt_steps;
    }
}
