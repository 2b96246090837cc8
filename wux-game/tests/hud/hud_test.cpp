// The debug HUD's text and visibility, and both overlays drawn in a window.
#include <gtest/gtest.h>

#include "engine/diagnostics.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"
#include "game/audio/audio.hpp"
#include "game/frame_rate/frame_rate.hpp"
#include "game/hud/hud.hpp"
#include "game/level/level.hpp"
#include "game/options/options.hpp"
#include "game/population/population.hpp"
#include "game/status_hud/status_hud.hpp"
#include "game/world/world.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;
using testkit::ScopedEnv;

namespace {

// Both the files written to disk and the expected figures from room_counts come from this one
// value, so changing it keeps the two in step. The literal "3 placements: 3 items" and the
// literals in stats() have to be changed by hand.
const testkit::RoomLevel kL1{.props = 2, .items = 3};

// A game of levelL1 and a broken levelB1, opened as the given layout.
level::LoadedGame loaded_game(const testkit::TempDir& dir, testkit::ExtractedLayout layout = {}) {
    testkit::GameCopy copy;
    copy.title = "Sample";
    testkit::add_level_files(copy, "levelL1", testkit::room_level(kL1));
    testkit::LevelFileSet broken = testkit::room_level({});
    // Eight bytes are too few for the read of 0x40..0x80, so levelB1 fails to load while levelL1
    // loads. That gives the "Loaded 1/2 levels" count and the failure line expected below.
    broken.objects.resize(8);
    testkit::add_level_files(copy, "levelB1", broken);
    testkit::write_extracted(dir.path() / "game", copy, layout);
    auto install = install::GameInstall::locate(dir.path() / "game");
    EXPECT_TRUE(install.ok());
    auto game = level::LoadedGame::load(std::move(*install), std::string("levelL1"));
    EXPECT_TRUE(game.ok());
    return std::move(*game);
}

// The directory is declared before the app, so it is destroyed after it and the game's files
// outlive everything that may still read them. One test loads a level from the install again after
// construction.
struct Hud {
    testkit::TempDir dir;
    App app;
    explicit Hud(testkit::ExtractedLayout layout = {}) {
        app.use_manual_clock();
        app.insert_resource(options::GameOptions{});
        app.insert_resource(loaded_game(dir, layout));
        app.add_plugin(hud::HudPlugin{});
    }
    World& w() { return app.world(); }
    // Takes the first entity marked HudText, so one must exist by now. The tests here run at least
    // one update before calling it.
    Entity node() { return w().query<const hud::HudText>().entities().at(0); }
    std::string text() { return w().get<DebugText>(node())->text; }
    // Reads the node's own setting: any value but Hidden counts as shown, Inherited included.
    bool shown() { return *w().get<Visibility>(node()) != Visibility::Hidden; }
};

// A level that built: error is empty. The figures are made up and appear in the expected text as
// they stand, while the name has to match the level the tests load.
world::CurrentLevelStats stats() {
    return {.name = "levelL1",
            .population_summary = "3 items",
            .meshes = 4,
            .triangles = 44,
            .collision_triangles = 12,
            .error = std::nullopt,
            .bounds = std::nullopt};
}

// The key help closes the HUD's text in both full comparisons, after any failed level, and its
// leading blank line is part of the match.
const std::string kKeys =
    "\n\nWASD/stick move  Shift walk  J attack  L power  H turbo/defend  O strafe  C free camera  [ ] level  I "
    "population  K collision  M mute music  N next sound\nfree camera: WASD fly  Space/Ctrl up/down  Shift fast  "
    "right-drag look  wheel speed";

}  // namespace

TEST(Hud, ShownByTheOptionOrTheEnvironment) {
    // A null pointer stands for an unset variable. Unset, empty and exactly "0" mean off; "00"
    // means on, so the value is compared as text and not read as a number.
    const std::vector<std::pair<const char*, bool>> cases = {{nullptr, false}, {"0", false},  {"", false},
                                                             {"1", true},      {"yes", true}, {"00", true}};
    for (const auto& [value, on] : cases) {
        // Set before the Hud is built, so the value is in place whether it is read at start-up or
        // during an update.
        ScopedEnv env("WUX_DEBUG_HUD", value);
        Hud h;
        h.app.update();
        EXPECT_EQ(h.shown(), on) << (value ? value : "(unset)");
        // Option and environment combine as an or: turning the option on shows the HUD in every
        // case, and turning it off again falls back to what the environment asked for.
        h.w().resource_mut<options::GameOptions>().debug_overlay = true;
        h.app.update();
        EXPECT_TRUE(h.shown());
        h.w().resource_mut<options::GameOptions>().debug_overlay = false;
        h.app.update();
        EXPECT_EQ(h.shown(), on);
    }
}

