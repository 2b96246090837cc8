// The hourglass: its sand bands for the share used, following a StopTime
// power (refills, the hero it follows, its loop sound) and a timed level's
// countdown, drawn with the sample copy's POWERUPS pictures.
#include <gtest/gtest.h>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/game_hud/game_hud.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"
#include "install/install.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::game_hud;

TEST(Hourglass, TheSandBandsForTheShareUsed) {
    struct Case {
        float f;
        float upper_y, upper_h, upper_from;
        float lower_y, lower_h, lower_from;
    };
    // Worked from the glass's rows: the upper sand sinks from y 24, the lower rises from y 106.
    for (const Case& c : {Case{0.0f, 24, 41, 23, 106, 23, 105}, Case{1.0f, 63, 2, 64, 68, 61, 67},
                          Case{0.5f, 44, 21, 43.5f, 87, 42, 86}}) {
        const Sand s = sand_of(c.f);
        ASSERT_TRUE(s.upper && s.lower) << c.f;
        EXPECT_EQ(s.upper->y, c.upper_y) << c.f;
        EXPECT_EQ(s.upper->h, c.upper_h) << c.f;
        EXPECT_EQ(s.upper->from, c.upper_from) << c.f;
        EXPECT_EQ(s.upper->to, 64.0f);
        EXPECT_EQ(s.lower->y, c.lower_y) << c.f;
        EXPECT_EQ(s.lower->h, c.lower_h) << c.f;
        EXPECT_EQ(s.lower->from, c.lower_from) << c.f;
        EXPECT_EQ(s.lower->to, 128.0f);
    }
}

namespace {

party::Member hero() {
    party::Member m;
    m.name = "ANN";
    m.class_ = "WAR";
    m.record.health = 100.0f;
    return m;
}

struct GlassApp {
    testkit::TempDir dir;
    engine::App app;
    engine::MessageReader<audio::LoopSoundAt> loops;
    engine::ManualClock* clock = nullptr;

    GlassApp() {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_look_banks(copy);
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install);
        auto& w = app.world();
        w.insert_resource(level::LoadedGame{std::move(*install), {level::LevelSummary{}}, {}, 0});
        w.init_resource<engine::Assets<engine::Image>>();
        w.init_resource<font::Draw2d>();
        party::Party party;
        party.join(0, hero());
        party.join(2, hero());
        w.insert_resource(std::move(party));
        player::Player pl;
        pl.slot = 2;
        pl.mover.position = {1.0f, 2.0f, 3.0f};
        w.spawn(std::move(pl));
        app.set_fixed_loop(false);
        app.add_systems(engine::Update,
                        engine::system("game_hud::draw_hourglass", DrawHourglass{}).writes<audio::LoopSoundAt>());
        wux::test::bare_world_messages(w);
        clock = &app.use_manual_clock();
    }
    player_state::PlayerState& record(std::size_t slot) {
        return app.world().resource_mut<party::Party>().get(slot)->record;
    }
    void stop_time(std::size_t slot, float left) {
        player_state::PlayerState& r = record(slot);
        r.powers[4] = {9, 0x8, 0.0f, left, player_state::SlotState::On};
        r.bits.special = 0x8;
    }
    const std::vector<font::Quad>& frame() {
        app.world().resource_mut<font::Draw2d>().clear();
        clock->advance(std::chrono::milliseconds(20));
        app.update();
        return app.world().resource<font::Draw2d>().images;
    }
    std::vector<audio::LoopSoundAt> sounds() {
        std::vector<audio::LoopSoundAt> out;
        for (const auto& l : loops.read(app.world())) out.push_back(l);
        return out;
    }
};

// The upper band's top, the second-to-last quad.
float upper_top(const std::vector<font::Quad>& images) { return images[images.size() - 2].y; }

}  // namespace

