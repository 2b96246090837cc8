// The sample copy's mechanism room as the level loads it: what set-up makes
// of it, and a hero walking in from the start through the heroes' and the
// mechanisms' ticks: onto the plate, up with the lift, over the ledge and
// across the bridge as it fades in, with each mover's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <fmt/ranges.h>

#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"
#include "game_gate.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/mechanism_room.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::mechanics {
namespace {

namespace blocks = testkit::mechanism_blocks;

level::LevelData load_room() {
    testkit::TempDir dir;
    testkit::write_extracted(dir.path() / "game", testkit::sample_game());
    auto install = install::GameInstall::locate(dir.path() / "game");
    EXPECT_TRUE(install.ok());
    auto level = level::load_level(*install, testkit::kMechanismRoom);
    EXPECT_TRUE(level.ok()) << level.error();
    return std::move(*level);
}

const level::LevelData& room() {
    static const level::LevelData data = load_room();
    return data;
}

// The node of the k-th block of the room: the node placing its object.
std::size_t block_node(std::size_t k) {
    static const char* const names[] = {"lift",      "ledge",      "landing",   "bridge", "door",
                                        "stub_left", "stub_right", "turntable", "keg"};
    const level::LevelData& l = room();
    for (std::size_t i = 0; i < l.placements.size(); ++i)
        if (l.objects.objects[l.placements[i].object].name == names[k]) return l.placement_nodes[i];
    ADD_FAILURE() << names[k];
    return 0;
}

TEST(MechanicsSampleRoom, SetUpGivesEachPartItsMechanism) {
    const LevelNodes nodes = LevelNodes::make(room().nodes);
    const Mechanics m = build(room().population, testkit::kMechanismRoom, 1, nodes, {});
    // Heights in tenths, flags from the kind's default (5: the parameter
    // flags and 0x08; 23: on switch 0x0a; 20: fade 0x10), the sound byte.
    struct Row {
        std::size_t block;
        std::uint32_t kind;
        float from, to;
        std::uint8_t flags, extra;
    };
    const Row rows[] = {{blocks::kLift, 5, 0.0f, 3.0f, 0x08, 11},
                        {blocks::kDoor, 23, 0.0f, -5.2f, 0x0a, 4},
                        {blocks::kBridge, 20, 0.0f, 0.0f, 0x10, 0}};
    ASSERT_EQ(m.movers.size(), 3u);
    ASSERT_EQ(m.triggers.size(), 3u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.block);
        const auto at = m.mover_at.find(block_node(r.block));
        ASSERT_NE(at, m.mover_at.end());
        const Mover& mv = m.movers[at->second];
        EXPECT_EQ(mv.kind, r.kind);
        EXPECT_FLOAT_EQ(mv.from, r.from);
        EXPECT_FLOAT_EQ(mv.to, r.to);
        EXPECT_EQ(mv.flags, r.flags);
        EXPECT_EQ(mv.extra, r.extra);
        const auto t =
            std::find_if(m.triggers.begin(), m.triggers.end(), [&](const Trigger& t) { return t.node == mv.node; });
        ASSERT_NE(t, m.triggers.end());
        EXPECT_GT(t->radius, 0.0f);
        // Only the lever has a camera point: a cut that watches the door go down.
        EXPECT_EQ(t->camera.has_value(), r.block == blocks::kDoor);
    }
    ASSERT_EQ(m.rotators.size(), 1u);
    EXPECT_EQ(m.rotators[0].node, block_node(blocks::kTurntable));
    EXPECT_EQ(m.rotators[0].kind, 2u);
    EXPECT_FLOAT_EQ(m.rotators[0].speed, 0.03f);
    EXPECT_FLOAT_EQ(m.rotators[0].limit, 4.0f * 3.14159265f);
    const auto keg = m.animation_at.find(block_node(blocks::kKeg));
    ASSERT_NE(keg, m.animation_at.end());
    EXPECT_TRUE(m.animations[keg->second].burst);
    EXPECT_EQ(m.animations[keg->second].frames, 45);
}

