// Class ranks: when one falls due, its announcer lines and its caption.
#include <gtest/gtest.h>

#include "game/party/party.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

using namespace wux;
using namespace wux::tower_scenes;

namespace {

using Check = std::pair<std::optional<std::uint32_t>, std::optional<Rank>>;

Check check(std::optional<std::uint32_t> recorded, std::uint32_t level, std::string class_ = "WAR",
            std::string variant = "BLU") {
    party::Member m;
    m.class_ = std::move(class_);
    m.variant = std::move(variant);
    m.record.level = level;
    m.record.quest.rank_level = recorded;
    return check_rank(m.record, m);
}

}  // namespace

TEST(Rank, WhenARankFallsDue) {
    struct Case {
        std::optional<std::uint32_t> recorded;
        std::uint32_t level;
        Check want;
    };
    const std::vector<Case> cases{
        {std::nullopt, 37, {37, std::nullopt}},                                  // the first check only records
        {19, 20, {20, Rank{0, 1, 20}}},         {20, 19, {19, Rank{0, 1, 19}}},  // a level lost into a lower tenth
        {98, 99, {99, Rank{0, 1, 99}}},         {99, 100, {100, Rank{0, 1, 100}}},
        {37, 38, {38, std::nullopt}},           {38, 38, {std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.recorded, c.level), c.want) << c.level;
    // Class codes in any case; an unknown or over-long one still records.
    EXPECT_EQ(check(19, 25, "dwf", "yellow"), (Check{25, Rank{4, 0, 25}}));
    EXPECT_EQ(check(19, 20, "XYZ"), (Check{20, std::nullopt}));
    EXPECT_EQ(check(19, 20, "WARWARWARWARWARWAR"), (Check{20, std::nullopt}));
}

TEST(Rank, ColoursAndLines) {
    EXPECT_EQ(colour_of("green"), 3u);
    EXPECT_EQ(colour_of("GReen2"), 3u);
    EXPECT_EQ(colour_of("red"), 2u);
    EXPECT_EQ(colour_of("purple"), 0u);
    EXPECT_EQ(colour_of("BL"), 0u);

    EXPECT_EQ(Rank::voice(0, 37), "S_EXP30WAR");
    EXPECT_EQ(Rank::voice(4, 5), "S_EXP0DWA");
    EXPECT_EQ(Rank::voice(4, 25), "S_EXP20DWA");
    EXPECT_EQ(Rank::voice(0, 19), "S_EXP10WAR");
    EXPECT_EQ(Rank::voice(3, 99), "S_EXP99ALL");
    EXPECT_EQ(Rank::voice(16, 40), "S_EXP40WAR");  // SUM has no line of its own
    EXPECT_EQ((Rank{4, 0, 25}.name_line()), "S_YELDWF2");
    EXPECT_EQ((Rank{16, 1, 25}.name_line()), "S_BLUWAR2");
    EXPECT_EQ((Rank{0, 1, 20}.sentence()), audio::QueueVoice::announcer("S_BLUWAR2", 5.0f).then("S_EXP20WAR"));
    EXPECT_EQ((Rank{0, 1, 20}.debug()), "Rank { level: 20, class: 0, colour: 1 }");
}

namespace {

formats::TextRom english(std::string templ) {
    formats::TextRom rom;
    rom.groups = {{"NEWLEVEL", {std::move(templ)}},
                  {"PLAYER_COLOR_LC", {"yellow", "blue", "red", "green"}},
                  {"PLAYER_CLASS_LC", {"warrior", "valkyrie"}},
                  {"LEGEND", {"a legend"}},
                  {"WAR_RANKS", {"squire", "swordsman", "champion"}},
                  {"VAL_RANKS", {"maiden", "shieldmaiden"}}};
    rom.lists = {{"CLASS_RANK", {4, 5}}};
    return rom;
}

}  // namespace

TEST(Rank, Words) {
    const auto rom = english("The %s %s has reached level %d: %s!");
    EXPECT_EQ((Rank{0, 1, 20}.words(rom)), "The blue warrior has reached level 20: swordsman!");
    EXPECT_EQ((Rank{1, 2, 19}.words(rom)), "The red valkyrie has reached level 19: maiden!");
    EXPECT_EQ((Rank{0, 3, 99}.words(rom)), "The green warrior has reached level 99: a legend!");
    // Level 60's title is row 3, which the warrior's ranks lack; no class 2.
    EXPECT_EQ((Rank{0, 0, 60}.words(rom)), std::nullopt);
    EXPECT_EQ((Rank{2, 0, 20}.words(rom)), std::nullopt);
    // Placeholders of either kind in order, nothing for a fifth; other
    // percent signs stay.
    EXPECT_EQ((Rank{0, 0, 40}.words(english("%d%s %d %s %s 100%x %"))), "yellowwarrior 40 champion  100%x %");
}
