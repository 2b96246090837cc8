// Damage tiles and damaging walls: the level's tiles from its population, the
// tiles' timing and who they hurt, the walls' damage levels and guard, and
// the synced record. The expected figures are worked by hand from the rules.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/audio/audio.hpp"
#include "game/hazards/hazards.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "testkit/hero_course.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_hazards.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;
using namespace wux::hazards;

namespace {

using player_state::Cry;

// The course's own population holds two switches (placements 0 and 1); the
// tiles follow from placement 2.
constexpr std::uint64_t kFirst = 2;

population::LevelPopulation level_of(const std::function<void(testkit::PopulationSpec&)>& populate,
                                     std::uint8_t heroes = 1, const char* name = "levelA1") {
    const auto course = testkit::hero_course(populate);
    auto population = formats::Population::parse(course.world);
    EXPECT_TRUE(population.ok());
    return {name, std::move(population.value()), 0, heroes};
}

// One tile type: a cylinder of radius 1 and half height 2 standing on its place.
testkit::ItemTypeSpec spikes(std::int16_t damage = 10, std::int16_t off = 2, std::uint16_t flags = 0x5,
                             std::uint32_t kind = 0x10, std::int32_t subtype = 0) {
    return testkit::damage_tile_type({.name = "SPIKES",
                                      .subtype = subtype,
                                      .damage = damage,
                                      .off = off,
                                      .flags = flags,
                                      .kind = kind,
                                      .radius = 1.0f,
                                      .half_height = 2.0f});
}

// A world with the level's hazards and items, a party and heroes.
struct Fixture {
    engine::World world;
    engine::MessageReader<player_state::HurtHero> hurts;
    engine::MessageReader<player_state::DamagePlayer> damages;
    engine::MessageReader<audio::PlaySoundAt> sounds;
    engine::MessageReader<hints::ShowHint> hints;

    explicit Fixture(const population::LevelPopulation& level) {
        world.insert_resource(engine::Messages<player_state::HurtHero>{});
        world.insert_resource(engine::Messages<player_state::DamagePlayer>{});
        world.insert_resource(engine::Messages<audio::PlaySoundAt>{});
        world.insert_resource(engine::Messages<hints::ShowHint>{});
        world.insert_resource(level);
        party::Party party;
        world.insert_resource(items::build(level, nullptr, party));
        world.insert_resource(party);
        setup(world);
        world.apply_commands();
    }
    Hazards& hazards() { return world.resource_mut<Hazards>(); }
    items::LevelItems& items() { return world.resource_mut<items::LevelItems>(); }
    // Gives the tile's item an animation of `actions` actions.
    void animate(std::uint64_t placement, std::size_t actions) {
        auto tree = std::make_shared<formats::Atree>();
        tree->actions.resize(actions);
        items().find(placement)->anim = tree;
    }
    // What the item tick does when the item's action has played out.
    void done(std::uint64_t placement) { items().find(placement)->done = true; }
    engine::Entity hero(std::size_t slot, Vec3 at, float armour = 2.0f) {
        player::Player::ClassValues values;
        values.armour = armour;
        world.resource_mut<party::Party>().join(slot, party::Member{});
        return world.spawn(player::Player::spawned(slot, at, 0.0f, values));
    }
    player::Player& player(engine::Entity e) { return *world.get_mut<player::Player>(e); }
    player_state::PlayerState& record(std::size_t slot) { return world.resource_mut<party::Party>().get(slot)->record; }
    template <class M>
    std::vector<M> all(engine::MessageReader<M>& reader) {
        std::vector<M> out;
        for (const M& m : reader.read(world)) out.push_back(m);
        return out;
    }
};

}  // namespace

