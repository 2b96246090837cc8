// The tower's choice of what the wizard announces, its trophy pieces, and
// the trophies set out at a build of the tower.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/render/material.hpp"
#include "game/character/character.hpp"
#include "game/exits/exits.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/tower/tower.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/population_banks.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::tower;
using tower_scenes::Announce;

namespace {

// Bit r of realms beaten gives this boss mark (the trophies' order).
std::uint32_t marks_of(std::uint32_t beaten) { return quest::boss_marks(beaten); }

}  // namespace

// The rows fix the order of choice: a held rune that was not announced comes first, then the
// underworld, then Rune13No on arrival from levelH3, and last a new shard. Changing that order in
// announcement() breaks the rows that hold two candidates at once.
TEST(TowerTrophies, TheAnnouncementChosen) {
    struct Case {
        const char* what;
        Progress p;
        std::optional<std::string> came_from;
        std::optional<Announce> want;
    };
    const std::uint32_t realm7 = 1u << 7, realm2 = 1u << 2, realm5 = 1u << 5;
    // In Progress, runes and shards are the bits announced on earlier visits, while rune_mask and
    // marks are what the party holds now. So runes 0x1 against rune_mask 0x21 leaves bit 5, and
    // rune 5 is chosen. Realm 5's mark never yields a shard here; it counts towards the
    // underworld.
    const std::vector<Case> cases{
        {"nothing held", {}, std::nullopt, std::nullopt},
        {"runes 0 and 5, none announced", {.rune_mask = 0x21}, std::nullopt, Announce::rune(0)},
        {"the lowest new rune", {.runes = 0x1, .rune_mask = 0x21}, std::nullopt, Announce::rune(5)},
        {"rune 12 is a rune too", {.runes = 0xFFF, .rune_mask = 0x1FFF}, std::nullopt, Announce::rune(12)},
        {"runes past 12 are not", {.rune_mask = 1u << 13}, std::nullopt, std::nullopt},
        // Realm 7 is shard place 1, realm 2 place 2.
        {"a new shard", {.marks = marks_of(realm7 | realm2)}, std::nullopt, Announce::shard(1)},
        {"the next shard",
         {.shards = marks_of(realm7), .marks = marks_of(realm7 | realm2)},
         std::nullopt,
         Announce::shard(2)},
        {"a new rune before a shard", {.rune_mask = 0x4, .marks = marks_of(realm7)}, std::nullopt, Announce::rune(2)},
        {"from levelH3 without rune 12",
         {.marks = marks_of(realm7)},
         "LEVELH3",
         Announce::of(Announce::Kind::Rune13No)},
        {"from levelH3 with rune 12 announced", {.runes = 1u << 12}, "levelh3", std::nullopt},
        {"a longer name is not levelH3", {}, "levelh30", std::nullopt},
        {"the underworld over a shard",
         {.runes = 0xFFF, .rune_mask = 0xFFF, .marks = marks_of(realm5 | realm7)},
         std::nullopt,
         Announce::of(Announce::Kind::Underworld)},
        {"the underworld over Rune13No",
         {.runes = 0xFFF, .rune_mask = 0xFFF, .marks = marks_of(realm5)},
         "levelH3",
         Announce::of(Announce::Kind::Underworld)},
        {"the underworld again on every visit",
         {.shards = marks_of(realm5), .runes = 0xFFF, .rune_mask = 0xFFF, .marks = marks_of(realm5)},
         std::nullopt,
         Announce::of(Announce::Kind::Underworld)},
        {"a new rune still wins",
         {.runes = 0xFFF, .rune_mask = 0x1FFF, .marks = marks_of(realm5)},
         std::nullopt,
         Announce::rune(12)},
        {"not all twelve announced",
         {.runes = 0x7FF, .rune_mask = 0x7FF, .marks = marks_of(realm5)},
         std::nullopt,
         std::nullopt},
    };
    // The row's text is streamed into the failure message, since the line number is the same for
    // the whole table.
    for (const Case& c : cases) EXPECT_EQ(announcement(c.p, c.came_from), c.want) << c.what;
}

// Shards are numbered from 1 and keep their number in the piece's name, but runes are numbered
// from 0, so rune 11 is piece RUNE12. Rune 12 goes to a node of its own instead of L1RUNEPLACE.
TEST(TowerTrophies, PiecesAndHolds) {
    EXPECT_EQ(shard_piece(1), (Piece{"SHARD1", "L1WINDOWFRAME"}));
    EXPECT_EQ(shard_piece(8), (Piece{"SHARD8", "L1WINDOWFRAME"}));
    EXPECT_EQ(rune_piece(0), (Piece{"RUNE1", "L1RUNEPLACE"}));
    EXPECT_EQ(rune_piece(11), (Piece{"RUNE12", "L1RUNEPLACE"}));
    EXPECT_EQ(rune_piece(12), (Piece{"RUNE13", "L1RUNE13"}));
    // Holds are in seconds. The second argument changes the result only when there is nothing to
    // announce: 0.5 with it set, 0 without.
    EXPECT_EQ(hold_of(Announce::shard(3), false), 3.0f);
    EXPECT_EQ(hold_of(Announce::rune(3), true), 3.0f);
    EXPECT_EQ(hold_of(Announce::of(Announce::Kind::Rune13No), false), 3.0f);
    EXPECT_EQ(hold_of(Announce::of(Announce::Kind::Underworld), false), 2.0f);
    EXPECT_EQ(hold_of(std::nullopt, true), 0.5f);
    EXPECT_EQ(hold_of(std::nullopt, false), 0.0f);
    // These texts end up in log lines that other tests compare whole, such as the scene's sync
    // point line, so their form has to stay stable.
    EXPECT_EQ(Announce::shard(3).debug(), "Shard(3)");
    EXPECT_EQ((Announce{Announce::Kind::Twelve, 0, true}.debug()), "Twelve { open: true }");
    EXPECT_EQ(tower_scenes::debug(std::optional<Announce>{}), "None");
}

