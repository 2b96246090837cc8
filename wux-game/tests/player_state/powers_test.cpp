// Power slots, timers, spending, the beep and the test grants.
#include <gtest/gtest.h>

#include <cmath>

#include "game/player_state/player_state.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::player_state;

namespace {

// A power with an amount of 1, whose time is what most tests vary. A time of -1 is unlimited and 0
// is an empty slot.
Power timed(float t, std::int32_t subtype = 5, std::uint32_t value = 1, SlotState s = SlotState::On) {
    return Power{subtype, value, 1.0f, t, s};
}

// Fills the slots from index 0 and leaves the others as a fresh record has them. The list must not
// be longer than the record's eleven slots.
PlayerState with_slots(std::vector<Power> slots) {
    PlayerState r = PlayerState::fresh("WAR", {});
    for (std::size_t i = 0; i < slots.size(); ++i) r.powers[i] = slots[i];
    return r;
}

// Record i goes to party slot i, so the position in the list is also the index used for bodies and
// for get.
party::Party party_of(std::vector<PlayerState> records) {
    party::Party p;
    for (std::size_t i = 0; i < records.size(); ++i)
        p.join(i, party::Member{"WAR", "BLU", "H", std::move(records[i]), {}});
    return p;
}

// Keeps the order of the sounds, so comparing the result checks their order as well as their
// names.
std::vector<std::string> names(const std::vector<audio::PlaySoundAt>& sounds) {
    std::vector<std::string> out;
    for (const auto& s : sounds) out.push_back(s.name);
    return out;
}

}  // namespace

// Where a grant of a new kind goes: the first empty slot, and when none is empty, a slot whose
// power is overwritten. The granted pair (5, 0x40) matches no slot in the table, so no case turns
// into a refresh.
TEST(PowerSlots, GrantChoosesSlot) {
    struct Case {
        const char* what;
        std::vector<Power> slots;
        std::size_t expected;
    };
    // Here "same" means the granted subtype 5 with another value, which is not enough for a
    // refresh but does count when a full record has to give up a slot.
    const Power unlimited_other = timed(-1.0f, 6, 2), unlimited_same = timed(-1.0f, 5, 2);
    std::vector<Power> eleven_timed;
    // The least time, 4, stands at index 1 and index 3; the lower index wins.
    for (float t : {9, 4, 7, 4, 12, 30, 5, 6, 8, 10, 11}) eleven_timed.push_back(timed(t, 7, 9));
    std::vector<Power> same_after_other = {unlimited_other, unlimited_same};
    // Slots 2 to 10 hold timed powers with 2 seconds left, yet slot 1 is expected. In the later
    // case where a timed slot stands in front of the unlimited one, the least time wins instead,
    // so the order of the slots matters.
    same_after_other.resize(11, timed(2, 8, 1));
    const Case cases[] = {
        {"fresh record", {}, 0},
        {"first empty", {timed(3), timed(0.0f), timed(-0.0f)}, 1},
        {"least time, lowest index", eleven_timed, 1},
        {"unlimited of the same kind after unlimited other", same_after_other, 1},
        {"unlimited same kind behind a timed slot",
         {timed(6, 8, 1), unlimited_same, timed(2, 8, 1), timed(9, 8, 1), timed(9, 8, 1), timed(9, 8, 1),
          timed(9, 8, 1), timed(9, 8, 1), timed(9, 8, 1), timed(9, 8, 1), timed(9, 8, 1)},
         2},
        {"all unlimited other", std::vector<Power>(11, unlimited_other), 10},
    };
    for (const Case& c : cases) {
        PlayerState r = with_slots(c.slots);
        r.powerup_time = 1.5f;
        const std::size_t got = r.grant_power(5, 0x40, 2.0f, 10.0f);
        EXPECT_EQ(got, c.expected) << c.what;
        // powerup_time scales the granted time, 10 * 1.5 = 15, and a new grant starts out Held.
        // Nothing of the overwritten power remains.
        EXPECT_EQ(r.powers[got], (Power{5, 0x40, 2.0f, 15.0f, SlotState::Held})) << c.what;
    }
}

