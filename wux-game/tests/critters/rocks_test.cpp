// After the critter tick: the queued grabs, throws, releases, blasts, bank
// effects and the camera shake written out in order; the boss's rock blows
// choosing their rocks, blasting there and making broken rocks whole again
// after their delay.
#include <gtest/gtest.h>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "engine/transform.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/items/items.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/world/world.hpp"
#include "testkit/log_capture.hpp"
#include "../items/fixtures.hpp"
#include "../drain.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

// A safe rock type: 100 hit points, blasts take 5 off their damage, its
// model "ROCK"; out of reach when `far` says so.
formats::ItemType rock_type(std::int16_t hp = 100, bool far = false) {
    // The hit points are written into the raw type record as 16 unsigned bits, so a negative count
    // would keep its bit pattern.
    formats::ItemType t = items::test::type_of(
        {formats::ItemClass::Obstacle, items::kSafeRock, items::Shape::kCylinder, 1.0f, 1.0f, 0, "ROCK"});
    items::test::put_u16(t, items::record::kHitPoints, std::uint16_t(hp));
    // This raw byte comes back as the item's `blocking` value of 5 once a rock of this type has
    // been made whole.
    t.raw[items::record::kBlocking] = 5;
    // The flag sits on the type and not on one item, so it outlasts the making of a rock: a made
    // rock loses its own out-of-reach flag but takes the type's.
    if (far) items::test::put_u16(t, items::record::kFlags, items::kOutOfReach);
    return t;
}

// A world with just the message queues and resources the rock tests need. A test adds rocks, fills
// the lists of CritterLevel, calls run() once per tick and drains the messages to see what went
// out.
struct RockWorld {
    engine::World world;

    RockWorld() {
        engine::register_message<player::GrabHero>(world);
        engine::register_message<player::ThrowHero>(world);
        engine::register_message<player::ReleaseHero>(world);
        engine::register_message<effects::CritterBlast>(world);
        engine::register_message<effects::BankEffect>(world);
        engine::register_message<play_camera::Shake>(world);
        engine::register_message<audio::PlaySoundAt>(world);
        world.insert_resource(CritterLevel{});
        world.insert_resource(items::LevelItems{});
    }
    // Both accessors look the resource up on each call, because some tests remove one of them part
    // way through.
    CritterLevel& level() { return world.resource_mut<CritterLevel>(); }
    items::LevelItems& items() { return world.resource_mut<items::LevelItems>(); }
    // A safe rock numbered `placement` at (x, 0, z), hidden like the boss's.
    items::Item& rock(std::uint64_t placement, float x, float z, std::int16_t hp = 100) {
        // The new item is picked up from the back of the list, so this relies on release_as
        // appending. Tests that change the returned rock do so in the same statement, before
        // another rock joins the list.
        items().release_as(placement, rock_type(hp), {x, 0.0f, z}, items::test::kIdentity, false, 0, 0);
        items::Item& r = items().items.back();
        // A hidden stage is what makes a rock count as broken when a blow chooses its target.
        // Making the rock has to undo both this stage and the flag below.
        r.stage = kRockHidden;
        r.flags |= items::kOutOfReach;
        return r;
    }
    void run() {
        // One call is one tick. Entities spawned or despawned by the tick are deferred, so the
        // commands must be applied before a test looks for effect models or checks that an old
        // model is gone.
        rock_blows(world);
        world.apply_commands();
    }
};

using Rocks = std::vector<std::tuple<std::uint64_t, Vec3f, bool>>;

// Builds a blow with everything but the aim left at its defaults; no target means the rocks are
// taken in turn. Tests set damage, frames and the rest on the result.
RockBlow blow_at(std::optional<Vec3f> target, bool all = false) {
    RockBlow b;
    b.target = target;
    b.all_rocks = all;
    return b;
}

}  // namespace

TEST(CritterRocks, WithoutACritterLevelNothingHappens) {
    RockWorld w;
    w.world.remove_resource<CritterLevel>();
    // A hidden rock is present so that the tick would have something to change if it went on
    // without the critter level.
    w.rock(4, 0.0f, 0.0f);
    w.run();
    EXPECT_EQ(w.items().items[0].stage, kRockHidden);
    EXPECT_TRUE(test::drain<play_camera::Shake>(w.world).empty());
}

