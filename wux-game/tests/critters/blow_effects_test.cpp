// What critter blows leave behind: effect anchors, lives and stop records,
// touch slots, lobbed and straight missiles with their spread, set-down
// effects with their blasts, and sound chains. Figures are worked by hand.
#include <gtest/gtest.h>

#include <numbers>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/engine.hpp"
#include "game/critters/blow_effects.hpp"
#include "game/character/character.hpp"
#include "game/world/world.hpp"
#include "kinds.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::test;

namespace {

// The tolerance is absolute and applies per component. The expected figures are small numbers
// worked by hand, while the results pass through float trigonometry and matrices, so exact
// equality would be too strict.
constexpr float kTol = 1e-5f;

// Compares one component at a time with a non-fatal check, so a failing case reports each wrong
// axis with its label and the remaining cases still run.
void expect_near(const Vec3f& got, const Vec3f& want, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], kTol) << what << " [" << i << "]";
}

// The matrix is a pure translation, so the node's place is exactly `t` and its axes stay those of
// the world. Leaving `bone` empty means there is no entity to follow, which makes a sweep's anchor
// fall back to the critter.
BlowNode node_at(Vec3f t, std::optional<engine::Entity> bone = std::nullopt) {
    return {glm::translate(glm::mat4(1.0f), glm::vec3(t[0], t[1], t[2])), bone};
}

}  // namespace

// Both offsets stay the same through the table, so the expected figure shows which of them were
// added. At a point with a target, (5, 0, 5) + (1, 0, 0) + (0, 2, 0) = (6, 2, 5). On the node, a
// blow of kind 8 adds only the effect offset, giving (3, 6, 5), while a sweep adds both, giving
// (4, 6, 5).
TEST(CritterBlowEffects, Anchors) {
    auto kind = kind_of({type_of(2)});
    Critter c = critter_of(kind, 0, 10.0f);
    // The critter, its home, the node and the target all lie at different places, so an anchor
    // built on the wrong base cannot match by accident.
    c.position = {10.0f, 0.0f, 20.0f};
    c.home = {-4.0f, 0.0f, 0.0f};
    const engine::Entity self{1, 0}, bone{7, 0};
    const BlowNode node = node_at({3.0f, 4.0f, 5.0f});
    const BlowNode boned = node_at({3.0f, 4.0f, 5.0f}, bone);
    struct Case {
        const char* what;
        std::uint16_t damage_kind;
        std::uint32_t sfx_flags;
        std::optional<Vec3f> target;
        const BlowNode* node;
        Anchor want;
    };
    // Damage offset (1, 0, 0), effect offset (0, 2, 0), yaw 0.
    const Case cases[] = {
        {"at a point: the target plus both offsets", 8, 0, Vec3f{5, 0, 5}, &node, Anchor::fixed({6, 2, 5})},
        {"at a point without a target: the critter", 8, 0, std::nullopt, &node, Anchor::fixed({11, 2, 20})},
        {"at a point following the critter", 8, 0x1, Vec3f{5, 0, 5}, &node, Anchor::following(self, {0, 2, 0})},
        {"at a point at home", 8, 0x80, Vec3f{5, 0, 5}, &node, Anchor::fixed({-4, 2, 0})},
        {"at a point on the node", 8, 0x40, Vec3f{5, 0, 5}, &node, Anchor::fixed({3, 6, 5})},
        {"a sweep following the critter", 0, 0x800, std::nullopt, &node, Anchor::following(self, {0, 2, 0})},
        {"a sweep at home", 0, 0x80, std::nullopt, &node, Anchor::fixed({-4, 2, 0})},
        {"a sweep on the node plus the damage offset", 0, 0x40, std::nullopt, &node, Anchor::fixed({4, 6, 5})},
        {"a sweep following the bone", 0, 0, std::nullopt, &boned, Anchor::following(bone, {1, 2, 0})},
        {"a sweep with no bone follows the critter", 0, 0, std::nullopt, &node, Anchor::following(self, {1, 2, 0})},
    };
    for (const Case& k : cases) {
        CritterDamage blow;
        blow.kind = k.damage_kind;
        blow.offset = {1.0f, 0.0f, 0.0f};
        CritterSound sound;
        sound.flags = k.sfx_flags;
        sound.offset = {0.0f, 2.0f, 0.0f};
        const Anchor got = anchor(c, self, blow, sound, *k.node, k.target);
        // `follow` settles how `at` is read: an offset from the followed entity when it is set, a
        // place in the world when it is empty. Both have to match for the anchor to be right.
        EXPECT_EQ(got.follow, k.want.follow) << k.what;
        expect_near(got.at, k.want.at, k.what);
    }
    // Turned by the critter's yaw: a quarter turn takes (1, 0, 0) to (0, 0, -1).
    c.yaw = std::numbers::pi_v<float> / 2.0f;
    // A following anchor is resolved only when asked for its point: the critter stands at (10, 0,
    // 20), and the turned offset (0, 0, -1) brings it to (10, 0, 19).
    expect_near(Anchor::following(self, {1, 0, 0}).point(c, self, node), {10, 0, 19}, "turned offset");
    // The bone's place comes from the node passed in, and the offset is turned by that node's
    // axes, not by the critter's yaw. The node is unrotated, so (3, 4, 5) + (1, 0, 0) = (4, 4, 5).
    expect_near(Anchor::following(bone, {1, 0, 0}).point(c, self, node), {4, 4, 5}, "bone offset");
    expect_near(Anchor::fixed({1, 2, 3}).point(c, self, node), {1, 2, 3}, "fixed point");
}

