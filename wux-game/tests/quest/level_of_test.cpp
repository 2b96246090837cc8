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
        {"levelA1", R{{1, 0}}},   {"levelk12", R{{11, 11}}}, {"levelS2", R{{12, 1}}}, {"levelL1", R{{13, 0}}},
        {"levelT3", R{{0, 2}}},   {"levelA0", std::nullopt}, {"levelZ1", std::nullopt}, {"LevelA1", std::nullopt},
        {"levelA", std::nullopt}, {"levelA1x", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(level_of(c.name), c.expected) << c.name;
}
