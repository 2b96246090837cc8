// The boss meters: the bar widths worked out from the meter's rules, the
// chase of the shown hit points, and the bars drawn from the sample copy's
// meter pictures (backgrounds first, fills cut from their left edge).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine.hpp"
#include "game/critters/critters.hpp"
#include "game/critters/meter.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/boss_meters.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_critters.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::critters;
using meter::Fill;

namespace {

Meter meter_of(std::uint64_t pictures, float left, float right, float full, float shown) {
    Meter m;
    m.pictures = pictures;
    m.margin_left = left;
    m.margin_right = right;
    m.full_hp = full;
    m.shown_hp = shown;
    return m;
}

}  // namespace

TEST(BossMeter, FillWidths) {
    struct Case {
        Meter meter;
        std::vector<Fill> widths;
    };
    const Fill whole{true, 0.0f};
    const Case cases[] = {
        // Two pictures, margins 20 and 30: r = 2 x ratio.
        {meter_of(2, 20, 30, 100, 100), {whole, {false, 226}}},      // the second 256 - 30 wide
        {meter_of(2, 20, 30, 100, 75), {whole, {false, 113}}},       // (1.5 - 1) x 226
        {meter_of(2, 20, 30, 100, 50), {whole, {false, 0}}},         // half: the second empty
        {meter_of(2, 20, 30, 100, 40), {{false, 208}, {false, 0}}},  // 20 + 236 x 0.8, cut
        // One picture, margins 8 and 8: 240 at full health.
        {meter_of(1, 8, 8, 150, 150), {{false, 240}}},
        {meter_of(1, 8, 8, 150, 75), {{false, 120}}},
        {meter_of(1, 8, 8, 150, 0), {{false, 0}}},
        {meter_of(1, 8, 8, 0, 10), {{false, 0}}},    // no full hit points: empty
        {meter_of(3, 8, 8, 90, 30), {{false, 80}}},  // any other count: one bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(meter::fills(c.meter), c.widths) << c.meter.pictures << " " << c.meter.shown_hp;
}

TEST(BossMeter, TheBarChasesSixPointsATick) {
    EXPECT_EQ(meter::chase(100.0f, 40.0f), 94.0f);
    EXPECT_EQ(meter::chase(44.0f, 40.0f), 40.0f);
    EXPECT_EQ(meter::chase(10.0f, 30.0f), 16.0f);  // rising the same way
    EXPECT_EQ(meter::chase(3.0f, -20.0f), 0.0f);   // never below 0
    EXPECT_EQ(meter::chase(100.0f, std::numeric_limits<float>::quiet_NaN()), 94.0f);
}

// Through the fixed tick: the body's meter and its part's follow their own
// hit points; a meter index past the list is left alone.
TEST(BossMeter, FillChasesEveryCrittersMeter) {
    engine::World world;
    CritterLevel level;
    level.meters.list = {meter_of(1, 8, 8, 400, 400), meter_of(1, 8, 8, 150, 150)};
    world.insert_resource(std::move(level));
    Critter boss;
    boss.meter = 0;
    boss.hit_points = 300.0f;
    Critter head;
    head.meter = 1;
    head.hit_points = 148.0f;
    boss.parts.push_back(head);
    Critter stray;
    stray.meter = 7;
    boss.parts.push_back(stray);
    world.spawn(std::move(boss));
    for (int t = 0; t < 3; ++t) meter::fill(world);
    const auto& list = world.resource<CritterLevel>().meters.list;
    EXPECT_EQ(list[0].shown_hp, 382.0f);
    EXPECT_EQ(list[1].shown_hp, 148.0f);
}

namespace {

struct Drawn {
    testkit::TempDir dir;
    engine::World world;
    meter::Draw draw;

    Drawn() {
        testkit::GameCopy copy;
        copy.level(testkit::kBossArenaLevel);
        testkit::add_sample_critters(copy);
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        world.insert_resource(level::LoadedGame{std::move(install).value(), {level::LevelSummary{}}, {}, 0});
        world.init_resource<engine::Assets<engine::Image>>();
        world.init_resource<font::Draw2d>();
        CritterLevel level;
        level.meters.folder = testkit::kSampleBossFolder;
        Meter body = meter_of(1, 8, 8, 400, 200);
        body.label = "BODY_";
        body.own_background = true;
        Meter head = meter_of(1, 8, 8, 150, 150);
        head.label = "HEADL_";
        Meter unknown = meter_of(1, 8, 8, 150, 150);
        unknown.label = "TAIL_";
        unknown.own_background = true;
        level.meters.list = {body, head, unknown};
        world.insert_resource(std::move(level));
    }
    std::vector<font::Quad> frame() {
        world.resource_mut<font::Draw2d>().clear();
        draw(world);
        return world.resource<font::Draw2d>().images;
    }
};

}  // namespace

TEST(BossMeter, DrawsTheBackgroundsThenTheFills) {
    Drawn d;
    const auto quads = d.frame();
    // BODY's background; TAIL_ has no pictures; the body's fill half way
    // (120 of 240), the head's whole bar (240), each from the left edge.
    ASSERT_EQ(quads.size(), 3u);
    const float w = testkit::kMeterPictureWidth, h = testkit::kMeterPictureHeight;
    EXPECT_EQ((std::array{quads[0].x, quads[0].y, quads[0].w, quads[0].h}), (std::array{0.0f, 8.0f, w, h}));
    EXPECT_EQ(quads[0].colour, font::Colour::white(0.5625f));
    EXPECT_FALSE(quads[0].source);
    EXPECT_EQ((std::array{quads[1].x, quads[1].y, quads[1].w, quads[1].h}), (std::array{0.0f, 8.0f, 120.0f, h}));
    ASSERT_TRUE(quads[1].source);
    EXPECT_EQ(quads[1].source->first, glm::vec2(0.0f));
    EXPECT_EQ(quads[1].source->second, glm::vec2(120.0f, h));
    EXPECT_EQ(quads[2].w, 240.0f);
    EXPECT_NE(quads[1].image, quads[2].image);

    // The boss reacting to its intro tints the backgrounds, never the fills.
    Critter boss;
    boss.times.frozen = 3.0f;
    d.world.resource_mut<CritterLevel>().boss = d.world.spawn(std::move(boss));
    const auto tinted = d.frame();
    ASSERT_EQ(tinted.size(), 3u);
    EXPECT_EQ(tinted[0].colour, (font::Colour{{1.0f, 130.0f / 256.0f, 130.0f / 256.0f, 0.5625f}}));
    EXPECT_EQ(tinted[1].colour, font::Colour::white(0.5625f));
}

TEST(BossMeter, HiddenOrUnderAMenuNothingIsDrawn) {
    Drawn d;
    d.world.insert_resource(frontend::Frontend{});  // on the title screen
    EXPECT_TRUE(d.frame().empty());
    auto& fe = d.world.resource_mut<frontend::Frontend>();
    fe.screen = frontend::Screen::Playing;
    EXPECT_EQ(d.frame().size(), 3u);
    fe.menus.emplace_back();
    EXPECT_TRUE(d.frame().empty());
    fe.menus.clear();
    d.world.resource_mut<CritterLevel>().meters.hidden = true;
    EXPECT_TRUE(d.frame().empty());
}

// The pictures of a folder are read once; at most three folders are kept,
// and without the game copy the pictures at hand still draw.
TEST(BossMeter, PicturesAreCachedPerFolder) {
    Drawn d;
    EXPECT_EQ(d.frame().size(), 3u);
    const install::GameInstall& install = d.world.resource<level::LoadedGame>().install;
    meter::PictureCache cache;
    EXPECT_EQ(cache.of("A", nullptr), nullptr);  // never loaded, and no copy to load from
    for (const char* folder : {"A", "B", "C", "D"}) ASSERT_TRUE(cache.of(folder, &install));
    ASSERT_EQ(cache.folders.size(), 3u);
    EXPECT_EQ(cache.folders.front().first, "B");
    EXPECT_EQ(cache.of("Z", nullptr), &cache.folders.back().second);
    d.world.remove_resource<level::LoadedGame>();
    EXPECT_EQ(d.frame().size(), 3u);
}
