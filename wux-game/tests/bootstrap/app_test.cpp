// What the entry decides before the engine runs: start mode, first hero,
// switches; and its two diagnostics against a manual clock.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/render/mesh.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/cheats/cheats.hpp"
#include "game/files/files.hpp"
#include "game/world/world.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using bootstrap::Args;

namespace {

// Puts a program name in front, as the parser expects it as the first word. A failed parse is
// recorded and yields default Args, so the test goes on without reading a value that isn't there.
Args parse(std::vector<std::string> words) {
    words.insert(words.begin(), "wux-game");
    auto a = Args::parse(words);
    EXPECT_TRUE(a.ok()) << a.error();
    return a ? *a : Args{};
}

}  // namespace

TEST(StartMode, OptionsDecideTheLevelAndWhetherToPlayAtOnce) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> level;
        bool play;
    };
    // Naming a level, a class or a hero starts play at once, but only --level fixes where. With
    // --character or --name alone the level stays unset, which differs from the default levelL1. A
    // variant alone changes neither answer.
    const std::vector<Case> cases = {
        {{}, "levelL1", false},
        {{"--level", "levelB2"}, "levelB2", true},
        {{"--level", "levelB2", "--name", "x"}, "levelB2", true},
        {{"--character", "kni"}, std::nullopt, true},
        {{"--name", "bob"}, std::nullopt, true},
        {{"--variant", "red"}, "levelL1", false},
    };
    for (const Case& c : cases) {
        const auto mode = bootstrap::start_mode(parse(c.args));
        EXPECT_EQ(mode.level, c.level);
        EXPECT_EQ(mode.play_at_once, c.play);
    }
}

TEST(FirstHero, NameClassAndVariant) {
    struct Case {
        std::vector<std::string> args;
        std::string name, class_, variant;
    };
    // The optional is dereferenced unchecked, so this test relies on COPPER being in the table of
    // secret characters.
    const auto copper = *cheats::secret_character("COPPER");
    const std::vector<Case> cases = {
        {{}, "OSKIM", "WAR", "BLU"},
        {{"--character", "kni"}, "OSKIM", "KNI", "BLU"},
        {{"--character", "dwf", "--variant", "red"}, "OSKIM", "DWF", "RED"},
        {{"--name", "bob"}, "BOB", "WAR", "BLU"},
        // A code name, in any case, wins over --character and --variant.
        {{"--name", "cOpPeR", "--character", "wiz", "--variant", "yel"},
         "COPPER",
         std::string(cheats::kClassCodes[copper.class_]),
         cheats::variant(copper)},
    };
    for (const Case& c : cases) {
        const auto hero = bootstrap::first_hero(parse(c.args));
        EXPECT_EQ(hero.name, c.name);
        EXPECT_EQ(hero.class_, c.class_);
        EXPECT_EQ(hero.variant, c.variant);
    }
    // The COPPER case takes its expected values from the same table the code reads. These two
    // lines pin the entries themselves, so a changed table doesn't slip through.
    EXPECT_EQ(cheats::variant(copper), "REDGEI");
    EXPECT_EQ(cheats::kClassCodes[copper.class_], "DWF");
}

TEST(FirstHero, JoinsSlotZeroOnlyWhenPlayingAtOnce) {
    const install::GameInstall install;
    // Without play at once the party stays empty, whatever hero the options describe.
    EXPECT_TRUE(bootstrap::first_party(install, parse({}), false).members().empty());
    const party::Party party = bootstrap::first_party(install, parse({"--character", "kni"}), true);
    ASSERT_EQ(party.members().size(), 1u);
    const party::Member* m = party.get(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "OSKIM");
    EXPECT_EQ(m->class_, "KNI");
    EXPECT_EQ(m->variant, "BLU");
    EXPECT_EQ(m->record.class_, "KNI");
    // The first hero plays from the keyboard and has no pad assigned.
    EXPECT_EQ(m->controls, (party::Controls{.pad = std::nullopt, .keyboard = true, .skip_input = false}));
}

TEST(Switches, OnWhenSetToAnythingButEmptyOrZero) {
    // A null value stands for the variable being unset. Only the exact text "0" means off, so "00"
    // is on, and so is "no". The lone byte \xff isn't valid UTF-8 and counts as off.
    const std::vector<std::pair<const char*, bool>> cases = {
        {nullptr, false}, {"", false}, {"0", false}, {"\xff", false}, {"no", true}, {"1", true}, {"00", true}};
    for (const auto& [value, on] : cases) {
        testkit::ScopedEnv fps("WUX_FPS", value);
        EXPECT_EQ(files::env_on("WUX_FPS"), on) << (value ? value : "(unset)");
    }
}