TEST(Hazards, TilesFromThePopulation) {
    // Type 0's damage 7 and off 5; the placement's damage and off win when
    // not 0, the off times -3 and held within i16.
    const auto level = level_of([](testkit::PopulationSpec& p) {
        const auto base = std::uint16_t(p.types.size());
        p.types.push_back(spikes(7, 5, 0x5, 0x10, 3));
        testkit::ItemTypeSpec gold;
        gold.class_code = 1;
        gold.name = "GOLD";
        p.types.push_back(gold);
        auto tile = [&](std::int16_t damage, std::int16_t off) {
            p.placements.push_back(testkit::damage_tile(base, {0, 0, 0}, damage, off));
            return std::ref(p.placements.back());
        };
        tile(0, 0);
        tile(12, 20000);
        tile(0, -20000);
        tile(0, 4);
        p.placements.push_back(testkit::damage_tile(std::uint16_t(base + 1), {0, 0, 0}, 0, 0));  // not a tile
        tile(0, 0).get().players = 3;   // three heroes at least
        tile(0, 0).get().players = 11;  // exactly one hero
    });
    testkit::LogCapture capture;
    Fixture f(level);
    capture.restore();
    EXPECT_NE(capture.text().find("info hazards: 5 damage tiles\n"), std::string::npos) << capture.text();

    struct Row {
        std::uint64_t placement;
        float damage;
        std::int16_t off;
    };
    const Row rows[] = {
        {kFirst, 7.0f, 5},       {kFirst + 1, 12.0f, -32768}, {kFirst + 2, 7.0f, 32767},
        {kFirst + 3, 7.0f, -12}, {kFirst + 6, 7.0f, 5},
    };
    const Hazards& h = f.hazards();
    ASSERT_EQ(h.tiles.size(), std::size(rows));
    for (std::size_t i = 0; i < h.tiles.size(); ++i) {
        const Tile& t = h.tiles[i];
        EXPECT_EQ(t.placement, rows[i].placement) << i;
        EXPECT_EQ(t.damage, rows[i].damage) << i;
        EXPECT_EQ(t.off, rows[i].off) << i;
        EXPECT_EQ(t.subtype, 3u);
        EXPECT_EQ(t.kind, 0x10u);
        EXPECT_EQ(t.flags, 0x5);
        EXPECT_EQ(t.action, 0u);
        EXPECT_EQ(t.timer, 0.0f);
        EXPECT_FALSE(t.started);
    }
    EXPECT_EQ(h.rng, kRngSeed);
    EXPECT_EQ(h.wall_guard, (std::array<float, 4>{}));

    // A level without tiles still has its hazards.
    testkit::LogCapture none;
    Fixture empty(level_of(nullptr));
    none.restore();
    EXPECT_TRUE(empty.hazards().tiles.empty());
    EXPECT_NE(none.text().find("info hazards: 0 damage tiles\n"), std::string::npos) << none.text();
}

TEST(Hazards, PauseLengths) {
    // From 0x2545F491 the generator gives 0xE124B63A, then 0x8B9A74AB: modulo
    // 20 they are 6 and 11, so an off of -10 pauses 16, then 25 fields.
    Hazards h;
    EXPECT_EQ(off_fields(h, 0, 1.0f), 0.0f);
    EXPECT_EQ(off_fields(h, 5, 1.5f), 15.0f);
    EXPECT_EQ(h.rng, kRngSeed) << "a set pause draws nothing";
    EXPECT_EQ(off_fields(h, -10, 1.0f), 16.0f);
    EXPECT_EQ(h.rng, 0xE124B63Au);
    EXPECT_EQ(off_fields(h, -10, 0.5f), 12.5f);
    EXPECT_EQ(h.rng, 0x8B9A74ABu);
}