// A grant whose subtype and value both match a running slot tops that slot up: 6 + 20/2 = 16
// seconds and 1 + 2 = 3 uses. The slot keeps its state, so an Off power stays Off. Unlimited time
// wins from either side, whether it is already in the slot or comes with the grant.
TEST(PowerSlots, GrantRefreshes) {
    struct Case {
        const char* what;
        Power slot;
        float amount, seconds;
        Power expected;
    };
    const Case cases[] = {
        {"adds half the time and the amount",
         {5, 1, 1.0f, 6.0f, SlotState::On},
         2.0f,
         20.0f,
         {5, 1, 3.0f, 16.0f, SlotState::On}},
        {"zero amount keeps the amount",
         {5, 1, 1.0f, 6.0f, SlotState::Off},
         0.0f,
         20.0f,
         {5, 1, 1.0f, 16.0f, SlotState::Off}},
        {"negative seconds make it unlimited",
         {5, 1, 1.0f, 6.0f, SlotState::On},
         0.0f,
         -1.0f,
         {5, 1, 1.0f, -1.0f, SlotState::On}},
        {"unlimited stays unlimited",
         {5, 1, 1.0f, -1.0f, SlotState::On},
         0.0f,
         20.0f,
         {5, 1, 1.0f, -1.0f, SlotState::On}},
    };
    for (const Case& c : cases) {
        // Another kind sits in slot 0, so the match has to be found by kind and not by being
        // first.
        PlayerState r = with_slots({timed(3, 9, 9), c.slot});
        EXPECT_EQ(r.grant_power(5, 1, c.amount, c.seconds), 1u) << c.what;
        EXPECT_EQ(r.powers[1], c.expected) << c.what;
    }
    // A matching slot with time 0 is empty: the first empty slot takes the grant.
    PlayerState r = with_slots({timed(3, 9, 9), Power{5, 1, 4.0f, 0.0f, SlotState::On}});
    EXPECT_EQ(r.grant_power(5, 1, 1.0f, 8.0f), 1u);
    // The amount is the granted 1, not 4 + 1: what is left in an empty slot is not added to.
    EXPECT_EQ(r.powers[1], (Power{5, 1, 1.0f, 8.0f, SlotState::Held}));
}

TEST(PowerSlots, ActivePowers) {
    PlayerState r =
        with_slots({timed(3, 5, 1, SlotState::Held), timed(3, 5, 1, SlotState::Off), timed(0), timed(-1.0f), timed(2)});
    // Active means On with time left or unlimited. Slots 0 and 1 fail on their state and slot 2 on
    // its time of 0.
    EXPECT_EQ(r.active_powers(), (std::vector<std::size_t>{3, 4}));
}

TEST(PowerTimers, RunDownAndClear) {
    PlayerState r = with_slots({timed(10.0f, 9, 0x8), timed(10.0f, 9, 0x1, SlotState::Held)});
    const float dt = 1.0f / 30.0f;
    int ticks = 0;
    // The bound of 1000 makes a timer that does not run down fail the test instead of hanging it.
    while (r.powers[0].time > 0.0f && ticks < 1000) {
        r.tick_powers(dt);
        ++ticks;
        if (r.powers[0].time > 0.0f) {
            EXPECT_EQ(r.bits.special, 0x8u);
        }
    }
    // Ten seconds at 30 ticks a second are 300 ticks; repeated float subtraction may shift the end
    // by one.
    EXPECT_GE(ticks, 299);
    EXPECT_LE(ticks, 301);
    EXPECT_EQ(r.powers[0], Power{});  // cleared in the tick it ran out, its bit still counted
    EXPECT_EQ(r.bits.special, 0x8u);
    r.tick_powers(dt);
    // The bits are gathered anew in each tick, so the ended power drops out one tick after its
    // slot was cleared.
    EXPECT_EQ(r.bits.special, 0u);
    EXPECT_EQ(r.powers[1].time, 10.0f);  // a held slot does not run

    // Negative zero counts as no time left. The leftover slot is wiped even though it is Off and
    // so was not running.
    PlayerState z = with_slots({Power{5, 1, 1.0f, -0.0f, SlotState::Off}});
    z.tick_powers(dt);
    EXPECT_EQ(z.powers[0], Power{});
}

