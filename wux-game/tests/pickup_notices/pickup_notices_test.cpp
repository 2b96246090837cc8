// Pick-up plates: their pictures, their rise, hold and fall, drawing over the
// hero's panel with the sample copy's pictures, the resets; and the
// announcer's runestone counts.
#include <gtest/gtest.h>

#include <algorithm>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "game/font/font.hpp"
#include "game/frontend/screens.hpp"
#include "game/party/party.hpp"
#include "game/pickup_notices/pickup_notices.hpp"
#include "game/population/population.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_select_hud.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::pickup_notices;

namespace {

// The class goes into both the member and its record. The copy comes before the move, which
// empties the argument.
party::Member hero(std::string class_code = "WAR") {
    party::Member m;
    m.name = "ANN";
    m.class_ = class_code;
    m.variant = "RED";
    m.record.class_ = std::move(class_code);
    m.record.health = 100.0f;
    return m;
}

// The plates' system on the sample copy's HUD pictures, at 60 frames a second.
struct PlatesApp {
    // Declared before the app, so the folder outlives it when the two are destroyed in reverse
    // order.
    testkit::TempDir dir;
    engine::App app;
    engine::ManualClock* clock = nullptr;

    PlatesApp() {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_sample_select_hud(copy);
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install);
        app.init_resource<engine::Assets<engine::Image>>();
        app.insert_resource(font::UiTextures::load(*install, {"SELECT"}));
        app.init_resource<font::Draw2d>();
        party::Party party;
        // Only slot 1 is filled, which leaves slot 0 as an empty column for the tests.
        party.join(1, hero());
        app.insert_resource(std::move(party));
        app.set_fixed_loop(false);
        app.add_plugin(PickupNoticesPlugin{});
        wux::test::bare_world_messages(app.world());
        clock = &app.use_manual_clock();
        // Start-up runs here, before any notice is written, so a test's first frame() is an
        // ordinary one.
        app.update();
    }
    // Only queues the message; the plate appears in the next frame(). Slots count from 0, so slot
    // 1 is player 2 in the log.
    void notice(std::size_t slot, std::uint32_t subtype, std::int32_t value) {
        engine::MessageWriter<PickupNotice>(app.world()).write({slot, subtype, value});
    }
    // Clears the draw list first, so the result holds this frame's quads alone. It refers to the
    // live list, which the next call refills: copy it to keep it.
    const std::vector<font::Quad>& frame() {
        app.world().resource_mut<font::Draw2d>().clear();
        // One sixtieth of a second, which moves a plate by about one unit.
        clock->advance(std::chrono::nanoseconds(16'666'667));
        app.update();
        return app.world().resource<font::Draw2d>().images;
    }
    const std::vector<Plate>& plates(std::size_t slot) { return app.world().resource<Plates>().slots[slot]; }
};

}  // namespace