// The room with its level items, one hero at the start and its inputs.
struct Walk {
    engine::World world;

    Walk() {
        const level::LevelData& l = room();
        formats::LevelCollision collision = l.collision;
        party::Party party;
        party.join(0, party::Member{});
        const population::LevelPopulation pop{std::string(testkit::kMechanismRoom), l.population, 0, 1};
        world.insert_resource(items::build(pop, &collision, party));
        world.insert_resource(world::LevelGround::make(std::move(collision)));
        const LevelNodes nodes = LevelNodes::make(l.nodes);
        world.insert_resource(build(l.population, testkit::kMechanismRoom, 1, nodes, {}));
        world.insert_resource(nodes);
        world.insert_resource(std::move(party));
        world.insert_resource(party::Inputs{});
        world.insert_resource(player::HeroPad{});
        engine::register_message<audio::PlaySoundAt>(world);
        engine::register_message<audio::LoopSoundAt>(world);
        const auto start = l.population.player_start(0);
        EXPECT_TRUE(start);
        character::Animator a;
        a.clips = game_gate::action_clips();
        world.spawn(
            player::Player::spawned(0, {start->position.x, start->position.y, start->position.z}, start->facing, {}),
            std::move(a));
    }

    // One tick with the stick held forward; the sounds it played.
    std::vector<std::string> step(glm::vec2 stick) {
        world.resource_mut<party::Inputs>().slots[0].move = stick;
        player::tick(world);
        mechanics::tick(world);
        std::vector<std::string> heard;
        auto& shots = world.resource_mut<engine::Messages<audio::PlaySoundAt>>();
        for (std::uint64_t k = shots.oldest(); k < shots.count(); ++k) heard.push_back(shots.at(k).name);
        shots.clear();
        auto& loops = world.resource_mut<engine::Messages<audio::LoopSoundAt>>();
        for (std::uint64_t k = loops.oldest(); k < loops.count(); ++k)
            if (loops.at(k).sound) heard.push_back("loop " + *loops.at(k).sound);
        loops.clear();
        return heard;
    }
    const player::Player& hero() {
        const player::Player* p = nullptr;
        world.query<const player::Player>().each([&](const player::Player& h) { p = &h; });
        return *p;
    }
    const Mover& mover(std::size_t block) {
        const Mechanics& m = world.resource<Mechanics>();
        return m.movers[m.mover_at.at(block_node(block))];
    }
};

TEST(MechanicsSampleRoom, AHeroRidesTheLiftUpOntoTheLedgeAndCrossesTheBridge) {
    Walk w;
    const std::size_t lift = block_node(blocks::kLift);
    std::vector<std::string> heard;
    int on_lift = 0;
    float highest_on_lift = 0.0f;
    for (int tick = 0; tick < 240; ++tick) {
        const auto s = w.step({0.0f, 1.0f});
        heard.insert(heard.end(), s.begin(), s.end());
        if (w.hero().ground.second == lift) {
            ++on_lift;
            highest_on_lift = std::max(highest_on_lift, w.hero().mover.position[1]);
            // Carried: the hero stands on the lift's top as it rises.
            EXPECT_NEAR(w.hero().mover.position[1], 0.1f + w.mover(blocks::kLift).at, 1e-3f) << tick;
        }
    }
    // It steps off onto the ledge as soon as the ledge is a step up from the
    // lift's top (1.0 or less): 2.0 of the ride at 4/30 a tick.
    EXPECT_GE(on_lift, 10);
    EXPECT_GE(highest_on_lift, testkit::kLedgeTop - 1.0f);
    // The hero stands against the far wall on the landing, up at the ledge's height.
    EXPECT_NEAR(w.hero().mover.position[1], testkit::kLedgeTop, 1e-3f);
    EXPECT_GT(w.hero().mover.position[2], 20.0f);
    // Nobody on the plate: the lift is back down; nobody near the bridge: it faded out again.
    EXPECT_NEAR(w.mover(blocks::kLift).at, 0.0f, 1e-3f);
    EXPECT_EQ(w.mover(blocks::kBridge).fade, 255);
    // Realm 9's trap sound as the plate is pressed, its bridge opening and closing.
    for (const char* sound : {"S_TRAPI", "S_BRIDOPI", "S_BRIDCLI"})
        EXPECT_NE(std::find(heard.begin(), heard.end(), sound), heard.end())
            << sound << ": " << fmt::format("{}", fmt::join(heard, ", "));
}

