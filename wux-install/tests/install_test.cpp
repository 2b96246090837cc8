/*
 * Exercises locating, identifying and reading game copies through real files in temporary folders,
 * with the copies built by the testkit. The same sample content is written as an extracted folder,
 * a plain image or an RVZ image, so the expectations can be compared across sources. Refusals are
 * checked by their full user-visible text in most places, which pins the wording as well as the
 * kind of error. Later tests damage or swap files after building them, then check that the rest of
 * the install still reads. The tests use POSIX features such as named pipes, links and a file
 * system that tells case apart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "testkit/byte_writer.hpp"
#include "testkit/game_copy.hpp"
#include "install/install.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::install;
using testkit::DataRoot;
using testkit::GameCopy;
using testkit::TempDir;
namespace fs = std::filesystem;

namespace {

using ByteVec = std::vector<std::uint8_t>;

// Taken from the build setting, so the expectations follow whatever ID the build was given.
const std::string kVerified = WUX_VERIFIED_GAME_ID;

// levelL1 is added before levelA1, so stored order and sorted order differ and a test can tell
// which one a list has.
GameCopy two_levels() {
    GameCopy c;
    c.game_id = kVerified;
    c.title = "Sample";
    c.level("levelL1").level("levelA1");
    c.add("TEXT/menu.txt", {'h', 'i'});
    return c;
}

// An opened install becomes a fixed text, so a refusal that fails to happen shows up as a plain
// mismatch and no error is asked of a good result.
std::string error_text(const Result<GameInstall, InstallError>& r) { return r.ok() ? "(opened)" : r.error().text(); }

// Folds contents and failure into one string, so one comparison covers both outcomes.
std::string read_text(const GameInstall& g, std::string_view name) {
    auto r = g.read(name);
    if (!r) return "error: " + r.error().text();
    return std::string(r->begin(), r->end());
}

}  // namespace

TEST(GameInstall, OpensExtractedFoldersFromEveryPathTheUserMayGive) {
    struct Case {
        const char* name;
        testkit::ExtractedLayout layout;
        fs::path given;  // relative to the temporary folder
        bool header;
    };
    // Given "files", the header is reached through the parent of the data root. Given
    // "sys/main.dol", the first ancestor, sys, holds no levels and the second is the extracted
    // disc. The first case writes no boot.bin and so has no identity.
    const std::vector<Case> cases = {
        {"data root itself", {.root = DataRoot::Here, .sys_boot_bin = false, .main_dol = false}, ".", false},
        {"Quillmar folder", {.root = DataRoot::Quillmar}, ".", true},
        {"extracted disc", {.root = DataRoot::Files}, ".", true},
        {"files/Quillmar", {.root = DataRoot::FilesQuillmar}, ".", true},
        {"data root given, header beside it", {.root = DataRoot::Files}, "files", true},
        {"sys/main.dol", {.root = DataRoot::Files}, "sys/main.dol", true},
        {"sys/boot.bin", {.root = DataRoot::Files}, "sys/boot.bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testkit::write_extracted(dir.path(), two_levels(), c.layout);
        // The dot is replaced by the folder itself because the path is compared below with the one
        // that was given.
        const fs::path given = c.given == "." ? dir.path() : dir.path() / c.given;
        auto g = GameInstall::locate(given);
        ASSERT_TRUE(g.ok()) << error_text(g);
        EXPECT_EQ(g->path, given);
        EXPECT_EQ(g->levels, (std::vector<std::string>{"levelA1", "levelL1"}));
        // Sorted by byte value, capitals come before small letters, which puts WORLDS.PS2 ahead of
        // objects.ngc.
        EXPECT_EQ(g->files, (std::vector<std::string>{"LEVELS/levelA1/WORLDS.PS2", "LEVELS/levelA1/objects.ngc",
                                                      "LEVELS/levelL1/WORLDS.PS2", "LEVELS/levelL1/objects.ngc",
                                                      "TEXT/menu.txt"}));
        EXPECT_EQ(g->source_kind(), "extracted folder");
        EXPECT_EQ(read_text(*g, "text/MENU.TXT"), "hi");
        if (c.header) {
            EXPECT_EQ(g->id, kVerified);
            EXPECT_EQ(g->title, "Sample");
            EXPECT_EQ(g->revision, 0);
            EXPECT_EQ(g->warning, std::nullopt);
        } else {
            // Without a header these stay unset, which is different from an empty ID or revision
            // 0.
            EXPECT_EQ(g->id, std::nullopt);
            EXPECT_EQ(g->title, std::nullopt);
            EXPECT_EQ(g->revision, std::nullopt);
        }
    }
}

TEST(GameInstall, MainDolInCapitalsIsNeverOpenedAsAnImage) {
    TempDir dir;
    testkit::write_extracted(dir.path(), two_levels(), {.main_dol = false});
    // The file named MAIN.DOL holds a complete image with the one level "other". Opening it as an
    // image would give that single level; the two levels found below show that the folder around
    // it was used.
    const fs::path dol = dir.write("sys/MAIN.DOL", testkit::disc_image(GameCopy().level("other")).bytes);
    auto g = GameInstall::locate(dol);
    ASSERT_TRUE(g.ok()) << error_text(g);
    EXPECT_EQ(g->source_kind(), "extracted folder");
    EXPECT_EQ(g->levels.size(), 2u);

    // Three ancestors are tried, no more; only that none held the game is reported.
    TempDir far;
    testkit::write_extracted(far.path(), two_levels());
    // The ancestors are a/b, then a, then the top folder, so the third and last try finds the
    // game.
    EXPECT_TRUE(GameInstall::locate(far.write("a/b/boot.bin", testkit::boot_bin(two_levels()))).ok());
    // One folder deeper, the three tries end at a, and the game in the top folder is out of reach.
    const fs::path bin = far.write("a/b/c/boot.bin", testkit::boot_bin(two_levels()));
    EXPECT_EQ(error_text(GameInstall::locate(bin)),
              "couldn't find Quillmar: Emberwake game data in '" + bin.string() +
                  "'. Point at the disc image (.iso/.gcm), the extracted disc folder, or its main.dol");
}

TEST(GameInstall, RefusesFoldersWithoutLevels) {
    TempDir dir;
    const std::string no_data = "couldn't find Quillmar: Emberwake game data in '" + dir.path().string() +
                                "'. Point at the disc image (.iso/.gcm), the extracted disc folder, or its main.dol";
    EXPECT_EQ(error_text(GameInstall::locate(dir.path() / "missing")),
              "'" + (dir.path() / "missing").string() + "' does not exist");
    // An empty path has no status on disk, so it is reported like a missing one.
    EXPECT_EQ(error_text(GameInstall::locate("")), "'' does not exist");

    EXPECT_EQ(error_text(GameInstall::locate(dir.path())), no_data);  // no LEVELS at all
    // LEVELS without any levels/NAME/objects.ngc.
    dir.write("LEVELS/A1/WORLDS.PS2", {1});
    // This path has three slashes and the next one has one, while a level's path has exactly two.
    dir.write("LEVELS/A1/x/objects.ngc", {1});
    dir.write("LEVELS/objects.ngc", {1});
    // The answer is the same as before but comes from a later step: the LEVELS folder now makes
    // this the data root, and the empty level list refuses it.
    EXPECT_EQ(error_text(GameInstall::locate(dir.path())), no_data);

    // A file named LEVELS is no data root: the search goes on to files/.
    TempDir shadow;
    // The name matches but is not a folder, so the search passes over the top folder and the
    // absent Quillmar to reach files.
    shadow.write("LEVELS", {1});
    shadow.write("files/levels/A1/objects.ngc", {1});
    auto g = GameInstall::locate(shadow.path());
    ASSERT_TRUE(g.ok()) << error_text(g);
    EXPECT_EQ(g->files, std::vector<std::string>{"levels/A1/objects.ngc"});

    // A LEVELS link to a real folder picks the candidate, but the index skips links.
    TempDir linked;
    linked.write("real/A1/objects.ngc", {1});
    // The folder check follows the link and accepts this root, then the index finds no regular
    // file below it and no level remains.
    fs::create_directory_symlink(linked.path() / "real", linked.path() / "LEVELS");
    EXPECT_EQ(error_text(GameInstall::locate(linked.path())),
              "couldn't find Quillmar: Emberwake game data in '" + linked.path().string() +
                  "'. Point at the disc image (.iso/.gcm), the extracted disc folder, or its main.dol");
}

TEST(GameInstall, FolderReadsLookNamesUp) {
    TempDir dir;
    const fs::path game = dir.path() / "game";
    dir.write("game/LEVELS/A1/OBJECTS.NGC", {1});
    dir.write("game/LEVELS/A1/WORLDS.PS2", {'w'});
    // On a file system that tells case apart, LEVELS and Levels are two folders. The index covers
    // the whole data root, so levels from both are listed whichever of them the search met first.
    dir.write("game/Levels/b2/objects.ngc", {2});  // its own folder: a second level
    dir.write("game/.hidden/x.txt", {'h'});
    dir.write("game/LEVELS/.secret", {'s'});
    dir.write("outside.txt", {'o'});
    // The target lies inside the game and is listed under its own name; the link adds no second
    // entry.
    fs::create_symlink(game / "LEVELS" / "A1" / "WORLDS.PS2", game / "link.ps2");
    auto g = GameInstall::locate(game);
    ASSERT_TRUE(g.ok()) << error_text(g);
    EXPECT_EQ(g->levels, (std::vector<std::string>{"A1", "b2"}));
    // The hidden file, the contents of the hidden folder and the link are absent, and "LEVELS"
    // sorts before "Levels" because E has a lower byte value than e.
    EXPECT_EQ(g->files,
              (std::vector<std::string>{"LEVELS/A1/OBJECTS.NGC", "LEVELS/A1/WORLDS.PS2", "Levels/b2/objects.ngc"}));
    EXPECT_EQ(read_text(*g, "levels/a1/worlds.ps2"), "w");
    EXPECT_EQ(read_text(*g, "LEVELS/A1/WORLDS.PS2"), "w");
    // None of these is a key of the index: some are spelled in a way that isn't normalised, some
    // name entries skipped while indexing, and "LEVELS/A1" is a folder, which gets no key. The
    // error repeats the name exactly as asked.
    for (std::string_view name :
         {"/LEVELS/A1/WORLDS.PS2", "LEVELS\\A1\\WORLDS.PS2", "LEVELS/A1/../A1/WORLDS.PS2", "./LEVELS/A1/WORLDS.PS2",
          "../outside.txt", ".hidden/x.txt", "LEVELS/.secret", "link.ps2", "LEVELS/A1", ""}) {
        EXPECT_EQ(read_text(*g, name), "error: '" + std::string(name) + "' is not in the game data");
    }

    // A file that vanished after indexing: an io error, and the install stays usable.
    fs::remove(game / "LEVELS/A1/OBJECTS.NGC");
    // The index still holds the path, so the lookup succeeds and the failure comes from opening
    // the file. The text after "io error:" is the system's own message.
    EXPECT_EQ(read_text(*g, "levels/a1/objects.ngc"), "error: io error: No such file or directory");
    EXPECT_EQ(read_text(*g, "levels/a1/worlds.ps2"), "w");
}

TEST(GameInstall, NamesDifferingInCaseAreBothListedAndTheLaterOneIsRead) {
    TempDir dir;
    dir.write("levels/a/objects.ngc", {1});
    dir.write("levels/a/data.bin", {'l'});
    dir.write("levels/a/DATA.BIN", {'u'});
    // The order of directory entries is not specified, so the test walks the folder itself and
    // remembers which of the two names comes last.
    std::string later;
    for (const auto& e : fs::directory_iterator(dir.path() / "levels/a"))
        if (e.path().filename() != "objects.ngc") later = e.path().filename().string();
    auto g = GameInstall::locate(dir.path());
    ASSERT_TRUE(g.ok()) << error_text(g);
    // Both spellings stay in the list although they share one index key.
    EXPECT_EQ(g->files, (std::vector<std::string>{"levels/a/DATA.BIN", "levels/a/data.bin", "levels/a/objects.ngc"}));
    // The entry indexed last has replaced the earlier one, so any spelling of the name reads that
    // file.
    EXPECT_EQ(read_text(*g, "LEVELS/A/DATA.BIN"), later == "DATA.BIN" ? "u" : "l");
}

TEST(GameInstall, LevelsInKeepsOnlyLevelObjectFiles) {
    // List order and repeats are kept, hence A1 twice, and the path with a doubled slash gives an
    // empty name. The rejected ones have the wrong number of slashes or a last part that is not
    // exactly objects.ngc.
    EXPECT_EQ(
        levels_in({"Levels/A1/OBJECTS.NGC", "levels/A1/x/objects.ngc", "levels/objects.ngc", "LEVELS/b/objects.ngc.bak",
                   "x/levels/c/objects.ngc", "levels//objects.ngc", "levels/Z/objects.ngc", "levels/A1/objects.ngc"}),
        (std::vector<std::string>{"A1", "", "Z", "A1"}));
}

TEST(GameInstall, DataRootPrefixOfADisc) {
    struct Case {
        std::vector<std::string> paths;
        std::optional<std::string> prefix;
    };
    // The first matching path wins, so "a/b/" beats the later path at the top. Within a path the
    // leftmost levels folder counts, giving "a/". "mylevels/" is no match because a slash must
    // stand before the word or the path must begin with it.
    const std::vector<Case> cases = {
        {{"opening.bnr", "LEVELS/A1/objects.ngc"}, ""},
        {{"Quillmar/LEVELS/A1/objects.ngc"}, "Quillmar/"},
        {{"a/b/levels/A1/OBJECTS.NGC", "levels/x/objects.ngc"}, "a/b/"},
        {{"a/levels/x/levels/y/objects.ngc"}, "a/"},
        {{"LEVELS/A1/WORLDS.PS2", "objects.ngc", "mylevels/A/objects.ngc"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(data_root_prefix(c.paths), c.prefix) << ::testing::PrintToString(c.paths);
}

TEST(GameInstall, IdentifyWarnsAboutUntestedCopies) {
    struct Case {
        std::string id;
        std::uint8_t version;
        std::optional<std::string> warning;
    };
    // Picks an ID that differs from the verified one even if the build setting is ZZZZ99 itself.
    const std::string other = kVerified == "ZZZZ99" ? "ZZZZ98" : "ZZZZ99";
    // The last two cases expect the same text with revisions 0 and 2: once the ID is unknown, the
    // revision is not mentioned.
    const std::vector<Case> cases = {
        {kVerified, 0, std::nullopt},
        {kVerified, 1, kVerified + " Rev 1 hasn't been tested (verified: Rev 0, the first release); loading anyway"},
        {other, 0, "game ID " + other + " hasn't been tested (verified: " + kVerified + "); loading anyway"},
        {other, 2, "game ID " + other + " hasn't been tested (verified: " + kVerified + "); loading anyway"},
    };
    for (const Case& c : cases) {
        formats::DiscHeader h;
        h.game_id = c.id;
        h.title = "T";
        h.version = c.version;
        const Identity who = identify(h);
        EXPECT_EQ(who.id, c.id);
        EXPECT_EQ(who.title, "T");
        EXPECT_EQ(who.revision, c.version);
        EXPECT_EQ(who.warning, c.warning) << c.id;
    }
}

TEST(GameInstall, OpensDiscImagesWithTheDataRootAnywhere) {
    TempDir dir;
    GameCopy copy = two_levels();
    copy.game_id = "ABCE01";
    copy.version = 3;
    const auto plain = testkit::disc_image(copy);
    // The same files one folder down, so the expectations in the loop hold only if the prefix is
    // found and cut off.
    const auto prefixed = testkit::disc_image(copy, "Quillmar");
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string_view kind;
    };
    // The file without an extension opens too: apart from .dol and .bin, the name does not decide
    // how a regular file is treated.
    const std::vector<Case> cases = {
        {"game.iso", plain.bytes, "disc image"},
        {"prefixed.gcm", prefixed.bytes, "disc image"},
        {"game.rvz", testkit::rvz_from_iso(prefixed.bytes), "RVZ disc image"},
        {"no-extension", plain.bytes, "disc image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = dir.write(c.name, c.bytes);
        auto g = GameInstall::locate(at);
        ASSERT_TRUE(g.ok()) << error_text(g);
        EXPECT_EQ(g->path, at);
        EXPECT_EQ(g->source_kind(), c.kind);
        // An image keeps its table order, with levelL1 first and objects.ngc before WORLDS.PS2,
        // unlike the sorted list of a folder.
        EXPECT_EQ(g->files, (std::vector<std::string>{"LEVELS/levelL1/objects.ngc", "LEVELS/levelL1/WORLDS.PS2",
                                                      "LEVELS/levelA1/objects.ngc", "LEVELS/levelA1/WORLDS.PS2",
                                                      "TEXT/menu.txt"}));
        // Level names are sorted for images as well, although the file list is not.
        EXPECT_EQ(g->levels, (std::vector<std::string>{"levelA1", "levelL1"}));
        EXPECT_EQ(g->id, "ABCE01");
        EXPECT_EQ(g->title, "Sample");
        EXPECT_EQ(g->revision, 3);
        EXPECT_EQ(g->warning, "game ID ABCE01 hasn't been tested (verified: " + kVerified + "); loading anyway");
        EXPECT_EQ(read_text(*g, "text/MENU.txt"), "hi");
        EXPECT_EQ(read_text(*g, "/TEXT/menu.txt"), "error: '/TEXT/menu.txt' is not in the game data");
        // Names start at the data root. On the prefixed image this one would be looked up under
        // Quillmar twice.
        EXPECT_EQ(read_text(*g, "Quillmar/TEXT/menu.txt"), "error: 'Quillmar/TEXT/menu.txt' is not in the game data");
    }
    // Files outside the prefix are not part of the game data.
    GameCopy outside;
    outside.level("A1");
    // stray.bin is added before the prefix is set and stays at the top of the disc; the level's
    // files added afterwards go under Quillmar.
    auto disc = testkit::DiscImage().add_file("stray.bin", {1}).prefix("Quillmar");
    for (const auto& f : outside.files) disc.add_file(f.path, f.bytes);
    auto g = GameInstall::locate(dir.write("outside.iso", disc.build().bytes));
    ASSERT_TRUE(g.ok()) << error_text(g);
    EXPECT_EQ(g->files, (std::vector<std::string>{"LEVELS/A1/objects.ngc", "LEVELS/A1/WORLDS.PS2"}));
}

TEST(GameInstall, RefusesImagesWithTheirTexts) {
    TempDir dir;
    const ByteVec iso = testkit::disc_image(two_levels()).bytes;
    const ByteVec rvz = testkit::rvz_from_iso(iso);
    const std::string how =
        ". In Dolphin, right-click the game \u2192 Convert File\u2026 \u2192 Format: "
        "RVZ (Zstandard) or ISO, then point at the new file";
    // Cut to 256 bytes, too few for a boot header.
    ByteVec short_iso(iso.begin(), iso.begin() + 0x100);
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string text;  // after "'{path}' "
    };
    // The RVZ cases each differ from the working image by one patched header value, so the refusal
    // can be traced to that value. The last two are no unsupported formats but images without the
    // game, and they get the other wording with the reason in brackets.
    const std::vector<Case> cases = {
        {"a.wia", testkit::unsupported_image("WIA"), "is a WIA image, which isn't supported" + how},
        {"a.gcz", testkit::unsupported_image("GCZ"), "is a GCZ image, which isn't supported" + how},
        {"a.ciso", testkit::unsupported_image("CISO"), "is a CISO image, which isn't supported" + how},
        {"a.wbfs", testkit::unsupported_image("WBFS"), "is a WBFS image, which isn't supported" + how},
        {"wii.rvz", testkit::patched_be32(rvz, testkit::rvz_offsets::kDiscType, 2),
         "is an RVZ image of a Wii disc, which isn't supported (only GameCube discs are)" + how},
        {"bzip.rvz", testkit::patched_be32(rvz, testkit::rvz_offsets::kCompression, 2),
         "is an RVZ image with Bzip2 compression, which isn't supported (only Zstandard is)" + how},
        {"lzma2.rvz", testkit::patched_be32(rvz, testkit::rvz_offsets::kCompression, 4),
         "is an RVZ image with Lzma2 compression, which isn't supported (only Zstandard is)" + how},
        {"text.iso", ByteVec(0x1000, 'x'),
         "is not a Quillmar: Emberwake disc image (no valid GameCube filesystem: no GameCube disc magic)"},
        {"nolevels.iso", testkit::DiscImage().game_id("OTHR01").title("Other").add_file("a/b.bin", {1}).build().bytes,
         "is not a Quillmar: Emberwake disc image (disc 'Other' (OTHR01) has no LEVELS data)"},
    };
    for (const Case& c : cases) {
        const fs::path at = dir.write(c.name, c.bytes);
        EXPECT_EQ(error_text(GameInstall::locate(at)), "'" + at.string() + "' " + c.text);
    }
    // A file too short to be judged is a read failure, not a wrong game, and this text does not
    // name the path.
    EXPECT_EQ(error_text(GameInstall::locate(dir.write("short.iso", short_iso))),
              "failed to read the disc image: disc image too short to contain a boot header");
    // Losing just the last byte is enough for the RVZ to be refused when it is opened.
    const fs::path truncated = dir.write("truncated.rvz", ByteVec(rvz.begin(), rvz.end() - 1));
    // Searching backwards from position 0 can match at the start only, so this compares the
    // beginning of the text and leaves the detail after it open.
    EXPECT_EQ(error_text(GameInstall::locate(truncated)).rfind("failed to read the disc image: RVZ is malformed", 0),
              0u)
        << error_text(GameInstall::locate(truncated));
}

TEST(GameInstall, RefusesWhatIsNeitherAFileNorAFolderWithoutWaiting) {
    // Opening a named pipe for reading waits for a writer: none ever comes here.
    TempDir dir;
    // The name ends in .iso, so the extension gives no hint and the refusal must come from the
    // file's type.
    const fs::path fifo = dir.path() / "game.iso";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The type comes from the status, which does not open the pipe; opening it for reading would
    // hang the test here.
    EXPECT_EQ(error_text(GameInstall::locate(fifo)),
              "'" + fifo.string() +
                  "' is not a Quillmar: Emberwake disc image (it is a named pipe, not a regular file or a folder)");
    EXPECT_EQ(error_text(GameInstall::locate("/dev/null")),
              "'/dev/null' is not a Quillmar: Emberwake disc image (it is a character device, not a regular file or "
              "a folder)");
    // Below the install too: the image reader opens regular files only.
    auto opened = formats::FileSource::open(fifo);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "not a regular file");

    // A pipe put where an indexed file was reads as an error, not a wait.
    testkit::write_extracted(dir.path() / "copy", two_levels());
    // The install is located while menu.txt is still a regular file, so the index holds its path
    // when the pipe takes its place.
    auto g = GameInstall::locate(dir.path() / "copy");
    ASSERT_TRUE(g.ok()) << error_text(g);
    const fs::path menu = dir.path() / "copy" / "files" / "TEXT" / "menu.txt";
    fs::remove(menu);
    ASSERT_EQ(::mkfifo(menu.c_str(), 0600), 0);
    // The lookup succeeds, and the type is checked again as the file is opened for this read.
    EXPECT_EQ(read_text(*g, "TEXT/menu.txt"), "error: io error: not a regular file");
}

TEST(GameInstall, ImageReadFailuresLeaveTheInstallUsable) {
    TempDir dir;
    GameCopy copy;
    copy.level("A1").add("zz/last.bin", ByteVec(0x800, 9));
    auto built = testkit::disc_image(copy);
    // Makes sure the file to be cut is the last one in the image, so the shortening below reaches
    // no other file.
    ASSERT_EQ(built.files.back().path, "zz/last.bin");
    // Of its 0x800 bytes, 2048, the first 16 remain.
    built.bytes.resize(built.files.back().offset + 0x10);  // the last file runs past the end
    auto g = GameInstall::locate(dir.write("cut.iso", built.bytes));
    // The missing end does not stop the image from opening; it shows when the file is read.
    ASSERT_TRUE(g.ok()) << error_text(g);
    EXPECT_EQ(read_text(*g, "zz/last.bin"), "error: failed to read the disc image: io error: unexpected end of file");
    // The level's objects.ngc is the first file of the copy and lies before the cut, so it still
    // reads in full after the failure above.
    EXPECT_EQ(read_text(*g, "levels/a1/objects.ngc"),
              std::string(copy.files[0].bytes.begin(), copy.files[0].bytes.end()));
}

TEST(GameInstall, SharedImageReadsFromSeveralThreads) {
    TempDir dir;
    GameCopy copy;
    copy.level("A1");
    // The sizes run from 3000 to 3007 bytes, 24028 in all, which is less than one chunk of 0x8000.
    // Different threads therefore tend to need the same decoded group. Each file has its own seed,
    // so contents taken from a wrong file would show.
    for (int i = 0; i < 8; ++i)
        copy.add("f/" + std::to_string(i), testkit::file_bytes(std::uint32_t(10 + i), 3000 + i));
    auto g = GameInstall::locate(
        dir.write("game.rvz", testkit::rvz_from_iso(testkit::disc_image(copy).bytes, {.chunk_size = 0x8000})));
    ASSERT_TRUE(g.ok()) << error_text(g);
    const GameInstall& shared = *g;
    // One slot per thread: each thread writes its own element and no lock is needed.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // In a given round the eight threads ask for eight different files. Over 20 rounds
                // each thread goes through all of them at least twice, so later rounds can meet
                // groups decoded earlier by others.
                const int i = (t + round) % 8;
                auto bytes = shared.read("F/" + std::to_string(i));
                // The level put two files in front, objects.ngc and WORLDS.PS2, so f/0 is at index
                // 2 of the copy.
                if (!bytes || *bytes != copy.files[std::size_t(2 + i)].bytes) ++wrong[std::size_t(t)];
            }
        });
    }
    // The counts are read after every thread has ended, which makes their writes visible here.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(GameInstall, BatchesReadAsFileByFile) {
    TempDir dir;
    GameCopy copy;
    copy.level("A1").level("B2");
    // The sizes go from 5000 to 38000 bytes in steps of 3000. The last two, 35000 and 38000, are
    // larger than a chunk of 0x8000, so the RVZ has to join several groups to give them.
    for (int i = 0; i < 12; ++i)
        copy.add("f/" + std::to_string(i), testkit::file_bytes(std::uint32_t(i), 5000 + 3000 * i));
    // The prefix makes the batch path add it to each name, just as the single read does.
    const auto iso = testkit::disc_image(copy, "Quillmar").bytes;
    std::vector<fs::path> copies = {dir.write("game.iso", iso),
                                    dir.write("game.rvz", testkit::rvz_from_iso(iso, {.chunk_size = 0x8000})),
                                    testkit::write_extracted(dir.path() / "folder", copy)};
    std::vector<std::string> names;
    // The names run backwards from 11 to 0, against the order in which the files were added, so
    // results returned in disc order would be noticed.
    for (int i = 11; i >= 0; --i) names.push_back("F/" + std::to_string(i));
    // A missing file in the middle must fail alone, at index 3, without shifting or spoiling its
    // neighbours.
    names.insert(names.begin() + 3, "f/missing");
    names.push_back("levels/b2/objects.ngc");
    for (const fs::path& at : copies) {
        SCOPED_TRACE(at.string());
        auto g = GameInstall::locate(at);
        ASSERT_TRUE(g.ok()) << error_text(g);
        // One thread and the default setting have to give identical results. The folder copy
        // ignores the setting and takes part for its contents.
        for (const formats::Parallel& p : {formats::Parallel{.threads = 1}, formats::Parallel{}}) {
            const auto batch = g->read_many(names, p);
            ASSERT_EQ(batch.size(), names.size());
            for (std::size_t i = 0; i < names.size(); ++i) {
                auto one = g->read(names[i]);
                // The single read is the reference, both for contents and for the text of a
                // failure.
                ASSERT_EQ(batch[i].ok(), one.ok()) << names[i];
                if (one)
                    EXPECT_TRUE(*batch[i] == *one) << names[i];
                else
                    EXPECT_EQ(batch[i].error().text(), one.error().text());
            }
            EXPECT_EQ(batch[3].error().text(), "'f/missing' is not in the game data");
        }
        // One buffer through every file, growing and shrinking, reads what fresh reads read.
        std::vector<std::uint8_t> reused;
        // The missing name comes fourth, so the buffer is also used again after a failed read, and
        // the next file must still come out complete.
        for (const std::string& name : names) {
            auto one = g->read(name);
            auto into = g->read_into(name, reused);
            ASSERT_EQ(into.ok(), one.ok()) << name;
            if (one)
                EXPECT_TRUE(reused == *one) << name;
            else
                EXPECT_EQ(into.error().text(), one.error().text());
        }
    }
}

TEST(GameInstall, RelativeMainDolFindsTheFolderItLiesIn) {
    TempDir dir;
    testkit::write_extracted(dir.path(), two_levels());
    // The working folder belongs to the whole process, so it is saved here for the tests that
    // follow.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path() / "sys");
    // A bare file name has no parent of its own; the climb works because the path is made absolute
    // while sys is the working folder.
    auto here = GameInstall::locate("main.dol");
    fs::current_path(dir.path());
    auto below = GameInstall::locate("sys/main.dol");
    // Put back before the first assertion, because a failed ASSERT leaves the test at once and
    // would skip a later restore.
    fs::current_path(before);
    ASSERT_TRUE(here.ok()) << error_text(here);
    ASSERT_TRUE(below.ok()) << error_text(below);
    // The absolute form serves the search alone, and the install keeps the path as it was typed.
    EXPECT_EQ(here->path, fs::path("main.dol"));
    EXPECT_EQ(below->id, kVerified);
}