// The two functions treat missing data differently: `record_life` falls back to one second, while
// `hit_record` gives a life of 0. The burst reach of 3 is handed back only for effects that have a
// clip. Indices -1 and 4 lie outside the four records and must give the same empty result as a
// record without a clip.
TEST(CritterBlowEffects, EffectLivesAndStopRecords) {
    auto kind = kind_of({type_of(2)});
    kind->sounds = {sfx("S_BOOM%c"), sfx("S_HISS"), sfx("", -1, 0, "", 2.5f), sfx("")};
    // Each entry is a frame count and a divisor of 900 that gives the frame rate. A divisor of 0
    // means 30 frames a second, so {60, 0} lasts 2 seconds.
    kind->effect_clips = {{0, {45, 30}}, {1, {0, 0}}, {2, {60, 0}}};
    // Only effect 1 gets a model, so the stop record must look the model up by effect index.
    kind->missile_models[1] = std::make_shared<character::CharacterModel>();
    struct Case {
        std::int64_t e;
        float life;       // record_life
        float stop_life;  // hit_record
        float burst;
        std::optional<std::string> sound;
        bool model;
    };
    const Case cases[] = {
        {0, 1.5f, 1.5f, 3.0f, "S_BOOMB", false},     // 45 frames at 900 / 30 = 30 a second
        {1, 1.0f, 0.0f, 3.0f, "S_HISS", true},       // 0 frames count as 30 for the life only
        {2, 2.5f, 2.0f, 3.0f, std::nullopt, false},  // its own life; 60 frames at 30 a second
        {3, 1.0f, 0.0f, 0.0f, std::nullopt, false},  // no clip
        {-1, 1.0f, 0.0f, 0.0f, std::nullopt, false}, {4, 1.0f, 0.0f, 0.0f, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(record_life(*kind, c.e), c.life) << c.e;
        // The letter 'B' takes the place of `%c` in the sound name, so `S_BOOM%c` becomes
        // `S_BOOMB`. A name without the mark, such as `S_HISS`, stays as it is, and an empty one
        // gives no sound.
        const projectiles::CritterStop stop = hit_record(*kind, c.e, 'B', 3.0f);
        EXPECT_FLOAT_EQ(stop.life, c.stop_life) << c.e;
        EXPECT_FLOAT_EQ(stop.reach, c.burst) << c.e;
        EXPECT_EQ(stop.sound, c.sound) << c.e;
        EXPECT_EQ(stop.model != nullptr, c.model) << c.e;
    }
}

// The last rows guard the divisions. Without gravity the heading is the plain unit vector, (0, 3,
// 4) / 5; a target right above has no horizontal distance to divide by; and a target at the start
// gives a zero vector.
TEST(CritterBlowEffects, LobToward) {
    struct Case {
        const char* what;
        Vec3f to;
        float v, g;
        Vec3f want;
    };
    const float h = std::numbers::sqrt2_v<float> / 2.0f;
    const Case cases[] = {
        // q = 10^4 - 10 x (10 x 100) = 0: the angle is atan(100 / 100), 45 degrees.
        {"just in reach", {10, 0, 0}, 10.0f, 10.0f, {h, h, 0}},
        // q = 625 - 10 x 1000 < 0: straight at it.
        {"out of reach", {10, 0, 0}, 5.0f, 10.0f, {1, 0, 0}},
        {"no gravity", {0, 3, 4}, 5.0f, 0.0f, {0, 0.6f, 0.8f}},
        {"right above", {0, 2, 0}, 5.0f, 10.0f, {0, 1, 0}},
        {"the same point", {0, 0, 0}, 5.0f, 10.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) expect_near(lob_toward({0, 0, 0}, c.to, c.v, c.g), c.want, c.what);
    // A positive tilt lowers the heading.
    expect_near(turn_dir({0, 0, 1}, 0.0f, 0.5f), {0, -std::sin(0.5f), std::cos(0.5f)}, "tilt");
}

namespace {

// A world with one critter at yaw 0, and a level to collect events, blasts and bank effects. Tests
// build a fresh one per case so that nothing carries over from the case before.
struct Blows {
    engine::World world;
    std::shared_ptr<CritterKind> kind;
    Critter critter;
    CritterLevel level;
    engine::Entity self;

    explicit Blows(std::int16_t class_ = 2) {
        kind = kind_of({type_of(class_)});
        // Record 0 sits on the node and has a clip of 30 frames at 900 / 30 a second, so it lives
        // 1 second. Record 1 has a name but no clip, which makes it the effect that the touch and
        // missile tests expect to produce nothing.
        kind->sounds = {sfx("", -1, kSfxOnNode, "FIREBALL", 0.0f, 2.0f), sfx("", -1, 0, "POOF")};
        kind->effect_clips = {{0, {30, 30}}};
        critter = critter_of(kind, 0, 50.0f);
        critter.position = {0.0f, 1.0f, 0.0f};
        self = world.spawn(world::LevelEntity{});
    }
    template <class T>
    std::vector<T> all() {
        // Spawns are queued in the world's command buffer, so they must be applied before the
        // query can find them.
        world.apply_commands();
        std::vector<T> out;
        world.query<const T>().each([&](engine::Entity, const T& t) { out.push_back(t); });
        return out;
    }
};

}  // namespace

TEST(CritterBlowEffects, TouchSlotShrinksWithTheEnemyScale) {
    Blows b;
    b.level.enemy_scale = 0.5f;
    CritterDamage blow;
    blow.kind = kDamageSweep;
    blow.effect = 0;
    blow.radius = 4.0f;
    blow.kinds = 0x10;
    // The enemy scale of 0.5 takes the radius from 4 to 2, but the damage of 7 passed in reaches
    // the projectile unscaled.
    touch_slot(b.critter, b.self, blow, node_at({2, 3, 4}), b.level, b.world.commands(), 7.0f);
    const auto shots = b.all<projectiles::Projectile>();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_FLOAT_EQ(shots[0].radius, 2.0f);
    EXPECT_FLOAT_EQ(shots[0].life, 1.0f);  // 30 frames at 30 a second
    EXPECT_FLOAT_EQ(shots[0].damage, 7.0f);
    EXPECT_FALSE(shots[0].hits_world);
    EXPECT_EQ(b.level.events, std::vector<std::string>{"touch"});

    // No clip for the effect, or another damage kind: nothing.
    for (auto [kind, effect] : {std::pair{kDamageSweep, 1}, std::pair{kDamageMissile, 0}}) {
        // A new fixture keeps the earlier shot and its event out of the count. An unsuitable touch
        // slot leaves no event either, unlike `launch`, which notes its event even when nothing
        // flies.
        Blows none;
        blow.kind = kind;
        blow.effect = std::int16_t(effect);
        touch_slot(none.critter, none.self, blow, node_at({}), none.level, none.world.commands(), 7.0f);
        EXPECT_TRUE(none.all<projectiles::Projectile>().empty());
        EXPECT_TRUE(none.level.events.empty());
    }
}

// Worked for anger 1: k = 0.5 x 0.75 = 0.375, so the speed is 10 + 0.375 x (20 - 10) = 13.75.
// Anger 1.5 and anger 4 both give k = 0.75 and a speed of 17.5, so the clamp stops at 1.5 and the
// full angry speed of 20 is not reached.
TEST(CritterBlowEffects, MissileSpeedByAngerAndSpread) {
    struct Case {
        float anger;
        float spread;
        float speed;
        bool draws;
    };
    // speed 10, angry 20: k = min(1, (clamped anger - 0.5) x 0.75).
    const Case cases[] = {
        {0.2f, 0.0f, 10.0f, false}, {0.5f, 0.0f, 10.0f, false}, {1.0f, 0.0f, 13.75f, false},
        {1.5f, 0.0f, 17.5f, false}, {4.0f, 0.0f, 17.5f, false}, {1.0f, 0.5f, 13.75f, true},
    };
    for (const Case& c : cases) {
        Blows b;
        b.critter.anger = c.anger;
        CritterDamage blow;
        blow.kind = kDamageMissile;
        blow.effect = 0;
        blow.speed = 10.0f;
        blow.speed_angry = 20.0f;
        blow.flags = kBlowLevel;
        blow.spread = c.spread;
        blow.radius = 0.75f;
        // Kept from before the launch to tell whether the missile drew a random number. Without
        // spread the generator must stay untouched, or every later draw in the level would shift.
        const std::uint32_t rng = b.level.rng;
        launch(b.critter, b.self, blow, 9.0f, b.level, b.world.commands());
        const auto shots = b.all<projectiles::Projectile>();
        ASSERT_EQ(shots.size(), 1u) << c.anger;
        const Vec3f& v = shots[0].velocity;
        // The length is compared because spread turns the heading without changing the speed. The
        // exact direction is checked only where nothing was drawn.
        EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), c.speed, 1e-4f) << c.anger;
        EXPECT_EQ(b.level.rng != rng, c.draws) << c.anger;
        if (!c.draws) expect_near(v, {0, 0, c.speed}, "level and ahead");
        // A fresh level starts from the same generator state as the fixture's, so stepping it once
        // shows that a spread missile takes exactly one draw.
        CritterLevel once;
        once.random();
        if (c.draws) {
            EXPECT_EQ(b.level.rng, once.rng);
        }
        EXPECT_EQ(b.level.events, std::vector<std::string>{"missile"});
    }
    // An effect the tables lack: nothing flies, the event is noted all the same.
    Blows b;
    CritterDamage blow;
    blow.kind = kDamageMissile;
    blow.effect = 1;
    blow.speed = 10.0f;
    launch(b.critter, b.self, blow, 9.0f, b.level, b.world.commands());
    EXPECT_TRUE(b.all<projectiles::Projectile>().empty());
    EXPECT_EQ(b.level.events, std::vector<std::string>{"missile"});
}

