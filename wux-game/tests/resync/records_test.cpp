// The sync texts: a client's report and the host's snapshot, written
// compactly and read leniently.
#include <gtest/gtest.h>

#include <string>

#include "game/resync/resync.hpp"

using namespace wux;

namespace {

// Cuts out the first occurrence only. A piece that isn't there fails the test, yet the text comes
// back whole, since erasing at npos would throw.
std::string without(std::string text, const std::string& what) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.erase(at, what.size());
    return text;
}

// Recognisable values in some of the fields, so that one lost between writing and reading breaks
// the comparison. The hazards are present but left as built, and must come back as present, not as
// absent.
resync::GameState sample_state() {
    resync::GameState s;
    s.level = "levelD1";
    s.clock = 123456789;
    s.monsters = monsters::MonstersSave{};
    s.monsters->tick = 4;
    s.monsters->rng = 9;
    s.monsters->created = 2;
    s.breakables = breakables::BreakablesSave{{{7, 30}, {9, 12}}};
    s.hazards = hazards::HazardsSave{};
    s.blasts = 77;
    s.blasts_differ = true;
    s.boxes.queue.emplace_back("HELLO", 2);
    return s;
}

}  // namespace

TEST(SyncRecords, AReportWithoutItsOptionalPartsReadsWithThemAbsentButNotWithoutItsVoices) {
    resync::Report r;
    r.level = "levelE1";
    r.entered = 40;
    r.monsters = monsters::MonstersSeen{};
    r.items = items::ItemsSave{};
    r.breakables = breakables::BreakablesSave{};
    const auto text = resync::write_text(r);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find(' '), std::string::npos) << *text;
    const auto back = resync::read_report(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, r);

    std::string bare = *text;
    for (const char* field : {"monsters:Some(", "items:Some(", "breakables:Some("}) {
        const std::size_t at = bare.find(field);
        ASSERT_NE(at, std::string::npos) << field;
        // Drop the field with its parenthesised value.
        std::size_t end = at + std::string(field).size(), depth = 1;
        while (depth > 0) depth += bare[end] == '(' ? 1 : bare[end] == ')' ? -1 : 0, ++end;
        // The scan leaves end one past the closing parenthesis, and the + 1 takes the comma too.
        // In "items:Some((a)),x" it starts at 11, meets depth 0 at 14 and stops with end at 15, so
        // 16 characters go and "x" is left.
        bare.erase(at, end - at + 1);
    }
    // These two were never set, and the writer spells an absent part as None.
    bare = without(without(bare, "camera:None,"), "critters:None,");
    const auto read = resync::read_report(bare);
    ASSERT_TRUE(read) << read.error() << "\n" << bare;
    EXPECT_FALSE(read->monsters || read->items || read->camera || read->breakables || read->critters);
    EXPECT_EQ(read->entered, 40u);

    const std::size_t voices = text->find("voices:");
    const std::size_t next = text->find(",blasts:");
    ASSERT_NE(voices, std::string::npos);
    std::string mute = *text;
    // Takes the comma before blasts as well, so the neighbouring fields still join and the missing
    // voices are the only fault.
    mute.erase(voices, next + 1 - voices);
    const auto failed = resync::read_report(mute);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("voices"), std::string::npos) << failed.error();
}

TEST(SyncRecords, ASnapshotReadsInAnyFieldOrderWithFieldsItDoesNotKnowSkipped) {
    const resync::GameState s = sample_state();
    const auto text = resync::write_text(s);
    ASSERT_TRUE(text);
    // The clock moved to the end, a field no record has put first, a type name and comments.
    std::string moved = without(*text, "clock:123456789,");
    moved.insert(moved.size() - 1, ",clock:123456789");
    // substr(1) drops the opening parenthesis, which the new head brings itself. The unknown value
    // nests brackets, so skipping it can't stop at the first comma.
    moved = "GameState /* the host's */ (future:[1,2,(3)]," + moved.substr(1);
    const auto back = resync::read_state(moved);
    ASSERT_TRUE(back) << back.error() << "\n" << moved;
    EXPECT_EQ(*back, s);
    // Another record's name, a field twice and trailing rubbish fail whole.
    for (const std::string& bad : {"Report" + *text, *text + "x", "(clock:1," + text->substr(1)})
        EXPECT_FALSE(resync::read_state(bad)) << bad;
}