TEST(MechanicsSampleRoom, TheLeverSinksTheDoorAndTheTurntableTurnsTwice) {
    Walk w;
    Mechanics& m = w.world.resource_mut<Mechanics>();
    // As a hero's touch would: the lever's trigger, then the turntable's pivot.
    for (Trigger& t : m.triggers)
        if (t.node == block_node(blocks::kDoor)) t.touched = 1;
    m.rotators[0].on = true;
    std::vector<std::string> heard;
    for (int tick = 0; tick < 240; ++tick) {
        const auto s = w.step({0.0f, 0.0f});
        heard.insert(heard.end(), s.begin(), s.end());
    }
    EXPECT_NEAR(w.mover(blocks::kDoor).at, -5.2f, 1e-3f);
    EXPECT_EQ(w.mover(blocks::kDoor).want & want_bits::kOn, want_bits::kOn) << "an on switch latches";
    EXPECT_TRUE(w.world.resource<Mechanics>().rotators[0].done);
    EXPECT_FLOAT_EQ(w.world.resource<Mechanics>().rotators[0].angle, 4.0f * 3.14159265f);
    // The door's stone loop and stop (letter A without the monsters' level
    // record), realm 9's turning loop and stop, and the keg's bursts.
    for (const char* sound :
         {"loop S_ELVSTONEA", "S_ELVSTONESTPA", "loop S_METLROTATE", "S_METLROTATESTO", "S_MINECAREXPLO"})
        EXPECT_NE(std::find(heard.begin(), heard.end(), sound), heard.end()) << sound;
}

// The desync test on each of the room's movers in turn made the first: the
// games part at once and stay apart through the ticks that set the wishes
// anew; a mover that does not latch comes back by itself (the lift's 3.0 at
// 4/30 a tick takes 23 ticks, the bridge's fade of 255 in steps of 16 takes
// 16), the door that latches stays sunk.
TEST(MechanicsSampleRoom, TheDesyncTestPartsTheFirstMoverForReal) {
    struct Row {
        std::size_t block;
        bool back_by_itself;
    };
    for (const Row row : {Row{blocks::kLift, true}, Row{blocks::kDoor, false}, Row{blocks::kBridge, true}}) {
        SCOPED_TRACE(row.block);
        Walk here, there;
        for (Walk* w : {&here, &there}) {
            Mechanics& m = w->world.resource_mut<Mechanics>();
            const std::size_t k = m.mover_at.at(block_node(row.block));
            std::swap(m.movers[0], m.movers[k]);
            m.mover_at[m.movers[0].node] = 0;
            m.mover_at[m.movers[k].node] = k;
            for (int tick = 0; tick < 5; ++tick) w->step({0.0f, 0.0f});
        }
        auto apart = [&] {
            return here.world.resource<Mechanics>().sync_hash() != there.world.resource<Mechanics>().sync_hash();
        };
        ASSERT_FALSE(apart());
        there.world.resource_mut<Mechanics>().test_diverge();
        EXPECT_TRUE(apart());
        for (int tick = 1; tick <= 40; ++tick) {
            here.step({0.0f, 0.0f});
            there.step({0.0f, 0.0f});
            if (tick <= 15) {
                EXPECT_TRUE(apart()) << tick;
            }
        }
        EXPECT_EQ(apart(), !row.back_by_itself);
    }
}

}  // namespace
}  // namespace wux::mechanics
