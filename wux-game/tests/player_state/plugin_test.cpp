// The hero-record plug-in in a headless app.
#include <gtest/gtest.h>

#include <algorithm>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "game/critters/critters.hpp"
#include "game/frontend/screens.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::player_state;

namespace {

// A fresh WAR record with just its health replaced, so a test starts from one known number and
// leaves powers, timers and bits at their fresh values.
party::Member hero(float health) {
    party::Member m{"WAR", "BLU", "H", PlayerState::fresh("WAR", {}), {}};
    m.record.health = health;
    return m;
}

// Advances the game by one timestep. The tests that call this hold the fixed clock, so the tick
// comes from run_ticks and the update after it runs the frame; how long the test itself takes does
// not matter.
void tick(App& app) {
    app.world().resource_mut<FixedTime>().run_ticks(1);
    app.update();
}

}  // namespace

TEST(PlayerStatePlugin, KeepsTheStartingPartyAndAppliesHurtsInTheTick) {
    App app;
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
    app.world().resource_mut<FixedTime>().set_held(true);
    party::Party start;
    start.join(0, hero(300.0f));
    // The party goes in before the plug-in is added. The plug-in has to keep a party it finds and
    // may insert an empty one only when there is none, which InsertsAnEmptyParty checks.
    app.insert_resource(start);
    app.add_plugin(PlayerStatePlugin{});
    wux::test::bare_world_messages(app.world());
    // A hurt written by the hero tick lands before this tick's power timers:
    // the timers see the health it leaves and beep.
    int ticks = 0;
    app.add_systems(FixedUpdate, system("hero tick", [&](World& w) {
                                     if (ticks++ == 0) MessageWriter<HurtHero>(w).write({0, 120.0f, 0, Cry::Quiet});
                                 }).in_set(player::PlayerTick));
    tick(app);
    const PlayerState& r = app.world().resource<party::Party>().get(0)->record;
    // 300 less the 120 of the hurt.
    EXPECT_EQ(r.health, 180.0f);
    // The timer was reloaded in this same tick because the beep saw 180. Had the timers run before
    // the hurt they would have seen 300, which is above the warning range, and the timer would
    // still be 0.
    EXPECT_EQ(r.warning_timer, 120);
    // One tick of 1/30 s counts as two play fields; warning_timer runs down in the same unit.
    EXPECT_EQ(r.play_fields, 2u);
    EXPECT_TRUE(app.world().has_resource<TimeStop>());
    EXPECT_EQ(app.world().resource<EnemyScale>().value, 1.0f);

    // Party changes are applied in the frame.
    MessageWriter<PartyChange>(app.world())
        .write(PartyChange{PartyChange::Set{{"VAL", "REDval"}, "Bo", {}, 2, std::nullopt, false}});
    // No tick is asked for here, so the member can only appear if party changes are applied by the
    // frame and not by the fixed step.
    app.update();
    // An assertion, because the next line dereferences the slot.
    ASSERT_NE(app.world().resource<party::Party>().get(2), nullptr);
    EXPECT_EQ(app.world().resource<party::Party>().get(2)->record.class_, "VAL");
}

// A change that arrives while Select is open over a running game is consumed and dropped, not kept
// for later. The screen stays on Select throughout, so clearing select_over_game is what lets the
// last change through.
TEST(PlayerStatePlugin, SelectOverARunningGameChangesNobody) {
    App app;
    app.add_plugin(PlayerStatePlugin{});
    wux::test::bare_world_messages(app.world());
    frontend::Frontend front;
    front.screen = frontend::Screen::Select;
    front.select_over_game = true;
    app.insert_resource(std::move(front));
    // The same change is needed twice, so it is built anew for each write.
    auto set = [] { return PartyChange{PartyChange::Set{{"VAL", "RED"}, "Bo", {}, 0, std::nullopt, false}}; };
    MessageWriter<PartyChange>(app.world()).write(set());
    app.update();
    EXPECT_EQ(app.world().resource<party::Party>().get(0), nullptr);
    app.world().resource_mut<frontend::Frontend>().select_over_game = false;
    app.update();  // the consumed change does not come back
    EXPECT_EQ(app.world().resource<party::Party>().get(0), nullptr);
    MessageWriter<PartyChange>(app.world()).write(set());
    app.update();
    EXPECT_NE(app.world().resource<party::Party>().get(0), nullptr);
}

