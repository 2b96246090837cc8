/*
 * Checks how saved heroes are written to disk, read back and turned into a player's state. The
 * file tests share a fixture with its own temporary folder: they put text there or call save, read
 * it with Saves::read, then compare the list, the log and the bytes on disk. keep_aside ties
 * reading to saving: a read that had to leave something out sets it, and the next save then keeps
 * the old file under an .unreadable name before the new list takes its place. The tests that
 * change environment variables hold an EnvGuard, since path() depends on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "testkit/log_capture.hpp"
#include "testkit/temp_dir.hpp"
#include "engine/app.hpp"
#include "game/files/files.hpp"
#include "game/saves/saves.hpp"

using namespace wux;
using namespace wux::saves;
namespace fs = std::filesystem;

namespace {

// The folder starts without a characters.ron, so a test that calls neither put nor save first is
// reading a missing file.
class SavesFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tmp.path();
        file = dir / "characters.ron";
    }
    // Binary mode keeps the bytes exactly as given, which the comparisons with kept files rely on.
    // The stream is a temporary, so it is flushed and closed before the next statement reads the
    // file.
    void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // The result is dereferenced unchecked, so the file has to exist by the time this is called.
    std::string get(const fs::path& p) { return *files::read_text(p); }
    wux::testkit::TempDir tmp;
    fs::path dir, file;
};

// A saved hero with only the fields that must be present.
std::string hero_text(const std::string& name, const std::string& extra = "") {
    // extra lands straight after the quest's closing bracket, so it must bring its own leading
    // comma, as ",mood:Calm" does. Fields such as bought, kills and others are left out here, and
    // the tests count on them being optional.
    return "(name:\"" + name +
           "\",class:\"WAR\",variant:\"BLU\",level:2,experience:5,health:600.0,gold:1,keys:0,potions:[],"
           "runestones:[],realms_beaten:0,quest:(crystals:(0,0,0,0,0,0,0,0,0),gargoyle:(0,0,0),legendary:0)" +
           extra + ")";
}

// Paired with kOneHero: hero("Ann_B") must save to exactly that text, so a value changed here has
// to change there too. Fields not set here keep their defaults and appear there as zeros or empty
// lists.
SavedCharacter hero(const std::string& name) {
    SavedCharacter s;
    s.name = name;
    s.class_ = "WAR";
    s.variant = "BLU";
    s.level = 3;
    s.experience = 120;
    s.health = 700.0f;
    s.gold = 5;
    s.keys = 1;
    s.potions = {2};
    s.quest.rank_level = 20;
    s.bought.strength = 0.5f;
    return s;
}

// Compared byte for byte, so the layout counts: four spaces a level, a comma after each last
// field, whole floats with ".0", tuples on one line, an empty list as [] and a filled one spread
// over lines. The raw string's own closing bracket comes last, so the text ends in ")" with no
// newline.
const char* kOneHero = R"((
    characters: [
        (
            name: "Ann_B",
            class: "WAR",
            variant: "BLU",
            level: 3,
            experience: 120,
            health: 700.0,
            gold: 5,
            keys: 1,
            potions: [
                2,
            ],
            runestones: [],
            realms_beaten: 0,
            quest: (
                crystals: (0, 0, 0, 0, 0, 0, 0, 0, 0),
                gargoyle: (0, 0, 0),
                legendary: 0,
                finished: (0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                shards_announced: 0,
                runes_announced: 0,
                rank_level: Some(20),
            ),
            bought: (
                strength: 0.5,
                armour: 0.0,
                magic: 0.0,
                speed: 0.0,
            ),
            kills: 0,
            generators: 0,
            gold_found: 0,
            play_fields: 0,
            secret_characters: 0,
            others: [],
        ),
    ],
))";

// The environment belongs to the whole process, so a value left behind would reach later tests.
// The destructor puts the old values back even when a failed ASSERT returns early.
struct EnvGuard {
    const char* names[3] = {"WUX_SAVE_DIR", "XDG_DATA_HOME", "HOME"};
    // An empty optional means the variable was not set, which differs from set to "": the path
    // rules treat the two differently, so restoring must as well.
    std::optional<std::string> kept[3];
    EnvGuard() {
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(names[i])) kept[i] = v;
    }
    ~EnvGuard() {
        for (int i = 0; i < 3; ++i) {
            if (kept[i])
                ::setenv(names[i], kept[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
    }
};

}  // namespace

TEST(SavesPath, EnvironmentOrder) {
    EnvGuard guard;
    struct Case {
        const char* save_dir;
        const char* xdg;
        const char* home;
        const char* want;
    };
    // The first variable that is set wins. An empty WUX_SAVE_DIR still counts as set and gives a
    // bare relative "characters.ron" instead of falling through to /x. With none of the three set,
    // "." stands in for the home folder.
    const Case cases[] = {
        {"/s", "/x", "/h", "/s/characters.ron"},
        {"", "/x", "/h", "characters.ron"},
        {nullptr, "/x", "/h", "/x/Vantorhold/characters.ron"},
        {nullptr, nullptr, "/h", "/h/.local/share/Vantorhold/characters.ron"},
        {nullptr, nullptr, nullptr, "./.local/share/Vantorhold/characters.ron"},
    };
    for (const Case& c : cases) {
        // Same order as EnvGuard::names, since the loop pairs them by index. A null entry unsets
        // its variable, so neither the previous row nor the machine's own settings leak in.
        const char* values[3] = {c.save_dir, c.xdg, c.home};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(guard.names[i], values[i], 1);
            else
                ::unsetenv(guard.names[i]);
        }
        EXPECT_EQ(path().string(), c.want);
    }
}

TEST_F(SavesFile, SavesInThePrettyLayoutAndReadsBack) {
    // A missing file is no error: the list is empty and keep_aside stays false, because there is
    // nothing to keep.
    Saves saves = Saves::read(file);
    EXPECT_TRUE(saves.file.characters.empty());
    EXPECT_FALSE(saves.keep_aside);
    ASSERT_EQ(saves.save(hero("Ann_B"), file), std::nullopt);
    EXPECT_EQ(get(file), kOneHero);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
    EXPECT_EQ(Saves::read(file).file.characters, saves.file.characters);
    // The label shows the underscore of "Ann_B" as a space and adds the level, 3.
    EXPECT_EQ(saves.file.characters[0].label(), "Ann B Lv 3");
}

TEST_F(SavesFile, PluginReadsTheFileIntoAResource) {
    EnvGuard guard;
    ::setenv("WUX_SAVE_DIR", dir.c_str(), 1);
    put(file, "(characters: [" + hero_text("Ann") + "])");
    engine::App app;
    // The resource is checked without any app.update(), so the variable and the file must both be
    // in place before the plugin is added.
    app.add_plugin(SavesPlugin{});
    const auto& list = app.world().resource<Saves>().file.characters;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Ann");
}

TEST_F(SavesFile, SaveReplacesByExactName) {
    Saves saves;
    ASSERT_EQ(saves.save(hero("Ann"), file), std::nullopt);
    ASSERT_EQ(saves.save(hero("Bo"), file), std::nullopt);
    SavedCharacter again = hero("Ann");
    again.level = 9;
    ASSERT_EQ(saves.save(again, file), std::nullopt);
    // Names are compared with case, so "ann" joins as a third hero, while the second "Ann" above
    // took over the first one's place: the order is Ann at level 9, Bo, ann.
    ASSERT_EQ(saves.save(hero("ann"), file), std::nullopt);
    auto list = Saves::read(file).file.characters;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].level, 9u);
    EXPECT_EQ(list[1].name, "Bo");
    EXPECT_EQ(list[2].name, "ann");
}

TEST_F(SavesFile, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t heroes;
    };
    // Rows with 0 heroes are files refused as a whole. One hero of the wrong shape is enough: a
    // missing quest, or level -2, which the unsigned field can't hold, also costs the good hero
    // beside it. Even "()" is refused, for its missing characters list.
    const Case cases[] = {
        {"optional fields absent", "(characters:[" + hero_text("A") + "," + hero_text("B") + "])", 2},
        {"record names", "SaveFile(characters:[SavedCharacter" + hero_text("A") + "])", 1},
        {"unknown fields", "(version:2,characters:[" + hero_text("A", ",mood:Calm") + "])", 1},
        {"comments", "// heroes\n(characters:[/* one */" + hero_text("A") + ",],)\n", 1},
        {"no characters", "()", 0},
        {"a hero without quest",
         "(characters:[" + hero_text("A") +
             ",(name:\"B\",class:\"WAR\",variant:\"BLU\",level:2,experience:5,"
             "health:600.0,gold:1,keys:0,potions:[],runestones:[],realms_beaten:0)])",
         0},
        {"wrong record name", "Saves(characters:[])", 0},
        {"level out of range",
         "(characters:[" + hero_text("A").replace(hero_text("A").find("level:2"), 7, "level:-2") + "])", 0},
        {"text after the root", "(characters:[]) x", 0},
        {"a field twice", "(characters:[],characters:[])", 0},
    };
    for (const Case& c : cases) {
        put(file, c.text);
        Saves s = Saves::read(file);
        EXPECT_EQ(s.file.characters.size(), c.heroes) << c.what;
        // Holds for this table because no row loads only some of its heroes; a partly loaded file
        // would have heroes and keep_aside together.
        EXPECT_EQ(s.keep_aside, c.heroes == 0) << c.what;
    }
    // Optional fields left out of the text read as zero or empty, including the 14 entries of
    // quest.finished.
    put(file, "(characters:[" + hero_text("A") + "])");
    const SavedCharacter a = Saves::read(file).file.characters[0];
    EXPECT_EQ(a.kills, 0u);
    EXPECT_EQ(a.play_fields, 0u);
    EXPECT_TRUE(a.others.empty());
    EXPECT_EQ(a.quest.finished, (std::array<std::uint8_t, 14>{}));
}

