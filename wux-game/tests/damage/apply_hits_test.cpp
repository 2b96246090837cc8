// Landed blows on monsters, the Death and generators, driven through the
// damage plug-in in a headless app: the hero tick writes real Hit messages
// and the fixed tick applies them. Every expected figure is worked from the
// rules by hand.
#include <gtest/gtest.h>

#include <limits>

#include "engine/engine.hpp"
#include "formats/tables/enemy.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/effects/effects.hpp"
#include "game/generators/generators.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "fixtures.hpp"

using namespace wux;
using namespace wux::engine;
using combat::Hit;
using combat::TargetKind;
using monsters::Monster;
using monsters::Vec3;
using Sounds = std::vector<wux::audio::PlaySoundAt>;
using Hints = std::vector<wux::hints::ShowHint>;
using player_state::PlayerState;

namespace {

// Flag bit that marks a blow as fire. The cases below expect such a blow to deal 1.5 times its
// amount, or 1.25 times on a boss level.
constexpr std::uint32_t kFire = 1;

// What a test may vary about the app. The tests name these fields in designated initialisers,
// which must follow the order of declaration, so moving a field can break them.
struct Options {
    bool level = true;
    bool boss = false;
    bool shrunk = false;
    float experience_level = 0.0f;
};

// A headless app with one recorded hero, driven a tick at a time. A test spawns targets, passes
// its blows to tick(), which leaves them in `next` for the app's hero tick to send, then reads the
// components and the messages that came out. The monster tick system keeps a pointer to this
// object, so a HitsApp must not be copied or moved after it is built.
struct HitsApp {
    App app;
    std::vector<Hit> next;
    // Each reader remembers how far it has read. A second call to sounds(), effects() or hints()
    // therefore gives what was sent since the last call, and a test with several ticks can check
    // each on its own.
    MessageReader<audio::PlaySoundAt> sound_reader;
    MessageReader<effects::EffectAt> effect_reader;
    MessageReader<hints::ShowHint> hint_reader;
    Entity hero0, stranger;
    // What the monster chain saw of the watched monster's hit points.
    std::optional<Entity> watched;
    // One entry for each fixed tick in which the watched monster exists, taken inside the monster
    // set. It shows whether a blow landed before or after that set ran.
    std::vector<float> seen;