TEST(CritterBlowEffects, SetDownBlasts) {
    struct Case {
        const char* what;
        std::int16_t class_;
        std::uint16_t kind;
        std::uint16_t flags;
        float cone;
        bool full, monsters;
        effects::Heroes heroes;
    };
    const Case cases[] = {
        {"a burst acts at full reach", 2, kDamageBurst, 0, -1.0f, true, true, effects::kHurtHeroes},
        {"a growing blast", 2, kDamageGrowing, 0, -1.0f, false, true, effects::kHurtHeroes},
        {"a boss spares monsters", kClassBoss, kDamageAtPoint, 0, -1.0f, false, false, effects::kHurtHeroes},
        {"flag 0x1000 spares heroes", 2, kDamageGrowing, kBlowSparesHeroes, 0.5f, false, true, effects::kSpareHeroes},
    };
    for (const Case& c : cases) {
        Blows b(c.class_);
        // The yaw is not zero so that the cone's direction has to combine it with the blow's own
        // turn of 0.25.
        b.critter.yaw = 1.0f;
        CritterDamage blow;
        blow.kind = c.kind;
        blow.flags = c.flags;
        blow.effect = 0;
        blow.reach = 6.0f;
        blow.cone = c.cone;
        blow.turn = 0.25f;
        blow.kinds = 0x4;
        // There is no target here, yet the blast still has a place, because effect 0 is put on the
        // node.
        set_down(b.critter, b.self, blow, 12.0f, node_at({3, 4, 5}), std::nullopt, b.level, b.world.commands());
        ASSERT_EQ(b.level.blasts.size(), 1u) << c.what;
        const effects::CritterBlast& blast = b.level.blasts[0];
        EXPECT_EQ(blast.full, c.full) << c.what;
        EXPECT_EQ(blast.monsters, c.monsters) << c.what;
        EXPECT_EQ(blast.heroes, c.heroes) << c.what;
        EXPECT_FALSE(blast.items);
        EXPECT_EQ(blast.by, b.self);
        EXPECT_FLOAT_EQ(blast.damage, 12.0f);
        EXPECT_FLOAT_EQ(blast.reach, 6.0f);
        // The blast lasts as long as the effect's clip, 30 frames at 30 a second.
        EXPECT_FLOAT_EQ(blast.duration, 1.0f);
        EXPECT_EQ(blast.kind, 0x4u);
        // The effect sits on the node (flag 0x40 alone): a fixed point.
        EXPECT_FALSE(blast.anchor);
        expect_near(blast.at, {3, 4, 5}, c.what);
        // A cone of -1 is the cosine of a half turn and so takes in every direction; the blast
        // then carries no cone at all.
        if (c.cone > -1.0f) {
            ASSERT_TRUE(blast.cone);
            // A fixed point with exactly 0x40: turn plus yaw, 1.25 about y.
            EXPECT_FLOAT_EQ(blast.cone->first, 0.5f);
            // The rotation is a quaternion with its scalar part first, so it holds half the angle:
            // 1.25 / 2 = 0.625, with the cosine at index 0 and the sine at index 2 for the y axis.
            EXPECT_NEAR(blast.cone->second[0], std::cos(0.625f), kTol);
            EXPECT_NEAR(blast.cone->second[2], std::sin(0.625f), kTol);
        } else {
            EXPECT_FALSE(blast.cone);
        }
        EXPECT_EQ(b.level.events, std::vector<std::string>{"effect"});
    }
}