TEST_F(SavesFile, HeroesWithBadCodesAreSkippedAndKept) {
    // Swaps the first match only, in its own copy of the text. from must occur in it: otherwise
    // find gives npos and replace throws.
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string good = hero_text("Good");
    // Starts with a comma so that it can be passed as hero_text's extra. Unchanged it is valid,
    // and the hero "Also" carries it to show that a good other class passes.
    const std::string other =
        ",others:[(class:\"ARC\",level:1,experience:0,health:1.0,gold:0,keys:0,potions:[],"
        "runestones:[],realms_beaten:0,bought:(strength:0.0,armour:0.0,magic:0.0,speed:0.0),"
        "kills:0,generators:0,gold_found:0,play_fields:0)]";
    struct Case {
        std::string hero;
        std::string logged;  // after "skipping saved hero \"Bad\": its "
    };
    // A code is refused for a path in it, for being empty, for 17 letters (one too many), for a
    // space, a line break or a non-ASCII letter. The line break is logged escaped, as \n, so the
    // message stays on one line. The last row shows that the classes under others are checked too.
    const Case cases[] = {
        {with(hero_text("Bad"), "\"WAR\"", "\"../x\""), "class \"../x\""},
        {with(hero_text("Bad"), "\"WAR\"", "\"\""), "class \"\""},
        {with(hero_text("Bad"), "\"WAR\"", "\"WARRIORWARRIORWAR\""), "class \"WARRIORWARRIORWAR\""},
        {with(hero_text("Bad"), "\"BLU\"", "\"BL U\""), "variant \"BL U\""},
        {with(hero_text("Bad"), "\"BLU\"", "\"BLU\\n\""), "variant \"BLU\\n\""},
        {with(hero_text("Bad"), "\"BLU\"", "\"BL\u00dc\""), "variant \"BL\u00dc\""},
        {hero_text("Bad", with(other, "\"ARC\"", "\"A/C\"")), "other class \"A/C\""},
    };
    for (const Case& c : cases) {
        // The bad hero stands between two good ones, so the checks below show that reading goes on
        // after it and keeps the order.
        put(file, "(characters:[" + good + "," + c.hero + "," + hero_text("Also", other) + "])");
        testkit::LogCapture log;
        Saves s = Saves::read(file);
        ASSERT_EQ(s.file.characters.size(), 2u) << c.logged;
        EXPECT_EQ(s.file.characters[0].name, "Good");
        EXPECT_EQ(s.file.characters[1].name, "Also");
        EXPECT_NE(log.text().find("warning saves: " + file.string() + ": skipping saved hero \"Bad\": its " + c.logged +
                                  " is not 1 to 16 ASCII letters and digits"),
                  std::string::npos)
            << log.text();
        // The skipped hero is not lost when the list is saved.
        EXPECT_TRUE(s.keep_aside);
        ASSERT_EQ(s.save(hero("New"), file), std::nullopt);
        EXPECT_NE(get(dir / "characters.ron.unreadable").find("\"Bad\""), std::string::npos);
        // Frees the name for the next row; otherwise the next kept file would get a numbered name
        // and the check would read this row's text.
        fs::remove(dir / "characters.ron.unreadable");
    }
    EXPECT_TRUE(is_code("WAR"));
    // Exactly 16 characters, the longest code allowed, mixing cases and digits.
    EXPECT_TRUE(is_code("blu9NINJA1234567"));
}