TEST(CritterRocks, QueuedMessagesGoOutInOrderAndTheListsEmpty) {
    RockWorld w;
    // These ids are never spawned here. The queues only carry them, so made-up ones are enough to
    // tell the heroes apart.
    const engine::Entity a{1, 0}, b{2, 0}, boss{3, 0};
    CritterLevel& l = w.level();
    // The hero comes first in each entry and the position last, which is why the second grab is
    // checked for {4, 5, 6} below.
    l.grabs = {{a, boss, {0, -4.4f, 0}, {1, 2, 3}}, {b, boss, {1, 0, 0}, {4, 5, 6}}};
    l.throws = {{b, 12.0f, {0, 1, 2}}};
    // Listed b before a, the reverse of their ids, so sending them sorted by id would fail the
    // order check.
    l.releases = {b, a};
    effects::CritterBlast blast;
    blast.by = boss;
    blast.damage = 9.0f;
    l.blasts = {blast};
    effects::BankEffect bank;
    bank.name = "SPARK";
    l.bank_effects = {bank};
    l.shake = true;
    // Without the level's items only these go out; the pending rocks wait.
    w.world.remove_resource<items::LevelItems>();
    // Half a second is left on this rock. With the items missing its delay must not run down
    // either, so the same 0.5 is expected after the tick.
    l.rocks = {{4, 0.5f}};
    w.run();

    const auto grabs = test::drain<player::GrabHero>(w.world);
    ASSERT_EQ(grabs.size(), 2u);
    EXPECT_EQ(grabs[0].hero, a);
    EXPECT_EQ(grabs[1].hero, b);
    EXPECT_EQ(grabs[1].position, (Vec3f{4, 5, 6}));
    const auto throws = test::drain<player::ThrowHero>(w.world);
    ASSERT_EQ(throws.size(), 1u);
    EXPECT_EQ(throws[0].damage, 12.0f);
    const auto releases = test::drain<player::ReleaseHero>(w.world);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].hero, b);
    EXPECT_EQ(releases[1].hero, a);
    EXPECT_EQ(test::drain<effects::CritterBlast>(w.world), std::vector<effects::CritterBlast>{blast});
    EXPECT_EQ(test::drain<effects::BankEffect>(w.world), std::vector<effects::BankEffect>{bank});
    // One shake: amplitude 0.1, the target only, at once, 90 fields, priority 100.
    EXPECT_EQ(test::drain<play_camera::Shake>(w.world), (std::vector<play_camera::Shake>{{0.1f, 0, 0.0f, 90.0f, 100}}));

    const CritterLevel& after = w.world.resource<CritterLevel>();
    EXPECT_TRUE(after.grabs.empty() && after.throws.empty() && after.releases.empty());
    EXPECT_TRUE(after.blasts.empty() && after.bank_effects.empty());
    EXPECT_FALSE(after.shake);
    EXPECT_EQ(after.rocks, (std::vector<std::pair<std::uint64_t, float>>{{4, 0.5f}}));
    // Nothing is sent twice.
    w.run();
    // The drains above took the first tick's messages, so anything found here would have been sent
    // by the second run.
    EXPECT_TRUE(test::drain<player::GrabHero>(w.world).empty());
    EXPECT_TRUE(test::drain<play_camera::Shake>(w.world).empty());
}

