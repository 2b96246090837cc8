// Footsteps: which step is due, its foot, the floor and the sound, and the
// system over heroes in a world.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/footsteps/footsteps.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

using namespace wux;
using namespace wux::footsteps;

TEST(Footsteps, WhichStepIsDue) {
    using namespace footsteps::code;
    const struct {
        // A step falls due when a stride ends, and the result is the old stride's action. It ends
        // when the action changes, or when the position runs backwards within the same clip, as
        // from 19 to 1 in clip 5. The same drop across clips 5 and 6 does not count.
        const char* what;
        Stride old, now;
        std::optional<actions::Action> due;
    } cases[] = {
        {"walk cycle: the action changes", {3, 10.0f, WALK1}, {4, 0.0f, WALK2}, WALK1},
        {"running clip wraps round", {5, 19.0f, RUN1}, {5, 1.0f, RUN1}, RUN1},
        {"still in its clip", {5, 1.0f, RUN1}, {5, 2.0f, RUN1}, std::nullopt},
        {"the clip changed, not the action", {5, 19.0f, RUN1}, {6, 1.0f, RUN1}, std::nullopt},
        {"stopping: the last step", {4, 5.0f, WALK2}, {0, 0.0f, 0}, WALK2},
        {"starting: the standing action steps not", {0, 5.0f, 0}, {3, 0.0f, WALK1}, 0},
    };
    // The starting case yields action 0, not an empty result; it stays silent because foot(0)
    // below has no foot.
    for (const auto& c : cases) EXPECT_EQ(ended(c.old, c.now), c.due) << c.what;

    EXPECT_EQ(foot(SHOVE), Foot::First);
    EXPECT_EQ(foot(WALK1), Foot::First);
    EXPECT_EQ(foot(WALK2), Foot::Second);
    EXPECT_EQ(foot(RUN1), Foot::First);
    EXPECT_EQ(foot(RUN2), Foot::Second);
    EXPECT_EQ(foot(SHIELD_RUN), Foot::First);
    EXPECT_EQ(foot(0), std::nullopt);
    EXPECT_EQ(foot(9), std::nullopt);  // strafing
    EXPECT_EQ(actions::name(WALK1), "WALK1");
    EXPECT_EQ(actions::name(SHIELD_RUN), "SHIELD_RUN");
    EXPECT_EQ(actions::name(SHOVE), "SHOVE");

    // The flags are water, metal and stairs in that order, and the earliest one set wins; rock is
    // what remains.
    EXPECT_EQ(floor(true, true, true), Floor::Water);
    EXPECT_EQ(floor(false, true, true), Floor::Metal);
    EXPECT_EQ(floor(false, false, true), Floor::Stairs);
    EXPECT_EQ(floor(false, false, false), Floor::Rock);
    // The name joins the floor's part with 1 for the first foot or 2 for the second.
    EXPECT_EQ(sound(Foot::First, Floor::Rock), "S_STEPROCK1");
    EXPECT_EQ(sound(Foot::Second, Floor::Stairs), "S_STEPSTAIR2");
    EXPECT_EQ(sound(Foot::First, Floor::Metal), "S_STEPMET1");
    EXPECT_EQ(sound(Foot::Second, Floor::Water), "S_STEPWATER2");
}

TEST(Footsteps, HeroesStepAtTheirPlace) {
    using namespace footsteps::code;
    engine::App app;
    app.add_message<audio::PlaySoundAt>();
    engine::World& w = app.world();
    player::Player walker = player::Player::spawned(0, {1, 2, 3}, 0.0f, {});
    player::Player metal = player::Player::spawned(1, {5, 0, 5}, 0.0f, {});
    // This bit makes the hero sound like metal, whatever the floor.
    metal.armour_bits = player_state::power::kInvulnerable;
    player::Player floating = player::Player::spawned(2, {9, 0, 9}, 0.0f, {});
    floating.special_bits = player_state::power::kLevitate;
    std::vector<engine::Entity> heroes;
    for (player::Player* p : {&walker, &metal, &floating}) heroes.push_back(w.spawn(*p, character::Animator{}));
    // Holds the last stride of each hero between calls, so the same object must serve every run.
    Step step;
    // Keeps its place in the message stream, so each run returns only the sounds that run
    // produced.
    engine::MessageReader<audio::PlaySoundAt> reader;
    // The animators are never advanced here, so steps can only come from a change of action.
    auto run = [&](actions::Action action) {
        for (engine::Entity e : heroes) w.get_mut<player::Player>(e)->actions.action = action;
        step(w);
        std::vector<audio::PlaySoundAt> out;
        for (const auto& m : reader.read(w)) out.push_back(m);
        return out;
    };
    EXPECT_TRUE(run(WALK1).empty());  // first seen: silent
    auto steps = run(WALK2);
    ASSERT_EQ(steps.size(), 2u);  // the levitating hero makes none
    EXPECT_EQ(steps[0], (audio::PlaySoundAt{"S_STEPROCK1", std::array<float, 3>{1, 2, 3}, true, 127}));
    EXPECT_EQ(steps[1].name, "S_STEPMET1");
    // Stopping ends WALK2, so the second foot sounds although the new action is 0.
    steps = run(0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].name, "S_STEPROCK2");
    EXPECT_TRUE(run(0).empty());
    // A hero that goes is forgotten; one that comes back is new again.
    w.despawn(heroes[0]);
    // The list must lose the despawned hero too, since run() looks up the player of each entity in
    // it.
    heroes.erase(heroes.begin());
    EXPECT_TRUE(run(0).empty());
    // The two left are the metal and the levitating hero: a silent hero's stride is tracked as
    // well.
    EXPECT_EQ(step.strides.size(), 2u);
}