// These values fit their field types, so the file itself parses and only the one hero is dropped,
// unlike level -2 in ReadingRules, which refuses the whole file.
TEST_F(SavesFile, HeroesNoGameCouldSaveAreSetAsideNamingTheField) {
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string good = hero_text("Good");
    const std::string other =
        ",others:[(class:\"ARC\",level:1,experience:0,health:1.0,gold:0,keys:0,potions:[],"
        "runestones:[],realms_beaten:0,bought:(strength:0.0,armour:0.0,magic:0.0,speed:0.0),"
        "kills:0,generators:0,gold_found:0,play_fields:0)]";
    struct Case {
        std::string hero;
        std::string logged;  // after "setting saved hero \"Bad\" aside: "
    };
    // Several rows sit one past a limit: level 100 of 99, 10 potions of 9, crystal count 251 of
    // 250. 4294967295 is the largest 32-bit value, and realms_beaten logs it in hex. Entries in
    // lists and tuples are named by their index from 0, so others.0 is the first other class and
    // quest.crystals.8 the ninth crystal.
    const Case cases[] = {
        {hero_text("Bad", ",bought:(strength:NaN,armour:0.0,magic:0.0,speed:0.0)"),
         "bought.strength is not a finite number"},
        {hero_text("Bad", with(other, "health:1.0", "health:inf")), "others.0.health is not a finite number"},
        {with(hero_text("Bad"), "health:600.0", "health:-inf"), "health is not a finite number"},
        {with(hero_text("Bad"), "level:2", "level:100"), "level 100 above 99"},
        {with(hero_text("Bad"), "keys:0", "keys:4294967295"), "keys 4294967295 above 9"},
        {with(hero_text("Bad"), "potions:[]", "potions:[1,1,1,1,1,1,1,1,1,1]"), "potions: 10 of them, more than 9"},
        {with(hero_text("Bad"), "potions:[]", "potions:[1,-7]"), "potions: a potion of kind -7"},
        {with(hero_text("Bad"), "runestones:[]", "runestones:[12,40]"), "runestones: runestone 40"},
        {with(hero_text("Bad"), "runestones:[]", "runestones:[12,12]"), "runestones: runestone 12 twice"},
        {with(hero_text("Bad"), "realms_beaten:0", "realms_beaten:4294967295"),
         "realms_beaten 0xffffffff beyond the 14 realms"},
        {with(hero_text("Bad"), "crystals:(0,0,0,0,0,0,0,0,0)", "crystals:(0,0,0,0,0,0,0,0,251)"),
         "quest.crystals.8 251 past its goal 250"},
        {hero_text("Bad", with(other, "level:1", "level:4294967295")), "others.0: level 4294967295 above 99"},
    };
    for (const Case& c : cases) {
        put(file, "(characters:[" + good + "," + c.hero + "," + hero_text("Also", other) + "])");
        testkit::LogCapture log;
        Saves s = Saves::read(file);
        ASSERT_EQ(s.file.characters.size(), 2u) << c.logged;
        EXPECT_EQ(s.file.characters[0].name, "Good");
        EXPECT_EQ(s.file.characters[1].name, "Also");
        // The newline at the end pins the whole message: nothing may follow the reason on that
        // line.
        EXPECT_NE(log.text().find("warning saves: " + file.string() +
                                  ": setting saved hero \"Bad\" aside: " + c.logged + "\n"),
                  std::string::npos)
            << log.text();
        // The hero set aside is not lost when the list is saved.
        EXPECT_TRUE(s.keep_aside);
        ASSERT_EQ(s.save(hero("New"), file), std::nullopt);
        EXPECT_NE(get(dir / "characters.ron.unreadable").find("\"Bad\""), std::string::npos);
        fs::remove(dir / "characters.ron.unreadable");
    }
}

