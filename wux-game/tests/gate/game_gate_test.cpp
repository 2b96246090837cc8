// How the gate names the first difference from its golden file, and what
// its samples hold of every joined module.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "game_gate.hpp"

using namespace wux;

TEST(GameGate, FirstDifferenceNamesTickPartRowAndField) {
    const std::vector<std::string> golden{
        "tick 30 heroes heroes[0] 0 3f800000 00000000",
        "tick 30 heroes heroes[1] 512 40000000 -",
        "tick 30 heroes hash 0123456789abcdef",
        "tick 30 critters critters.0.parts.1 43160000",
        "counters ticks=30 falls=1",
    };
    // The session's side names the values of each line.
    const std::vector<std::vector<std::string_view>> fields{
        {"slot", "body.mover.position.0", "body.mover.position.1"},
        {"slot", "body.mover.position.0", "body.mover.position.1"},
        {},
        {"hit_points"},
        {},
    };
    const game_gate::FieldNames names = [&](std::size_t line, std::size_t value) -> std::string_view {
        return line < fields.size() && value < fields[line].size() ? fields[line][value] : std::string_view();
    };
    struct Case {
        std::size_t line;  // in the golden
        std::string changed;
        std::string says;
    };
    const Case cases[] = {
        {1, "tick 30 heroes heroes[1] 512 40000000 3f000000",
         "tick 30, part heroes, row heroes[1], field body.mover.position.1: got 3f000000, expected -"},
        {0, "tick 30 heroes heroes[0] 0 3f800001 00000000",
         "tick 30, part heroes, row heroes[0], field body.mover.position.0: got 3f800001, expected 3f800000"},
        {3, "tick 30 critters critters.0.parts.1 43150000",
         "tick 30, part critters, row critters.0.parts.1, field hit_points: got 43150000, expected 43160000"},
        {1, "tick 30 heroes heroes[2] 512 40000000 -",
         "tick 30, part heroes: got row heroes[2], expected row heroes[1]"},
        {2, "tick 30 heroes hash 0123456789abcdee",
         "tick 30, part heroes, hash: got 0123456789abcdee, expected 0123456789abcdef"},
        {4, "counters ticks=30 falls=0", "counter: got falls=0, expected falls=1"},
    };
    EXPECT_FALSE(game_gate::first_difference(golden, golden, names));
    for (const Case& c : cases) {
        auto got = golden;
        got[c.line] = c.changed;
        EXPECT_EQ(game_gate::first_difference(got, golden, names), c.says) << c.changed;
    }
    // Without names a value is told by its place in the row.
    auto got = golden;
    got[3] = "tick 30 critters critters.0.parts.1 43150000";
    EXPECT_EQ(game_gate::first_difference(got, golden),
              "tick 30, part critters, row critters.0.parts.1, field #0: got 43150000, expected 43160000");
    auto shorter = golden;
    shorter.pop_back();
    EXPECT_EQ(game_gate::first_difference(shorter, golden, names),
              "the session ended early: missing \"counters ticks=30 falls=1\"");
}

TEST(GameGate, SampleWalksEveryJoinedRecordFieldByField) {
    game_gate::Session session;
    std::vector<std::vector<std::string_view>> fields;
    const std::vector<std::string> lines = session.sample(&fields);
    ASSERT_EQ(lines.size(), fields.size());
    std::set<std::string> rows;
    std::set<std::string> named;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> words;
        for (std::size_t at = 0; at < lines[i].size();) {
            const std::size_t end = std::min(lines[i].find(' ', at), lines[i].size());
            words.push_back(lines[i].substr(at, end - at));
            at = end + 1;
        }
        ASSERT_GE(words.size(), 4u) << lines[i];
        rows.insert(words[2] + " " + words[3]);
        if (words[3] == "hash") continue;
        // One name for every value.
        EXPECT_EQ(words.size() - 4, fields[i].size()) << lines[i];
        for (std::string_view f : fields[i]) named.insert(words[2] + " " + std::string(f));
    }
    // Every joined module has its hash; those with a record have its rows,
    // each element of a list named by placement or number.
    for (const game_gate::Part& part : game_gate::parts()) EXPECT_TRUE(rows.contains(std::string(part.name) + " hash"));
    for (const char* row : {"heroes heroes[0]", "heroes heroes[3]", "camera record", "mechanics record",
                            "hazards record", "breakables record", "items record"})
        EXPECT_TRUE(rows.contains(row)) << row;
    EXPECT_TRUE(
        std::any_of(rows.begin(), rows.end(), [](const std::string& r) { return r.starts_with("items items["); }));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.starts_with("monsters generators["); }));
    // The heroes' own record walks field by field beside the body.
    for (const char* field :
         {"heroes record.health", "heroes record.keys", "heroes body.mover.position.0", "heroes body.look.yaw",
          "heroes body.going_out.?", "heroes body.clip.1", "items position.0", "breakables standing.#"})
        EXPECT_TRUE(named.contains(field)) << field;
}