// WUX_STEP_CLOCK: a single digit from 1 to 7 asks for that many ticks a
// frame; the app then runs exactly that many on every frame after the first
// (whose time is zero), at the game's own timestep, whatever the frames took.
TEST(StepClock, EveryFrameMovesPlayOnByTheTicksAsked) {
    // The value has to be one character from 1 to 7. A leading zero or blank makes it two
    // characters, so "07" and " 3" give 0 just as "x" does.
    const std::vector<std::pair<const char*, std::uint32_t>> cases = {{nullptr, 0}, {"", 0},   {"0", 0},  {"8", 0},
                                                                      {"12", 0},    {"07", 0}, {" 3", 0}, {"x", 0},
                                                                      {"1", 1},     {"4", 4},  {"7", 7}};
    for (const auto& [value, ticks] : cases) {
        SCOPED_TRACE(value ? value : "(unset)");
        EXPECT_EQ(bootstrap::step_clock_ticks(value), ticks);
        // The values that ask for nothing end here, so the step clock itself is run only for 1, 4
        // and 7.
        if (ticks == 0) continue;
        struct Ticks {
            std::uint32_t n = 0;
        };
        engine::App app;
        // The timestep is in place before the step clock is switched on. Asking for 4 ticks then
        // makes a frame worth 4/30 of a second.
        app.world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        app.init_resource<Ticks>();
        app.add_systems(engine::FixedUpdate,
                        engine::system("count", [](engine::World& w) { ++w.resource_mut<Ticks>().n; }));
        bootstrap::use_step_clock(app, value);
        // Fractions such as 7/30 aren't exact in binary, so a small error per frame could add up
        // to a lost or extra tick. Over 600 frames that would show: with 7 ticks the last frame
        // must read 599 * 7 = 4193.
        for (std::uint32_t frame = 0; frame < 600; ++frame) {
            app.update();
            // Frame 0 has no elapsed time and so no ticks, which is why the product starts at
            // zero. The assertion ends the test at the first mismatch instead of repeating it for
            // the remaining frames.
            ASSERT_EQ(app.world().resource<Ticks>().n, frame * ticks) << "frame " << frame;
        }
    }
}

TEST(SlowFrames, ReportedAfterTheFirstSixty) {
    engine::App app;
    auto& clock = app.use_manual_clock();
    app.add_systems(engine::Last, engine::system(bootstrap::LogSlowFrames{}));
    testkit::LogCapture log("%v");
    for (int frame = 1; frame <= 62; ++frame) {
        // Frames 30 and 61 take 25 ms and the others 10 ms. Frame 30 falls within the first sixty
        // and must stay silent, frame 61 is reported, and frame 62 shows that a normal frame
        // afterwards adds nothing.
        clock.advance(std::chrono::milliseconds(frame == 30 || frame == 61 ? 25 : 10));
        app.update();
    }
    EXPECT_EQ(log.text(), "diagnostics: slow frame 61: 25.0 ms\n");
}

TEST(Memstats, ReportsAtOnceThenAboutEveryTwoSeconds) {
    engine::App app;
    auto& clock = app.use_manual_clock();
    app.init_asset<engine::Mesh>();
    engine::World& w = app.world();
    w.spawn(world::LevelEntity{});
    w.spawn(engine::Mesh3d{w.resource_mut<engine::Assets<engine::Mesh>>().add(engine::Mesh{})}, world::LevelEntity{});
    // This entity's mesh handle is a default one, so it counts as meshed without adding a mesh
    // asset. That gives 3 entities, 2 with a level mark, 2 meshed, but 1 mesh.
    w.spawn(engine::Mesh3d{});
    // A next time of zero makes the very first update report. The material count comes from the
    // callback, hence the 4 in the expected line.
    app.add_systems(engine::Last, engine::system(bootstrap::LogMemstats{
                                      .next = 0.0f, .level_materials = [](const engine::World&) { return 4; }}));
    testkit::LogCapture log("%v");
    const std::string line =
        "memstats: 3 entities (2 level, 2 meshed), 1 meshes, 4 level materials, 0 standard materials, 0 images, 0 "
        "audio sources\n";
    app.update();
    EXPECT_EQ(log.text(), line);
    // Nineteen steps of 100 ms reach 1.9 seconds and must add no line. The twentieth, after the
    // loop, reaches 2.0 and brings the second report.
    for (int i = 0; i < 19; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        app.update();
    }
    EXPECT_EQ(log.text(), line);  // 1.9 s
    clock.advance(std::chrono::milliseconds(100));
    app.update();
    EXPECT_EQ(log.text(), line + line);
}