namespace {

// A build of the tower (levelL1, or another level) with the sample copy's
// tower bank, its three piece nodes apart and one hero.
struct TowerBuild {
    // Declared before the world so that it is destroyed after it: the extracted game stays on disk
    // for as long as the world's LoadedGame exists.
    testkit::TempDir dir;
    engine::World world;

    TowerBuild() {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_population_banks(copy);
        auto install = install::GameInstall::locate(testkit::write_extracted(dir.path(), copy));
        // A fatal ASSERT cannot be used in a constructor, so the check is an EXPECT with the
        // install's error as its message.
        EXPECT_TRUE(install.ok()) << install.error().text();
        level::LoadedGame game;
        game.install = std::move(install).value();
        world.insert_resource(std::move(game));
        world.init_resource<engine::Assets<engine::Mesh>>();
        world.init_resource<engine::Assets<engine::Image>>();
        world.init_resource<engine::Assets<level_material::LevelMaterial>>();
        std::vector<formats::WorldNode> list;
        for (const char* name : {"L1WINDOWFRAME", "L1RUNEPLACE", "L1RUNE13"}) {
            formats::WorldNode n;
            n.name = name;
            // The x coordinate is the node's place in the list, so a trophy's position tells which
            // node it was set at: 0 for the window frame, 1 for the rune place, 2 for the
            // thirteenth rune's node.
            n.position = formats::Vec3(float(list.size()), 2.0f, 3.0f);
            list.push_back(n);
        }
        world.insert_resource(mechanics::LevelNodes::make(std::move(list)));
        world.insert_resource(exits::LevelTrail{});
        world.insert_resource(quest::ShardLight{});
        party::Party party;
        party::Member m;
        m.class_ = "WAR";
        m.variant = "BLU";
        m.record.level = 1;
        // The recorded rank level equals the hero's level, so no class rank is due and the scene's
        // hold depends on the trophies alone.
        m.record.quest.rank_level = 1;
        party.join(0, m);
        world.insert_resource(std::move(party));
        enter("levelL1");
    }
    // Replaces the current level by name only. Nothing reacts until build() runs the systems, so a
    // test calls enter() first and build() second.
    void enter(std::string name) {
        population::LevelPopulation level;
        level.name = std::move(name);
        world.insert_resource(std::move(level));
    }
    player_state::PlayerState& hero() { return world.resource_mut<party::Party>().get(0)->record; }
    const tower_scenes::Scene& scene() { return world.resource<tower_scenes::Scene>(); }
    // A scene left over from the level before: every build resets it.
    void leave_a_scene() {
        tower_scenes::Scene s;
        // No announcement gives a hold of 9, so a scene that still has it was not reset by the
        // build.
        s.hold = 9.0f;
        world.insert_resource(std::move(s));
    }
    // Trophies are spawned through queued commands, so set_out() and the WindOn queries see them
    // only after apply_commands().
    void build() {
        follow_levels(world);
        place_trophies(world);
        world.apply_commands();
    }
    // The models set out, by their root's first node name, with where they stand.
    std::vector<std::pair<std::string, glm::vec3>> set_out() {
        std::vector<std::pair<std::string, glm::vec3>> out;
        world.query<const character::Animator, const world::LevelEntity, const engine::Transform>().each(
            [&](const character::Animator& a, const world::LevelEntity&, const engine::Transform& t) {
                // A model without clips is listed with an empty name, which makes the comparison
                // fail instead of dereferencing null.
                out.emplace_back(a.clips ? a.clips->name : "", t.translation);
            });
        return out;
    }
};

}  // namespace