TEST(Hud, ReportsTheGameTheLevelAndTheFailedChecks) {
    Hud h;
    h.app.update();
    EXPECT_EQ(h.text(), "");  // no level built yet
    h.w().insert_resource(stats());
    h.w().insert_resource(audio::AudioStatus{.music = "tune", .last_sound = "", .music_muted = true});
    h.w().insert_resource(population::PopulationView{population::PopulationView::Markers});
    auto& game = h.w().resource<level::LoadedGame>();
    // The level's population, for the player start.
    h.w().insert_resource(
        population::LevelPopulation{"levelL1", level::load_level(game.install, "levelL1")->population});
    h.app.update();
    const auto l1 = testkit::room_counts(kL1);
    // The two counts differ on purpose: 1/2 covers both levels in the game, whereas (1/1) leaves
    // out the one that failed.
    const std::string head = fmt::format(
        "Sample [WUXE00] - extracted folder\nLoaded 1/2 levels: {} triangles, 2 textures\n\nlevelL1 (1/1): ",
        l1.triangles);
    const std::string failed = "\nlevel levelB1 failed: objects.ngc: file is truncated: needed bytes 0x40..0x80";
    EXPECT_EQ(h.text(), head + fmt::format("{} objects, 44 triangles in 4 meshes, 12 collision triangles", l1.placed) +
                            "\nmusic: tune (muted)\n3 placements: 3 items\nplayer start: 0.0 0.0 -8.0, yaw 0 deg"
                            "\npopulation shown: markers" +
                            failed + kKeys);

    // Arriving at another start entry (from the hub), the line shows that entry.
    auto arriving = level::load_level(game.install, "levelL1")->population;
    // A copy of the existing start with another slot and position, so its yaw stays 0. The last
    // value given to LevelPopulation below, 1, selects this slot.
    formats::Locator second = arriving.locators.front();
    second.slot = 1;
    second.position = formats::Vec3(3.0f, 0.0f, 4.0f);
    arriving.locators.push_back(second);
    h.w().insert_resource(population::LevelPopulation{"levelL1", std::move(arriving), 1});
    h.w().insert_resource(stats());
    h.app.update();
    EXPECT_NE(h.text().find("\nplayer start: 3.0 0.0 4.0, yaw 0 deg\n"), std::string::npos) << h.text();

    // A level that failed to build: no placements, start or population lines.
    world::CurrentLevelStats bad = stats();
    // The population and its markers view are still inserted, so it is the error alone that
    // removes their lines and replaces the mesh figures.
    bad.error = "WORLDS.PS2: broken";
    h.w().insert_resource(bad);
    // With a last sound the music line gains a "sound:" part; the empty name used earlier added
    // none.
    h.w().insert_resource(audio::AudioStatus{.music = "tune", .last_sound = "bell", .music_muted = false});
    h.app.update();
    EXPECT_EQ(h.text(), head + "failed to load: WORLDS.PS2: broken\nmusic: tune  sound: bell" + failed + kKeys);

    // Nothing watched changed: the text is left alone.
    h.w().get_mut<DebugText>(h.node())->text = "kept";
    h.app.update();
    EXPECT_EQ(h.text(), "kept");
}