TEST(PickupPlates, EachPickupHasItsPicture) {
    struct Case {
        std::uint32_t subtype;
        std::int32_t value;
        // Turns subtype 1 into COINHUD whatever the value: 5 and 500 give the same picture.
        bool coins;
        // Empty when the subtype has no picture and so makes no plate.
        std::optional<std::string_view> want;
    };
    // The values sit on both sides of each limit. For subtype 1, 10 is still JUNK and 11 is GOLD.
    // For subtype 3, 100 is MEAT, 99 down to 0 is FRUIT, -1 to -99 is BADFRUIT and -100 is
    // BADMEAT.
    const Case cases[] = {
        {1, 10, false, "JUNK"},       {1, 11, false, "GOLD"},       {1, 500, true, "COINHUD"},
        {1, 5, true, "COINHUD"},      {2, 1, false, "KEY"},         {2, 2, false, "KEY_RING"},
        {3, 100, false, "MEAT"},      {3, 99, false, "FRUIT"},      {3, 0, false, "FRUIT"},
        {3, -1, false, "BADFRUIT"},   {3, -99, false, "BADFRUIT"},  {3, -100, false, "BADMEAT"},
        {4, 0, false, "MAGIC"},       {5, 0, false, "SPECIALS"},    {9, 0, false, "SPECIALS"},
        {10, 3, false, "RUNESTONE"},  {13, 2, false, "LEGEND"},     {15, 8, false, "CRYSTAL"},
        {16, 1, false, "GOLDNICON"},  {0, 0, false, std::nullopt},  {11, 0, false, std::nullopt},
        {14, 0, false, std::nullopt}, {17, 0, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(picture(c.subtype, c.value, c.coins), c.want) << c.subtype << " " << c.value;
}

TEST(PickupPlates, APlateRisesHoldsAndFalls) {
    // At 60 frames a second: the creation frame starts it rising; 80 frames
    // later it holds at 304, 90 frames later it falls and 96 frames after
    // that it is gone below y 400.
    Plate p{PlateState::New, 0.0f, "GOLD", kPlateStart};
    // The first step only changes the state: y stays at 384. The result is true for as long as the
    // plate lives.
    ASSERT_TRUE(Plate::step(p, 1.0f));
    EXPECT_EQ(p.state, PlateState::Rising);
    EXPECT_EQ(p.y, 384.0f);
    struct Leg {
        int frames;
        PlateState state;
        float y;
    };
    // The legs run on from one another. 384 less 79 is 305, and one more step reaches 304 and
    // starts the hold. The 90th holding step switches to Falling without moving, so 95 more steps
    // give 304 + 95 = 399.
    for (const Leg& leg : {Leg{79, PlateState::Rising, 305.0f}, Leg{1, PlateState::Holding, 304.0f},
                           Leg{89, PlateState::Holding, 304.0f}, Leg{1, PlateState::Falling, 304.0f},
                           Leg{95, PlateState::Falling, 399.0f}}) {
        for (int i = 0; i < leg.frames; ++i) ASSERT_TRUE(Plate::step(p, 1.0f));
        EXPECT_EQ(p.state, leg.state);
        EXPECT_EQ(p.y, leg.y);
    }
    // This step reaches 400, where the plate ends and step() tells the caller to drop it.
    EXPECT_FALSE(Plate::step(p, 1.0f));
    // A long frame does not carry the plate past its place.
    Plate q{PlateState::Rising, 0.0f, "KEY", 310.0f};
    // 310 less 25 would be 285, but y stops at 304. The hold still starts with its full 90, so the
    // surplus of the long frame is not taken from it.
    ASSERT_TRUE(Plate::step(q, 25.0f));
    EXPECT_EQ(q.y, 304.0f);
    EXPECT_EQ(q.timer, 90.0f);
}

TEST(PickupPlates, APlateRisesOverTheHerosPanelWithItsStrip) {
    PlatesApp a;
    testkit::LogCapture log;
    a.notice(1, 1, 30);
    // A copy, since later frames refill the list.
    auto images = a.frame();
    ASSERT_EQ(images.size(), 2u);  // the strip, then the picture
    EXPECT_EQ(images[0].x, 128.0f);
    EXPECT_EQ(images[0].y, 384.0f);
    EXPECT_EQ(images[0].w, 128.0f);
    EXPECT_EQ(images[0].h, 16.0f);
    // The picture sits right under the strip: 384 + 16 = 400.
    EXPECT_EQ(images[1].y, 400.0f);
    EXPECT_EQ(images[1].h, 24.0f);  // the picture's own height
    EXPECT_NE(log.text().find("pickup notice GOLD for player 2 (subtype 1, 30)"), std::string::npos) << log.text();
    // The first frame left the plate at 384, so 40 more bring it to 344. The check allows a small
    // error because the frame time is rounded to whole nanoseconds.
    for (int i = 0; i < 40; ++i) a.frame();
    EXPECT_NEAR(a.plates(1)[0].y, 344.0f, 0.01f);
    // Two more in one frame move together, drawn over one another.
    a.notice(1, 2, 1);
    a.notice(1, 10, 4);
    images = a.frame();
    ASSERT_EQ(a.plates(1).size(), 3u);
    ASSERT_EQ(images.size(), 6u);  // three strips, then three pictures
    // Strips come first, so 1 and 2 are those of the two new plates; their pictures are at 4 and
    // 5.
    EXPECT_EQ(images[1].y, images[2].y);
    EXPECT_EQ(a.plates(1)[1].picture, "KEY");
}

TEST(PickupPlates, FullSlotsUnknownItemsAndEmptyColumnsAddNothing) {
    PlatesApp a;
    // More notices than a slot can hold; those past kMostPlates are dropped.
    for (int i = 0; i < 25; ++i) a.notice(1, 4, 0);
    // Slot 4 does not exist, and the next notice has both an empty column and a subtype without a
    // picture. Neither may add a plate or index past the slots.
    a.notice(4, 4, 0);
    a.notice(0, 11, 0);
    a.frame();
    EXPECT_EQ(a.plates(1).size(), kMostPlates);
    EXPECT_TRUE(a.plates(0).empty());
}

TEST(PickupPlates, MenusHoldThePlatesAndTheOpeningViewOnlyStopsThem) {
    PlatesApp a;
    frontend::Frontend fe;
    fe.screen = frontend::Screen::Playing;
    // An open menu stops both drawing and stepping, but notices are still read, so a pickup made
    // in that frame is not lost.
    fe.open(frontend::Menu::make(frontend::GAME_MENU));
    a.app.insert_resource(std::move(fe));
    a.notice(1, 1, 30);
    EXPECT_TRUE(a.frame().empty());
    ASSERT_EQ(a.plates(1).size(), 1u);  // the notice still made its plate
    EXPECT_EQ(a.plates(1)[0].state, PlateState::New);
    a.app.world().resource_mut<frontend::Frontend>().menus.clear();
    // In the opening view the plate is drawn, strip and picture, but not stepped: it stays New
    // until the view ends.
    a.app.world().insert_resource(play_camera::PlayCamera{}).opening = true;
    EXPECT_EQ(a.frame().size(), 2u);
    EXPECT_EQ(a.plates(1)[0].state, PlateState::New);
    a.app.world().resource_mut<play_camera::PlayCamera>().opening = false;
    a.frame();
    EXPECT_EQ(a.plates(1)[0].state, PlateState::Rising);
}

TEST(PickupPlates, ALevelARevivalOrAFallenHeroClearsTheSlot) {
    PlatesApp a;
    auto& world = a.app.world();
    a.notice(1, 1, 30);
    a.frame();
    world.resource_mut<party::Party>().get(1)->record.alive = false;
    // This frame lets the plates' system see the hero down. Clearing depends on the change from
    // down to alive, so without it the revival would go unnoticed.
    a.frame();
    EXPECT_EQ(a.plates(1).size(), 1u);  // falling keeps them
    world.resource_mut<party::Party>().get(1)->record.alive = true;
    a.frame();
    EXPECT_TRUE(a.plates(1).empty());  // coming back clears them

    a.notice(1, 1, 30);
    a.frame();
    population::LevelPopulation secret;
    secret.name = "levelS2";
    world.insert_resource(std::move(secret));
    // The old plate must be cleared before this notice is read: clearing afterwards would leave
    // none, and not clearing would leave two. The value 30 gives GOLD in an ordinary level but a
    // coin here.
    a.notice(1, 1, 30);  // arrives with the new level: a secret level's coin
    a.frame();
    ASSERT_EQ(a.plates(1).size(), 1u);
    EXPECT_EQ(a.plates(1)[0].picture, "COINHUD");

    frontend::Frontend fe;
    fe.screen = frontend::Screen::Playing;
    // Indexed by slot like the party. A fallen hero's slot is emptied and the notice of the same
    // frame makes no plate either.
    fe.deaths[1].fallen = true;
    world.insert_resource(std::move(fe));
    a.notice(1, 1, 30);
    EXPECT_TRUE(a.frame().empty());
    EXPECT_TRUE(a.plates(1).empty());
}

namespace {

struct RunesApp {
    engine::App app;
    // Remembers how far it has read, so each ticks() call returns only the voices queued since the
    // one before.
    engine::MessageReader<audio::QueueVoice> voices;
    RunesApp() {
        auto& w = app.world();
        // Thirty ticks make one second, the length of the quiet time tested below.
        w.resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        // Held, so that fixed ticks run only when ticks() asks for them and the tests can count
        // them exactly.
        w.resource_mut<engine::FixedTime>().set_held(true);
        party::Party party;
        party.join(0, hero());
        app.insert_resource(std::move(party));
        app.add_plugin(PickupNoticesPlugin{});
        wux::test::bare_world_messages(w);
        app.use_manual_clock();
    }
    std::vector<audio::QueueVoice> ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // One tick for each update, so the counting system sees every tick in a frame of its
            // own.
            app.world().resource_mut<engine::FixedTime>().run_ticks(1);
            app.update();
        }
        std::vector<audio::QueueVoice> out;
        for (const auto& v : voices.read(app.world())) out.push_back(v);
        return out;
    }
    // The live record in slot 0, which is player 1 in the log. Changes made through it are seen by
    // the next tick.
    player_state::PlayerState& record() { return app.world().resource_mut<party::Party>().get(0)->record; }
};

}  // namespace

