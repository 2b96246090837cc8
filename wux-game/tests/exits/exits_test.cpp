/*
 * Checks that step_to gives the signed number of places from the current index to a named level,
 * or nothing for an unlisted name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/exits/exits.hpp"

using namespace wux::exits;

TEST(Exits, StepToANamedLevel) {
    const std::vector<std::string> names{"levelA1", "levelE1", "levelE2", "levelL1"};
    EXPECT_EQ(step_to(names, 1, "levelE2"), 1);
    EXPECT_EQ(step_to(names, 3, "LEVELA1"), -3);  // ASCII case ignored
    EXPECT_EQ(step_to(names, 2, "levelE2"), 0);   // the current level again
    EXPECT_EQ(step_to(names, 0, "levelS1"), std::nullopt);
}