TEST(PlayerStatePlugin, InsertsAnEmptyParty) {
    App app;
    app.add_plugin(PlayerStatePlugin{});
    wux::test::bare_world_messages(app.world());
    EXPECT_TRUE(app.world().resource<party::Party>().members().empty());
}

TEST(PlayerStatePlugin, TestPowersOnceAfterTheFirstLevel) {
    // The text reads subtype 9, value 0x8, amount 0, 30 seconds. It is set before the plug-in is
    // added, so it is already in place whenever the plug-in reads it.
    testkit::ScopedEnv env("WUX_POWERS", "9:0x8:0:30");
    App app;
    app.world().resource_mut<FixedTime>().set_held(true);
    app.add_plugin(PlayerStatePlugin{});
    wux::test::bare_world_messages(app.world());
    app.update();  // no level yet
    app.world().resource_mut<party::Party>().join(0, hero(500.0f));
    app.update();
    // A member alone is not enough: the grant also waits for a level.
    EXPECT_TRUE(app.world().resource<party::Party>().get(0)->record.active_powers().empty());
    app.insert_resource(population::LevelPopulation{"levelA1", {}, 0});
    app.update();
    EXPECT_EQ(app.world().resource<party::Party>().get(0)->record.active_powers().size(), 1u);
    // Empties the slots by hand, so a second grant would show. Neither another frame on the same
    // level nor the change to levelA2 may bring the power back.
    app.world().resource_mut<party::Party>().get(0)->record.powers = {};
    app.update();
    app.insert_resource(population::LevelPopulation{"levelA2", {}, 0});
    app.update();
    EXPECT_TRUE(app.world().resource<party::Party>().get(0)->record.active_powers().empty());
}

// Runs the same spend on an ordinary level and in realm 13. In realm 13 the use is not taken and
// the power clock stands still, so both the amount and the time stay as they were.
TEST(PlayerStatePlugin, NoSpendingInTheRealmOfThirteen) {
    for (const char* level : {"levelA1", "levelL2"}) {
        App app;
        app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
        app.world().resource_mut<FixedTime>().set_held(true);
        party::Party start;
        start.join(0, hero(500.0f));
        // Subtype 5, value 1, three uses and ten seconds left. The message below names party slot
        // 0, subtype 5 and value 1, so it matches this slot.
        start.get(0)->record.powers[0] = Power{5, 1, 3.0f, 10.0f, SlotState::On};
        app.insert_resource(start);
        app.insert_resource(population::LevelPopulation{level, {}, 0});
        app.add_plugin(PlayerStatePlugin{});
        wux::test::bare_world_messages(app.world());
        MessageWriter<SpendPower>(app.world()).write({0, 5, 1});
        tick(app);
        const Power& p = app.world().resource<party::Party>().get(0)->record.powers[0];
        const bool realm13 = std::string(level) == "levelL2";
        EXPECT_EQ(p.amount, realm13 ? 3.0f : 2.0f) << level;
        // Compared exactly, not within a tolerance, so the expected time is written as the same
        // float subtraction of one tick.
        EXPECT_EQ(p.time, realm13 ? 10.0f : 10.0f - 1.0f / 30.0f) << level;
    }
}

namespace {

// What the hero-record systems read of the level besides the party.
struct Level {
    // The defaults describe ordinary play on levelA1, so a table row names just what differs from
    // that.
    const char* name = "levelA1";
    bool cut = false;
    std::optional<std::int32_t> boss_enemy{};  // MonsterLevel's tuning value, when it exists
    std::optional<critters::BossWatch> watch{};
    std::int32_t intro_step = 0;  // CritterLevel's, when a watch exists
};

// Builds the world a row describes. A resource is inserted only when its field is set, because its
// absence is a case of its own: no MonsterLevel differs from one whose boss_enemy is -1, and a
// boss level may have no watch. The plug-in is added after them.
void set_level(App& app, const Level& l, const party::Party& start) {
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
    app.world().resource_mut<FixedTime>().set_held(true);
    app.insert_resource(start);
    app.insert_resource(population::LevelPopulation{l.name, {}, 0});
    if (l.cut) {
        play_camera::PlayCamera camera;
        // An engaged but default Cut is enough to count as a camera cut.
        camera.cut = play_camera::Cut{};
        app.insert_resource(std::move(camera));
    }
    if (l.boss_enemy) {
        monsters::MonsterLevel level;
        level.tuning.boss_enemy = *l.boss_enemy;
        app.insert_resource(std::move(level));
    }
    if (l.watch) {
        app.insert_resource(*l.watch);
        critters::CritterLevel critters;
        critters.intro = {l.intro_step, 0.0f};
        app.insert_resource(critters);
    }
    app.add_plugin(PlayerStatePlugin{});
    wux::test::bare_world_messages(app.world());
}

}  // namespace

