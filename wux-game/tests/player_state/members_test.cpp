// New members, class changes, the guide and party changes.
#include <gtest/gtest.h>

#include <string>

#include "game/player_state/player_state.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::player_state;

namespace {

// A game copy with every class's stats, a short file for XSH and a broken one for XBR.
class Copy {
public:
    // XSH and XBR go in beside the full set so that the lookup meets a file that is too short and
    // one that is malformed. The copy is written to disk before locate() runs, because that
    // searches the directory.
    Copy() {
        auto copy = testkit::GameCopy().level("levelA1");
        testkit::add_hero_pdata(copy);
        copy.add("PDATA/XSH.WAD", testkit::short_hero_pdata());
        copy.add("PDATA/XBR.WAD", testkit::malformed_hero_pdata());
        auto root = testkit::write_extracted(dir_.path(), copy);
        auto located = install::GameInstall::locate(dir_.path());
        EXPECT_TRUE(located.ok());
        install_ = std::move(*located);
    }
    const install::GameInstall* get() const { return &install_; }

private:
    // Declared before install_ so that it is destroyed after it; the directory outlives the
    // install that was located in it.
    testkit::TempDir dir_;
    install::GameInstall install_;
};

const testkit::HeroStats& stats_of(std::string_view code) {
    for (const auto& [c, s] : testkit::hero_stats())
        if (c == code) return s;
    return testkit::hero_stats()[0].second;
}

party::Member member(const Copy& copy, std::string cls, std::string variant = "BLUwar") {
    return new_member(*copy.get(), PlayerChoice{std::move(cls), std::move(variant)}, "Ana", nullptr,
                      party::Controls{std::nullopt, true, false});
}

}  // namespace

TEST(Members, ClassStatsAndSize) {
    Copy copy;
    struct Case {
        const char* code;
        bool has_stats;
    };
    // Case does not matter, and a short, malformed or absent file gives nullopt instead of an
    // error. The path-like code must give nullopt too, although a path built from it could lead
    // back to the real WAR file.
    for (const Case& c : {Case{"WAR", true}, Case{"war", true}, Case{"SUM", true}, Case{"XSH", false},
                          Case{"XBR", false}, Case{"NOPE", false}, Case{"../PDATA/WAR", false}, Case{"", false}}) {
        EXPECT_EQ(class_stats(copy.get(), c.code).has_value(), c.has_stats) << c.code;
    }
    auto m = member(copy, "war");
    EXPECT_EQ(m.class_, "war");  // kept as chosen
    EXPECT_EQ(m.record.class_, "WAR");
    EXPECT_EQ(m.record.radius, stats_of("WAR").radius);
    EXPECT_EQ(m.record.half_height, stats_of("WAR").height * 0.5f);
    EXPECT_EQ(m.record.head_height, stats_of("WAR").head_height);

    // Capture starts before the member is built, since new_member() logs the warning. The sizes
    // expected below are the ones a fresh record already has.
    testkit::LogCapture log;
    auto stand_in = member(copy, "XSH");
    EXPECT_EQ(stand_in.record.radius, 1.5f);
    EXPECT_EQ(stand_in.record.half_height, 2.5f);
    EXPECT_EQ(stand_in.record.head_height, 4.4f);
    EXPECT_EQ(stand_in.record.powerup_time, 1.0f);
    EXPECT_NE(log.text().find("warning player_state: no PDATA record for XSH; using stand-in hero size"),
              std::string::npos);
}

TEST(Members, KeysFromTheEnvironment) {
    Copy copy;
    struct Case {
        const char* value;
        std::uint32_t keys;
    };
    // The whole text must be a 32-bit unsigned number, with a leading plus allowed; otherwise the
    // hero gets 0 keys. A value that parses is cut to 9, so 4294967295 gives 9, while 4294967296
    // no longer fits the type and gives 0.
    for (const Case& c : {Case{"12", 9}, Case{"+3", 3}, Case{" 3", 0}, Case{"-1", 0}, Case{"3x", 0},
                          Case{"4294967296", 0}, Case{"", 0}, Case{"4294967295", 9}}) {
        testkit::ScopedEnv env("WUX_KEYS", c.value);
        EXPECT_EQ(member(copy, "WAR").record.keys, c.keys) << c.value;
    }
    testkit::ScopedEnv env("WUX_KEYS", "5");
    saves::SavedCharacter saved;
    saved.class_ = "WAR";
    // The saved count wins over the environment: 2 stays 2 although WUX_KEYS says 5.
    saved.keys = 2;
    auto m = new_member(*copy.get(), {"WAR", "BLU"}, "Ana", &saved, {});
    EXPECT_EQ(m.record.keys, 2u);
}

