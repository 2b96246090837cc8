/*
 * Follows camera records from world data files on disk into play. read_level_cameras gathers them
 * from an install into entries found by level name, and make_camera combines such an entry with
 * the level's population. The tests that read files first write a game copy into a temporary
 * directory and locate the install there. One test needs no files and checks the camera locators
 * given to the sample rooms.
 */
#include <gtest/gtest.h>

#include "game/play_camera/play_camera.hpp"
#include "game/level/level.hpp"
#include "install/install.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_cameras.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_data_writer.hpp"

using namespace wux;
using namespace wux::play_camera;

namespace {

// The distance goes into the first tail value, read back as the standard distance, with 60 after
// it as the far distance. Files that differ only in this argument therefore show which one won.
std::vector<std::uint8_t> world_data(const char* level, float distance) {
    testkit::WorldDataFile f;
    f.audio.push_back({.name = "a", .stream = "a"});
    f.cameras.push_back(
        {.id = 0, .value = 0.2f, .has_view = true, .view = {-1, -2, -3, 1, 2, 3}, .tail = {distance, 60.0f}});
    testkit::LevelRecord l;
    l.name = level;
    l.light = {0.5f, 0.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    f.levels.push_back(l);
    return testkit::world_data_file(f);
}

}  // namespace

TEST(LevelCameras, ReadsEveryWorldDataFileLaterOnesWinning) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    copy.add("WDATA/A.WAD", world_data("A1", 20.0f));
    copy.add("WDATA/B.wad", world_data("a1", 30.0f));  // the same folder in other letters
    // Three bytes are no readable file. The read must go on past them and log a line that begins
    // with the file's path.
    copy.add("WDATA/C.WAD", {1, 2, 3});
    // Holds a valid record for B1, so a missing levelB1 entry shows that the file's extension
    // decides, not its contents.
    copy.add("WDATA/NOTES.TXT", world_data("B1", 40.0f));
    testkit::TempDir dir;
    testkit::write_extracted(dir.path() / "game", copy);
    auto install = install::GameInstall::locate(dir.path() / "game");
    ASSERT_TRUE(install);
    testkit::LogCapture log;
    const LevelCameras cameras = read_level_cameras(*install);
    log.restore();
    // A1 and a1 fall together into one entry, and the lookup below finds it in capitals.
    ASSERT_EQ(cameras.levels.size(), 1u);
    const LevelCameraEntry* e = cameras.find("LEVELA1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(standard_distance(e->camera), 30.0f);
    EXPECT_EQ(far_distance(e->camera), 60.0f);
    EXPECT_EQ(group_pitch(e->camera), 0.2f);
    EXPECT_EQ(target_bounds(&e->camera, Vec3(0.0f), Vec3(0.0f)),
              std::make_pair(Vec3(-1.0f, -2.0f, -3.0f), Vec3(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(e->light[0], 0.5f);
    EXPECT_NE(log.text().find("WDATA/C.WAD: "), std::string::npos) << log.text();
    EXPECT_EQ(cameras.find("levelB1"), nullptr);
}

TEST(LevelCameras, SampleRoomsCarryTheirCameraSpots) {
    std::vector<testkit::LocatorSpec> locators;
    testkit::add_camera_locators(locators, 16.0f);
    int path = 0, opening = 0, cut = 0;
    for (const auto& l : locators) {
        // Each comparison adds 1 when it holds and 0 otherwise.
        path += l.code == testkit::kPathPoint;
        opening += l.code == testkit::kOpeningSpot;
        cut += l.code == testkit::kCutPoint;
    }
    EXPECT_EQ(path, 2);
    EXPECT_EQ(opening, 1);
    EXPECT_EQ(cut, 1);
    // The opening spot looks at the player start (0, 0, -8).
    formats::Locator spot;
    for (const auto& l : locators)
        if (l.code == testkit::kOpeningSpot) spot.position = l.position, spot.rotation = l.rotation;
    const View v = locator_view(spot, Vec3(0.0f, 0.0f, -8.0f));
    EXPECT_NEAR(v.target.x, 0.0f, 1e-3f);
    EXPECT_NEAR(v.target.y, 0.0f, 1e-3f);
    EXPECT_NEAR(v.target.z, -8.0f, 1e-3f);
}

TEST(LevelCameras, SampleArenaGetsABossFraming) {
    testkit::TempDir dir;
    testkit::write_extracted(dir.path() / "game", testkit::sample_game());
    auto install = install::GameInstall::locate(dir.path() / "game");
    ASSERT_TRUE(install);
    const LevelCameras cameras = read_level_cameras(*install);
    auto arena = level::load_level(*install, testkit::kBossArenaLevel);
    ASSERT_TRUE(arena) << arena.error();
    // LevelStart takes pointers, so the loaded level and the camera table must stay alive until
    // make_camera has run.
    LevelStart s;
    s.population = &arena->population;
    s.cameras = cameras.find(testkit::kBossArenaLevel);
    ASSERT_NE(s.cameras, nullptr);
    const PlayCamera c = make_camera(s);
    ASSERT_TRUE(c.boss);
    EXPECT_EQ(c.boss->setup.asleep_far, testkit::sample_arena_cameras().boss.floats[3]);
    EXPECT_FALSE(c.intro);
    // The other rooms keep their opening flight and have no framing.
    auto room = level::load_level(*install, "levelA1");
    ASSERT_TRUE(room);
    s.population = &room->population;
    s.cameras = cameras.find("levelA1");
    EXPECT_FALSE(make_camera(s).boss);
}
