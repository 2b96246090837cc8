// How the gate names the first difference from its golden file.
#include <gtest/gtest.h>

#include "game_gate.hpp"

using namespace wux;

TEST(GameGate, FirstDifferenceNamesTickSlotPartAndField) {
    const std::vector<std::string> golden{
        "hero record held mover.position.0 mover.position.1",
        "tick 30 hero 0 00aa 0 3f800000 00000000",
        "tick 30 hero 1 00bb 512 40000000 -",
        "tick 30 part heroes 0123456789abcdef",
        "counters ticks=30 falls=1",
    };
    struct Row {
        std::size_t line;  // in the golden
        std::string changed;
        std::string says;
    };
    const Row rows[] = {
        {2, "tick 30 hero 1 00bb 512 40000000 3f000000",
         "tick 30, hero slot 1, field mover.position.1: got 3f000000, expected -"},
        {2, "tick 30 hero 1 00bc 512 40000000 -", "tick 30, hero slot 1, field record: got 00bc, expected 00bb"},
        {1, "tick 30 hero 0 00aa 0 3f800001 00000000",
         "tick 30, hero slot 0, field mover.position.0: got 3f800001, expected 3f800000"},
        {3, "tick 30 part heroes 0123456789abcdee",
         "tick 30, part heroes: got 0123456789abcdee, expected 0123456789abcdef"},
        {4, "counters ticks=30 falls=0", "counter: got falls=0, expected falls=1"},
    };
    EXPECT_FALSE(game_gate::first_difference(golden, golden));
    for (const Row& r : rows) {
        auto got = golden;
        got[r.line] = r.changed;
        EXPECT_EQ(game_gate::first_difference(got, golden), r.says) << r.changed;
    }
    auto shorter = golden;
    shorter.pop_back();
    EXPECT_EQ(game_gate::first_difference(shorter, golden),
              "the session ended early: missing \"counters ticks=30 falls=1\"");
}

TEST(GameGate, HeaderNamesEverySyncedField) {
    // One column per leaf of the hero body, after the record's hash.
    const std::string header = game_gate::hero_header();
    for (const char* field : {" record ", " held ", " mover.position.0 ", " mover.knockback.2 ", " look.yaw ",
                              " going_out.? ", " light.repeats ", " clip.1"})
        EXPECT_NE(header.find(field), std::string::npos) << field;
}