TEST(CritterRocks, WhichRocksABlowLandsOn) {
    // Rock 0 stands at the origin, 1 is broken at (10, 0), 2 broken at
    // (0, 10), 3 stands at (10, 10).
    const Rocks four = {
        {20, {0, 0, 0}, true}, {21, {10, 0, 0}, false}, {22, {0, 0, 10}, false}, {23, {10, 0, 10}, true}};
    const Rocks standing = {{20, {0, 0, 0}, true}, {21, {10, 0, 0}, true}};
    struct Case {
        const char* what;
        Rocks rocks;
        RockBlow blow;
        // The index of the rock last used, before the call; `last_after` is what rock_targets must
        // leave in it.
        std::int32_t last;
        std::vector<std::size_t> targets;
        std::int32_t last_after;
    };
    // The tie at (5, 5) is 7.07 from both broken rocks. Unaimed, the index is (last + 1 + first
    // broken index) mod 4: last 1 gives 3, last 3 gives 5 mod 4 = 1, last 2 gives 4 mod 4 = 0.
    // With no broken rock the index goes back to -1, while an empty list leaves it at 2 and must
    // not reach the division by the rock count.
    const Case cases[] = {
        {"every rock, standing or not; the last one kept", four, blow_at({{50, 0, 50}}, true), 2, {0, 1, 2, 3}, 2},
        // Across the floor: (9, 1) is 1.41 from rock 1, 12.04 from rock 2.
        {"aimed: the nearest broken one", four, blow_at({{9, 0, 1}}), 2, {1}, 1},
        {"aimed: height does not count", four, blow_at({{0, 100, 9}}), -1, {2}, 2},
        {"aimed: a tie goes to the first listed", four, blow_at({{5, 0, 5}}), 3, {1}, 1},
        {"aimed: a standing rock nearer is passed by", four, blow_at({{0, 0, 0}}), -1, {1}, 1},
        // The first broken rock is rock 1: (last + 1 + 1) mod 4.
        {"unaimed from -1", four, blow_at(std::nullopt), -1, {1}, 1},
        {"unaimed from 1: can be a standing rock", four, blow_at(std::nullopt), 1, {3}, 3},
        {"unaimed from 3: round again", four, blow_at(std::nullopt), 3, {1}, 1},
        {"unaimed from 2", four, blow_at(std::nullopt), 2, {0}, 0},
        {"aimed, none broken", standing, blow_at({{0, 0, 0}}), 1, {}, -1},
        {"unaimed, none broken", standing, blow_at(std::nullopt), 0, {}, -1},
        {"no rocks at all", {}, blow_at(std::nullopt), 2, {}, 2},
    };
    for (const Case& c : cases) {
        // A copy, since the case is const and rock_targets writes the chosen index back through
        // its argument.
        std::int32_t last = c.last;
        EXPECT_EQ(rock_targets(c.blow, c.rocks, last), c.targets) << c.what;
        EXPECT_EQ(last, c.last_after) << c.what;
    }
    // All broken, from -1: rocks 0, 1, 2, 0, ... in turn.
    const Rocks broken = {{20, {0, 0, 0}, false}, {21, {1, 0, 0}, false}, {22, {2, 0, 0}, false}};
    std::int32_t last = -1;
    std::vector<std::size_t> turns;
    // `last` carries over between the calls, which is what moves the turn on; at(0) throws should
    // a call find no target.
    for (int i = 0; i < 4; ++i) turns.push_back(rock_targets(blow_at(std::nullopt), broken, last).at(0));
    EXPECT_EQ(turns, (std::vector<std::size_t>{0, 1, 2, 0}));
}

TEST(CritterRocks, AThrownRockBlastsThereAndIsMadeThirtyTicksLater) {
    RockWorld w;
    w.rock(30, -8.0f, -6.0f);
    // A rock with a model stands where its model is.
    const engine::Entity model = w.world.spawn(engine::Transform::from_translation({0.5f, 0.25f, -6.5f}));
    // The model stands half a unit away from the item's own position, so the place of the blast
    // shows which of the two was used. The aim point is 0.71 from the model, and over 7 from
    // either other rock.
    w.rock(31, 0.0f, -6.0f).model = model;
    w.rock(32, 8.0f, -6.0f);
    const engine::Entity boss{7, 1};
    RockBlow blow = blow_at({{1.0f, 0.0f, -7.0f}});
    blow.critter = boss;
    blow.damage = 10.0f;
    blow.radius = 4.0f;
    blow.kinds = 0x21;
    blow.life = 0.8f;
    blow.frames = 31;
    audio::PlaySoundAt thud;
    thud.name = "S_THUD";
    // The same sound twice: both must go out, with no merging of equal entries.
    blow.sounds = {thud, thud};
    w.level().rock_blows = {blow};
    // The capture has to start before the first tick, as the throw is logged there; it stays open
    // to catch the making as well.
    testkit::LogCapture log;
    w.run();

    EXPECT_TRUE(w.level().rock_blows.empty());
    const auto blasts = test::drain<effects::CritterBlast>(w.world);
    ASSERT_EQ(blasts.size(), 1u);
    // The blow's fields carry over under other names: `kinds` to `kind`, `radius` to `reach` and
    // `life` to `duration`. The hurt-heroes setting is not on the blow; the tick adds it.
    effects::CritterBlast want;
    want.by = boss;
    want.at = {0.5f, 0.25f, -6.5f};
    want.kind = 0x21;
    want.damage = 10.0f;
    want.reach = 4.0f;
    want.duration = 0.8f;
    want.heroes = effects::kHurtHeroes;
    EXPECT_EQ(blasts[0], want);
    EXPECT_EQ(test::drain<audio::PlaySoundAt>(w.world).size(), 2u);
    // (31 - 1) / 30 seconds.
    EXPECT_EQ(w.level().rocks, (std::vector<std::pair<std::uint64_t, float>>{{31, 1.0f}}));
    // This is the index in the list of safe rocks, not the placement number 31.
    EXPECT_EQ(w.level().rock, 1);
    EXPECT_NE(log.text().find("the boss throws down the rock at placement 31: made in 1.00 s"), std::string::npos)
        << log.text();

    // Twenty-nine ticks leave about one tick of the 1.0 second, so the rock is still hidden; the
    // next run uses it up.
    for (int tick = 1; tick < 30; ++tick) w.run();
    EXPECT_EQ(w.items().find(31)->stage, kRockHidden);
    ASSERT_EQ(w.level().rocks.size(), 1u);
    w.run();  // the thirtieth tick after the throw
    EXPECT_TRUE(w.level().rocks.empty());
    const items::Item& made = *w.items().find(31);
    EXPECT_EQ(made.stage, 3);
    // Three times the type's 100.
    EXPECT_EQ(made.hit_points, 300);
    EXPECT_EQ(made.blocking, 5);
    EXPECT_FALSE(made.flags & items::kOutOfReach);
    EXPECT_TRUE(made.is_safe_rock());
    // Its old model is let go; without the content models no new one comes.
    EXPECT_FALSE(made.model);
    EXPECT_FALSE(w.world.is_alive(model));
    EXPECT_NE(log.text().find("the boss's rock at placement 31 is made"), std::string::npos);
    // The others are still out of play.
    EXPECT_EQ(w.items().find(30)->stage, kRockHidden);
    EXPECT_EQ(w.items().find(32)->stage, kRockHidden);
}