    explicit HitsApp(Options o = {}) {
        damage::test::damage_app(app, next);
        app.add_systems(FixedUpdate, system("monster tick", [this](World& w) {
                                         if (const Monster* m = watched ? w.get<Monster>(*watched) : nullptr)
                                             seen.push_back(m->hit_points);
                                     }).in_set(monsters::MonsterTick));
        // With `level` off the MonsterLevel resource is left out altogether, not filled with
        // defaults, so the tests can check what the rules do when there is none.
        if (o.level) {
            monsters::MonsterLevel level;
            level.tuning = monsters::fixed_tuning(nullptr);
            // The wounded monster cases are worked from this factor and the next one; changing
            // either moves their thresholds and expected damage.
            level.tuning.monster_hit_points = 2.0f;
            level.tuning.monster_damage = 3.0f;
            level.tuning.experience_level = o.experience_level;
            level.tuning.experience_scale = 1.0f;
            // An enemy number here makes it a boss level and -1 means no boss. The tests see the
            // difference in the fire factor and in the missing sound of a destroyed generator.
            level.tuning.boss_enemy = o.boss ? 34 : -1;
            level.letter = 'A';
            // Sounds are loaded for enemies 1 and 27, the two ordinary monsters these tests
            // strike. A test that expects sounds from another kind needs its entry here.
            for (std::int32_t e : {1, 27})
                level.sounds[e] = std::make_shared<const formats::MonsterSounds>(
                    *formats::enemy::monster_sounds(e, 0, e == 1 ? "TRO" : "GRM", -1, 'A'));
            app.insert_resource(std::move(level));
        }
        // Half-size enemies take double damage: a blow of 3 deals 3 / 0.5 = 6.
        if (o.shrunk) app.insert_resource(player_state::EnemyScale{0.5f});
        party::Party p;
        // Slot 0 is the one slot with a member, so experience, kills and health can be checked for
        // hero0 alone.
        p.join(0, party::Member{"WAR", "BLU", "H", PlayerState::fresh("WAR", {}), {}});
        app.insert_resource(std::move(p));
        hero0 = app.world().spawn(player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));
        // A hero in a slot without a member: no record.
        stranger = app.world().spawn(player::Player::spawned(2, {0, 0, 0}, 0.0f, {}));
    }
    World& world() { return app.world(); }
    // Fetches hero0's record from the party anew at each call, so a test reads the current figures
    // after a tick.
    PlayerState& record() { return world().resource_mut<party::Party>().get(0)->record; }
    // Spawns a monster straight from its figures, with no generator behind it. The damage of 99 is
    // a marker: a test that still finds 99 knows the rules left the damage alone. The enemy number
    // must have a row in the stats table, because the result is dereferenced unchecked.
    Entity monster(std::int32_t enemy, std::int32_t tier, float hit_points, Vec3 at = {5, 0, 5}) {
        Monster m;
        m.enemy = enemy;
        m.tier = tier;
        m.grade = monsters::grade_of(tier);
        m.hit_points = m.max_hit_points = hit_points;
        m.damage = 99.0f;
        m.body_size = formats::enemy::enemy_stats(enemy)->step();
        m.position = at;
        return world().spawn(m, combat::Targetable{});
    }
    // The entity must still hold a Monster. A killed one does after its tick: it is marked as
    // dying and not despawned at once, so tests can go on reading it here.
    Monster& mon(Entity e) { return *world().get_mut<Monster>(e); }
    // The push and the point are fixed, recognisable values. They come back in pending_blow.push,
    // in dying->point and as the place of a large body's hit effect.
    Hit hit(Entity target, Entity by, float amount, std::uint32_t flags = 0, TargetKind kind = TargetKind::Monster) {
        return Hit{target, by, amount, flags, {0.5f, 0.0f, -1.0f}, {1, 2, 3}, kind, false};
    }
    // Replaces the blows of the previous call and asks for exactly one fixed tick, so one call to
    // tick() is one round of hits whatever the real time passed.
    void tick(std::vector<Hit> hits) {
        next = std::move(hits);
        world().resource_mut<FixedTime>().run_ticks(1);
        app.update();
    }
    template <class M>
    std::vector<M> all(MessageReader<M>& reader) {
        std::vector<M> out;
        for (const M& m : reader.read(world())) out.push_back(m);
        return out;
    }
    std::vector<audio::PlaySoundAt> sounds() { return all(sound_reader); }
    std::vector<effects::EffectAt> effects() { return all(effect_reader); }
    std::vector<hints::ShowHint> hints() { return all(hint_reader); }
};

}  // namespace

TEST(ApplyHits, DamageOnMonsters) {
    struct Case {
        const char* name;
        Options options;
        bool by_hero;
        float amount;
        std::uint32_t flags;
        // Hit points the monster loses; a negative figure is a gain.
        float dealt;
    };
    // The order of the steps matters in the shrunk case: 0.4 is doubled to 0.8 and then raised to
    // 1. Raising it first would give 1 and then 2.
    for (const Case& c : std::vector<Case>{
             {"a hero's blow deals at least 1", {}, true, 0.3f, 0, 1.0f},
             {"shrunk: 2 x 0.4 is raised to 1", {.shrunk = true}, true, 0.4f, 0, 1.0f},
             {"shrunk: doubled", {.shrunk = true}, true, 3.0f, 0, 6.0f},
             {"fire x 1.5", {}, true, 10.0f, kFire, 15.0f},
             {"fire on a boss level x 1.25", {.boss = true}, true, 10.0f, kFire, 12.5f},
             {"fire from no hero", {}, false, 10.0f, kFire, 15.0f},
             {"no minimum without a hero", {}, false, 0.3f, 0, 0.3f},
             {"a negative blow turns positive", {}, false, -4.0f, 0, 4.0f},
             {"a negative magic blow heals", {}, false, -4.0f, combat::MAGIC, -4.0f},
             {"without a level the same", {.level = false}, true, 10.0f, kFire, 15.0f},
         }) {
        SCOPED_TRACE(c.name);
        HitsApp a(c.options);
        const Entity m = a.monster(1, 1, 100.0f);
        // The placeholder entity stands for a blow that no hero struck, which gets no minimum of
        // 1.
        a.tick({a.hit(m, c.by_hero ? a.hero0 : Entity::PLACEHOLDER, c.amount, c.flags)});
        const Monster& got = a.mon(m);
        // The healing case ends at 104, above the monster's maximum of 100, so the gain is not
        // capped.
        EXPECT_FLOAT_EQ(got.hit_points, 100.0f - c.dealt);
        // The pending blow holds the damage after every factor and the minimum, not the amount
        // that was sent.
        EXPECT_FLOAT_EQ(got.pending_blow.damage, c.dealt);
        EXPECT_EQ(got.pending_blow.flags, c.flags);
        EXPECT_EQ(got.pending_blow.push, (monsters::Vec3{0.5f, 0.0f, -1.0f}));
        // A blow that heals is not counted as a hit.
        EXPECT_EQ(got.hits, c.dealt > 0.0f ? 1 : 0);
        EXPECT_FALSE(got.dying);
    }
}

