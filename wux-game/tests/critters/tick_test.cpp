// The critter tick in a world: its steps in order (clocks, intro and light,
// the critters' moves and blows, the hero blows through the heroes' own
// damage path, sounds, the guard merged back), removal after death, and the
// screenshot aid's settings.
#include <gtest/gtest.h>

#include "machine_fixtures.hpp"
#include "engine/messages.hpp"
#include "engine/window/window.hpp"
#include "game/critters/tick.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"
#include "../monsters/fixtures.hpp"
#include "testkit/scoped_env.hpp"
#include "../bare_world.hpp"
#include "../drain.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::fixtures;

namespace {

// A critter world on the heroes' course (flat ground at 0 around the origin)
// with one hero in slot 0.
struct CritterWorld {
    engine::World world;
    TickCritters tick;

    CritterWorld() {
        wux::test::bare_world_messages(world);
        world.insert_resource(world::LevelGround{monsters::fixtures::course()});
        world.insert_resource(CritterLevel{});
        world.insert_resource(projectiles::PlayerGuard{});
        party::Party party;
        party.join(0, party::Member{});
        world.insert_resource(std::move(party));
    }
    CritterLevel& level() { return world.resource_mut<CritterLevel>(); }
    engine::Entity hero(Vec3 at) { return world.spawn(player::Player::spawned(0, at, 0.0f, {})); }
    engine::Entity critter(Critter c) { return world.spawn(std::move(c), character::Animator{}); }
    void run() {
        tick(world);
        world.apply_commands();
    }
};

// A beast that idles (any move cuts in) and bites: window 0 from frame 0,
// a sweep of reach 3 for 10 with a hit sound.
std::shared_ptr<CritterKind> biter(float damage = 10.0f, std::uint32_t kinds = 0x10) {
    KindSpec spec;
    spec.moves = {move(32, "idle", 0, 90), move(130, "bite")};
    spec.moves[1].blow_from = {0, -1};
    spec.moves[1].blow_to = {5, -1};
    spec.moves[1].blows = {0, -1};
    spec.moves[1].recharge = 100.0f;
    CritterDamage d;
    d.kind = 0;
    d.reach = 3.0f;
    d.damage = damage;
    d.kinds = kinds;
    d.hit_effect = 0;
    spec.damages = {d};
    auto kind = kind_of(spec);
    CritterSound s;
    s.sound = "S_BITE%c";
    kind->sounds = {s};
    return kind;
}

}  // namespace

TEST(CritterTick, WithoutACritterLevelNothingChanges) {
    CritterWorld w;
    w.world.remove_resource<CritterLevel>();
    const engine::Entity hero = w.hero({1.0f, 0.0f, 0.0f});
    w.world.resource_mut<projectiles::PlayerGuard>().until[hero] = 7.0;
    w.run();
    EXPECT_EQ(w.world.resource<projectiles::PlayerGuard>().until.at(hero), 7.0);
    EXPECT_TRUE(test::drain<player_state::HurtHero>(w.world).empty());
}

