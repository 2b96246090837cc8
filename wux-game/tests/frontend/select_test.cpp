// The select screen's columns: name entry, the class choice, the hero menu
// with saving, loading and quitting, the set-ups, and the class card's
// statistics.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/frontend/screens.hpp"
#include "game/player_state/player_state.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::frontend;
using player_state::PartyChange;

namespace {

// Drives columns of the select screen with made-up button presses and checks the step, the menu
// and the party changes that follow. Select holds everything one column works on, so state carries
// over from press to press, and a choice reaches the party only once apply has run. A test that
// needs a joined hero names it, accepts a class and applies the change, in that order, setting the
// step or the cursor by hand to skip waits and moves. The start of the screen and the class card's
// numbers are tested by direct calls, without Select.
Pressed press(void (*f)(Pressed&)) {
    Pressed p;
    f(p);
    return p;
}
const Pressed kUp = press([](Pressed& p) { p.up = true; });
const Pressed kDown = press([](Pressed& p) { p.down = true; });
const Pressed kLeft = press([](Pressed& p) { p.left = true; });
const Pressed kRight = press([](Pressed& p) { p.right = true; });
const Pressed kAccept = press([](Pressed& p) { p.accept = true; });
const Pressed kBack = press([](Pressed& p) { p.back = true; });
const Pressed kL = press([](Pressed& p) { p.l = true; });
const Pressed kX = press([](Pressed& p) { p.x = true; });

struct Select {
    // Declared first so that the folder exists before the constructor body names it in the
    // environment and is removed only after the destructor body has run.
    testkit::TempDir dir;
    party::Party party;
    saves::Saves saves;
    std::vector<PartyChange> changes;
    std::optional<std::string> notice;
    Column col = Column::make(PlayerDevices{std::nullopt, true, false}, false);
    std::size_t slot = 0;
    std::uint64_t frames = 0;

    // The variable belongs to the whole process, not to this object: with two Selects alive, the
    // newer one's folder is in force, and the end of either unsets it.
    Select() { setenv("WUX_SAVE_DIR", dir.path().c_str(), 1); }
    ~Select() { unsetenv("WUX_SAVE_DIR"); }
    ColumnResult press(const Pressed& p) { return select_column(col, slot, p, party, changes, saves, frames, notice); }
    // Applies the column's party changes, as the hero records' module does.
    void apply() {
        player_state::apply_party_changes(party, changes, nullptr);
        // Emptied so that a second apply does not repeat old changes and a test can count only
        // what came after.
        changes.clear();
    }
    // Types a name by turning the letter wheel upwards. The letters must be on the wheel (A to Z,
    // the underscore, 0 to 9) or the loop never ends, and there can be at most six, since the
    // sixth leaves the Name step.
    void name(std::string_view letters) {
        press(kAccept);  // New
        for (char c : letters) {
            while (col.letter != c) press(kUp);
            press(kAccept);
        }
        // An accepted letter puts the wheel back on the end mark, so one more accept closes a
        // shorter name. After six letters the step is already Named, and this press would go to
        // the wrong step.
        if (col.step == Step::Name) press(kAccept);  // the end mark
    }
};

}  // namespace

TEST(SelectColumn, NameEntryCyclesLettersAndEndsAtTheMarkOrTheSixthLetter) {
    Select s;
    s.press(kAccept);  // New
    ASSERT_EQ(s.col.step, Step::Name);
    struct Move {
        char from;
        const Pressed& p;
        char to;
    };
    // The wheel runs end mark, A to Z, underscore, 0 to 9 and round again. The rows cover its
    // joints in both directions, where a plain step of the character code would go wrong.
    for (const Move& m :
         {Move{kEndMark, kUp, 'A'}, Move{kEndMark, kDown, '9'}, Move{'Z', kUp, '_'}, Move{'_', kUp, '0'},
          Move{'9', kUp, kEndMark}, Move{'A', kDown, kEndMark}, Move{'0', kDown, '_'}, Move{'_', kDown, 'Z'}}) {
        s.col.letter = m.from;
        s.press(m.p);
        EXPECT_EQ(s.col.letter, m.to) << m.from;
    }
    s.col.letter = kEndMark;
    s.col.name = "AB";
    // The letter taken back goes onto the wheel, so B is showing when the accept below adds it as
    // the sixth letter.
    s.press(kL);  // takes the last letter back
    EXPECT_EQ(s.col.name, "A");
    EXPECT_EQ(s.col.letter, 'B');
    s.col.name = "ABCDE";
    s.press(kAccept);  // the sixth letter ends the name
    EXPECT_EQ(s.col.name, "ABCDEB");
    EXPECT_EQ(s.col.step, Step::Named);
}