// Saving writes the list from the loaded structs, so text they have no field for is gone
// afterwards, while hero A itself stays beside B.
TEST_F(SavesFile, UnknownFieldsAreDroppedAtTheNextSave) {
    put(file, "(characters:[" + hero_text("A", ",mood:Calm") + "])");
    Saves s = Saves::read(file);
    ASSERT_EQ(s.save(hero("B"), file), std::nullopt);
    EXPECT_EQ(get(file).find("mood"), std::string::npos);
    EXPECT_EQ(Saves::read(file).file.characters.size(), 2u);
}

TEST_F(SavesFile, AnUnreadableFileIsKeptAside) {
    put(file, "(characters:[oops");
    // The usual name is already taken, so the kept file must move on to ".1" and leave "older"
    // untouched.
    put(dir / "characters.ron.unreadable", "older");
    Saves s = Saves::read(file);
    EXPECT_TRUE(s.keep_aside);
    ASSERT_EQ(s.save(hero("A"), file), std::nullopt);
    EXPECT_EQ(get(dir / "characters.ron.unreadable"), "older");
    EXPECT_EQ(get(dir / "characters.ron.unreadable.1"), "(characters:[oops");
    EXPECT_EQ(Saves::read(file).file.characters.size(), 1u);
    // Only once: the next save writes over this run's own file.
    ASSERT_EQ(s.save(hero("B"), file), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "characters.ron.unreadable.2"));

    // Bytes that aren't valid UTF-8. A fresh read sets keep_aside again, and with the plain name
    // and ".1" both taken, the file goes to ".2" unchanged.
    put(file, "\xff\xfe not text");
    Saves t = Saves::read(file);
    EXPECT_TRUE(t.keep_aside);
    ASSERT_EQ(t.save(hero("C"), file), std::nullopt);
    EXPECT_EQ(get(dir / "characters.ron.unreadable.2"), "\xff\xfe not text");
}