TEST(PowerTimers, Bits) {
    struct Case {
        const char* what;
        std::vector<Power> slots;
        PowerBits expected;
    };
    // Weapon values combine a low number with flag bits. Flags from the slots are merged, but the
    // number comes from the slot with the longest time: 12 s beats 8 s, so 0x5 joins 0x20000 as
    // 0x20005. An unlimited slot's -1 loses that comparison to any timed slot. The armour bit
    // appears in two of the fields.
    const Case cases[] = {
        {"longest weapon wins the number",
         {timed(8, 5, 0x3), timed(12, 5, 0x5), timed(4, 5, 0x20000)},
         {0x20005, 0, 0, 0, 0, 0}},
        {"earlier longer weapon",
         {timed(12, 5, 0x3), timed(8, 5, 0x5), timed(4, 5, 0x20000)},
         {0x20003, 0, 0, 0, 0, 0}},
        {"unlimited weapon loses its number", {timed(-1, 5, 0x3), timed(8, 5, 0x5)}, {0x5, 0, 0, 0, 0, 0}},
        {"armour, speed and magic",
         {timed(5, 6, 0x10000), Power{7, 1, 2.5f, 5, SlotState::On}, Power{8, 1, 1.5f, 5, SlotState::On}},
         {0, 0x10000, 0x10000, 2.5f, 1.5f, 0}},
        {"turbo", {timed(5, 9, 0x80000)}, {0, 0, 0x80000, 0, 0, 100.0f}},
    };
    for (const Case& c : cases) {
        PlayerState r = with_slots(c.slots);
        r.tick_powers(1.0f / 30.0f);
        EXPECT_EQ(r.bits, c.expected) << c.what;
    }
    // A timed turbo is used up by a single tick, even one of zero length and with 5 seconds left.
    // An unlimited one gives its 100 again in each tick.
    PlayerState timed_turbo = with_slots({timed(5, 9, 0x80000)});
    timed_turbo.tick_powers(0.0f);
    EXPECT_EQ(timed_turbo.powers[0], Power{});
    PlayerState unlimited_turbo = with_slots({timed(-1, 9, 0x80000)});
    for (int i = 0; i < 3; ++i) {
        unlimited_turbo.tick_powers(1.0f / 30.0f);
        EXPECT_EQ(unlimited_turbo.bits.turbo, 100.0f);
    }
}

TEST(PowerTimers, Clock) {
    struct Case {
        PowerContext at;
        float factor;
    };
    auto ctx = [](bool realm13, bool cut, bool boss, bool running) {
        PowerContext c;
        c.realm13 = realm13;
        c.in_cut = cut;
        c.boss_level = boss;
        c.boss_running = running;
        return c;
    };
    // The factor applies to a tick of 1/30 s. Realm 13, a cut and a boss that is not running give
    // 0, a running boss gives 3, and a cut wins over a running boss.
    for (const Case& c : {Case{ctx(false, false, false, false), 1.0f}, Case{ctx(true, false, false, false), 0.0f},
                          Case{ctx(false, true, false, false), 0.0f}, Case{ctx(false, false, true, false), 0.0f},
                          Case{ctx(false, false, true, true), 3.0f}, Case{ctx(false, true, true, true), 0.0f}})
        EXPECT_EQ(power_clock(c.at), c.factor * (1.0f / 30.0f));
}

