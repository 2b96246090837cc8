/*
 * Checks how player classes and monsters are found in a game install and loaded, down to the exact
 * text of the errors. The fixture tests read one ready-made sample install. The failure and
 * tree-choice tests instead build a small file list in memory, narrow or rename it, swap single
 * files, write it to a temporary folder and open that as an install before loading from it. Loads
 * hand back either data or an error string, so success is asserted before the data is read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>

#include "game/character/character.hpp"
#include "game/cheats/cheats.hpp"
#include "sample_characters.hpp"
#include "testkit/anim_writer.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::character;

namespace {

// The files live under `dir`, so callers declare the TempDir before the load and keep it until the
// load is done. The expectation does not stop the function: a failed locate prints its error and
// still goes on to take the value.
install::GameInstall open_copy(const testkit::TempDir& dir, const testkit::GameCopy& copy) {
    const auto root = testkit::write_extracted(dir.path(), copy);
    auto game = install::GameInstall::locate(root);
    EXPECT_TRUE(game.ok()) << game.error().text();
    return std::move(game).value();
}

class Characters : public ::testing::Test {
protected:
    static const install::GameInstall& game() { return character_testing::sample_characters(); }
};

// A copy of one file list under other names.
testkit::GameCopy renamed(const testkit::GameCopy& from, const std::string& old_prefix, const std::string& new_prefix) {
    // Starts from a fresh copy holding just the level, so files outside `old_prefix` are dropped,
    // not carried over. With "MONSTERS/BAT/" and "MONSTERS/ogre/", "MONSTERS/BAT/ANIM.PS2" becomes
    // "MONSTERS/ogre/ANIM.PS2". Equal prefixes make this a plain filter. The match is
    // case-sensitive.
    testkit::GameCopy out = testkit::GameCopy().level("levelA1");
    for (const auto& f : from.files) {
        if (f.path.starts_with(old_prefix)) out.add(new_prefix + f.path.substr(old_prefix.size()), f.bytes);
    }
    return out;
}

}  // namespace

TEST(CharacterClasses, IndexAndHandBone) {
    struct Case {
        const char* code;
        std::optional<std::size_t> index;
        const char* hand;
    };
    // The two lookups treat case differently: "dwf" still has index 4, but its hand bone falls
    // back to R_WRIST because that table wants the exact code. "WARR" shows that a known code as a
    // mere prefix does not count.
    const Case cases[] = {
        {"WAR", 0, "R_WRIST"},         {"war", 0, "R_WRIST"}, {"War", 0, "R_WRIST"},  {"DWF", 4, "RIGHTHAN"},
        {"dwf", 4, "R_WRIST"},         {"JES", 7, "RHEND"},   {"SUM", 16, "R_WRIST"}, {"WARR", std::nullopt, "R_WRIST"},
        {"", std::nullopt, "R_WRIST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(class_index(c.code), c.index);
        EXPECT_EQ(hand_bone(c.code), c.hand);
    }
}

TEST(CharacterClasses, VariantFolders) {
    // The colour code is cut off in any case ("redKnight"), but only when a letter follows it:
    // "GRE1x" and a bare "BLU" stay whole. "PURxyz" stays whole too, as PUR is not taken for a
    // colour code.
    const std::pair<const char*, const char*> cases[] = {
        {"BLUxyz", "xyz"}, {"BLU", "BLU"},     {"redKnight", "Knight"},
        {"YELx", "x"},     {"GRE1x", "GRE1x"}, {"PURxyz", "PURxyz"},
        {"Ab", "Ab"},      {"", ""},
    };
    for (auto [variant, folder] : cases) EXPECT_EQ(cheats::model_folder(variant), folder) << variant;
}

TEST_F(Characters, EveryClassLoads) {
    for (std::string_view code : testkit::kClassCodes) {
        SCOPED_TRACE(code);
        auto data = load_player(game(), code, "RED");
        ASSERT_TRUE(data.ok()) << data.error();
        EXPECT_EQ(data->name, std::string(code) + "/RED");
        EXPECT_EQ(data->class_code, code);
        EXPECT_EQ(data->color_code, "RED");
        EXPECT_EQ(data->skeleton.name, code);
        EXPECT_FALSE(data->model.objects.empty());
        EXPECT_FALSE(data->textures.empty());
        // The alternate classes play the clips of the class eight rows above.
        const std::size_t row = *class_index(code);
        // Rows 8 to 15 map to rows 0 to 7, so row 8 expects the clips of row 0. SUM, at row 16,
        // lies past that range and keeps its own. This relies on kClassCodes having the same order
        // as class_index.
        const std::string_view clip_class = row >= 8 && row < 16 ? testkit::kClassCodes[row - 8] : code;
        EXPECT_EQ(data->clips->name, clip_class);
        EXPECT_EQ(data->clips->actions.front().name, "READY");
    }
}

TEST_F(Characters, ClassAndVariantSpellings) {
    auto min = load_player(game(), "min", "gre");
    ASSERT_TRUE(min.ok()) << min.error();
    // The name keeps the caller's spelling, while the class and colour codes come back in upper
    // case.
    EXPECT_EQ(min->name, "min/gre");
    EXPECT_EQ(min->class_code, "MIN");
    EXPECT_EQ(min->color_code, "GRE");
    EXPECT_EQ(min->clips->name, "WAR");

    auto unknown = load_player(game(), "xyz", "BLU");
    ASSERT_FALSE(unknown.ok());
    // An unknown class is not turned down up front; it fails at the first model file, and the path
    // in the error repeats the spelling passed in.
    EXPECT_TRUE(unknown.error().starts_with("PLAYERS/xyz/BLU/objects.ngc: ")) << unknown.error();
}

TEST_F(Characters, MonstersChooseTheirTree) {
    auto golem = load_monster(game(), "golem");
    ASSERT_TRUE(golem.ok()) << golem.error();
    EXPECT_EQ(golem->name, "golem (GOLEM1)");  // GOLEM2 comes first in the file
    EXPECT_TRUE(golem->class_code.empty());
    EXPECT_TRUE(golem->color_code.empty());
    EXPECT_EQ(golem->clips->name, "GOLEM1");
    // One tree gives a monster both its skeleton and its clips, unlike a player, whose clips come
    // from a separate ANIM folder.
    EXPECT_EQ(golem->skeleton.nodes, golem->clips->nodes);

    auto bat = load_monster(game(), "BAT");
    ASSERT_TRUE(bat.ok()) << bat.error();
    EXPECT_EQ(bat->name, "BAT (BAT)");
}

TEST_F(Characters, DiscScans) {
    const std::vector<std::string> classes(testkit::kClassCodes.begin(), testkit::kClassCodes.end());
    std::vector<std::string> sorted = classes;
    // The scan returns names in byte order, so the expected list is sorted the same way.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(player_classes(game()), sorted);
    EXPECT_EQ(monster_names(game()), (std::vector<std::string>{"BAT", "GATE", "GOLEM"}));

    // Only the file list is filled in, as the scans work from paths alone.
    install::GameInstall listed;
    listed.files = {"MONSTERS/x/ANIM.PS2",       "MONSTERS/gateAUX/ANIM.PS2", "MONSTERS/x/y/ANIM.PS2",
                    "monsters/AB/anim.ps2",      "MONSTERS/x/ANIM.PS2",       "MONSTERS/gateaux/ANIM.PS2",
                    "PLAYERS/WAR/ANIM/ANIM.PS2", "players/war/anim/anim.ps2", "PLAYERS/KNI/ANIM/ANIM.PS2/extra",
                    "PLAYERS/VAL/BLU/ANIM.PS2",  "PLAYERS/ANIM/ANIM.PS2"};
    // The repeated x appears once, the nested x/y is ignored, and of gateAUX and gateaux only the
    // second is reported.
    EXPECT_EQ(monster_names(listed), (std::vector<std::string>{"AB", "gateaux", "x"}));
    // Spellings that differ in case stay separate here. KNI counts although its path runs on past
    // ANIM.PS2, while VAL has no ANIM folder directly below it and is left out.
    EXPECT_EQ(player_classes(listed), (std::vector<std::string>{"KNI", "WAR", "war"}));
}

TEST(CharacterLoading, FailureTexts) {
    testkit::GameCopy full = testkit::GameCopy().level("levelA1");
    testkit::add_class_folders(full);
    const auto file = [&](const std::string& path) {
        for (const auto& f : full.files)
            if (f.path == path) return f.bytes;
        return std::vector<std::uint8_t>();
    };
    testkit::AnimSpec empty_spec;
    // A well-formed file with zero trees, to tell "no skeleton" apart from a parse error.
    const auto no_trees = testkit::write_anim(empty_spec);
    testkit::AnimSpec bare_spec;
    // This tree names an action but carries no clip data, so it gets past the skeleton check and
    // fails on the missing clips.
    bare_spec.trees = {testkit::TreeSpec{.name = "WAR"}};
    bare_spec.trees[0].actions = {{.name = "READY", .frames = 10}};
    const auto no_clips = testkit::write_anim(bare_spec);

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> replace;  // path, bytes (empty: removed)
        const char* variant;
        // Compared as a prefix: entries ending in ": " pin down the path and leave the reason
        // after it open.
        std::string want;
    };
    const Case cases[] = {
        {"model folder under a colour code", {}, "BLUxyz", "PLAYERS/WAR/xyz/objects.ngc: "},
        {"objects.ngc that does not parse",
         {{"PLAYERS/WAR/BLU/objects.ngc", {1, 2, 3}}},
         "BLU",
         "PLAYERS/WAR/BLU/objects.ngc: file is truncated: needed bytes 0x40..0x80"},
        {"missing textures", {{"PLAYERS/WAR/BLU/textures.ngc", {}}}, "BLU", "PLAYERS/WAR/BLU/textures.ngc: "},
        {"model folder without trees",
         {{"PLAYERS/WAR/BLU/ANIM.PS2", no_trees}},
         "BLU",
         "PLAYERS/WAR/BLU/ANIM.PS2: no skeleton"},
        {"model folder's ANIM.PS2 cut",
         {{"PLAYERS/WAR/BLU/ANIM.PS2", {1, 0, 0}}},
         "BLU",
         "PLAYERS/WAR/BLU/ANIM.PS2: file is truncated: needed bytes 0x0..0x10"},
        {"clips without trees",
         {{"PLAYERS/WAR/ANIM/ANIM.PS2", no_trees}},
         "BLU",
         "PLAYERS/WAR/ANIM/ANIM.PS2: no skeleton"},
        {"clips without keys",
         {{"PLAYERS/WAR/ANIM/ANIM.PS2", no_clips}},
         "BLU",
         "PLAYERS/WAR/ANIM/ANIM.PS2 has no animation clips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::GameCopy copy = renamed(full, "PLAYERS/WAR/", "PLAYERS/WAR/");
        for (const auto& [path, bytes] : c.replace) {
            // The old entry goes first, so a replaced path is not listed twice; empty bytes then
            // leave it missing.
            std::erase_if(copy.files, [&p = path](const testkit::GameFile& f) { return f.path == p; });
            if (!bytes.empty()) copy.add(path, bytes);
        }
        testkit::TempDir dir;
        const auto game = open_copy(dir, copy);
        auto data = load_player(game, "WAR", c.variant);
        ASSERT_FALSE(data.ok());
        EXPECT_TRUE(data.error().starts_with(c.want)) << data.error();
    }

    // A colour code followed by letters names the folder; the colour stays the code.
    testkit::GameCopy moved = renamed(full, "PLAYERS/WAR/BLU/", "PLAYERS/WAR/xyz/");
    // The narrower BLU prefix left out the class's clip file, which the load also needs, so it is
    // put back.
    for (const char* f : {"PLAYERS/WAR/ANIM/ANIM.PS2"}) moved.add(f, file(f));
    testkit::TempDir dir;
    auto data = load_player(open_copy(dir, moved), "WAR", "BLUxyz");
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_EQ(data->color_code, "BLU");
    EXPECT_EQ(data->name, "WAR/BLUxyz");
}

TEST(CharacterLoading, MonsterTreeChoice) {
    auto tree = [](std::string name, std::size_t actions) {
        testkit::TreeSpec t;
        t.name = std::move(name);
        for (std::size_t i = 0; i < actions; ++i) t.actions.push_back({.name = fmt::format("A{}", i), .frames = 4});
        return t;
    };
    testkit::GameCopy base = testkit::GameCopy().level("levelA1");
    testkit::add_monster_folders(base);
    struct Case {
        std::vector<testkit::TreeSpec> trees;
        std::string want;  // the label, or the error
    };
    // With no matching name the most actions win, and a tie goes to the later tree: C over B at 5
    // each. A name match outranks the count, and it is made against the upper-case folder name, so
    // "ogre" with 9 actions loses to OGRE1 with 1.
    const Case cases[] = {
        {{tree("A", 3), tree("B", 5), tree("C", 5)}, "ogre (C)"},
        {{tree("OGRE1", 1), tree("OGRE", 1)}, "ogre (OGRE)"},
        {{tree("ogre", 9), tree("OGRE1", 1)}, "ogre (OGRE1)"},  // names compare by bytes
        {{}, "MONSTERS/ogre/ANIM.PS2 has no atrees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        testkit::GameCopy copy = renamed(base, "MONSTERS/BAT/", "MONSTERS/ogre/");
        // Removes the BAT's own trees, so the file added below is the only ANIM.PS2 in the folder.
        std::erase_if(copy.files, [](const testkit::GameFile& f) { return f.path.ends_with("ANIM.PS2"); });
        testkit::AnimSpec spec;
        spec.trees = c.trees;
        copy.add("MONSTERS/ogre/ANIM.PS2", testkit::write_anim(spec));
        testkit::TempDir dir;
        auto data = load_monster(open_copy(dir, copy), "ogre");
        EXPECT_EQ(data.ok() ? data->name : data.error(), c.want);
    }
}