TEST_F(SavesFile, AFileOverTheSizeLimitSaysWhyNoHeroLoads) {
    put(file, "(characters:[" + hero_text("A", "") + "])");
    // Grown past 16 MiB without writing it (a sparse file).
    fs::resize_file(file, (std::uintmax_t(16) << 20) + 1);
    testkit::LogCapture log;
    Saves s = Saves::read(file);
    log.restore();
    EXPECT_TRUE(s.file.characters.empty());
    EXPECT_TRUE(s.keep_aside);
    // The limit is 16 x 1024 x 1024 = 16777216 bytes, so the file is one byte over. The match is
    // from the start of the log, so this must be the first thing logged.
    EXPECT_TRUE(log.text().starts_with("warning saves: " + file.string() +
                                       " can't be read, so no saved hero loads from it: it is 16777217 bytes, more "
                                       "than the 16 MiB such a file may hold\n"))
        << log.text();
    ASSERT_EQ(s.save(hero("B"), file), std::nullopt);
    // Too big to load, yet kept at its full length; the new file then holds only hero B.
    EXPECT_EQ(fs::file_size(dir / "characters.ron.unreadable"), (std::uintmax_t(16) << 20) + 1);
    EXPECT_EQ(Saves::read(file).file.characters.size(), 1u);
}