TEST(SelectColumn, AnEmptyNameTakesADefaultName) {
    for (const auto& [slot, frames, want] : {std::tuple{2u, 30u, "OSKIM"}, std::tuple{0u, 9u, "DAVZ "}}) {
        Select s;
        // Both are set before the name is entered, because press hands them to the column each
        // time and the default name follows from them.
        s.slot = slot;
        s.frames = frames;
        s.name("");
        EXPECT_EQ(s.col.name, want);
    }
}

TEST(SelectColumn, ANewHeroIsNamedThenChoosesItsClassAndJoins) {
    Select s;
    s.name("ANN");
    // select_tick works on the four slots' columns, so the column is copied in here and copied
    // back once it has reached the class choice.
    std::array<std::optional<Column>, 4> columns{s.col};
    // The wait is compared as it stands when the tick begins: 59 stays on the Named step, 60 moves
    // on.
    columns[0]->wait = 59.0f;
    select_tick(columns);
    EXPECT_EQ(columns[0]->step, Step::Named);
    columns[0]->wait = 60.0f;
    select_tick(columns);
    ASSERT_EQ(columns[0]->step, Step::Class);
    s.col = *columns[0];
    EXPECT_EQ(s.col.class_, kNoClass);
    s.press(kRight);  // the jester
    s.press(kUp);     // blue
    s.press(kAccept);
    EXPECT_TRUE(s.col.ready);
    ASSERT_EQ(s.changes.size(), 1u);
    const auto& set = std::get<PartyChange::Set>(s.changes[0].change);
    EXPECT_EQ(set.choice.class_, "JES");
    EXPECT_EQ(set.choice.variant, "BLU");
    EXPECT_EQ(set.name, "ANN");
    // Marks a new hero. A change of class on an existing hero queues the same kind of change with
    // this false.
    EXPECT_TRUE(set.fresh);
    EXPECT_TRUE(set.controls.keyboard);
}

TEST(SelectColumn, ClassStepsSkipTheGuideUntilItIsUnlocked) {
    // The arguments are the present class, whether to step forwards, and the unlocked bits. With
    // no bits set 15 steps round to 0; with the guide's bit set 16 comes between them.
    EXPECT_EQ(next_class(15, true, 0), 0u);
    EXPECT_EQ(next_class(0, false, 0), 15u);
    EXPECT_EQ(next_class(15, true, kGuideBit), 16u);
    EXPECT_EQ(next_class(16, true, kGuideBit), 0u);
    // Open classes: the first eight always; 8 by bit 0, 15 by bit 7, 16 by bit 8.
    EXPECT_TRUE(class_open(7, 0));
    EXPECT_FALSE(class_open(8, 0));
    EXPECT_TRUE(class_open(8, 1));
    EXPECT_TRUE(class_open(15, 0x80));
    EXPECT_TRUE(class_open(16, 0x100));
    // From 8 on a class needs the bit of its index less 8, so 24 would need bit 16, which 0xFFFF
    // does not have.
    EXPECT_FALSE(class_open(24, 0xFFFF));
    // A locked class is not accepted; a class index past the last never indexes the codes.
    Select s;
    s.col.step = Step::Class;
    // Class 9 needs bit 1, and a new Saves has unlocked nothing.
    s.col.class_ = 9;
    s.press(kAccept);
    EXPECT_TRUE(s.changes.empty());
    s.col.class_ = 40;
    EXPECT_EQ(variant_of(s.col).first, "SUM");
}

