// Level-up announcements over fixed ticks.
#include <gtest/gtest.h>

#include <chrono>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/levelup/levelup.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
namespace ps = wux::player_state;

namespace {

// Runs the level-up plugin with one party member and one body in slot 0, and gathers what it
// sends. The seen lists grow over the whole test, so the sizes checked are totals and not counts
// per tick.
struct Fixture {
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::MessageReader<hints::ShowHint> hints;
    engine::MessageReader<effects::EffectOn> effects;
    engine::MessageReader<audio::QueueVoice> voices;
    engine::Entity hero;
    std::vector<hints::ShowHint> seen_hints;
    std::vector<effects::EffectOn> seen_effects;
    std::vector<audio::QueueVoice> seen_voices;

    Fixture(std::string class_code, std::string variant, std::uint32_t level) {
        app.world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        app.add_plugin(levelup::LevelUpPlugin{});
        wux::test::bare_world_messages(app.world());
        auto& party = app.world().init_resource<party::Party>();
        party::Member m;
        m.class_ = class_code;
        m.variant = variant;
        m.record = ps::PlayerState::fresh(class_code, {});
        m.record.level = level;
        // The slot must match the one given to Player::spawned below, as it is what ties the body
        // to this record.
        party.join(0, std::move(m));
        hero = app.world().spawn(player::Player::spawned(0, {}, 0.0f, {}));
        clock = &app.use_manual_clock();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Rounded up from 1/30 s, which is 33,333,333.3 ns: a value rounded down would leave
            // the first update just short of a fixed step.
            clock->advance(std::chrono::nanoseconds(33'333'334));
            app.update();
            for (const auto& h : hints.read(app.world())) seen_hints.push_back(h);
            for (const auto& e : effects.read(app.world())) seen_effects.push_back(e);
            for (const auto& v : voices.read(app.world())) seen_voices.push_back(v);
        }
    }
    // Writes the record directly, so the plugin can notice the change only by comparing levels on
    // a later tick.
    void set_level(std::uint32_t level) { app.world().resource_mut<party::Party>().get(0)->record.level = level; }
};

}  // namespace

TEST(LevelUp, ColoursAndFlashes) {
    // Upper and lower case both match, and letters after the colour are ignored. An unknown colour
    // or a name cut short falls back to yellow.
    const std::pair<const char*, std::string_view> cases[] = {
        {"blu", "LEVELUP_BLU"}, {"REDKNI", "LEVELUP_RED"}, {"gre", "LEVELUP_GRE"},
        {"YEL", "LEVELUP_YEL"}, {"PUR", "LEVELUP_YEL"},    {"bl", "LEVELUP_YEL"},
    };
    for (auto [variant, flash] : cases) EXPECT_EQ(levelup::flash_of(levelup::colour_of(variant)), flash) << variant;
}

TEST(LevelUp, GainAfterTheGraceIsAnnounced) {
    Fixture f("WAR", "bluwar", 12);
    testkit::LogCapture log("%l %v", spdlog::level::debug);
    // Long enough to outlast the grace: a change seen on tick 41 is announced, while the next test
    // shows that one on tick 21 is not.
    f.tick(40);
    f.set_level(13);
    f.tick();
    ASSERT_EQ(f.seen_hints.size(), 1u);
    EXPECT_EQ(f.seen_hints[0], (hints::ShowHint{0, 32}));
    ASSERT_EQ(f.seen_effects.size(), 1u);
    EXPECT_EQ(f.seen_effects[0].name, "LEVELUP_BLU");
    EXPECT_EQ(f.seen_effects[0].target, f.hero);
    EXPECT_NE(log.text().find("player 1 level 12 → 13: the level-up flash"), std::string::npos) << log.text();

    // Several levels in one tick: one announcement.
    f.set_level(16);
    f.tick();
    // The total goes from one to two although three levels were gained, since the announcement
    // compares only the old and new level.
    EXPECT_EQ(f.seen_hints.size(), 2u);
    EXPECT_NE(log.text().find("level 13 → 16"), std::string::npos);
}

TEST(LevelUp, WithinTheGraceNothingIsAnnounced) {
    Fixture f("WAR", "bluwar", 12);
    f.tick(20);
    f.set_level(13);
    // Runs past the end of the grace, to show that the gain is dropped and not merely put off.
    f.tick(20);
    EXPECT_TRUE(f.seen_hints.empty());
    // The new level is the baseline.
    f.set_level(14);
    f.tick();
    EXPECT_EQ(f.seen_hints.size(), 1u);
}

TEST(LevelUp, LossNamesTheHero) {
    Fixture f("KNI", "REDKNI", 40);
    f.tick(40);
    f.set_level(39);
    f.tick();
    ASSERT_EQ(f.seen_voices.size(), 1u);
    // The first line is built from the variant, REDKNI, and the second tells of the loss.
    EXPECT_EQ(f.seen_voices[0].lines, (std::vector<std::string>{"S_REDKNI2", "S_LOSTLEVEL"}));
    EXPECT_EQ(f.seen_voices[0].queue, audio::VoiceQueue::Announcer);
    EXPECT_FALSE(f.seen_voices[0].in_level);
    // In the Vimo form.
    auto& rec = f.app.world().resource_mut<party::Party>().get(0)->record;
    // Changed together with the level, so the same tick sees both and the name follows the form at
    // the time of the loss.
    rec.bits.special = 0x400;
    rec.level = 38;
    f.tick();
    ASSERT_EQ(f.seen_voices.size(), 2u);
    EXPECT_EQ(f.seen_voices[1].lines, (std::vector<std::string>{"S_VIMO2", "S_LOSTLEVEL"}));
}

TEST(LevelUp, ClassChangesAndLostBodiesRestartTheWatch) {
    Fixture f("WAR", "bluwar", 12);
    f.tick(40);
    auto& rec = f.app.world().resource_mut<party::Party>().get(0)->record;
    rec.class_ = "KNI";
    // The level jumps from 12 to 50 in the same tick as the class changes. Without the restart
    // this would count as a gain.
    rec.level = 50;
    f.tick(5);
    EXPECT_TRUE(f.seen_hints.empty());
    // A body gone for a tick forgets its watch.
    f.app.world().despawn(f.hero);
    // This tick has to run with no body, or the plugin would not see that the hero was gone.
    f.tick();
    f.hero = f.app.world().spawn(player::Player::spawned(0, {}, 0.0f, {}));
    // The new body starts a new grace, which must pass before the gain from 50 to 51 can be
    // announced.
    f.tick(40);
    f.set_level(51);
    f.tick();
    EXPECT_EQ(f.seen_hints.size(), 1u);
}