TEST_F(SavesFile, FailuresNameTheFolderOrFileAndLeaveTheListAsItWas) {
    // A plain file where a folder is needed: "plain/sub" can't be created below it, so the save
    // fails on the folder and the error starts with the folder's path.
    put(dir / "plain", "x");
    Saves s;
    ASSERT_EQ(s.save(hero("A"), file), std::nullopt);
    auto err = s.save(hero("B"), dir / "plain" / "sub" / "characters.ron");
    ASSERT_TRUE(err.has_value());
    // rfind with position 0 can only match at the very start, so this tests for a prefix.
    EXPECT_EQ(err->rfind((dir / "plain" / "sub").string() + ": ", 0), 0u) << *err;
    EXPECT_EQ(s.file.characters.size(), 1u);
    fs::remove(file);
    fs::create_directories(file);  // a folder where the file should go
    SavedCharacter again = hero("A");
    // hero("A") has 5 gold, so a 99 in the list after the failed save would mean the entry was
    // replaced before the write succeeded.
    again.gold = 99;
    err = s.save(again, file);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->rfind(file.string() + ": ", 0), 0u) << *err;
    ASSERT_EQ(s.file.characters.size(), 1u);
    EXPECT_NE(s.file.characters[0].gold, 99u);  // the failed save changed nothing
}

TEST(SavedCharacter, Apply) {
    struct Case {
        std::uint32_t level;
        float health;
        std::uint32_t want_level;
        float want_health;
    };
    // Level 0 becomes 1. Health that is zero, negative, NaN or above the hero's maximum becomes
    // that maximum: 500 at level 1 and 900 at level 5, so 650 at level 5 stays. At level 200 the
    // health stops at 9999, while the level is kept as saved.
    const Case cases[] = {
        {0, 100.0f, 1, 100.0f},        {0, 0.0f, 1, 500.0f},  {5, 650.0f, 5, 650.0f},
        {5, 5000.0f, 5, 900.0f},       {5, -3.0f, 5, 900.0f}, {5, std::numeric_limits<float>::quiet_NaN(), 5, 900.0f},
        {200, 12000.0f, 200, 9999.0f},
    };
    for (const Case& c : cases) {
        SavedCharacter s = hero("A");
        s.level = c.level;
        s.health = c.health;
        s.others = {player_state::ClassRecord{"VAL", 4, 0, 1.0f, 0, 0, {}, {}, 0, {}, 0, 0, 0, 0}};
        player_state::PlayerState p;
        // Values already in the state before apply: the potions must be replaced by the saved
        // ones, while the coins must still be 4 afterwards.
        p.potions = {9, 9};
        p.coins = 4;
        s.apply(p);
        EXPECT_EQ(p.level, c.want_level);
        EXPECT_EQ(p.health, c.want_health) << c.level << " " << c.health;
        EXPECT_EQ(p.potions, s.potions);
        EXPECT_EQ(p.others, s.others);
        EXPECT_EQ(p.quest, s.quest);
        EXPECT_EQ(p.coins, 4u);
    }
}

TEST(SavedCharacter, SnapshotOfAHeroPlayingTheGuide) {
    player_state::PlayerState guide;
    guide.class_ = "MED";
    guide.level = 50;
    player_state::Character own;
    own.state.class_ = "WAR";
    own.state.level = 7;
    own.state.gold = 33;
    own.state.others = {player_state::ClassRecord{"VAL", 4, 0, 1.0f, 0, 0, {}, {}, 0, {}, 0, 0, 0, 0}};
    own.variant = "RED";
    // The guide's state carries the hero's own character boxed inside it, and that is the one to
    // be saved.
    guide.olbrey = Boxed<player_state::Character>(own);
    // "MED" and "GRE" lose to the boxed character's WAR and RED, and level 7 comes from it rather
    // than the guide's 50. Only the name is taken from the arguments.
    SavedCharacter s = SavedCharacter::of("Kim", "MED", "GRE", guide);
    EXPECT_EQ(s.name, "Kim");
    EXPECT_EQ(s.class_, "WAR");
    EXPECT_EQ(s.variant, "RED");
    EXPECT_EQ(s.level, 7u);
    EXPECT_EQ(s.gold, 33u);
    EXPECT_EQ(s.others, own.state.others);
    // With no boxed character the variant comes from the argument: own.state alone doesn't carry
    // own's "RED".
    SavedCharacter plain = SavedCharacter::of("Kim", "WAR", "BLU", own.state);
    EXPECT_EQ(plain.variant, "BLU");
    EXPECT_EQ(plain.level, 7u);
}
