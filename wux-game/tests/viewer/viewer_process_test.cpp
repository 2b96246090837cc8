// The built executable in viewer mode, on a copy with the sample characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/render/png.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/process.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

#ifndef WUX_GAME_BINARY
#error "the build passes the executables' paths"
#endif

using namespace wux;
namespace fs = std::filesystem;

namespace {

// The temp dir and the two game copies are made once and shared by the suite's tests. Artifacts
// and pictures go into folders beside the copies, so one run leaves nothing of these inside a copy
// that a later run reads.
class ViewerProcess : public ::testing::Test {
protected:
    // The temp dir has to exist first, since both copies are written beneath it.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<testkit::TempDir>();
        root_ = testkit::write_extracted(dir_->path() / "game", testkit::sample_game());
        // The sample levels alone: no hero class, and no monster but the
        // boss arena's own creature.
        testkit::GameCopy bare;
        bare.game_id = "WUXE00";
        testkit::add_sample_levels(bare);
        bare_ = testkit::write_extracted(dir_->path() / "bare", bare);
    }
    // Ends the temp dir's life with the suite rather than at program exit. The two roots are plain
    // paths beneath it, so they must not be used after this.
    static void TearDownTestSuite() { dir_.reset(); }

    // Runs the built viewer on the given copy. Its environment is the test's own without the
    // listed variables, so a setting in the developer's shell can't redirect the game or its
    // pictures.
    testkit::ProcessResult run(std::vector<std::string> args, bool display, const fs::path& game,
                               std::map<std::string, std::string> extra = {}) {
        auto env = testkit::environment_without({"QUILLMAR_GAME", "QUILLMAR_DISC", "WUX_SCREENSHOT", "WUX_SHOTS"});
        // Both display variables go together, so that a run without a display can't open its
        // window on the desktop the tests are started from.
        if (!display) env.erase("DISPLAY"), env.erase("WAYLAND_DISPLAY");
        // The caller's own settings win over these.
        extra.merge(std::map<std::string, std::string>{
            {"WUX_ARTIFACTS", (dir_->path() / "art").string()}, {"WUX_MUTE", "1"}, {"ALSOFT_DRIVERS", "null"}});
        // Assigning replaces an inherited value of the same name, where an insert would keep it.
        for (auto& [k, v] : extra) env[k] = v;
        args.insert(args.begin(), {WUX_GAME_BINARY, game.string(), "--viewer"});
        return testkit::run_process(args, env);
    }
    static fs::path shots() { return dir_->path() / "shots"; }

private:
    static inline std::unique_ptr<testkit::TempDir> dir_;
    static inline fs::path root_, bare_;

protected:
    static const fs::path& bare() { return bare_; }
    static const fs::path& game() { return root_; }
};

}  // namespace

TEST_F(ViewerProcess, BadOptionsEndWithTheirTextAndStatusOne) {
    struct Case {
        std::vector<std::string> args;
        bool bare;
        std::string err;
    };
    // These runs get no display, so each message must come out without one. The second case gives
    // a bad monster and a good class: the error is about the monster, which is looked at first.
    // The choices come from the copy in use, so the bare one offers CHIMERA alone.
    const Case cases[] = {
        {{"--character", "xyz"},
         false,
         "No class 'xyz'. Choices: ARC, DWF, FAL, HYE, JAC, JES, KNI, MED, MIN, OGR, SOR, SUM, TIG, UNI, VAL, WAR, "
         "WIZ\n"},
        {{"--monster", "ogre", "--character", "WAR"},
         false,
         "No monster 'ogre'. Choices: BAT, CHIMERA, DEATH, GATE, GOLEM, GRU, KNI, RAT, SCO, TRO\n"},
        {{}, true, "No classes found on the disc.\n"},
        {{"--monster", "bat"}, true, "No monster 'bat'. Choices: CHIMERA\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const auto r = run(c.args, false, c.bare ? bare() : game());
        EXPECT_EQ(r.status, 1);
        // Only the end is compared, which leaves room for other output ahead of the message.
        EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    }
}

TEST_F(ViewerProcess, ScreenshotPerActionShowsThePosedFigure) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under Xvfb)";
    fs::create_directories(shots());
    std::vector<engine::Rgba8Image> pictures;
    for (const char* action : {"READY", "VICTORY", "ATTQUICK1"}) {
        SCOPED_TRACE(action);
        const fs::path shot = shots() / (std::string(action) + ".png");
        const auto r =
            run({"--character", "KNI", "--action", action}, true, game(), {{"WUX_SCREENSHOT", shot.string()}});
        ASSERT_EQ(r.status, 0) << r.err;
        auto png = engine::read_png(shot.string());
        ASSERT_TRUE(png) << shot;
        pictures.push_back(std::move(*png));
    }
    // Something stands in the middle third of the picture: a good share of it is not background.
    const engine::Rgba8Image& ready = pictures[0];
    // For a picture of 600 by 480 this looks at rows 80 to 479 and columns 200 to 399. That is
    // 80000 pixels, of which more than 4000 must be drawn.
    std::size_t drawn = 0, middle = 0;
    for (std::uint32_t y = ready.height / 6; y < ready.height; ++y) {
        for (std::uint32_t x = ready.width / 3; x < 2 * ready.width / 3; ++x) {
            const std::uint8_t* p = &ready.pixels[(std::size_t(y) * ready.width + x) * 4];
            ++middle;
            // The sum is taken in int, so it can't wrap. A pixel of 20, 20, 20 still counts as
            // background, 21, 20, 20 as drawn.
            if (p[0] + p[1] + p[2] > 60) ++drawn;
        }
    }
    EXPECT_GT(drawn, middle / 20) << drawn << " of " << middle;
    // Each action poses it differently.
    for (std::size_t a = 0; a < pictures.size(); ++a) {
        for (std::size_t b = a + 1; b < pictures.size(); ++b) {
            ASSERT_EQ(pictures[a].pixels.size(), pictures[b].pixels.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < pictures[a].pixels.size(); i += 4) {
                // Steps by whole pixels of four bytes and adds one for a pixel whose red or green
                // differs; a change in blue alone is not counted.
                differ += pictures[a].pixels[i] != pictures[b].pixels[i] ||
                          pictures[a].pixels[i + 1] != pictures[b].pixels[i + 1];
            }
            // More than one pixel in a hundred must differ: for 640 by 480 that is over 3072 of
            // 307200.
            EXPECT_GT(differ, pictures[a].pixels.size() / 4 / 100) << a << " vs " << b;
        }
    }
}