TEST(PowerTimers, EndingSoundsAndPartyEffects) {
    // 0.01 s is less than one tick, so the power ends in the first call, while its bits still
    // count there. The sounds come in the second call, when the bits have gone, which is why the
    // first result is dropped.
    PlayerState vimo = with_slots({timed(0.01f, 9, 0x400 | 0x100 | 0x1)});
    PlayerState top = with_slots({timed(0.01f, 9, 0x100)});
    top.level = 99;
    party::Party p = party_of({vimo, top});
    PowerContext at;
    at.bodies[0] = std::array<float, 3>{1, 2, 3};
    powers_and_warning(p, 1.0f, at);
    auto out = powers_and_warning(p, 1.0f, at);
    EXPECT_EQ(names(out.sounds), (std::vector<std::string>{"S_LEVITATEDOWN", "S_UNGROW", "S_UNVIMO"}));
    // The sound is placed 4.4 above the body: 2 + 4.4 = 6.4.
    EXPECT_EQ(out.sounds[2].at, (std::array<float, 3>{1, 6.4f, 3}));
    // Two calls at two fields each.
    EXPECT_EQ(p.get(0)->record.play_fields, 4u);

    // A dead hero's shrink still counts; its time stop does not.
    PlayerState dead = with_slots({timed(0.03f, 9, 0x200 | 0x8)});
    dead.alive = false;
    dead.health = 0.0f;
    party::Party q = party_of({PlayerState::fresh("WAR", {}), dead});
    auto first = powers_and_warning(q, 1.0f, at);
    EXPECT_EQ(first.enemy_scale, 0.667f);
    EXPECT_FALSE(first.time_stop);
    EXPECT_TRUE(first.sounds.empty());
    // The caller hands back the previous enemy scale. S_UNSHRINK is said when that scale was
    // shrunk and no shrink is left, so the third call, given the restored scale, is silent.
    auto second = powers_and_warning(q, first.enemy_scale, at);
    auto third = powers_and_warning(q, second.enemy_scale, at);
    EXPECT_EQ(names(second.sounds), std::vector<std::string>{"S_UNSHRINK"});
    EXPECT_TRUE(third.sounds.empty());

    // A boss level ignores the shrink but keeps the time stop.
    at.boss_level = true;
    party::Party boss = party_of({with_slots({timed(5, 9, 0x200 | 0x8)})});
    auto on_boss = powers_and_warning(boss, 1.0f, at);
    EXPECT_EQ(on_boss.enemy_scale, 1.0f);
    EXPECT_TRUE(on_boss.time_stop);
}