TEST(RunestoneCount, TheAnnouncerSaysHowManyAreHeld) {
    // A single stone has one line of its own; 5 and 12 give the number and then a shared ending.
    // Counts of 0 and 13 have no lines.
    EXPECT_EQ(count_lines(1), (std::vector<std::string>{"S_RUNEFOUND1"}));
    EXPECT_EQ(count_lines(5), (std::vector<std::string>{"S_RUNE5", "S_RUNEFOUND2"}));
    EXPECT_EQ(count_lines(12), (std::vector<std::string>{"S_RUNE12", "S_RUNEFOUND2"}));
    EXPECT_TRUE(count_lines(13).empty());
    EXPECT_TRUE(count_lines(0).empty());

    RunesApp a;
    a.record().runestones = {0, 2};
    // Runs past the quiet first 30 ticks, so the two stones already held are taken in without a
    // word and only the next one is news.
    a.ticks(31);
    testkit::LogCapture log;
    a.record().runestones.push_back(5);
    const auto said = a.ticks(1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].lines, (std::vector<std::string>{"S_RUNE3", "S_RUNEFOUND2"}));
    EXPECT_EQ(said[0].queue, audio::VoiceQueue::Announcer);
    EXPECT_FALSE(said[0].max_wait);
    EXPECT_TRUE(said[0].in_level);
    // The log shows the stone as a bit: number 5 is 1 << 5, or 0x20.
    EXPECT_NE(log.text().find("player 1: runestone 0x20 found, 3 held, the announcer says [\"S_RUNE3\", "
                              "\"S_RUNEFOUND2\"]"),
              std::string::npos)
        << log.text();
    // A stone is announced once, not on each tick it is held.
    EXPECT_TRUE(a.ticks(5).empty());
}