TEST(ApplyHits, SoundsEffectsAndExperienceOfAHitThatDoesNotKill) {
    HitsApp a;
    // A tier-2 troll (grade 2): its first hit plays the second hit sound.
    const Entity m = a.monster(1, 2, 100.0f);
    // Both blows arrive in one tick and are applied in order: 10 x 1.5 = 15, then 2, which leaves
    // 83 of 100. The order decides which sound and effect comes first.
    a.tick({a.hit(m, a.hero0, 10.0f, kFire), a.hit(m, a.hero0, 2.0f)});
    const auto sounds = a.sounds();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0], (audio::PlaySoundAt{"S_TRO2HIT2CLOSE", std::array<float, 3>{5, 0, 5}, true, 224}));
    EXPECT_EQ(sounds[1].name, "S_TRO1HITCLOSE");  // from the second hit on, the third sound
    // Fire shows its hit effect at the centre of a small body (3 above its feet), scale 3 x 0.5; a plain
    // blow on a troll bleeds.
    const auto effects = a.effects();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0], (effects::EffectAt{"FIREHIT", std::nullopt, {5, 3, 5}, 0.0f, 1.5f}));
    EXPECT_EQ(effects[1].name, "BLOODFX1");
    // Table A gives 2 for a hit on a troll at scale 1 (the level has no experience level).
    EXPECT_EQ(a.record().experience, 4u);
    EXPECT_EQ(a.record().kills, 0u);
    EXPECT_EQ(a.mon(m).hits, 2);

    // A body of 4 or more shows the effect where the blow landed.
    const Entity big = a.monster(27, 1, 100.0f);
    a.tick({a.hit(big, a.hero0, 1.0f)});
    const auto big_effects = a.effects();
    ASSERT_EQ(big_effects.size(), 1u);
    EXPECT_EQ(big_effects[0].at, (monsters::Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(big_effects[0].scale, 2.5f);
}

TEST(ApplyHits, OverkillInOneTickKillsOnceAndSkipsTheRest) {
    HitsApp a;
    generators::Generator g;
    g.hit_points = 50.0f;
    g.live = 3;
    const Entity gen = a.world().spawn(g);
    const Entity m = a.monster(27, 1, 10.0f);
    // This link is what lets the monster's death lower the generator's count of live monsters.
    a.mon(m).generator = gen;
    a.watched = m;
    a.tick({a.hit(m, a.hero0, 12.0f, kFire), a.hit(m, a.hero0, 5.0f)});
    // The hits land after this tick's monster chain, which takes them on the next tick.
    EXPECT_EQ(a.seen, std::vector<float>{10.0f});
    const Monster& got = a.mon(m);
    // 12 x 1.5 = 18 takes the 10 hit points to -8; the second blow finds it dying.
    EXPECT_FLOAT_EQ(got.hit_points, -8.0f);
    // The full 18 is kept although only 10 hit points were left. The second blow neither replaces
    // it nor adds to the hit count.
    EXPECT_FLOAT_EQ(got.pending_blow.damage, 18.0f);
    EXPECT_EQ(got.hits, 1);
    ASSERT_TRUE(got.dying);
    EXPECT_EQ(got.dying->flags, kFire);
    EXPECT_EQ(got.dying->point, (monsters::Vec3{1, 2, 3}));
    // Losing Targetable takes the dying monster out of the targets while its entity stays.
    EXPECT_FALSE(a.world().get<combat::Targetable>(m));
    EXPECT_EQ(a.world().get<generators::Generator>(gen)->live, 2);
    const auto sounds = a.sounds();
    // The killing blow plays the death sound in place of a hit sound, and shows no hit effect.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].name, "S_GRM1DIECLOSE");
    // Killed: table B's 15 for enemy 27, once.
    EXPECT_EQ(a.record().experience, 15u);
    EXPECT_EQ(a.record().kills, 1u);
    EXPECT_TRUE(a.effects().empty());

    // A kill by a hero without a record counts nowhere; a generator's count stays at 0.
    const Entity other = a.monster(1, 1, 1.0f);
    a.mon(other).generator = gen;
    a.world().get_mut<generators::Generator>(gen)->live = 0;
    // The blow of 0.5 kills because the minimum of 1 holds for any hero entity, even one without a
    // record: 1 - 1 = 0.
    a.tick({a.hit(other, a.stranger, 0.5f)});
    EXPECT_TRUE(a.mon(other).dying);
    EXPECT_EQ(a.record().kills, 1u);
    EXPECT_EQ(a.world().get<generators::Generator>(gen)->live, 0);
}

TEST(ApplyHits, WoundedMonstersDealLess) {
    // Troll row: 30 hit points and 15 damage; the level doubles hit points and triples damage: base 60 and 45.
    struct Case {
        const char* name;
        float blow;
        float damage;
    };
    // The blows leave 50, 30 and 18 of the base 60. The first case keeps the marker 99 and is not
    // set to 45: damage is rewritten once the monster falls below a threshold, not at every hit.
    for (const Case& c : std::vector<Case>{
             {"50 left, above two thirds (40.02)", 10.0f, 99.0f},
             {"30 left, one half", 30.0f, 0.667f * 45.0f},
             {"18 left, 30 per cent", 42.0f, 0.333f * 45.0f},
         }) {
        SCOPED_TRACE(c.name);
        HitsApp a;
        const Entity m = a.monster(1, 1, 60.0f);
        a.tick({a.hit(m, Entity::PLACEHOLDER, c.blow)});
        EXPECT_FLOAT_EQ(a.mon(m).damage, c.damage);
    }
    // Without a level there are no tuned base figures to compare with, so even a monster down to
    // 18 of 60 keeps its damage.
    HitsApp bare({.level = false});
    const Entity m = bare.monster(1, 1, 60.0f);
    bare.tick({bare.hit(m, Entity::PLACEHOLDER, 42.0f)});
    EXPECT_EQ(bare.mon(m).damage, 99.0f);
}

// The Death has rules of its own. Magic kills it outright whatever the amount, any other blow
// takes 1 hit point, and what the striker gains or is told depends on level and armour.
TEST(ApplyHits, TheDeath) {
    struct Case {
        const char* name;
        std::uint32_t level;
        std::uint32_t armour;
        std::int32_t tier;
        float death_hit_points;
        float amount;
        std::uint32_t flags;
        float health;  // of the striker afterwards, from 1000
        std::uint32_t experience;
        float left;
        bool hint;
    };
    const std::uint32_t anti = player_state::power::kAntiDeath;
    // For the first case 0.36 x 50 = 18 health, so 1000 becomes 1018. At level 75 the same sum
    // would still come to 0.2 x 50 = 10, yet no health is given, so the healing starts above that
    // level.
    for (const Case& c : std::vector<Case>{
             // (80 - 75) x 0.032 + 0.2 = 0.36 of its 50 hit points.
             {"magic at level 80 heals and kills", 80, 0, 1, 50.0f, 1.0f, combat::MAGIC, 1018.0f, 0, 0.0f, false},
             {"magic at level 75 only kills", 75, 0, 1, 50.0f, 1.0f, combat::MAGIC, 1000.0f, 0, 0.0f, false},
             {"any other blow takes 1", 10, 0, 1, 50.0f, 500.0f, 0, 1000.0f, 0, 49.0f, true},
             // Level 10's drain step: (10 x 60 + 940) / 100 = 15.
             {"the armour against it: a tier 2 Death gives the drain step", 10, anti, 2, 50.0f, 5.0f, 0, 1000.0f, 15,
              49.0f, false},
             {"the armour against it: another gives 1 health", 10, anti, 1, 50.0f, 5.0f, 0, 1001.0f, 0, 49.0f, false},
             {"the last hit point", 10, 0, 1, 1.0f, 5.0f, 0, 1000.0f, 0, 0.0f, true},
         }) {
        SCOPED_TRACE(c.name);
        HitsApp a;
        PlayerState& r = a.record();
        r.level = c.level;
        // Level and experience have to agree before the blow. The record starts with the total
        // needed to leave the level before, and the gain is measured from there.
        r.experience = std::uint32_t(PlayerState::experience_to_leave(c.level - 1));
        r.health = 1000.0f;
        r.bits.armour = c.armour;
        const std::uint32_t before = r.experience;
        const Entity d = a.monster(formats::enemy::kDeath, c.tier, c.death_hit_points);
        a.tick({a.hit(d, a.hero0, c.amount, c.flags)});
        EXPECT_FLOAT_EQ(a.record().health, c.health);
        EXPECT_EQ(a.record().experience - before, c.experience);
        EXPECT_FLOAT_EQ(a.mon(d).hit_points, c.left);
        // A blow on the Death bypasses the ordinary bookkeeping: no hit is counted and no pending
        // blow is left, even when it loses hit points.
        EXPECT_EQ(a.mon(d).hits, 0);
        EXPECT_EQ(a.mon(d).pending_blow.damage, 0.0f);
        // The hint goes with a blow that is neither magic nor backed by the armour, including the
        // one that takes the last hit point.
        const Hints unharmed{{0, damage::kHintDeathUnharmed}};
        EXPECT_EQ(a.hints(), c.hint ? unharmed : Hints{});
        const bool dies = c.left <= 0.0f;
        EXPECT_EQ(a.mon(d).dying.has_value(), dies);
        // A dead Death counts as a kill, though the kill itself brings no experience.
        EXPECT_EQ(a.record().kills, dies ? 1u : 0u);
        EXPECT_EQ(a.world().get<combat::Targetable>(d) == nullptr, dies);
        // The same sound is expected whichever way it dies, and a blow it survives makes none.
        const Sounds died{{"S_DEATHDIE", std::array<float, 3>{5, 0, 5}, false, 127}};
        EXPECT_EQ(a.sounds(), dies ? died : Sounds{});
        EXPECT_TRUE(a.effects().empty());
    }
}

TEST(ApplyHits, LevelUpFromAKill) {
    HitsApp a;
    PlayerState& r = a.record();
    r.level = 98;
    r.experience = 344600 - 10;  // T(98) = 4600 x 98 - 106200
    r.health = 2000.0f;
    // The kill's 15 takes 344590 to 344605, past the 344600 needed, so the hero reaches level 99
    // and gains 100 health. The next kill crosses no threshold and adds experience alone.
    a.tick({a.hit(a.monster(27, 1, 1.0f), a.hero0, 5.0f)});
    EXPECT_EQ(a.record().level, 99u);
    EXPECT_EQ(a.record().experience, 344605u);
    EXPECT_EQ(a.record().health, 2100.0f);
    a.tick({a.hit(a.monster(27, 1, 1.0f), a.hero0, 5.0f)});
    EXPECT_EQ(a.record().level, 99u);
    EXPECT_EQ(a.record().experience, 344620u);
    EXPECT_EQ(a.record().health, 2100.0f);
}

TEST(ApplyHits, BreakableAndStrayHitsChangeNothing) {
    HitsApp a;
    const Entity m = a.monster(1, 1, 10.0f);
    // The target kind must fit the entity: the first two blows name a live monster but claim
    // another kind, and the third names an entity that was never spawned. Each must be passed over
    // without a sound or experience.
    a.tick({a.hit(m, a.hero0, 5.0f, 0, TargetKind::Breakable), a.hit(m, a.hero0, 5.0f, 0, TargetKind::Generator),
            a.hit(Entity{999, 0}, a.hero0, 5.0f)});
    EXPECT_EQ(a.mon(m).hit_points, 10.0f);
    EXPECT_EQ(a.record().experience, 0u);
    EXPECT_TRUE(a.sounds().empty());
}

// ---------------------------------------------------------------- generators

namespace {

// A generator at placement 7 with the look entity and the level item that belong to it. The three
// are tied together by the placement number alone, so it must be the same in all of them.
struct GeneratorScene {
    Assets<Mesh> store;
    HitsApp a;
    Entity generator, look_entity;
    std::vector<Handle<Mesh>> meshes;  // one per look, 0 to 3

    GeneratorScene(Options o, bool rubble, float hit_points, std::int8_t armour) : a(o) {
        population::GeneratorLooks looks;
        for (int i = 0; i < 4; ++i) {
            // A mesh is stored even for a look that stays empty, so the index into `meshes` is
            // always the number of the look.
            meshes.push_back(store.add(Mesh{}));
            looks.looks.emplace_back();
            if (i > 0 || rubble)
                looks.looks.back().emplace_back(meshes.back(), Handle<level_material::LevelMaterial>{});
        }
        look_entity = a.world().spawn(population::PlacementIndex{7}, std::move(looks));
        // The scene starts with look 3 on show, to match the generator's tier of 3.
        const Entity part = a.world().spawn(Mesh3d{meshes[3]});
        a.world().set_parent(part, look_entity);
        // Another placement's look is left alone.
        a.world().spawn(population::PlacementIndex{8});
        generators::Generator g;
        g.placement = 7;
        g.enemy = 1;
        g.tier = 3;
        g.hit_points = hit_points;
        // With 10 hit points to a tier, 30 is a full tier 3. The tier after a blow is the hit
        // points left divided by 10, rounded up.
        g.tier_hit_points = 10.0f;
        g.armour = armour;
        g.position = {4, 1, 4};
        generator = a.world().spawn(g);
        items::LevelItems li;
        items::Item it;
        it.placement = 7;
        li.items.push_back(it);
        a.app.insert_resource(std::move(li));
    }
    generators::Generator* gen() { return a.world().get_mut<generators::Generator>(generator); }
    // The meshes of the look entity's children.
    std::vector<AssetId<Mesh>> shown() {
        std::vector<AssetId<Mesh>> out;
        if (const auto* c = a.world().get<Children>(look_entity))
            for (Entity e : c->list) out.push_back(a.world().get<Mesh3d>(e)->mesh.id());
        return out;
    }
    // The item stays in the list and is only flagged, so it can be looked up after the generator
    // is destroyed.
    bool item_gone() { return a.world().resource<items::LevelItems>().find(7)->gone; }
};

}  // namespace

TEST(ApplyHits, GeneratorDamageAndArmour) {
    // Hero level 1 below experience level 3: 3 x 0.98 = 2.94.
    struct Case {
        std::int8_t armour;
        float left;
    };
    // 30 - 2.94 would be 27.06, but exactly 27 is expected: the blow counts as a whole 3. Armour
    // of 5 is more than the blow, yet 1 still gets through and leaves 29.
    for (const Case& c : std::vector<Case>{{5, 29.0f}, {-1, 27.0f}}) {
        GeneratorScene s({.experience_level = 3.0f}, true, 30.0f, c.armour);
        s.a.tick({s.a.hit(s.generator, s.a.hero0, 3.0f, 0, TargetKind::Generator)});
        EXPECT_EQ(s.gen()->hit_points, c.left) << int(c.armour);
        EXPECT_EQ(s.gen()->tier, 3);
        // Table A's 2 for enemy 1, times 5.
        EXPECT_EQ(s.a.record().experience, 10u);
        // The sound comes from 2 above the generator's own position of (4, 1, 4).
        EXPECT_EQ(s.a.sounds(), (Sounds{{"S_GENDAMA", std::array<float, 3>{4, 3, 4}, true, 180}}));
    }
}

TEST(ApplyHits, GeneratorTierFallsThreeToOneWithOneLook) {
    GeneratorScene s({}, true, 30.0f, -1);
    // One blow drops two tiers. Look 2 must be skipped, and look 1 must replace the old part and
    // not join it.
    s.a.tick({s.a.hit(s.generator, s.a.hero0, 25.0f, 0, TargetKind::Generator)});
    // 5 left of tiers of 10: ceil(0.5) = 1.
    EXPECT_EQ(s.gen()->hit_points, 5.0f);
    EXPECT_EQ(s.gen()->tier, 1);
    EXPECT_EQ(s.shown(), std::vector<AssetId<Mesh>>{s.meshes[1].id()});
    // A blow that stays within the tier leaves the look's parts alone.
    const std::vector<Entity> parts = s.a.world().get<Children>(s.look_entity)->list;
    // This leaves 4 hit points, and 0.4 rounded up is still tier 1. Comparing the entities and not
    // the meshes shows that the parts were not despawned and built again.
    s.a.tick({s.a.hit(s.generator, s.a.hero0, 1.0f, 0, TargetKind::Generator)});
    EXPECT_EQ(s.gen()->tier, 1);
    EXPECT_EQ(s.a.world().get<Children>(s.look_entity)->list, parts);
}

TEST(ApplyHits, DestroyedGenerators) {
    struct Case {
        const char* name;
        bool rubble;
        bool boss;
    };
    for (const Case& c : std::vector<Case>{
             {"with rubble", true, false}, {"without rubble", false, false}, {"on a boss level", true, true}}) {
        SCOPED_TRACE(c.name);
        GeneratorScene s({.boss = c.boss}, c.rubble, 5.0f, -1);
        // 6 against 5 hit points destroys the generator at once, even though its tier was still 3.
        s.a.tick({s.a.hit(s.generator, s.a.hero0, 6.0f, 0, TargetKind::Generator)});
        EXPECT_FALSE(s.a.world().is_alive(s.generator));
        // With a rubble look the look entity survives and shows it, and the item stays. Without
        // one the look entity is despawned and the item is flagged as gone.
        EXPECT_EQ(s.a.world().is_alive(s.look_entity), c.rubble);
        if (c.rubble) {
            EXPECT_EQ(s.shown(), std::vector<AssetId<Mesh>>{s.meshes[0].id()});
        }
        EXPECT_EQ(s.item_gone(), !c.rubble);
        EXPECT_EQ(s.a.record().generators, 1u);
        // Table B's 2 for enemy 1, times 5.
        EXPECT_EQ(s.a.record().experience, 10u);
        const Sounds killed{{"S_GENKILLA", std::array<float, 3>{4, 3, 4}, true, 127}};
        // The boss level silences the sound and nothing else; experience and the count of
        // generators are as in the other cases.
        EXPECT_EQ(s.a.sounds(), c.boss ? Sounds{} : killed);
        // A destroyed generator takes no more hits.
        s.a.tick({s.a.hit(s.generator, s.a.hero0, 6.0f, 0, TargetKind::Generator)});
        EXPECT_EQ(s.a.record().generators, 1u);
    }
}

TEST(GeneratorLooks, WreckAtOnce) {
    for (const bool rubble : {true, false}) {
        SCOPED_TRACE(rubble);
        GeneratorScene s({}, rubble, 30.0f, -1);
        // Called directly on the world, with no blow and no tick. The checks follow straight
        // after, so the change must be complete on return, and it must match what a fatal blow
        // leaves.
        generators::wreck(s.a.world(), s.generator, 7);
        EXPECT_FALSE(s.a.world().is_alive(s.generator));
        EXPECT_EQ(s.a.world().is_alive(s.look_entity), rubble);
        if (rubble) {
            EXPECT_EQ(s.shown(), std::vector<AssetId<Mesh>>{s.meshes[0].id()});
        }
        EXPECT_EQ(s.item_gone(), !rubble);
    }
    GeneratorScene s({}, false, 30.0f, -1);
    // Tier 9 lies past the four looks. The look entity is still reported, with its children, but
    // without a look to show.
    const auto past = generators::look_of(s.a.world(), 7, 9);
    ASSERT_EQ(past.size(), 1u);
    EXPECT_FALSE(past[0].look);
    EXPECT_EQ(past[0].children.size(), 1u);
    EXPECT_FALSE(generators::look_of(s.a.world(), 7, 0)[0].look);  // the empty rubble look counts as none
    EXPECT_TRUE(generators::look_of(s.a.world(), 7, 2)[0].look);
    // No look entity has placement 3, so the result is empty, which differs from an entry that has
    // no look.
    EXPECT_TRUE(generators::look_of(s.a.world(), 3, 0).empty());
}