// A chain may loop, so the walk is cut off after nine records. Nameless records use up a step
// without adding a sound, which is why three rounds of this loop give six names.
TEST(CritterBlowEffects, SoundChains) {
    std::vector<CritterSound> records(4);
    records[0] = sfx("A%c", 1);
    records[1] = sfx("", 2);   // passes the chain on
    records[2] = sfx("C", 0);  // back to the start
    records[3] = sfx("D", -1, kSfxShake);
    std::vector<std::string> names;
    sound_chain(records, 0, 'K', names);
    // Nine records: 0 1 2 0 1 2 0 1 2.
    EXPECT_EQ(names, (std::vector<std::string>{"AK", "C", "AK", "C", "AK", "C"}));

    auto kind = kind_of({type_of(2)});
    // Move 5 becomes a death move so that making it current further down puts the critter in its
    // dying state.
    kind->types[0].moves[5].kind = kMoveDeath;
    kind->sounds = records;
    Critter c = critter_of(kind, 0, 10.0f);
    c.position = {1, 2, 3};
    std::vector<audio::PlaySoundAt> sounds;
    // The return value tells whether the walk met the shake bit. Records 0 to 2 lack it, and
    // record 3, which has it, is not on this chain.
    EXPECT_FALSE(effect_sounds(c, 0, 'K', sounds));
    ASSERT_EQ(sounds.size(), 6u);
    EXPECT_TRUE(sounds[0].fade);
    EXPECT_EQ(sounds[0].volume, kCritterVolume);
    EXPECT_EQ(sounds[0].at, (std::optional<std::array<float, 3>>{{1, 2, 3}}));
    sounds.clear();
    c.moves.current = 5;  // dying: the flag byte is 0
    // Starting at record 3 meets the shake bit at once, and its next index of -1 ends the chain
    // after a single sound.
    EXPECT_TRUE(effect_sounds(c, 3, 'K', sounds));
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_FALSE(sounds[0].fade);
    // The shake bit nine records along is seen; the tenth is not.
    kind->sounds.assign(11, CritterSound{});
    // Ten records are linked in a row and the eleventh gives the last link a valid index, so it is
    // the step limit that ends the walk and not the end of the table.
    for (std::size_t i = 0; i < 10; ++i) kind->sounds[i].next = std::int32_t(i + 1);
    kind->sounds[8].flags = kSfxShake;
    EXPECT_TRUE(effect_sounds(c, 0, 'K', sounds));
    // The bit at index 8 has to be cleared first, since it lies within reach and would give true
    // by itself.
    kind->sounds[8].flags = 0;
    kind->sounds[9].flags = kSfxShake;
    EXPECT_FALSE(effect_sounds(c, 0, 'K', sounds));
}