TEST(PowerTimers, LowHealthBeep) {
    struct Case {
        float health;
        bool invulnerable, realm13, alive;
        std::int32_t timer;
        std::optional<std::uint8_t> volume;
        std::int32_t timer_after;
    };
    // Lower health beeps louder and sooner: 150 gives volume 127 and a reload of 120, 80 gives 152
    // and 60, 20 gives 177 and 30, 10 gives 202 and 30. A running timer loses 2 per tick and stays
    // silent. Invulnerability and realm 13 mute the beep but still reload the timer; at 201
    // health, or for a dead hero, it stays at 0.
    const Case cases[] = {
        {150, false, false, true, 0, 127, 120},         {20, false, false, true, 0, 177, 30},
        {10, false, false, true, 0, 202, 30},           {80, false, false, true, 0, 152, 60},
        {150, false, false, true, 10, std::nullopt, 8}, {150, true, false, true, 0, std::nullopt, 120},
        {150, false, true, true, 0, std::nullopt, 120}, {201, false, false, true, 0, std::nullopt, 0},
        {0, false, false, false, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        PlayerState r = PlayerState::fresh("WAR", {});
        r.health = c.health;
        r.alive = c.alive;
        r.warning_timer = c.timer;
        // Given as a power slot and not as a bit: the same call gathers the bits first and then
        // decides on the beep.
        if (c.invulnerable) r.powers[0] = timed(-1, 6, 0x10000);
        party::Party p = party_of({r});
        PowerContext at;
        at.realm13 = c.realm13;
        auto out = powers_and_warning(p, 1.0f, at);
        if (c.volume) {
            ASSERT_EQ(out.sounds.size(), 1u) << c.health;
            EXPECT_EQ(out.sounds[0], audio::PlaySoundAt::centred("S_WARN", *c.volume));
        } else {
            EXPECT_TRUE(out.sounds.empty()) << c.health;
        }
        EXPECT_EQ(p.get(0)->record.warning_timer, c.timer_after) << c.health;
    }
}

TEST(PowerTimers, Spending) {
    struct Case {
        const char* what;
        std::vector<Power> slots;
        std::vector<Power> expected;
    };
    // Spending takes one use from the first On slot of the subtype that shares a bit with the
    // mask, so 0x1 and 0x2 both match 0x3. The last use wipes the slot although 5 seconds remain.
    // An amount of -1 is unlimited, and such a slot still ends the search, leaving the 5 uses
    // behind it untouched.
    const Case cases[] = {
        {"one use", {Power{5, 0x3, 3.0f, 5, SlotState::On}}, {Power{5, 0x3, 2.0f, 5, SlotState::On}}},
        {"last use clears", {Power{5, 0x3, 1.0f, 5, SlotState::On}}, {Power{}}},
        {"unlimited uses", {Power{5, 0x3, -1.0f, 5, SlotState::On}}, {Power{5, 0x3, -1.0f, 5, SlotState::On}}},
        {"the first match decides",
         {Power{5, 0x1, -1.0f, 5, SlotState::On}, Power{5, 0x2, 5.0f, 5, SlotState::On}},
         {Power{5, 0x1, -1.0f, 5, SlotState::On}, Power{5, 0x2, 5.0f, 5, SlotState::On}}},
        {"held slots are skipped",
         {Power{5, 0x1, 2.0f, 5, SlotState::Held}, Power{5, 0x2, 5.0f, 5, SlotState::On}},
         {Power{5, 0x1, 2.0f, 5, SlotState::Held}, Power{5, 0x2, 4.0f, 5, SlotState::On}}},
    };
    for (const Case& c : cases) {
        PlayerState r = with_slots(c.slots);
        r.spend_power(5, 0x3);
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(r.powers[i], c.expected[i]) << c.what;
    }
}

TEST(PowerTimers, TestGrants) {
    struct Case {
        const char* text;
        std::vector<std::tuple<std::int32_t, std::uint32_t, float, float>> grants;
    };
    // Grants are separated by commas, each as subtype:value:amount:seconds. Amount defaults to 0
    // and seconds to 60; an unreadable amount also gives 0. A missing value, an unreadable subtype
    // or a value beyond 32 bits drops the grant. Subtypes are cut to whole numbers, 9.9 to 9, and
    // capped at the largest 32-bit integer.
    const Case cases[] = {
        {"9:0x8:0:30,5:0x100000", {{9, 0x8, 0.0f, 30.0f}, {5, 0x100000, 0.0f, 60.0f}}},
        {"abc:1", {}},
        {"9", {}},
        {"0x9:0x+10:2", {{9, 0x10, 2.0f, 60.0f}}},
        {" 9.9 : 12 : x : -1 ,,", {{9, 12, 0.0f, -1.0f}}},
        {"1e10:1", {{2147483647, 1, 0.0f, 60.0f}}},
        {"5:0x123456789", {}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_power_grants(c.text);
        ASSERT_EQ(parsed.size(), c.grants.size()) << c.text;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            auto [kind, bits, amount, seconds] = c.grants[i];
            EXPECT_EQ(parsed[i].subtype, kind) << c.text;
            EXPECT_EQ(parsed[i].bits, bits) << c.text;
            EXPECT_EQ(parsed[i].amount, amount) << c.text;
            EXPECT_EQ(parsed[i].seconds, seconds) << c.text;
        }
    }
    testkit::LogCapture log("%v");
    PlayerState r = PlayerState::fresh("WAR", {});
    r.powerup_time = 2.0f;
    grant_test_powers(r, parse_power_grants("9:0x8:0:30,5:0x100000"));
    // powerup_time doubles the 30 seconds to 60 and the default 60 to 120. Unlike grant_power on
    // an empty slot, a test grant starts On, so it works without being switched on.
    EXPECT_EQ(r.powers[0], (Power{9, 0x8, 0.0f, 60.0f, SlotState::On}));
    EXPECT_EQ(r.powers[1], (Power{5, 0x100000, 0.0f, 120.0f, SlotState::On}));
    // The log shows the 30 seconds asked for, not the 60 after scaling.
    EXPECT_NE(log.text().find("WUX_POWERS: subtype 9 value 0x8 amount 0 for 30 s"), std::string::npos);
}