TEST(CritterTick, StepsInOrder) {
    CritterWorld w;
    w.level().letter = 'C';
    const engine::Entity hero = w.hero({2.0f, 0.0f, 0.0f});
    Critter c = critter_of(biter());
    c.state = CritterState::Asleep;  // not a boss: wakes at once
    const engine::Entity beast = w.critter(std::move(c));

    // Tick 1: the clocks run, the critter wakes and starts idling.
    w.run();
    const CritterLevel& level = w.world.resource<CritterLevel>();
    EXPECT_FLOAT_EQ(level.now, TICK);
    const Critter* cr = w.world.get<Critter>(beast);
    ASSERT_NE(cr, nullptr);
    EXPECT_EQ(cr->state, CritterState::Awake);
    EXPECT_EQ(cr->moves.current, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(test::drain<player_state::HurtHero>(w.world).empty());

    // Tick 2: the bite cuts in and its window opens on frame 0; the hero
    // blow goes through the hero's own damage path after every critter,
    // the sound goes out at the end and the guard is merged back.
    w.run();
    cr = w.world.get<Critter>(beast);
    EXPECT_EQ(cr->moves.current, std::optional<std::uint64_t>(1));
    const auto hurts = test::drain<player_state::HurtHero>(w.world);
    ASSERT_EQ(hurts.size(), 1u);
    EXPECT_EQ(hurts[0].slot, 0u);
    EXPECT_EQ(hurts[0].amount, 10.0f);
    EXPECT_EQ(hurts[0].hit, 0x10u | kBlowSounded);  // the bits as the blow gave them
    EXPECT_EQ(w.world.get<player::Player>(hero)->pending_blows.damage, 10.0f);
    const auto sounds = test::drain<audio::PlaySoundAt>(w.world);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "S_BITEC");
    EXPECT_EQ(sounds[0].at, std::optional<Vec3f>(Vec3f{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(w.world.resource<projectiles::PlayerGuard>().until.at(hero), 0.25);
    EXPECT_TRUE(level.events.empty());
    EXPECT_EQ(w.world.resource<CritterBlows>().landed, 1u);
    // The clip ran one frame after the blow.
    EXPECT_FLOAT_EQ(cr->clip.frame, 1.0f);
}

TEST(CritterTick, HeroBlowsThroughTheHerosDamagePath) {
    {
        // Exactly 2.0 keeps its damage but loses the knock bits.
        CritterWorld w;
        const engine::Entity hero = w.hero({2.0f, 0.0f, 0.0f});
        Critter c = critter_of(biter(2.0f, 0x10170));
        w.critter(std::move(c));
        w.run();
        w.run();
        const auto hurts = test::drain<player_state::HurtHero>(w.world);
        ASSERT_EQ(hurts.size(), 1u);
        EXPECT_EQ(hurts[0].amount, 2.0f);
        const player::Player* p = w.world.get<player::Player>(hero);
        EXPECT_EQ(p->pending_blows.damage, 2.0f);
        EXPECT_EQ(p->pending_blows.flags & 0x10170u, 0u);
    }
    // The hero's cylinder is its class record's: the bite reaches 3 past
    // the hero's radius, so a hero 5 away is bitten with a radius of 2.5
    // and missed with 1.5, whatever the hero entity itself carries.
    for (const auto& [radius, bitten] : {std::pair{2.5f, true}, std::pair{1.5f, false}}) {
        CritterWorld w;
        w.world.resource_mut<party::Party>().get(0)->record.radius = radius;
        w.hero({5.0f, 0.0f, 0.0f});
        w.critter(critter_of(biter()));
        w.run();
        w.run();
        EXPECT_EQ(test::drain<player_state::HurtHero>(w.world).size(), bitten ? 1u : 0u) << radius;
    }
    {
        // A hero that is not in play takes nothing.
        CritterWorld w;
        const engine::Entity hero = w.hero({2.0f, 0.0f, 0.0f});
        w.world.get_mut<player::Player>(hero)->going_out = going_out::GoingOut{};
        w.critter(critter_of(biter()));
        w.run();
        w.run();
        EXPECT_TRUE(test::drain<player_state::HurtHero>(w.world).empty());
        EXPECT_EQ(w.world.get<player::Player>(hero)->pending_blows.damage, 0.0f);
    }
}

TEST(CritterTick, InvisibleHeroesAreTrackedByBossesOnlyAndHeroesGoingOutByAll) {
    struct Case {
        const char* what;
        bool invisible, going_out;
        std::int16_t class_;
        bool tracked;
    };
    const Case cases[] = {
        {"in sight", false, false, 1, true},
        {"invisible", true, false, 1, false},
        {"invisible, seen by a boss", true, false, kClassBoss, true},
        {"going out", false, true, 1, true},
    };
    for (const Case& c : cases) {
        CritterWorld w;
        const engine::Entity hero = w.hero({2.0f, 0.0f, 0.0f});
        player::Player& p = *w.world.get_mut<player::Player>(hero);
        if (c.invisible) p.special_bits |= player_state::power::kInvisible;
        if (c.going_out) p.going_out = going_out::GoingOut{};
        KindSpec spec;
        spec.moves = {move(32, "idle", 0, 90)};
        spec.class_ = c.class_;
        const engine::Entity beast = w.critter(critter_of(kind_of(spec)));
        w.run();
        const Critter* cr = w.world.get<Critter>(beast);
        ASSERT_NE(cr, nullptr) << c.what;
        const bool tracked =
            std::any_of(cr->tracked.begin(), cr->tracked.end(), [&](const Tracked& t) { return t.hero == hero; });
        EXPECT_EQ(tracked, c.tracked) << c.what;
    }
}

TEST(CritterTick, DeadCritterIsGoneWhenItsDeathEnds) {
    CritterWorld w;
    KindSpec spec;
    spec.moves = {move(32, "idle"), move(17, "die")};
    spec.clips = {{10, 0, false}, {3, 0, false}};
    Critter c = critter_of(kind_of(spec));
    c.moves.current = 0;
    c.state = CritterState::Dead;
    c.statue = 12;
    c.position = {1.0f, 0.0f, 2.0f};
    c.hit_sphere = w.world.spawn(engine::Transform{});
    const engine::Entity sphere = c.hit_sphere;
    const engine::Entity beast = w.critter(std::move(c));
    int ticks = 0;
    while (w.world.is_alive(beast) && ticks < 10) {
        w.run();
        ++ticks;
    }
    // Tick 1 starts the death; its 3 frames end on tick 3 (2.5 reached);
    // tick 4 finds it ended and takes the critter away.
    EXPECT_EQ(ticks, 4);
    EXPECT_FALSE(w.world.is_alive(sphere));
    const CritterLevel& level = w.world.resource<CritterLevel>();
    ASSERT_EQ(level.fallen.size(), 1u);
    EXPECT_EQ(level.fallen[0].statue, std::optional<std::uint64_t>(12));
    EXPECT_EQ(level.fallen[0].position, (Vec3f{1.0f, 0.0f, 2.0f}));
}

TEST(CritterTick, IntroDelaysAndLight) {
    for (auto [number, delay] : {std::pair{41, 1.0f}, std::pair{35, 1.0f}, std::pair{36, 3.0f}, std::pair{20, 3.0f}})
        EXPECT_EQ(intro_delay(number), delay) << number;
    CritterLevel level;
    level.level_number = 41;
    level.intro = {2, 0.0f};
    level.now = 1.0f;
    update_intro(level);
    EXPECT_EQ(level.intro, (std::pair<std::int32_t, float>{2, 2.0f}));
    EXPECT_FLOAT_EQ(level.darkening.target, -0.8f);
    EXPECT_FLOAT_EQ(level.light, -0.25f);  // falls by at most 0.25 a tick
    level.now = 1.999f;
    update_intro(level);
    EXPECT_EQ(level.intro.first, 2);
    level.now = 2.0f;
    update_intro(level);
    EXPECT_EQ(level.intro, (std::pair<std::int32_t, float>{3, 0.0f}));
    // Step 3 keeps asking; the light stops at the target.
    update_intro(level);
    EXPECT_FLOAT_EQ(level.light, -0.8f);
    // Once the asking stops the target relaxes by 0.6 a tick and the light
    // rises at most 0.05 a tick.
    level.intro.first = 6;
    level.now += 1.0f;
    const float before = level.light;
    update_intro(level);
    EXPECT_FLOAT_EQ(level.darkening.target, -0.48f);
    EXPECT_FLOAT_EQ(level.light, before + 0.05f);
    // Step 4 moves on to 5 with its timer; 5 waits 29 s on level 36.
    level.intro = {4, 0.0f};
    level.level_number = 36;
    update_intro(level);
    EXPECT_EQ(level.intro, (std::pair<std::int32_t, float>{5, level.now}));
    const float at = level.now;
    level.now = at + 28.9f;
    update_intro(level);
    EXPECT_EQ(level.intro.first, 5);
    level.now = at + 29.0f;
    update_intro(level);
    EXPECT_EQ(level.intro.first, 6);
    level.boss_dead = true;
    update_intro(level);
    EXPECT_EQ(level.intro.first, 99);
}

TEST(CritterTick, LegendaryItemIsUsedUpAtTheFightsStart) {
    CritterWorld w;
    w.level().realm = 3;
    w.level().intro = {2, 0.0f};
    w.run();
    EXPECT_TRUE(w.level().legendary_used);  // nobody carried it
    CritterWorld v;
    v.level().realm = 3;
    v.level().intro = {3, 0.0f};
    auto& party = v.world.resource_mut<party::Party>();
    party::Member second;
    second.record.quest.legendary = 0x8 | 0x2;
    party.join(2, second);
    party.join(3, second);
    v.run();
    EXPECT_EQ(party.get(2)->record.quest.legendary, 0x2);
    EXPECT_EQ(party.get(3)->record.quest.legendary, 0xA);  // only the first carrier's
}

TEST(CritterTick, ScreenshotDelaySettings) {
    {
        testkit::ScopedEnv delay("WUX_CRITTER_SHOT_DELAY", "0");
        EXPECT_EQ(TickCritters{}.shot_delay, 1u);
    }
    {
        testkit::ScopedEnv delay("WUX_CRITTER_SHOT_DELAY", "soon");
        EXPECT_EQ(TickCritters{}.shot_delay, 8u);
    }
    {
        testkit::ScopedEnv delay("WUX_CRITTER_SHOT_DELAY", "3");
        testkit::ScopedEnv on("WUX_CRITTER_SHOT_ON", "hurt");
        TickCritters t;
        EXPECT_EQ(t.shot_delay, 3u);
        EXPECT_EQ(t.shot_on, "hurt");
    }
}

TEST(CritterTick, ScreenshotAfterTheChosenEventOnce) {
    testkit::ScopedEnv path("WUX_CRITTER_SHOT", "/tmp/critter.png");
    testkit::ScopedEnv delay("WUX_CRITTER_SHOT_DELAY", "2");
    CritterWorld w;
    engine::register_message<engine::ScreenshotRequest>(w.world);
    w.tick = TickCritters{};
    w.level().events = {"hurt", "death"};
    w.run();  // the countdown starts at 2 and drops to 1
    EXPECT_TRUE(test::drain<engine::ScreenshotRequest>(w.world).empty());
    w.run();
    const auto shots = test::drain<engine::ScreenshotRequest>(w.world);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].path, "/tmp/critter.png");
    w.level().events = {"death"};
    for (int i = 0; i < 10; ++i) w.run();
    EXPECT_TRUE(test::drain<engine::ScreenshotRequest>(w.world).empty());
}

TEST(CritterTick, AStatueWhoseCritterComesOutLetsGoOfItsItem) {
    CritterWorld w;
    play_camera::PlayCamera camera;
    camera.rig.target = {0.0f, 0.0f, 0.0f};
    camera.rig.distance = 20.0f;
    camera.previous = {camera.rig.eye(), camera.rig.target};
    w.world.insert_resource(camera);
    w.hero({0.0f, 0.0f, 5.0f});
    Statue woken;
    woken.placement = 12;
    woken.radius = 1.0f;
    woken.woken = true;
    Statue asleep = woken;
    asleep.placement = 13;
    asleep.woken = false;
    w.level().statues = {woken, asleep};
    // Woken and watched, without a model to play its waking: it is out at once.
    w.run();
    EXPECT_TRUE(w.level().statues[0].done);
    EXPECT_FALSE(w.level().statues[1].done);
    EXPECT_EQ(w.level().free_items, (std::vector<std::uint64_t>{12}));
}