TEST(Hazards, TileRunsThroughItsActionsAndHurtsInTheActiveOnes) {
    // A tile of 5 actions pausing 2 ticks (4 fields): it starts on tick 1,
    // moves to action 1 when the pause runs out on tick 3, then to the next
    // action on each tick after its item's action has played out. Its blow is
    // 10 x the level's factor 1.5 less the hero's armour 2: 13.
    auto level = level_of([](testkit::PopulationSpec& p) {
        p.types.push_back(spikes(10, 2));
        p.placements.push_back(testkit::damage_tile(std::uint16_t(p.types.size() - 1), {5, 0, 5}));
    });
    Fixture f(level);
    f.animate(kFirst, 5);
    monsters::MonsterLevel ml;
    ml.tuning.tile_time = 1.0f;
    ml.tuning.hazard_damage = 1.5f;
    f.world.insert_resource(ml);
    const auto hero = f.hero(0, {5.5f, 0.0f, 5.0f});

    struct Tick {
        bool done;  // the item's action played out before this tick
        std::uint64_t action;
        std::uint32_t cycles;
        float timer;
        bool hurt;
    };
    const Tick ticks[] = {
        {false, 0, 0, 4.0f, false},  // 1: started
        {false, 0, 0, 2.0f, false},  // 2
        {false, 1, 1, 0.0f, false},  // 3: the pause is over
        {true, 2, 2, 0.0f, true},    // 4: active
        {false, 2, 2, 0.0f, false},  // 5: the tile has not moved on
        {true, 3, 3, 0.0f, false},   // 6
        {true, 4, 4, 0.0f, true},    // 7: active again
        {true, 0, 5, 4.0f, false},   // 8: a new pause
        {false, 0, 5, 2.0f, false},  // 9
    };
    for (std::size_t i = 0; i < std::size(ticks); ++i) {
        const Tick& t = ticks[i];
        if (t.done) f.done(kFirst);
        tiles(f.world);
        const Tile& tile = f.hazards().tiles[0];
        EXPECT_EQ(tile.action, t.action) << "tick " << i + 1;
        EXPECT_EQ(tile.cycles, t.cycles) << "tick " << i + 1;
        EXPECT_EQ(tile.timer, t.timer) << "tick " << i + 1;
        EXPECT_EQ(f.items().find(kFirst)->action, t.action) << "the item plays the tile's action";
        EXPECT_EQ(f.items().find(kFirst)->state, t.action);
        const auto hurts = f.all(f.hurts);
        ASSERT_EQ(hurts.size(), t.hurt ? 1u : 0u) << "tick " << i + 1;
        if (t.hurt) {
            EXPECT_EQ(hurts[0].slot, 0u);
            EXPECT_EQ(hurts[0].amount, 13.0f);
            EXPECT_EQ(hurts[0].hit, 0x90u);
            EXPECT_EQ(hurts[0].cry, Cry::Scream);
            const auto shown = f.all(f.hints);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], (hints::ShowHint{0, 16}));
            const auto sounds = f.all(f.sounds);
            ASSERT_EQ(sounds.size(), 1u);
            EXPECT_EQ(sounds[0], audio::PlaySoundAt::panned("S_SPIKEA", {5.5f, 0.0f, 5.0f}, 127));
        }
    }
    // Two hurts taken, each pushing back along the tile's z axis (0, 0, 1).
    EXPECT_EQ(f.player(hero).pending_blows.damage, 26.0f);
    EXPECT_EQ(f.player(hero).pending_blows.flags, 0x90u);
    EXPECT_EQ(f.player(hero).pending_blows.push, (Vec3{0.0f, 0.0f, -2.0f}));
}