TEST(Hourglass, StopTimeFillsTheGlassAndSoundsAtItsHero) {
    GlassApp a;
    EXPECT_TRUE(a.frame().empty());  // no time runs
    a.stop_time(2, 20.0f);
    auto images = a.frame();
    ASSERT_EQ(images.size(), 4u);  // glass, stream, upper and lower sand
    EXPECT_EQ(images[0].x, 1.0f);
    EXPECT_EQ(images[0].y, 1.0f);
    EXPECT_EQ(images[0].w, 128.0f);  // the glass's own size
    EXPECT_EQ(images[1].x, 63.0f);
    EXPECT_EQ(images[1].y, 58.0f);
    EXPECT_EQ(upper_top(images), 24.0f);
    ASSERT_TRUE(images[2].source);
    EXPECT_EQ(images[2].source->first, glm::vec2(0.0f, 23.0f));
    EXPECT_EQ(images[2].source->second, glm::vec2(128.0f, 64.0f));
    // The loop plays at the hero of slot 2 (the one with StopTime), 4.4 above it.
    EXPECT_EQ(a.sounds(), std::vector<audio::LoopSoundAt>{
                              audio::LoopSoundAt::at_place("S_HOURGLASS", {1.0f, 6.4f, 3.0f}, "hourglass", 127)});
    EXPECT_EQ(a.app.world().resource<party::Party>().get(0)->record.bits.special, 0u);

    a.record(2).powers[4].time = 15.0f;  // 5 s later: a quarter used
    EXPECT_EQ(upper_top(a.frame()), 24.0f + std::round(39.0f * 0.25f));
    a.record(2).powers[4].time = 30.0f;  // topped up: the glass is full again
    EXPECT_EQ(upper_top(a.frame()), 24.0f);
    a.record(2).powers[4].time = 29.0f;  // counting down never refills it
    EXPECT_EQ(upper_top(a.frame()), 24.0f + std::round(39.0f / 30.0f));

    // StopTime ends with a countdown running: one stop message, then the level's timer.
    a.record(2).powers[4].state = player_state::SlotState::Off;
    a.record(2).bits.special = 0;
    exits::secret_realm::LevelTimer timer;
    timer.limit = 10;
    timer.total = 10.0f;
    timer.left = 5.0f;
    a.app.world().insert_resource(timer);
    a.sounds();
    images = a.frame();
    EXPECT_EQ(a.sounds(), std::vector<audio::LoopSoundAt>{audio::LoopSoundAt::stop("hourglass")});
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(upper_top(images), 44.0f);  // half used
    a.frame();
    EXPECT_TRUE(a.sounds().empty());
}

TEST(Hourglass, TheCountdownsOpeningViewMenusAndTheShop) {
    GlassApp a;
    exits::secret_realm::LevelTimer timer;
    timer.limit = 30;
    timer.total = 30.99f;
    timer.left = 30.99f;
    a.app.world().insert_resource(timer);
    play_camera::PlayCamera camera;
    camera.opening = true;
    a.app.world().insert_resource(std::move(camera));
    EXPECT_EQ(a.frame().size(), 3u);  // the stream waits for the opening to end
    a.app.world().resource_mut<play_camera::PlayCamera>().opening = false;
    EXPECT_EQ(a.frame().size(), 4u);

    frontend::Frontend fe;
    fe.screen = frontend::Screen::Shop;
    a.app.world().insert_resource(std::move(fe));
    EXPECT_TRUE(a.frame().empty());
    auto& f = a.app.world().resource_mut<frontend::Frontend>();
    f.screen = frontend::Screen::Playing;
    f.open(frontend::Menu::make(frontend::GAME_MENU));
    a.stop_time(0, 10.0f);
    EXPECT_TRUE(a.frame().empty());
    EXPECT_EQ(a.sounds().size(), 0u);  // slot 0's hero has no Player: no loop this frame
    a.app.world().resource_mut<frontend::Frontend>().menus.clear();
    a.record(0).bits.special = 0;
    a.record(0).powers[4] = {};
    a.app.world().resource_mut<exits::secret_realm::LevelTimer>().over = true;
    EXPECT_TRUE(a.frame().empty());  // run out: gone at once
    EXPECT_EQ(a.sounds(), std::vector<audio::LoopSoundAt>{audio::LoopSoundAt::stop("hourglass")});
}
