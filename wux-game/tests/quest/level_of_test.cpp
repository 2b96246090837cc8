/*
 * Checks how a level name becomes a realm and a zero-based level, and when quest counts open their
 * gates. A negative count stands for an announced goal and passes; an index past the last slot is
 * closed.
 */
#include <gtest/gtest.h>

#include "game/quest/quest.hpp"

using wux::quest::level_of;

TEST(Quest, LevelOf) {
    using R = std::optional<std::pair<std::uint8_t, std::uint32_t>>;
    struct Case {
        const char* name;
        R expected;
    };
    const Case cases[] = {
        {"levelA1", R{{1, 0}}},   {"levelk12", R{{11, 11}}},  {"levelS2", R{{12, 1}}},   {"levelL1", R{{13, 0}}},
        {"levelT3", R{{0, 2}}},   {"levelA0", std::nullopt},  {"levelZ1", std::nullopt}, {"LevelA1", std::nullopt},
        {"levelA", std::nullopt}, {"levelA1x", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(level_of(c.name), c.expected) << c.name;
}

TEST(Quest, NeedsAndTowerGates) {
    wux::quest::Quest q;
    // Thresholds 0, 15, 100 ... 250; negative (announced) always passes.
    q.crystals = {0, 14, 100, -1, 149, 175, 0, 0, 250};
    // Slots 1 and 4 each miss by one, 14 of 15 and 149 of 150; slot 0 needs nothing, so its zero
    // passes.
    const bool open[] = {true, false, true, true, false, true, false, false, true};
    for (std::uint32_t n = 0; n < 9; ++n) EXPECT_EQ(q.crystals_open(n), open[n]) << n;
    EXPECT_FALSE(q.crystals_open(9));
    q.gargoyle = {12, 19, -5};
    EXPECT_TRUE(q.gargoyle_open(0));
    EXPECT_FALSE(q.gargoyle_open(1));
    EXPECT_TRUE(q.gargoyle_open(2));
    EXPECT_FALSE(q.gargoyle_open(3));
    // Section 0 has its 12 and crystal 8 its 250, yet neither adds a gate here. Gates 101 and 8
    // appear only once those counts become -1.
    EXPECT_EQ(q.tower_gates(0), (std::vector<std::uint8_t>{103, 104, 199, 3}));
    q.crystals[8] = -1;
    q.gargoyle[0] = -1;
    EXPECT_EQ(q.tower_gates(0x1000), (std::vector<std::uint8_t>{101, 103, 104, 199, 3, 8, 255}));
}
