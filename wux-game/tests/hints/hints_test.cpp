#include <gtest/gtest.h>

#include "game/hints/hints.hpp"

using namespace wux::hints;

TEST(Hints, ForPowerTakesTheFirstListedBit) {
    struct Case {
        std::uint32_t kind;
        std::uint32_t bits;
        std::uint8_t code;  // Hint::kNone: no hint
    };
    const Case cases[] = {
        {5, 1u << 19, 37},
        {5, (1u << 22) | (1u << 19), 37},  // bit 19 is listed first
        {5, 1u << 29, 87},
        {5, 3, 42},  // no listed bit: the low four bits 1..4
        {5, 5, Hint::kNone},
        {6, 1u << 13, 132},
        {6, 1u << 18, Hint::kNone},
        {7, 0, 32},
        {8, 0x1234, 33},
        {9, (1u << 2) | (1u << 1), 36},
        {9, 1u << 14, 100},
        {9, 1u << 15, 100},
        {9, 1u << 22, 150},
        {9, 0, Hint::kNone},
        {4, 1u << 19, Hint::kNone},
    };
    for (const Case& c : cases) {
        const Hint h = Hint::for_power(c.kind, c.bits);
        if (c.code == Hint::kNone) {
            EXPECT_EQ(h.id, Hint::kNone) << c.kind << " " << c.bits;
        } else {
            EXPECT_EQ(h, (Hint{Hint::kItem, c.code})) << c.kind << " " << c.bits;
        }
    }
}

TEST(Hints, SeenComparesParametersOnlyForItemHints) {
    Hints hints;
    hints.seen_by[1] = {{5, 0}, {Hint::kItem, 37}};
    EXPECT_TRUE(hints.seen(1, {5, 9}));  // the parameter of an ordinary hint does not count
    EXPECT_TRUE(hints.seen(1, {Hint::kItem, 37}));
    EXPECT_FALSE(hints.seen(1, {Hint::kItem, 38}));
    EXPECT_FALSE(hints.seen(0, {5, 0}));
    EXPECT_TRUE(hints.seen(4, {5, 0}));  // above 3: any hero
}