TEST(CritterRocks, MakingARock) {
    struct Case {
        const char* what;
        std::int16_t hp;
        // Such an item is left as it is, and only its stage is checked, not its hit points.
        bool gold;  // the placement is no safe rock
        bool gone;
        bool type_far;  // the rock's type keeps it out of reach
        std::int16_t stage;
        std::int16_t hit_points;
    };
    // Tripling 20000 gives 60000, past the 32767 a signed 16-bit count can hold, so the result
    // stops there instead of wrapping to a negative number.
    const Case cases[] = {
        {"three times the type's hit points", 100, false, false, false, 3, 300},
        {"saturating", 20000, false, false, false, 3, 32767},
        {"out of reach by its type", 50, false, false, true, 3, 150},
        {"a gone rock is not made", 100, false, true, false, kRockHidden, 200},
        {"no safe rock", 100, true, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        RockWorld w;
        if (c.gold) {
            items::test::add(w.items(), 9, {formats::ItemClass::Powerup, items::kGold}, {0, 0, 0});
        } else {
            w.items().release_as(9, rock_type(c.hp, c.type_far), {0, 0, 0}, items::test::kIdentity, false, 0, 0);
            items::Item& r = w.items().items.back();
            r.stage = kRockHidden;
            // Differs from three times the type's hit points in every row, so the gone rock
            // keeping 200 shows it was not touched.
            r.hit_points = 200;
            r.flags |= items::kOutOfReach;
            r.gone = c.gone;
        }
        // With no delay left the rock is due on the very first tick.
        w.level().rocks = {{9, 0.0f}};
        w.run();
        const items::Item& item = *w.items().find(9);
        // The entry is dropped even when nothing could be made of it; otherwise it would be tried
        // again each tick.
        EXPECT_TRUE(w.level().rocks.empty()) << c.what;
        EXPECT_EQ(item.stage, c.stage) << c.what;
        if (!c.gold) {
            EXPECT_EQ(item.hit_points, c.hit_points) << c.what;
        }
        if (!c.gold && !c.gone) {
            EXPECT_EQ((item.flags & items::kOutOfReach) != 0, c.type_far) << c.what;
        }
    }
    // A blow with frames 0 or 1 pends for no time at all.
    for (std::uint16_t frames : {0, 1}) {
        RockWorld w;
        w.rock(9, 0, 0);
        RockBlow b = blow_at(std::nullopt);
        // With 0 frames, (0 - 1) / 30 would be negative; the delay expected is 0, the same as for
        // 1 frame.
        b.frames = frames;
        w.level().rock_blows = {b};
        w.run();
        // Still pending after the throwing tick, because delays are counted down before new blows
        // land. The rock is therefore made one tick later even with no delay.
        EXPECT_EQ(w.level().rocks, (std::vector<std::pair<std::uint64_t, float>>{{9, 0.0f}})) << frames;
        w.run();
        EXPECT_EQ(w.items().find(9)->stage, 3) << frames;
    }
}

TEST(CritterRocks, AnEveryRockBlowBlastsAllAndMakesNone) {
    RockWorld w;
    w.rock(1, 0, 0);
    w.rock(2, 5, 0).stage = 2;  // standing
    w.rock(3, 10, 0);
    // Set away from its default so the check below can tell that a blow on every rock leaves the
    // turn alone.
    w.level().rock = 1;
    RockBlow b = blow_at(std::nullopt, true);
    // The frames that would give a one-second delay for a single rock, so the empty pending list
    // is not just down to a missing delay.
    b.frames = 31;
    // A model without content will do: the tests only count the entities spawned for it.
    b.effect = std::make_shared<const character::CharacterModel>();
    b.life = 2.0f;
    w.level().rock_blows = {b};
    w.run();
    const auto blasts = test::drain<effects::CritterBlast>(w.world);
    ASSERT_EQ(blasts.size(), 3u);
    EXPECT_EQ(blasts[0].at, (Vec3f{0, 0, 0}));
    EXPECT_EQ(blasts[1].at, (Vec3f{5, 0, 0}));
    EXPECT_EQ(blasts[2].at, (Vec3f{10, 0, 0}));
    EXPECT_TRUE(w.level().rocks.empty());
    EXPECT_EQ(w.level().rock, 1);
    // A rock model at each, for the blow's time, gone with the level.
    std::vector<std::pair<glm::vec3, float>> shown;
    w.world.query<const effects::OneShot, const engine::Transform, const world::LevelEntity>().each(
        [&](engine::Entity, const effects::OneShot& o, const engine::Transform& t, const world::LevelEntity&) {
            shown.emplace_back(t.translation, o.left);
        });
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& [at, left] : shown) EXPECT_EQ(left, 2.0f);
}