TEST(RunestoneCount, QuietInTheFirstSecondAfterALevelOrAClassChange) {
    RunesApp a;
    a.ticks(3);
    a.record().runestones = {4};
    EXPECT_TRUE(a.ticks(1).empty());  // within the first 30 ticks: absorbed
    a.ticks(40);
    // It is the record's class that counts here; the member's own class_ stays as it was.
    a.record().class_ = "VAL";
    a.record().runestones.push_back(7);
    EXPECT_TRUE(a.ticks(1).empty());  // the class changed: the memory restarts
    a.ticks(28);
    a.record().runestones.push_back(8);
    EXPECT_TRUE(a.ticks(1).empty());  // 29 ticks since: still quiet
    a.ticks(1);
    a.record().runestones.push_back(9);
    const auto said = a.ticks(1);
    ASSERT_EQ(said.size(), 1u);
    // Stones 4, 7 and 8 were taken in silently but still count, so stone 9 makes four.
    EXPECT_EQ(said[0].lines[0], "S_RUNE4");
    // A new level restarts every memory; the thirteenth is only logged.
    population::LevelPopulation next;
    next.name = "levelA2";
    a.app.world().insert_resource(std::move(next));
    // Added along with the new level, so it falls in the new quiet time and is never announced,
    // even after 31 ticks.
    a.record().runestones.push_back(10);
    EXPECT_TRUE(a.ticks(31).empty());
    a.record().runestones = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Takes in the jump to twelve stones, so that the thirteenth is the only new one in the
    // checked tick.
    a.ticks(1);
    a.record().runestones.push_back(12);
    EXPECT_TRUE(a.ticks(1).empty());
    // The first of the run.
    a.record().runestones.clear();
    // The empty list needs a tick of its own: stone 3 was among the thirteen, and would not look
    // new if the memory had not been emptied first.
    a.ticks(1);
    a.record().runestones.push_back(3);
    const auto first = a.ticks(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].lines, (std::vector<std::string>{"S_RUNEFOUND1"}));
}