TEST(Members, ClassChanges) {
    Copy copy;
    auto m = member(copy, "WAR");
    PlayerState& r = m.record;
    r.level = 7;
    r.experience = 4000;
    r.gold = 120;
    r.keys = 3;
    r.potions = {1, 2};
    r.kills = 40;
    r.health = 900.0f;
    r.quest.legendary = 5;
    r.grant_power(5, 0x100000, 1.0f, 30.0f);

    // Level, gold, keys and potions are filed under WAR in others and start anew for VAL.
    r.change_class("VAL", class_stats(copy.get(), "VAL"));
    EXPECT_EQ(r.class_, "VAL");
    EXPECT_EQ(r.level, 1u);
    EXPECT_EQ(r.health, 500.0f);
    EXPECT_EQ(r.gold, 0u);
    EXPECT_EQ(r.keys, 0u);
    EXPECT_TRUE(r.potions.empty());
    EXPECT_EQ(r.quest.legendary, 5);  // quest and powers stay
    EXPECT_EQ(r.powers[0].value, 0x100000u);
    EXPECT_EQ(r.radius, stats_of("VAL").radius);
    ASSERT_EQ(r.others.size(), 1u);
    EXPECT_EQ(r.others[0].class_, "WAR");

    r.change_class("val", std::nullopt);  // its own class in lower case: nothing
    EXPECT_EQ(r.others.size(), 1u);
    EXPECT_EQ(r.radius, stats_of("VAL").radius);

    r.gold = 9;
    // Coming back takes WAR's record out of others and files VAL's there, so the list still holds
    // one entry. The lower-case name finds the upper-case record.
    r.change_class("war", class_stats(copy.get(), "WAR"));
    EXPECT_EQ(r.level, 7u);
    EXPECT_EQ(r.experience, 4000u);
    EXPECT_EQ(r.gold, 120u);
    EXPECT_EQ(r.keys, 3u);
    EXPECT_EQ(r.potions, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(r.kills, 40u);
    EXPECT_EQ(r.health, 900.0f);
    ASSERT_EQ(r.others.size(), 1u);
    EXPECT_EQ(r.others[0].class_, "VAL");
    EXPECT_EQ(r.others[0].gold, 9u);

    // Health restored only when above 0 and below the cap 1100 of level 7.
    for (float left : {0.0f, -5.0f, 1100.0f, 2000.0f}) {
        // Health is filed with WAR at level 7 and judged on the way back: 0 and -5 are too low,
        // 1100 is the cap itself and 2000 is above it, so all four give 500 + 6 * 100 = 1100. The
        // 900 above came back unchanged.
        PlayerState s = PlayerState::fresh("WAR", {});
        s.level = 7;
        s.health = left;
        s.change_class("VAL", std::nullopt);
        s.change_class("WAR", std::nullopt);
        EXPECT_EQ(s.health, 1100.0f) << left;
    }
}

TEST(Members, TheGuide) {
    Copy copy;
    auto m = member(copy, "WAR", "REDwar");
    m.record.level = 4;
    // Eleven potions, because the guide carries nine: here two are cut off, while the short list
    // at the end of this test is filled up with zeros.
    m.record.potions = std::vector<std::int32_t>(11, 2);
    PlayerState own = m.record;
    m.record.become_olbrey("REDwar", class_stats(copy.get(), "SUM"));
    const PlayerState& g = m.record;
    EXPECT_EQ(g.class_, "WIZ");
    EXPECT_EQ(g.health, 9999.0f);
    EXPECT_EQ(g.level, 99u);
    // The same total that experience_to_leave(98) gives, so the least that goes with level 99.
    EXPECT_EQ(g.experience, 344600u);
    EXPECT_EQ(g.gold, 5000u);
    EXPECT_EQ(g.keys, 9u);
    EXPECT_EQ(g.potions, std::vector<std::int32_t>(9, 2));
    EXPECT_EQ(g.realms_beaten, 0x7FEu);
    EXPECT_EQ(g.runestones.size(), 13u);
    EXPECT_EQ(g.radius, stats_of("SUM").radius);
    ASSERT_TRUE(g.olbrey);
    EXPECT_EQ(g.olbrey->state, own);

    m.record.kills = 77;
    m.record.become_olbrey("BLUother", std::nullopt);  // the own record stored first stays
    EXPECT_EQ(m.record.olbrey->variant, "REDwar");
    m.record.alive = false;
    EXPECT_EQ(m.record.leave_olbrey(), std::optional<std::string>("REDwar"));
    // alive is carried back from the guide, so a hero who died as the guide stays dead; the rest
    // comes from the stored record.
    PlayerState back = own;
    back.alive = false;
    EXPECT_EQ(m.record, back);  // the guide's kills are not carried over
    EXPECT_EQ(m.record.leave_olbrey(), std::nullopt);

    PlayerState few = PlayerState::fresh("WAR", {});
    few.potions = {3, 4};
    few.become_olbrey("x", std::nullopt);
    EXPECT_EQ(few.potions, (std::vector<std::int32_t>{3, 4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Members, NewGuideMember) {
    Copy copy;
    // Asking for SUM builds the guide as class WIZ with variant YELSUM, whatever variant was
    // chosen. With no save to draw on, the hero put aside for the return is a WIZ with the chosen
    // variant.
    auto g = member(copy, "sum", "GREwiz");
    EXPECT_EQ(g.class_, "WIZ");
    EXPECT_EQ(g.variant, "YELSUM");
    ASSERT_TRUE(g.record.olbrey);
    EXPECT_EQ(g.record.olbrey->state.class_, "WIZ");
    EXPECT_EQ(g.record.olbrey->variant, "GREwiz");

    saves::SavedCharacter saved;
    saved.class_ = "KNI";
    saved.variant = "BLUkni";
    saved.level = 3;
    auto from_save = new_member(*copy.get(), {"SUM", "x"}, "Bo", &saved, {});
    EXPECT_EQ(from_save.record.olbrey->state.class_, "KNI");
    EXPECT_EQ(from_save.record.olbrey->state.level, 3u);
    EXPECT_EQ(from_save.record.olbrey->variant, "BLUkni");

    // A saved hero of the guide's own class does not build itself for ever.
    saved.class_ = "sum";
    // The save's class is not used here: the hero put aside is a WIZ, as when there is no save.
    auto looped = new_member(*copy.get(), {"SUM", "x"}, "Cy", &saved, {});
    EXPECT_EQ(looped.record.olbrey->state.class_, "WIZ");
}

TEST(Members, PartyChanges) {
    Copy copy;
    testkit::LogCapture log("%v");
    party::Party p;
    // A Set on a taken slot changes the class of the member there, unless fresh is true, which
    // builds a new member.
    auto set = [](std::size_t slot, std::string cls, std::string name, bool fresh = false) {
        return PartyChange{PartyChange::Set{{std::move(cls), "BLUx"}, std::move(name), {}, slot, std::nullopt, fresh}};
    };
    std::vector<PartyChange> changes = {set(0, "WAR", "Ana"), set(1, "ARC", "Bo"), set(5, "WAR", "Nobody")};
    apply_party_changes(p, changes, copy.get());
    EXPECT_EQ(p.members().size(), 2u);

    p.get(0)->record.level = 6;
    // The second Set on slot 1 finds the guide already there, so it changes the name but logs no
    // second line.
    changes = {set(0, "KNI", "Ana2"), set(1, "SUM", "Bo"), set(1, "SUM", "Bo3")};
    apply_party_changes(p, changes, copy.get());
    EXPECT_EQ(p.get(0)->name, "Ana2");
    EXPECT_EQ(p.get(0)->class_, "KNI");
    EXPECT_EQ(p.get(0)->record.class_, "KNI");
    EXPECT_EQ(p.get(0)->record.level, 1u);
    EXPECT_EQ(p.get(1)->class_, "WIZ");
    EXPECT_EQ(p.get(1)->variant, "YELSUM");
    EXPECT_EQ(p.get(1)->name, "Bo3");

    // Changes take effect in list order: Bo turns into VAL first and then leaves. A Leave for the
    // empty slot 3 does nothing.
    changes = {set(1, "VAL", "Bo"), set(0, "WAR", "Ana", true), PartyChange{PartyChange::Leave{3}},
               PartyChange{PartyChange::Leave{1}}};
    apply_party_changes(p, changes, copy.get());
    EXPECT_EQ(p.get(1), nullptr);
    EXPECT_EQ(p.get(0)->record.others.size(), 0u);  // a fresh member

    const std::string text = log.text();
    for (const char* line : {"player 1: Ana the WAR (BLUx)", "player 2: Bo the ARC (BLUx)",
                             "player 6: Nobody the WAR (BLUx)", "player 1: Ana2 is now the KNI (level 1)",
                             "player 2: Bo is now Olbrey (level 99)", "player 2: Bo leaves the game"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("Bo3 is now Olbrey"), std::string::npos);

    changes = {PartyChange{PartyChange::Clear{}}};
    apply_party_changes(p, changes, copy.get());
    EXPECT_TRUE(p.members().empty());
}