TEST(CritterRocks, OnlyTheFirstSixteenRocksCount) {
    RockWorld w;
    for (std::uint64_t i = 0; i < 17; ++i) w.rock(100 + i, 10.0f * float(i), 0.0f);
    // Placement 116 at x = 160 is past the limit of sixteen, so the nearest that counts is index
    // 15, placement 115 at x = 150.
    w.level().rock_blows = {blow_at({{160.0f, 0.0f, 0.0f}})};  // on the seventeenth
    w.run();
    EXPECT_EQ(w.level().rocks.size(), 1u);
    EXPECT_EQ(w.level().rocks[0].first, 115u);
    EXPECT_EQ(w.level().rock, 15);
    // Every rock: sixteen blasts.
    w.level().rock_blows = {blow_at(std::nullopt, true)};
    w.run();
    EXPECT_EQ(test::drain<effects::CritterBlast>(w.world).size(), 17u);  // one from the first blow
}

TEST(CritterRocks, ARockThrownAgainStartsItsDelayAnew) {
    RockWorld w;
    w.rock(5, 0, 0);
    w.rock(6, 9, 0);
    // Both are pending already; only rock 6 is hit again, which leaves rock 5 to show the plain
    // countdown.
    w.level().rocks = {{5, 2.0f}, {6, 0.5f}};
    RockBlow b = blow_at({{9, 0, 0}});
    // (61 - 1) / 30 gives the 2 seconds expected for rock 6.
    b.frames = 61;
    w.level().rock_blows = {b};
    w.run();
    // Counted down first, then thrown again: 6 moves to the end with 2 s.
    ASSERT_EQ(w.level().rocks.size(), 2u);
    EXPECT_EQ(w.level().rocks[0].first, 5u);
    EXPECT_FLOAT_EQ(w.level().rocks[0].second, 2.0f - kRockTick);
    // Compared exactly, because the new delay is set after this tick's countdown and nothing has
    // been taken off it. The old entry is replaced, so a placement is listed once.
    EXPECT_EQ(w.level().rocks[1], (std::pair<std::uint64_t, float>{6, 2.0f}));
}

TEST(CritterRocks, ThePlugInRunsThemInTheFixedTick) {
    engine::App app;
    app.add_plugin(CrittersPlugin{});
    wux::test::bare_world_messages(app.world());
    app.add_message<player::GrabHero>();
    app.add_message<play_camera::Shake>();
    CritterLevel level;
    level.grabs = {{engine::Entity{1, 0}, engine::Entity{2, 0}, {}, {}}};
    level.shake = true;
    app.world().insert_resource(std::move(level));
    app.finish();
    // Nothing here calls rock_blows directly; the messages and the emptied list show that the
    // plug-in put it in the fixed schedule.
    app.world().run_schedule(engine::FixedUpdate);
    EXPECT_EQ(test::drain<player::GrabHero>(app.world()).size(), 1u);
    EXPECT_EQ(test::drain<play_camera::Shake>(app.world()).size(), 1u);
    EXPECT_TRUE(app.world().resource<CritterLevel>().grabs.empty());
}
