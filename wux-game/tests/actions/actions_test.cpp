/*
 * Pins down the action tables and the ActionState transitions with fixed codes. The first test
 * checks names and groups, the second what a change of action does to strike, combo and edges, and
 * the third how button reports build up in latched and edges.
 */
#include <gtest/gtest.h>

#include "game/actions/actions.hpp"

using namespace wux::actions;

TEST(Actions, NamesAndGroups) {
    EXPECT_EQ(name(0), "READY");
    EXPECT_EQ(name(7), "DEFENDBACK");
    EXPECT_EQ(name(130), "HITREACT");
    EXPECT_EQ(name(148), "GRABBED");
    EXPECT_EQ(name(149), "READY");
    // The named codes are the clips of those names.
    EXPECT_EQ(name(code::ATTFIREL), "ATTFIREL");
    EXPECT_EQ(name(code::ATTFIRELR), "ATTFIRELR");
    EXPECT_EQ(name(code::SSHOT1), "SSHOT1");
    EXPECT_EQ(name(code::ATTBREATHE), "ATTBREATHE");
    EXPECT_EQ(name(code::ATTCHOP), "ATTCHOP");
    struct Case {
        Action a;
        std::uint8_t group;
    };
    // Groups do not rise steadily with the codes: 87 belongs to group 11 although 85 is in 8 and
    // 90 in 12. Codes 0, 115 and 148 have no group and give 0.
    for (Case c : {Case{4, 1}, Case{121, 1}, Case{32, 2}, Case{43, 3}, Case{59, 4}, Case{61, 5}, Case{70, 6},
                   Case{78, 7}, Case{85, 8}, Case{98, 9}, Case{106, 10}, Case{87, 11}, Case{113, 11}, Case{90, 12},
                   Case{147, 12}, Case{0, 0}, Case{115, 0}, Case{148, 0}})
        EXPECT_EQ(category(c.a), c.group) << int(c.a);
}

TEST(Actions, Switched) {
    struct Case {
        const char* what;
        Action from, to;
        std::optional<std::size_t> base;
        std::uint32_t edges_before;
        Strike strike;
        std::uint32_t combo_after, edges_after;
    };
    // Every row starts with a combo of 2, so an expected 2 means it was left alone, 0 that it was
    // reset and 3 that it grew. In the second row the waiting 0x200 edge raises the combo and is
    // used up.
    const Case cases[] = {
        {"quick swing hands over, no change", 39, 40, 0, 0, 0x3, 0, 0},
        {"quick swing hands over, a change", 39, 40, 0, 0x200, 0x3, 3, 0},
        {"power swing ends", 37, 0, 0, 0, 0x10, 2, 0},
        {"power swing of the sorcerer", 37, 0, 6, 0, 0, 2, 0},
        {"super shot", 107, 108, std::nullopt, 0, 0x801, 2, 0},
        {"super shot recovery", 108, 109, std::nullopt, 0, 0x800, 2, 0},
        {"super shot dropped", 108, 0, std::nullopt, 0, 0, 2, 0},
        {"defend keeps edges", 39, 119, 0, 0x4, 0x2, 2, 0x4},
        {"breath", 0, 110, 0, 0, 0x1000000, 2, 0},
        {"power throw of the sorcerer", 99, 0, 6, 0, 0, 2, 0},
        {"left fire", 103, 105, 0, 0, 0x2000, 2, 0},
        {"potion", 0, 118, 0, 0, 0x40000, 2, 0},
    };
    for (const Case& c : cases) {
        ActionState s;
        s.action = c.from;
        s.combo = 2;
        s.edges = c.edges_before;
        EXPECT_EQ(s.switched(c.to, c.base), c.strike) << c.what;
        EXPECT_EQ(s.action, c.to) << c.what;
        EXPECT_EQ(s.combo, c.combo_after) << c.what;
        EXPECT_EQ(s.edges, c.edges_after) << c.what;
    }
}

TEST(Actions, LatchesButtons) {
    ActionState s;
    s.observe_buttons(0x200, 0x200);
    s.observe_buttons(0x300, 0x300);
    EXPECT_EQ(s.latched, 0x300u);
    EXPECT_EQ(s.edges, 0x300u);
    s.observe_buttons(0x100, 0x100);  // attack and power released
    // The edges gathered so far outlast the release, while latched drops to 0 even though 0x100 is
    // still reported.
    EXPECT_EQ(s.latched, 0u);
    EXPECT_EQ(s.edges, 0x300u);
}