TEST(Hazards, WhoATileHurts) {
    // Tentacles that never hurt, then two fire holes, all in action 2: each
    // hero is hurt by the first tile it touches that can hurt, once.
    auto level = level_of(
        [](testkit::PopulationSpec& p) {
            const auto t = std::uint16_t(p.types.size());
            p.types.push_back(spikes(20, 0, 0x4, 0x0, 4));  // animated, never hurts
            p.types.push_back(spikes(10, 0, 0x5, 0x1, 1));  // fire: element 1, no push
            p.placements.push_back(testkit::damage_tile(t, {0, 0, 0}));
            p.placements.push_back(testkit::damage_tile(std::uint16_t(t + 1), {0, 0, 0}));
            p.placements.push_back(testkit::damage_tile(std::uint16_t(t + 1), {10, 0, 0}));
        },
        4, "levelB2");
    Fixture f(level);
    for (auto& tile : f.hazards().tiles) {
        tile.started = true;
        tile.action = 2;
    }
    struct Who {
        std::size_t slot;
        Vec3 at;
        std::function<void(Fixture&, engine::Entity)> edit;
    };
    const Who who[] = {
        {0, {0.5f, 0, 0}, nullptr},
        {1, {0.9f, 0, 0}, [](Fixture& fx, engine::Entity) { fx.record(1).bits.special = 0x1; }},  // levitating
        {2, {1.2f, 0, 0}, [](Fixture& fx, engine::Entity) { fx.record(2).alive = false; }},
        // Alive on record but going out: no damage, yet the hint, the sound
        // and the guard all come.
        {3, {10.5f, 0, 0}, [](Fixture& fx, engine::Entity e) { fx.player(e).going_out = going_out::GoingOut{}; }},
    };
    for (const Who& w : who) {
        const auto e = f.hero(w.slot, w.at);
        if (w.edit) w.edit(f, e);
    }
    tiles(f.world);
    // Fire (element 1) on a hero without defences: (10 - 2 armour) x 1.5 = 12.
    const auto hurts = f.all(f.hurts);
    ASSERT_EQ(hurts.size(), 1u);
    EXPECT_EQ(hurts[0].slot, 0u);
    EXPECT_EQ(hurts[0].amount, 12.0f);
    EXPECT_EQ(hurts[0].hit, 0x81u);
    EXPECT_EQ(hurts[0].cry, Cry::Pain);
    const Hazards& h = f.hazards();
    EXPECT_EQ(h.tile_guard[0], (TileGuard{{1u, 0u}}));
    EXPECT_EQ(h.tile_guard[1], TileGuard{});
    EXPECT_EQ(h.tile_guard[2], TileGuard{});
    EXPECT_EQ(h.tile_guard[3], (TileGuard{{2u, 0u}}));
    EXPECT_EQ(f.all(f.hints), (std::vector<hints::ShowHint>{{0, 16}, {3, 16}}));
    // Realm 2 (B): the fire hole's sound, at each hero.
    const auto sounds = f.all(f.sounds);
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0], audio::PlaySoundAt::panned("S_FIREHOLE", {0.5f, 0, 0}, 127));
    EXPECT_EQ(sounds[1], audio::PlaySoundAt::panned("S_FIREHOLE", {10.5f, 0, 0}, 127));
}

TEST(Hazards, StoppedTimeHoldsTheTiles) {
    auto level = level_of([](testkit::PopulationSpec& p) {
        const auto t = std::uint16_t(p.types.size());
        p.types.push_back(spikes());
        p.types.push_back(spikes(10, 2, 0x1));  // not animated
        p.placements.push_back(testkit::damage_tile(t, {0, 0, 0}));
        p.placements.push_back(testkit::damage_tile(std::uint16_t(t + 1), {9, 0, 0}));
    });
    Fixture f(level);
    f.animate(kFirst, 5);
    f.hazards().tiles[0].action = 2;
    f.hazards().tiles[0].cycles = 2;
    f.hazards().tiles[1].action = 2;
    f.items().play(kFirst, 2);
    f.items().set_state(kFirst, 2);
    f.hero(0, {0.5f, 0, 0});
    f.world.insert_resource(player_state::TimeStop{true});
    for (int tick = 0; tick < 2; ++tick) {
        tiles(f.world);
        const Tile& t = f.hazards().tiles[0];
        EXPECT_EQ(t.action, 0u);
        EXPECT_EQ(t.timer, 30.0f);
        EXPECT_TRUE(t.started);
        EXPECT_EQ(t.cycles, 2u);
        EXPECT_EQ(f.items().find(kFirst)->action, 0u);
        EXPECT_EQ(f.items().find(kFirst)->state, 0u);
        EXPECT_EQ(f.hazards().tiles[1].action, 2u) << "a tile that is not animated is left alone";
        EXPECT_TRUE(f.all(f.hurts).empty());
    }
}