TEST(PlayerStatePlugin, HurtsAreHeldDuringCutsAndTheBossVictory) {
    // A heal of 10 and a hurt of 50 in one tick on a hero at 300: the heal is
    // never held.
    struct Row {
        const char* what;
        Level level;
        float health;
    };
    // Play gives 300 + 10 - 50 = 260, and a held hurt leaves 300 + 10 = 310. The last two rows
    // differ in victory alone, so it is the victory and not the boss being awake that holds hurts.
    const Row rows[] = {
        {"play", {}, 260.0f},
        {"a camera cut", {.cut = true}, 310.0f},
        {"the boss victory", {.watch = critters::BossWatch{.left_state_zero = true, .victory = true}}, 310.0f},
        {"a boss awake before its victory", {.watch = critters::BossWatch{.left_state_zero = true}}, 260.0f},
    };
    for (const Row& r : rows) {
        party::Party start;
        start.join(0, hero(300.0f));
        // A new App for each row, so a camera or watch inserted for one row cannot leak into the
        // next.
        App app;
        set_level(app, r.level, start);
        MessageWriter<HealPlayer>(app.world()).write({0, 10.0f});
        MessageWriter<HurtHero>(app.world()).write({0, 50.0f, 0, Cry::Hurt});
        tick(app);
        EXPECT_EQ(app.world().resource<party::Party>().get(0)->record.health, r.health) << r.what;
    }
}

TEST(PlayerStatePlugin, PowerTimersStandStillInCutsAndFollowTheBoss) {
    // A timed StopTime slot and an unlimited EnemyShrink slot after one tick of
    // 1/30 s: the time lost is the clock factor times the tick; enemies are
    // never shrunk on a boss level.
    const float dt = 1.0f / 30.0f;
    const critters::BossWatch asleep{}, awake{.left_state_zero = true};
    struct Row {
        const char* what;
        Level level;
        float time;
        float scale;
    };
    // The clock factor is 1 in ordinary play, 0 in a cut, in realm 13 and on a boss level until
    // the boss is awake past its intro, then 3: 10 - 3/30 = 9.9. The tuning value decides what a
    // boss level is, so the row with -1 runs as ordinary play although its watch is awake. A cut
    // stops the clock but leaves enemies shrunk at 0.667.
    const Row rows[] = {
        {"an ordinary level", {}, 10.0f - dt, 0.667f},
        {"a camera cut", {.cut = true}, 10.0f, 0.667f},
        {"the realm of thirteen", {.name = "levelL2"}, 10.0f, 0.667f},
        {"a level whose tuning names no boss", {.boss_enemy = -1, .watch = awake}, 10.0f - dt, 0.667f},
        {"a boss level without a watch", {.boss_enemy = 37}, 10.0f, 1.0f},
        {"a boss asleep", {.boss_enemy = 37, .watch = asleep}, 10.0f, 1.0f},
        {"a boss awake in its intro", {.boss_enemy = 37, .watch = awake, .intro_step = 3}, 10.0f, 1.0f},
        {"a boss awake past its intro", {.boss_enemy = 37, .watch = awake, .intro_step = 6}, 10.0f - 3.0f * dt, 1.0f},
        {"a boss awake in a cut", {.cut = true, .boss_enemy = 37, .watch = awake}, 10.0f, 1.0f},
    };
    for (const Row& r : rows) {
        party::Party start;
        start.join(0, hero(500.0f));
        start.get(0)->record.powers[0] = Power{9, 0x8, 0.0f, 10.0f, SlotState::On};
        // A time of -1 means unlimited, so the shrink cannot run out during the tick.
        start.get(0)->record.powers[1] = Power{9, 0x200, 0.0f, -1.0f, SlotState::On};
        App app;
        set_level(app, r.level, start);
        tick(app);
        EXPECT_EQ(app.world().resource<party::Party>().get(0)->record.powers[0].time, r.time) << r.what;
        EXPECT_EQ(app.world().resource<EnemyScale>().value, r.scale) << r.what;
    }
}