TEST(SelectColumn, SavingLoadingAndQuitting) {
    Select s;
    s.name("SIR_X");
    // Set by hand in place of the 60 ticks of waiting that select_tick would need.
    s.col.step = Step::Class;
    s.col.class_ = 0;
    s.press(kAccept);
    s.apply();
    ASSERT_TRUE(s.party.get(0));
    // apply has to come first: the hero menu works on the hero in the party, not on the choice
    // still queued.
    s.press(kAccept);  // a ready column reopens on its hero menu
    ASSERT_EQ(s.col.step, Step::HeroMenu);
    EXPECT_EQ(s.col.menu.item(s.col.menu.cursor).kind, ItemKind::Done);
    EXPECT_FALSE(s.col.menu.enabled(2));  // Load: nothing saved yet
    // Quit with an unsaved hero asks.
    s.col.menu.cursor = 3;
    s.press(kAccept);
    ASSERT_EQ(s.col.step, Step::QuitAsk);
    EXPECT_EQ(s.col.menu.item(s.col.menu.cursor).kind, ItemKind::No);
    s.press(kBack);
    EXPECT_EQ(s.col.step, Step::HeroMenu);
    // Going back puts the cursor on the line that asked, not on the menu's first line.
    EXPECT_EQ(s.col.menu.item(s.col.menu.cursor).kind, ItemKind::Quit);
    // Save: characters.ron holds the hero and Quit leaves at once.
    s.col.menu.cursor = 0;
    s.press(kAccept);
    EXPECT_FALSE(s.notice);
    // Read back from the disk, so a save that only changed the list in memory would fail here.
    EXPECT_EQ(saves::Saves::read(s.dir.path() / "characters.ron").file.characters.size(), 1u);
    EXPECT_TRUE(s.col.menu.enabled(2));
    s.col.menu.cursor = 3;
    EXPECT_EQ(s.press(kAccept), ColumnResult::ToTitle);  // the only hero: back to the title
    // No apply has run since the quit, so the hero is still in the party and can be changed.
    s.party.get(0)->record.health -= 1.0f;               // one point of health unsaves it
    s.col.menu = character_menu(true);
    s.col.menu.cursor = 3;
    EXPECT_EQ(s.press(kAccept), ColumnResult::Stay);
    EXPECT_EQ(s.col.step, Step::QuitAsk);

    // The load list: the first ten in file order, underscores as blanks.
    for (int i = 0; i < 11; ++i) {
        saves::SavedCharacter h;
        h.name = "H" + std::to_string(i);
        h.class_ = "VAL";
        h.variant = "GRE";
        s.saves.file.characters.push_back(h);
    }
    const Menu list = load_list(s.saves);
    ASSERT_EQ(list.len(), 10u);
    EXPECT_EQ(list.label(0), "SIR X Lv 1");
    Select other;
    other.saves = s.saves;
    // Made with true, the first menu has Load as its second line, one step down.
    other.col = Column::make(PlayerDevices{std::nullopt, true, false}, true);
    other.slot = 1;
    other.press(kDown);
    other.press(kAccept);  // Load
    ASSERT_EQ(other.col.step, Step::LoadList);
    other.press(kDown);
    other.press(kAccept);
    EXPECT_TRUE(other.col.ready);
    EXPECT_EQ(other.col.class_, 1u);
    EXPECT_EQ(other.col.colour, 3u);
    ASSERT_EQ(other.changes.size(), 1u);
    const auto& set = std::get<PartyChange::Set>(other.changes[0].change);
    EXPECT_EQ(set.slot, 1u);
    // The change carries the whole saved hero, not just its class and colour, so the party can
    // take over its record.
    ASSERT_TRUE(set.saved);
    EXPECT_EQ(set.saved->name, "H0");
}

TEST(SelectColumn, AFailedSaveLeavesTheHeroUnsavedAndSaysSo) {
    Select s;
    s.name("ANN");
    s.col.step = Step::Class;
    s.col.class_ = 2;
    s.press(kAccept);
    s.apply();
    // A folder cannot be replaced by a file of the same name, so the write fails without any
    // change of permissions.
    std::filesystem::create_directories(s.dir.path() / "characters.ron");  // a folder where the file goes
    s.press(kAccept);
    s.col.menu.cursor = 0;
    s.press(kAccept);  // Save
    ASSERT_TRUE(s.notice);
    EXPECT_EQ(*s.notice, "ANN could not be saved");
    // The list in memory must not gain the hero either, or Load would offer one that is not on the
    // disk.
    EXPECT_TRUE(s.saves.file.characters.empty());
    s.col.menu.cursor = 3;
    s.press(kAccept);
    EXPECT_EQ(s.col.step, Step::QuitAsk);  // Quit still asks
}