// One hero goes through three builds in one world. The first announces rune 0 and records it, the
// second depends on that record to set the rune out as a trophy, and the third enters another
// level. The order of the steps therefore matters.
TEST(TowerTrophies, PiecesOfEarlierVisitsStandAndOneNewThingIsAnnounced) {
    TowerBuild t;
    // Runes 0 and 5 held, rune 5 announced on an earlier visit; shard 1 too.
    t.hero().runestones = {0, 5, 40, -1};
    t.hero().quest.runes_announced = 1u << 5;
    // Bit n of this record is shard n, so bit 1 is SHARD1. The hero has beaten no realm here: the
    // trophy is set out from the record of announcements alone.
    t.hero().quest.shards_announced = 1u << 1;
    t.leave_a_scene();
    testkit::LogCapture log("%v");
    t.build();
    using Placed = std::vector<std::pair<std::string, glm::vec3>>;
    // Rune 0 is missing from the models set out because it is the new one: the scene carries it as
    // its piece until the wizard has announced it. Rune 5 was announced before, so it already
    // stands as RUNE6.
    EXPECT_EQ(t.set_out(), (Placed{{"SHARD1", {0, 2, 3}}, {"RUNE6", {1, 2, 3}}})) << log.text();
    EXPECT_EQ(t.world.query<const WindOn>().entities().size(), 2u);
    EXPECT_FALSE(t.world.resource<quest::ShardLight>().on);
    EXPECT_EQ(t.scene().announce, Announce::rune(0));
    ASSERT_TRUE(t.scene().piece);
    EXPECT_TRUE(t.scene().apparition);
    EXPECT_EQ(t.scene().delay, 60.0f);
    EXPECT_EQ(t.scene().hold, 3.0f);
    // Everything the party has is now announced, runes 40 and -1 add nothing.
    EXPECT_EQ(t.hero().quest.runes_announced, 0x21u);
    EXPECT_NE(log.text().find("tower: RUNE6 set out at L1RUNEPLACE"), std::string::npos) << log.text();

    // The pieces set out stand wound to their clip's end at once.
    wind_on(t.world);
    t.world.apply_commands();
    EXPECT_TRUE(t.world.query<const WindOn>().entities().empty());
    t.world.query<const character::Animator, const world::LevelEntity>().each(
        [&](const character::Animator& a, const world::LevelEntity&) { EXPECT_EQ(a.time, 19.5f); });

    // The next build of the tower sets out both runes and announces nothing.
    t.world.query<const world::LevelEntity>().each(
        [&](engine::Entity e, const world::LevelEntity&) { t.world.commands().despawn(e); });
    // Nothing in this bare world clears a level's entities, so the test does it. Otherwise
    // set_out() would list the first build's models along with the second's.
    t.world.apply_commands();
    t.build();
    // The first build recorded rune 0 as announced, so RUNE1 now stands beside RUNE6. Both share
    // one node and come in rune order, after the shard.
    EXPECT_EQ(t.set_out(), (Placed{{"SHARD1", {0, 2, 3}}, {"RUNE1", {1, 2, 3}}, {"RUNE6", {1, 2, 3}}}));
    EXPECT_FALSE(t.scene().announce);
    EXPECT_EQ(t.scene().hold, 0.0f);

    // Another level: the scene is only reset, nothing is set out.
    t.leave_a_scene();
    t.enter("levelA1");
    t.build();
    // Without an apparition the scene is unarmed, so run_scene does nothing in this level.
    EXPECT_FALSE(t.scene().apparition);
    EXPECT_EQ(t.scene().hold, 0.0f);
}

// The trail names the level the party came from, which announcement() and the wizard's speeches
// depend on. follow_levels has to keep it on arrival at a tower level and drop it elsewhere, or a
// later visit would react to an old journey.
TEST(TowerTrophies, TheTrailSurvivesIntoTheTowerAndANewGameClearsIt) {
    struct Row {
        const char* level;
        bool kept;
    };
    for (const Row r : {Row{"levelL2", true}, Row{"levelH3", false}, Row{"levelA1", false}}) {
        engine::World world;
        world.insert_resource(exits::LevelTrail{"levelh3"});
        population::LevelPopulation level;
        level.name = r.level;
        world.insert_resource(std::move(level));
        follow_levels(world);
        EXPECT_EQ(world.resource<exits::LevelTrail>().level.has_value(), r.kept) << r.level;
    }

    engine::World world;
    engine::register_message<online::NewGame>(world);
    world.insert_resource(exits::LevelTrail{"levelh3"});
    // These values have to differ from the defaults, or the comparison with TowerSpeeches{} below
    // could not show that a reset took place.
    world.insert_resource(TowerSpeeches{{"WELCOMEMESSAGE"}, 3, true});
    // The same object is run three times on purpose, because the last call checks that messages it
    // has already read do not count again.
    FreshGame fresh;
    fresh(world);  // no new game yet
    EXPECT_TRUE(world.resource<exits::LevelTrail>().level);
    engine::MessageWriter<online::NewGame>(world).write({});
    // Two messages are waiting for one call. If the call took only the first, the last call would
    // find the other and wrongly clear the new trail.
    engine::MessageWriter<online::NewGame>(world).write({});
    fresh(world);
    EXPECT_FALSE(world.resource<exits::LevelTrail>().level);
    EXPECT_EQ(world.resource<TowerSpeeches>(), TowerSpeeches{});
    // Read once: a later level change keeps what it sets.
    world.resource_mut<exits::LevelTrail>().level = "levelh3";
    fresh(world);
    EXPECT_TRUE(world.resource<exits::LevelTrail>().level);
}