TEST(Hud, StartsBelowThePartyStatusWhileThatShows) {
    Hud h;
    DebugText status;
    status.size = 22.0f;
    status.position = {14.0f, 12.0f};
    status.text = "P1 WAR\nGOLD 0";
    // The status plugin is not added here; a bare entity with the StatusText marker takes its
    // place, which is enough for the HUD to find the block.
    const Entity block = h.w().spawn(std::move(status), Visibility::Inherited, status_hud::StatusText{});
    h.app.update();
    // The block's top at 12, plus two lines (one newline in the text) of 22 times the spacing,
    // plus a gap of 12. The HUD keeps its own x of 12 and does not take the block's 14.
    const float below = 12.0f + 2 * 22.0f * kDebugTextLineSpacing + 12.0f;
    EXPECT_EQ(h.w().get<DebugText>(h.node())->position, glm::vec2(12.0f, below));
    *h.w().get_mut<Visibility>(block) = Visibility::Hidden;
    h.app.update();
    EXPECT_EQ(h.w().get<DebugText>(h.node())->position, glm::vec2(12.0f, 12.0f));
    *h.w().get_mut<Visibility>(block) = Visibility::Inherited;
    // The block is visible again but has no text, so it takes no room and the HUD stays at the
    // top.
    h.w().get_mut<DebugText>(block)->text.clear();  // no hero in the party yet
    h.app.update();
    EXPECT_EQ(h.w().get<DebugText>(h.node())->position, glm::vec2(12.0f, 12.0f));
}

TEST(Hud, AnInstallWithoutTitleOrId) {
    // With this layout neither title nor id can be read from the install, so the heading uses a
    // fixed title and "?" for the id.
    Hud h({.root = testkit::DataRoot::Here, .sys_boot_bin = false});
    h.w().insert_resource(stats());
    h.app.update();
    EXPECT_TRUE(h.text().starts_with("Quillmar: Emberwake [?] - extracted folder\n")) << h.text();
}

TEST(Overlays, BothShowTheirTextInTheWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    std::string error;
    // The window comes first because the renderer needs its GL context.
    auto window = PlatformWindow::create(Window{}, false, error);
    ASSERT_TRUE(window) << error;
    auto renderer = GlRenderer::create(error);
    ASSERT_TRUE(renderer) << error;
    {
        // Lives in an inner scope so that the app and its resources are gone before the renderer
        // and window are released.
        Hud h;
        auto& clock = h.app.use_manual_clock();
        h.app.add_plugin(TransformPlugin{}).add_plugin(RenderPlugin{});
        // The smoothing is 2 / (n + 1) for n = 120, the usual factor of an exponential moving
        // average over that many samples.
        h.app.add_plugin(DiagnosticsPlugin{.history_length = 120, .smoothing = 2.0 / 121.0, .log = false});
        h.app.add_plugin(frame_rate::FrameRatePlugin{});
        h.w().insert_resource(ClearColor{{0.02f, 0.02f, 0.03f, 1.0f}});
        h.w().resource_mut<options::GameOptions>().debug_overlay = true;
        h.w().resource_mut<options::GameOptions>().frame_rate = true;
        h.w().insert_resource(stats());
        // Forty steps of 20 ms make 0.8 s of game time, and 1000 / 20 gives the 50 FPS expected,
        // however fast the test really runs.
        for (int i = 0; i < 40; ++i) {
            clock.advance(std::chrono::milliseconds(20));
            h.app.update();
        }
        EXPECT_EQ(h.w().get<DebugText>(h.w().query<const frame_rate::FrameRateText>().entities().at(0))->text,
                  "50 FPS");
        const glm::uvec2 size{640, 360};
        renderer->render(h.w(), size);
        const Rgba8Image img = renderer->read_window(size);
        // Light text on the dark clear colour: the HUD at the top left, the rate at the top right.
        auto lit = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
            // Counts pixels whose red is above 128; the upper bounds are exclusive. The clear
            // colour's red of 0.02 is far below that, so background adds nothing.
            int n = 0;
            for (std::uint32_t y = y0; y < y1; ++y)
                for (std::uint32_t x = x0; x < x1; ++x) n += img.at(x, y).r > 128;
            return n;
        };
        // The box starts at (12, 12), the HUD's place when no party status shows.
        EXPECT_GT(lit(12, 200, 12, 30), 20);
        EXPECT_GT(lit(540, 628, 8, 30), 20);
        // A region neither overlay reaches, which shows that the counts above come from text and
        // not from the background.
        EXPECT_EQ(lit(300, 400, 300, 360), 0);
    }
    // The renderer goes before the window, since its GL objects need the window's context to be
    // released.
    renderer.reset();
    window.reset();
}