TEST(SelectColumn, TheBackOfTheFirstMenuLeavesAndChangeWorksOnTheHero) {
    Select s;
    EXPECT_EQ(s.press(kBack), ColumnResult::Leave);
    s.name("BO");
    s.col.step = Step::Class;
    s.col.class_ = 0;
    s.press(kAccept);
    s.apply();
    player_state::ClassRecord wizard;
    // Lower case on purpose: the code still has to be matched to class 2.
    wizard.class_ = "wiz";
    wizard.experience = 2180;
    s.party.get(0)->record.others.push_back(wizard);
    s.press(kAccept);
    s.col.menu.cursor = 1;
    s.press(kAccept);  // Change
    ASSERT_EQ(s.col.step, Step::Class);
    EXPECT_TRUE(s.col.changing);
    // The wizard from the hero's other records and the class it plays now; the wizard comes first.
    ASSERT_EQ(s.col.kept.size(), 2u);
    EXPECT_EQ(s.col.kept[0].class_, 2u);
    s.press(kBack);
    EXPECT_EQ(s.col.step, Step::HeroMenu);
    EXPECT_EQ(s.col.menu.item(s.col.menu.cursor).kind, ItemKind::Change);
    s.press(kAccept);
    s.press(kRight);
    s.press(kAccept);
    // The first accept's change was cleared by apply, so this counts the class change alone.
    ASSERT_EQ(s.changes.size(), 1u);
    EXPECT_FALSE(std::get<PartyChange::Set>(s.changes[0].change).fresh);  // the slot's hero changes class
    EXPECT_EQ(s.col.step, Step::HeroMenu);
    (void)kX;
}

TEST(SelectStart, FromThePartyTheLeadDeviceEditsAndTheOthersAreReady) {
    party::Party party;
    party::Member a, b;
    a.name = "A";
    a.class_ = "WAR";
    a.variant = "RED";
    a.controls.keyboard = true;
    b.name = "B";
    b.class_ = "ARC";
    // Only the first three letters of a variant name its colour; what follows must not upset the
    // column.
    b.variant = "GREsomething";
    party.join(0, a);
    party.join(2, b);
    Frontend fe;
    std::vector<PartyChange> changes;
    start_select(fe, SelectStart::FromParty, false, party, changes);
    ASSERT_TRUE(fe.columns[0] && fe.columns[2]);
    // The keyboard is the lead device and belongs to slot 0, so that column opens for editing
    // while slot 2 waits as ready.
    EXPECT_FALSE(fe.columns[0]->ready);
    EXPECT_TRUE(fe.columns[2]->ready);
    EXPECT_EQ(fe.columns[0]->colour, 2u);
    EXPECT_EQ(fe.columns[2]->class_, 3u);
    EXPECT_EQ(fe.columns[2]->menu.shift, 256.0f);
    EXPECT_TRUE(changes.empty());
    start_select(fe, SelectStart::Fresh, false, party, changes);
    EXPECT_TRUE(fe.columns[0] && !fe.columns[2]);
    ASSERT_EQ(changes.size(), 1u);
    // A fresh start keeps only the lead column, and the party is emptied through a queued change,
    // not directly.
    EXPECT_TRUE(std::holds_alternative<PartyChange::Clear>(changes[0].change));
}

TEST(ClassCard, ValuesGrowWithTheKeptLevelAndTheBoughtBonus) {
    ClassStats stats;
    stats.entries[0] = std::array<float, 4>{400, 300, 250, 100};
    Column c;
    c.class_ = 0;
    EXPECT_EQ(card_values(c, stats), (std::array<std::int32_t, 4>{400, 300, 250, 100}));
    // The bonus is read by name: strength, speed, armour, magic on the rows.
    c.kept.push_back({0, 2179, {.strength = 1, .armour = 2, .magic = 3, .speed = 4}});
    // Each level above the first adds 5 to every row. 2179 experience is level 2, so strength is
    // 400 + 1 + 5 = 406 and speed 300 + 4 + 5 = 309.
    EXPECT_EQ(card_values(c, stats), (std::array<std::int32_t, 4>{406, 309, 257, 108}));
    c.kept[0].experience = 2180;
    // One point more is level 3, so every row gains another 5: strength is 400 + 1 + 10 = 411.
    EXPECT_EQ(card_values(c, stats), (std::array<std::int32_t, 4>{411, 314, 262, 113}));
    c.kept[0].bonus.magic = 1e9f;
    EXPECT_EQ((*card_values(c, stats))[3], 999);
    c.class_ = kGuideClass;
    // The guide's rows are all 999 although no statistics were entered for it.
    EXPECT_EQ(card_values(c, stats), (std::array<std::int32_t, 4>{999, 999, 999, 999}));
    c.class_ = 1;  // no statistics for it
    EXPECT_FALSE(card_values(c, stats));
    // The pairs sit on both sides of the first step, at 1060, and past the cap of 99. The last is
    // too big for a signed 32-bit number.
    for (const auto& [xp, level] : {std::pair{0u, 1u}, std::pair{1059u, 1u}, std::pair{1060u, 2u},
                                    std::pair{169800u, 61u}, std::pair{344600u, 99u}, std::pair{4000000000u, 99u}})
        EXPECT_EQ(level_of(xp), level) << xp;
}