TEST(CritterBlowEffects, EffectsWithoutModelGoToTheBank) {
    Blows b;
    const BlowNode node = node_at({3, 4, 5}, engine::Entity{7, 0});
    spawn_effect(*b.kind, 1, Anchor::following(engine::Entity{7, 0}, {0, 1, 0}), node, b.level, b.world.commands(),
                 2.0f);
    ASSERT_EQ(b.level.bank_effects.size(), 1u);
    EXPECT_EQ(b.level.bank_effects[0].name, "POOF");
    EXPECT_EQ(b.level.bank_effects[0].attach, (std::optional<engine::Entity>{engine::Entity{7, 0}}));
    // The place is the node's own, without the anchor's offset of (0, 1, 0); the bone is passed on
    // separately in `attach`.
    expect_near(b.level.bank_effects[0].at, {3, 4, 5}, "node place");
    EXPECT_FLOAT_EQ(b.level.bank_effects[0].life, 2.0f);
    // An effect without a model and with an empty name shows nothing.
    b.kind->sounds[1].name.clear();
    spawn_effect(*b.kind, 1, Anchor::fixed({}), node, b.level, b.world.commands(), 2.0f);
    // Index 9 lies past the two records, so it must be ignored like the nameless effect, and the
    // count stays at 1.
    spawn_effect(*b.kind, 9, Anchor::fixed({}), node, b.level, b.world.commands(), 2.0f);
    EXPECT_EQ(b.level.bank_effects.size(), 1u);
}