// The level's load names every sound a hurt, warned or dying member can make:
// a long run of hurts of every kind, with and without the creature's power,
// says nothing the load did not name; a member who joins mid-level is named then.
TEST(PlayerStatePlugin, TheLoadNamesTheSoundsAHurtHeroCanMake) {
    App app;
    app.world().resource_mut<FixedTime>().set_held(true);
    app.add_plugin(PlayerStatePlugin{});
    wux::test::bare_world_messages(app.world());
    app.insert_resource(audio::SoundsToLoad{});
    app.world().resource_mut<party::Party>().join(0, hero(400.0f));
    app.insert_resource(population::LevelPopulation{"levelA1", {}, 0});
    app.update();
    party::Member guide{"MIN", "REDmin", "G", PlayerState::fresh("MIN", {}), {}};
    app.world().resource_mut<party::Party>().join(1, guide);
    app.update();
    // A copy taken before any hurt is dealt, so the run below is checked against what the load and
    // the late join named.
    const std::vector<std::string> named = app.world().resource<audio::SoundsToLoad>().names;
    for (const std::string_view n : {"S_WARPAIN4", "S_WARDIE2", "S_PLYRDMG3", "S_BADLY", "S_VIMOPOISON"})
        EXPECT_NE(std::find(named.begin(), named.end(), n), named.end()) << n;

    // The run works on a copy of the party and calls take_damage directly, without the app. The
    // cries array lives outside the loop so that its state carries over from one hurt to the next.
    party::Party party = app.world().resource<party::Party>();
    std::array<Cries, party::kSlots> cries{};
    HurtContext at;
    at.bodies[0] = at.bodies[1] = std::array<float, 3>{0, 0, 0};
    const Cry kinds[] = {Cry::Quiet, Cry::Pain, Cry::Scream, Cry::Hurt};
    const std::uint32_t hits[] = {0, hit::ARROW, hit::kFireBall, hit::kPoisonGas};
    const float amounts[] = {5.0f, 31.0f, 70.0f, 260.0f};
    std::size_t said = 0;
    auto check = [&](const std::string& name) {
        EXPECT_NE(std::find(named.begin(), named.end(), name), named.end()) << name;
        ++said;
    };
    for (int i = 0; i < 400; ++i) {
        for (std::size_t slot : {0u, 1u}) {
            PlayerState& r = party.get(slot)->record;
            // A dead member gets a fresh record, so the run keeps producing hurts and deaths to
            // the end.
            if (!r.alive) r = PlayerState::fresh(slot == 0 ? "WAR" : "MIN", {});
            // Set again on each pass of the second half, because a record replaced by a fresh one
            // has lost the bit.
            if (i >= 200) r.bits.special |= power::VIMO;
        }
        // The indices step at different rates to vary the mix. For i = 7 this is slot 1, amount 70
        // (7/3 = 2), an arrow hit (7/5 = 1) and Cry::Hurt (7 % 4 = 3).
        const HurtHero hurt{std::size_t(i % 2), amounts[(i / 3) % 4], hits[(i / 5) % 4], kinds[i % 4]};
        // Game time moves by 1/30 s for each hurt, about 13 seconds over the run, so anything
        // spaced out by time gets its turn.
        at.elapsed = double(i) / 30.0;
        const Said out = take_damage(party, cries, {}, {}, std::span(&hurt, 1), at);
        for (const auto& s : out.sounds) check(s.name);
        for (const auto& l : out.lines) check(l.name);
        for (const auto& v : out.voices)
            for (const auto& l : v.lines) check(l);
    }
    // Guards against an empty pass: if the hurts said nothing, the checks above would hold without
    // testing anything.
    EXPECT_GT(said, 100u);
}