TEST(Hazards, TileSoundsAndCries) {
    struct Case {
        std::uint64_t realm;
        std::uint32_t subtype;
        bool fire_boss;
        const char* sound;
        std::uint8_t volume;
    };
    const Case cases[] = {
        {1, 0, false, "S_SPIKEA", 127},
        {1, 4, false, "S_TENTACLES", 180},
        {4, 5, false, "S_TENTACLESD", 180},
        {2, 1, false, "S_FIREHOLE", 127},
        {2, 1, true, "S_FIREHOLE2", 127},
        {11, 1, true, "S_FIREHOLEK", 127},
        {3, 99, false, "S_SPIKEGATE", 127},         // columns stop at 6
        {4, 0xFFFFFFFF, false, "S_LOGSPIKE", 127},  // -1 reads as column 0
        {0, 0, false, nullptr, 0},
        {5, 1, false, nullptr, 0},
        {12, 1, false, nullptr, 0},
        {1, 1, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto s = tile_sound(c.realm, c.subtype, c.fire_boss);
        EXPECT_EQ(s.value_or(""), c.sound ? c.sound : "") << c.realm << "/" << c.subtype;
        if (s) {
            EXPECT_EQ(tile_volume(*s), c.volume) << *s;
        }
    }
    const Cry cries[] = {Cry::Scream, Cry::Pain, Cry::Pain, Cry::Scream, Cry::Scream, Cry::Pain, Cry::Pain, Cry::Pain};
    for (std::uint32_t subtype = 0; subtype < std::size(cries); ++subtype)
        EXPECT_EQ(tile_cry(subtype), cries[subtype]) << subtype;
}

TEST(Hazards, WallsHurtByTheirDamageLevel) {
    struct Case {
        std::uint32_t flags;  // the touched node's, or its parent's
        bool on_parent;
        std::optional<float> taken;  // less the hero's armour 2
        std::uint32_t hit;
        Vec3 push;
    };
    // The hero stands at (3, 0, 4) and touches the wall at (0, 1, 0): the
    // push away from the wall is (0.6, 0, 0.8).
    const Case cases[] = {
        {0x10000, false, 3.0f, 0, {}},
        {0x20000, false, 8.0f, 0x10, {0.6f, 0, 0.8f}},
        {0x30000, true, 13.0f, 0x20, {0.6f, 0, 0.8f}},
        {0x50000, false, 13.0f, 0x20, {0.6f, 0, 0.8f}},
        {0xF0000, false, 3.0f, 0, {}},
        {0x2, false, std::nullopt, 0, {}},
        {0x2020000, false, std::nullopt, 0, {}},  // a moving group's node, not moving
        {0xA020000, false, 8.0f, 0x10, {0.6f, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        Fixture f(level_of(nullptr));
        std::vector<formats::WorldNode> nodes(3);
        nodes[0].first_child = 1;
        nodes[(c.on_parent ? 0 : 1)].kind = c.flags;
        f.world.insert_resource(mechanics::LevelNodes::make(nodes));
        const auto hero = f.hero(1, {3, 0, 4});
        f.player(hero).wall_hit = std::pair{std::size_t(1), Vec3{0, 1, 0}};
        walls(f.world);
        const auto out = f.all(f.damages);
        const auto& blows = f.player(hero).pending_blows;
        if (!c.taken) {
            EXPECT_TRUE(out.empty()) << std::hex << c.flags;
            EXPECT_EQ(f.hazards().wall_guard[1], 0.0f);
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ(out[0].slot, 1u);
        EXPECT_EQ(out[0].amount, *c.taken);
        EXPECT_EQ(blows.flags, c.hit) << std::hex << c.flags;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(blows.push[k], c.push[k]) << std::hex << c.flags;
        EXPECT_EQ(f.hazards().wall_guard[1], 1.0f);
    }
}

TEST(Hazards, AWallHurtsOnceASecond) {
    Fixture f(level_of(nullptr));
    std::vector<formats::WorldNode> nodes(1);
    nodes[0].kind = 0x10000;
    f.world.insert_resource(mechanics::LevelNodes::make(nodes));
    const auto hero = f.hero(0, {3, 0, 4});
    f.record(0).bits.special = 0x1;  // levitating heroes are hurt by walls too
    std::vector<int> hurt_on;
    for (int tick = 1; tick <= 65; ++tick) {
        f.player(hero).wall_hit = std::pair{std::size_t(0), Vec3{0, 1, 0}};
        walls(f.world);
        if (!f.all(f.damages).empty()) hurt_on.push_back(tick);
    }
    EXPECT_EQ(hurt_on, (std::vector<int>{1, 31, 61}));
    // Out of touch, nothing; the guard still runs down.
    f.player(hero).wall_hit.reset();
    walls(f.world);
    EXPECT_TRUE(f.all(f.damages).empty());
}

TEST(Hazards, WallsFollowTheMechanisms) {
    // A node of a moving group hurts only while the mechanisms show its group moving.
    Fixture f(level_of(nullptr));
    std::vector<formats::WorldNode> nodes(2);
    nodes[1].kind = 0x20000;
    f.world.insert_resource(mechanics::LevelNodes::make(nodes));
    mechanics::Mechanics m;
    m.animated.insert(1);
    m.play[1] = 0;
    f.world.insert_resource(m);
    const auto hero = f.hero(0, {3, 0, 4});
    f.player(hero).wall_hit = std::pair{std::size_t(1), Vec3{0, 1, 0}};
    walls(f.world);
    EXPECT_TRUE(f.all(f.damages).empty());
    f.world.resource_mut<mechanics::Mechanics>().play[1] = mechanics::play_bits::kMoving;
    walls(f.world);
    EXPECT_EQ(f.all(f.damages).size(), 1u);
    // Without LevelNodes nothing runs.
    f.world.remove_resource<mechanics::LevelNodes>();
    walls(f.world);
    EXPECT_EQ(f.hazards().wall_guard[0], 1.0f);
}

TEST(Hazards, WallsTheHeroesWalkInto) {
    // The wall contact the hero's movement keeps names the node the walls
    // look up: the room's hurting face in front of its far wall and the
    // course's diagonal wall (level 2) hurt, the course's wall across it not.
    const auto room =
        testkit::room_level({.half = 16.0f, .cameras = false, .props = 0, .items = 0, .anim = false, .wall_damage = 2});
    const auto course = testkit::hero_course();
    struct Walk {
        const std::vector<std::uint8_t>* world;
        Vec3 from, step;
        std::optional<float> taken;  // level 2: 10 less the hero's armour 2
    };
    const Walk walks[] = {
        {&course.world, {-10, 0, 17}, {0, 0, 2}, std::nullopt},
        {&room.world, {0, 0, 13}, {0, 0, 1}, 8.0f},
        {&course.world, {-15.5f, 0, 1.5f}, {-0.9f, 0, 1.2f}, 8.0f},
    };
    for (const Walk& w : walks) {
        auto file = formats::WorldFile::parse(*w.world);
        ASSERT_TRUE(file.ok());
        auto ground = formats::LevelCollision::create(file.value());
        ASSERT_TRUE(ground.ok());
        Fixture f(level_of(nullptr));
        f.world.insert_resource(mechanics::LevelNodes::make(file.value().nodes));
        formats::FloorMemory memory;
        const auto made = ground.value().move_player(formats::Vec3(w.from[0], w.from[1], w.from[2]),
                                                     formats::Vec3(w.step[0], w.step[1], w.step[2]),
                                                     player::hero_collision(), memory);
        ASSERT_TRUE(made.wall) << w.from[0] << ", " << w.from[2];
        const auto hero = f.hero(0, w.from);
        f.player(hero).wall_hit =
            std::pair{made.wall->node, Vec3{made.wall->point.x, made.wall->point.y, made.wall->point.z}};
        walls(f.world);
        const auto out = f.all(f.damages);
        if (!w.taken) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << w.from[0] << ", " << w.from[2];
        EXPECT_EQ(out[0].amount, *w.taken);
        EXPECT_EQ(f.player(hero).pending_blows.flags, 0x10u);
        // Pushed away from the wall: back the way the hero came.
        const Vec3 push = f.player(hero).pending_blows.push;
        EXPECT_LT(push[0] * w.step[0] + push[2] * w.step[2], 0.0f);
        EXPECT_NEAR(push[0] * push[0] + push[2] * push[2], 1.0f, 1e-5f);
    }
}

// ---- the synced record

namespace {

std::unique_ptr<Fixture> running() {
    auto level = level_of([](testkit::PopulationSpec& p) {
        const auto t = std::uint16_t(p.types.size());
        p.types.push_back(spikes(10, -3));
        p.placements.push_back(testkit::damage_tile(t, {0, 0, 0}));
        p.placements.push_back(testkit::damage_tile(t, {9, 0, 0}));
    });
    auto f = std::make_unique<Fixture>(level);
    f->animate(kFirst, 3);
    f->animate(kFirst + 1, 3);
    return f;
}

}  // namespace

TEST(HazardsSync, SaveThroughRonAndBack) {
    const auto fixture = running();
    Fixture& f = *fixture;
    f.hero(0, {0.5f, 0, 0});
    for (int tick = 0; tick < 12; ++tick) {
        f.done(kFirst);
        tiles(f.world);
    }
    Hazards& h = f.hazards();
    h.wall_guard = {0.5f, 0.0f, -0.0f, 1.0f};
    h.tile_guard[2] = std::tuple{std::uint64_t(1), std::uint32_t(7)};
    const HazardsSave saved = h.save_synced();
    ASSERT_EQ(saved.tiles.size(), 2u);
    EXPECT_NE(saved.rng, kRngSeed) << "random pauses were drawn";
    const auto text = ron::to_text(saved);
    ASSERT_TRUE(text);
    const auto read = ron::from_text<HazardsSave>(*text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, saved);

    const auto other_fixture = running();
    Fixture& other = *other_fixture;
    ASSERT_NE(other.hazards().sync_hash(), h.sync_hash());
    EXPECT_TRUE(other.hazards().load_synced(*read));
    EXPECT_EQ(other.hazards().sync_hash(), h.sync_hash());
    EXPECT_EQ(other.hazards().save_synced(), saved);
    EXPECT_EQ(sync_hash(other.world), h.sync_hash());
    EXPECT_EQ(sync_hash(engine::World{}), 0u);
}

TEST(HazardsSync, HashCoversTheSyncedFieldsOnly) {
    const auto fixture = running();
    Fixture& f = *fixture;
    const Hazards a = f.hazards();
    const std::uint64_t base = a.sync_hash();
    const std::function<void(Hazards&)> synced[] = {
        [](Hazards& h) { h.tiles[1].timer = 1.0f; },
        [](Hazards& h) { h.tiles[0].action = 1; },
        [](Hazards& h) { h.tiles[0].cycles = 1; },
        [](Hazards& h) { h.tiles[1].started = true; },
        [](Hazards& h) {
            h.tile_guard[3] = std::tuple{std::uint64_t(0), std::uint32_t(0)};
        },
        [](Hazards& h) { h.wall_guard[2] = 0.25f; },
        [](Hazards& h) { h.random(1); },
    };
    for (std::size_t i = 0; i < std::size(synced); ++i) {
        Hazards b = a;
        synced[i](b);
        EXPECT_NE(b.sync_hash(), base) << i;
    }
    Hazards b = a;
    b.tiles[0].damage = 99.0f;
    b.tiles[0].off = 7;
    b.tiles[0].flags = 0;
    b.tiles[1].timer = -0.0f;
    EXPECT_EQ(b.sync_hash(), base) << "rebuilt fields are not hashed; zeros fold";
}

TEST(HazardsSync, HostileRecordsAreRefusedWhole) {
    const auto fixture = running();
    Fixture& f = *fixture;
    Hazards& h = f.hazards();
    h.tile_guard[0] = std::tuple{std::uint64_t(1), std::uint32_t(3)};
    const HazardsSave before = h.save_synced();
    struct Case {
        const char* what;
        std::function<void(HazardsSave&)> edit;
        const char* line;
    };
    const Case cases[] = {
        {"one tile more", [](HazardsSave& s) { s.tiles.push_back(s.tiles.front()); },
         "warning sync point: the level's damage tiles don't line up; left as they are\n"},
        {"no tiles", [](HazardsSave& s) { s.tiles.clear(); },
         "warning sync point: the level's damage tiles don't line up; left as they are\n"},
        {"a guard by a tile the level lacks",
         [](HazardsSave& s) {
             s.tile_guard[3] = std::tuple{std::uint64_t(1) << 40, std::uint32_t(0)};
         },
         "warning sync point: the hazards' record guards player 4 by tile 1099511627776 of 2; left as they are\n"},
        {"a wall guard that is not a number", [](HazardsSave& s) { s.wall_guard[1] = std::nanf(""); },
         "warning sync point: the hazards' record has a wall guard of nan for player 2; left as they are\n"},
        {"an endless pause", [](HazardsSave& s) { std::get<0>(s.tiles[1]) = INFINITY; },
         "warning sync point: the hazards' record has a pause of inf for tile 1; left as they are\n"},
    };
    for (const Case& c : cases) {
        HazardsSave s = h.save_synced();
        s.rng = 12345;
        s.wall_guard[0] = 0.75f;
        std::get<1>(s.tiles[0]) = 2;
        c.edit(s);
        testkit::LogCapture capture;
        EXPECT_FALSE(h.load_synced(s)) << c.what;
        capture.restore();
        EXPECT_EQ(capture.text(), c.line) << c.what;
        EXPECT_EQ(h.save_synced(), before) << c.what;
    }
}

TEST(HazardsSync, HandEditedTexts) {
    struct Case {
        const char* text;
        const char* says;  // part of the reader's error; empty: read
    };
    const Case cases[] = {
        {"(tiles:[(4.0,2,3,true)],tile_guard:(Some((0,3)),None,None,None),wall_guard:(0.5,0.0,0.0,0.0),rng:7)", ""},
        {"HazardsSave(tiles:[],tile_guard:(None,None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:7,later:[1,2])", ""},
        {"(tiles:[],tile_guard:(None,None,None,None),wall_guard:(0.0,0.0,0.0,0.0))", "rng"},
        {"(tiles:[],wall_guard:(0.0,0.0,0.0,0.0),rng:1)", "tile_guard"},
        {"(tiles:[],tile_guard:(None,None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:1,rng:2)", "rng"},
        {"(tiles:[],tile_guard:(Sum((0,3)),None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:1)", "Sum"},
        {"(tiles:[],tile_guard:(None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:1)", "4"},
        {"(tiles:[(1.0,2,3,yes)],tile_guard:(None,None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:1)", ""},
        {"(tiles:[(1.0,-2,3,true)],tile_guard:(None,None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:1)", "u64"},
        {"Mechanics(tiles:[],tile_guard:(None,None,None,None),wall_guard:(0.0,0.0,0.0,0.0),rng:1)", "HazardsSave"},
    };
    for (const Case& c : cases) {
        const auto read = ron::from_text<HazardsSave>(c.text);
        const bool ok =
            std::string_view(c.says).empty() && std::string_view(c.text).find("yes") == std::string_view::npos;
        EXPECT_EQ(bool(read), ok) << c.text;
        if (!read && *c.says) {
            EXPECT_NE(read.error().text().find(c.says), std::string::npos) << read.error().text();
        }
    }
    const auto read = ron::from_text<HazardsSave>(cases[0].text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tiles, (std::vector<std::tuple<float, std::uint64_t, std::uint32_t, bool>>{{4.0f, 2, 3, true}}));
    EXPECT_EQ(read->tile_guard[0], (TileGuard{{0u, 3u}}));
    EXPECT_EQ(read->wall_guard[0], 0.5f);
    EXPECT_EQ(read->rng, 7u);
}
