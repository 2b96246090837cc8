// The wizard's scene run tick by tick on a bare world: the tower's lookouts
// and camera points, the piece nodes, the captions' tables and the party.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../bare_world.hpp"
#include "../drain.hpp"
#include "engine/world.hpp"
#include "game/audio/sound.hpp"
#include "game/character/character.hpp"
#include "game/fade/fade.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/captions.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/tower_scenes/tower_scenes.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using tower_scenes::Announce;
using tower_scenes::Scene;

namespace {

// The code gives the kind of locator: 8 is a lookout, numbered by its tag, and 9 is a camera
// point, numbered by its slot. The kind is derived from the code so that the two cannot disagree.
formats::Locator locator(std::uint8_t code, std::uint8_t tag, std::uint16_t slot, glm::vec3 at) {
    formats::Locator l;
    l.code = code;
    l.kind = formats::Locator::kind_of(code);
    l.tag = tag;
    l.slot = slot;
    l.position = at;
    return l;
}

// Nine lines under each key make the indexes 0 to 8 valid. A shard's caption uses the shard's
// number as its index, so shard 8 needs the ninth line.
formats::TextRom scroll_table() {
    formats::TextRom t;
    for (const char* key :
         {"NEWSHARDS", "MORESHARDS", "ALLSHARDS", "NEWRUNES", "RUNE13NO", "ALL12RUNESYES", "ALL12RUNESNO", "RUNE13YES"})
        t.groups.push_back({key, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}, 0, {}});
    return t;
}

// Realms whose boss marks are 1 to 9 (the shards and the underworld).
constexpr std::uint32_t kMarks1To9 =
    (1u << 7) | (1u << 2) | (1u << 1) | (1u << 11) | (1u << 4) | (1u << 3) | (1u << 9) | (1u << 10) | (1u << 5);

// Builds by hand the resources that run_scene reads, without loading a level. No camera, message
// box or sound system runs here: the scene's requests stay queued as messages until a test drains
// them, and the tests themselves set the state those systems would have produced.
struct Tower {
    engine::World world;

    explicit Tower(std::vector<formats::Locator> locators = default_locators()) {
        test::bare_world_messages(world);
        engine::register_message<message_box::ShowCaption>(world);
        world.insert_resource(play_camera::PlayCamera{});
        population::LevelPopulation level;
        level.name = "levelL1";
        level.population.locators = std::move(locators);
        world.insert_resource(std::move(level));
        // The three vectors run in parallel, with one index for a node, its point and its parent,
        // so they have to grow together.
        mechanics::LevelNodes nodes;
        for (const char* name : {"L1WINDOWFRAME", "L1RUNEPLACE", "L1RUNE13"}) {
            formats::WorldNode n;
            n.name = name;
            nodes.nodes.push_back(n);
            nodes.points.push_back(formats::Vec3(1.0f, 2.0f, 3.0f));
            nodes.parent.push_back(std::nullopt);
        }
        world.insert_resource(std::move(nodes));
        message_box::Captions captions;
        captions.scroll = scroll_table();
        world.insert_resource(std::move(captions));
        // Starts lit so that a test can see the scene switch it off.
        world.insert_resource(quest::ShardLight{true});
        party::Party party;
        party::Member m;
        m.class_ = "WAR";
        m.variant = "BLU";
        m.record.level = 1;
        // Equal to the hero's level, so no rank falls due by itself and gets in ahead of the
        // announcement under test. A rank test has to change both numbers.
        m.record.quest.rank_level = 1;
        party.join(0, m);
        world.insert_resource(std::move(party));
        Scene scene;
        // The apparition is what arms the scene: without it run_scene does nothing at all. An
        // empty model is enough for that.
        scene.apparition = std::make_shared<character::CharacterModel>();
        world.insert_resource(std::move(scene));
    }

    // Lookout 0 at the origin with its three cuts, lookout 3 far away with
    // only the rank's, and the placements' camera points.
    static std::vector<formats::Locator> default_locators() {
        std::vector<formats::Locator> l{locator(8, 0, 0, {0, 0, 0}), locator(8, 3, 0, {100, 0, 0})};
        // A cut at a lookout is found by adding the lookout's number to a base of 170, 220 or 240,
        // so 243 is lookout 3's rank cut. The points from 201 on belong to the placements and do
        // not depend on the lookout.
        for (std::uint16_t id : {170, 220, 240, 243, 201, 202, 203, 204, 205})
            l.push_back(locator(9, 0, id, {0, 5, float(id)}));
        return l;
    }

    Scene& scene() { return world.resource_mut<Scene>(); }
    message_box::Captions& captions() { return world.resource_mut<message_box::Captions>(); }
    party::Member& hero(std::size_t slot) { return *world.resource_mut<party::Party>().get(slot); }
    // Spawns and despawns made by the scene are queued, so they are applied here before a test
    // looks at the world.
    void tick() {
        tower_scenes::run_scene(world);
        world.apply_commands();
    }
    // The index of the camera point numbered `id`.
    std::uint64_t point(std::uint16_t id) {
        // The result is a place in the locator list, not the id: in the default list the two
        // lookouts come first, so point 220 is index 3. The id has to be in the list, because the
        // optional is dereferenced unchecked.
        return *tower_scenes::camera_point(world.resource<population::LevelPopulation>().population.locators, id);
    }
    // Draining empties the queue, so a second call returns only what was played since the first.
    // It also checks that each sound is at volume 255 and has no position.
    std::vector<std::string> sounds() {
        std::vector<std::string> out;
        for (const auto& s : test::drain<audio::PlaySoundAt>(world)) {
            EXPECT_EQ(s.volume, 255);
            EXPECT_FALSE(s.at.has_value());
            out.push_back(s.name);
        }
        return out;
    }
    // Ticks until the scene has spoken its caption: the ticks taken.
    int until_spoken() {
        // The limit keeps a scene that never speaks from hanging the test; such a scene gives -1,
        // which fails the caller's check.
        for (int n = 1; n < 1000; ++n) {
            tick();
            if (scene().shown) return n;
        }
        return -1;
    }
    // Stands in for the message box, which does not run here. The scene's hold starts to count
    // down once the showing caption is finished.
    void read_caption() {
        message_box::Caption shown;
        shown.lines = {"a"};
        shown.finished = true;
        captions().showing = shown;
    }
};

TEST(WizardScene, AShardIsAnnouncedPlacedAndChainsMoreShards) {
    Tower t;
    t.scene().announce = Announce::shard(3);
    // Delay is counted in fields, two to a tick, so 60 lasts 30 ticks. Hold is in seconds at 30
    // ticks each, so 3.0 lasts 90.
    t.scene().delay = 60.0f;
    t.scene().hold = 3.0f;
    t.scene().piece = effects::EffectModel{std::make_shared<character::CharacterModel>(), nullptr, 1.0f};
    testkit::LogCapture log("%l %v", spdlog::level::warn);

    // 30 ticks of delay, the appearance, then 59 more ticks to the speech.
    EXPECT_EQ(t.until_spoken(), 90);
    const auto cuts = test::drain<play_camera::StartCut>(t.world);
    ASSERT_EQ(cuts.size(), 1u);  // a shard's cut: lookout 0 + 220, held for the scene
    EXPECT_EQ(cuts[0], (play_camera::StartCut{t.point(220), 1'000'000.0f, 0.0f, 0.0f, std::nullopt}));
    ASSERT_TRUE(t.scene().wizard.has_value());
    const auto captions = test::drain<message_box::ShowCaption>(t.world);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], (message_box::ShowCaption{"NEWSHARDS", 3, std::nullopt, 312.0f, false, true}));
    const auto voices = test::drain<audio::QueueVoice>(t.world);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0], audio::QueueVoice::announcer("S_SHRD4CST", 10.0f));

    // Nothing moves on until the caption's last line is up.
    for (int i = 0; i < 200; ++i) t.tick();
    // 200 ticks is more than twice the whole hold, so an untouched 3.0 proves that the countdown
    // waits for the caption.
    EXPECT_EQ(t.scene().step, 0);
    EXPECT_FLOAT_EQ(t.scene().hold, 3.0f);

    // Then three seconds of hold, 90 ticks, and the placement.
    t.read_caption();
    // No camera system turns StartCut into a running cut here, so the test puts one in. Its 900
    // fields make it visible that the scene, not the passing of time, brings the cut to 0.
    t.world.resource_mut<play_camera::PlayCamera>().cut = play_camera::Cut{};
    t.world.resource_mut<play_camera::PlayCamera>().cut->fields_left = 900.0f;
    // Copied before the placement, which despawns the wizard; the copy lets the test ask whether
    // the entity itself is gone.
    const engine::Entity wizard = *t.scene().wizard;
    int ticks = 0;
    while (t.scene().step == 0 && ticks < 200) {
        t.tick();
        ++ticks;
    }
    // The hold is a float counted down by a thirtieth of a second a tick, so rounding may move the
    // end by a tick either way.
    EXPECT_GE(ticks, 89);
    EXPECT_LE(ticks, 91);
    EXPECT_EQ(t.scene().step, 14);
    EXPECT_FALSE(t.world.is_alive(wizard));
    EXPECT_FALSE(t.scene().announce.has_value());
    EXPECT_FALSE(t.world.resource<quest::ShardLight>().on);
    EXPECT_EQ(t.world.resource<play_camera::PlayCamera>().cut->fields_left, 0.0f);  // ended by the scene
    EXPECT_FALSE(t.scene().piece.has_value());
    EXPECT_EQ(test::drain<play_camera::StartCut>(t.world),
              (std::vector<play_camera::StartCut>{{t.point(202), 40.0f, 0.0f, 300.0f, std::nullopt}}));
    EXPECT_EQ(t.sounds(), std::vector<std::string>{"S_SHRD8"});

    // The stained glass as soon as the extra time is low, then MoreShards.
    t.world.resource_mut<play_camera::PlayCamera>().cut.reset();
    t.tick();
    EXPECT_EQ(t.sounds(), std::vector<std::string>{"S_STNDGLASS"});
    EXPECT_EQ(t.scene().step, 15);
    t.tick();
    EXPECT_EQ(t.scene().announce, Announce::of(Announce::Kind::MoreShards));
    EXPECT_EQ(t.scene().step, 0);
    EXPECT_FLOAT_EQ(t.scene().hold, 2.0f);
    // The capture takes warnings and worse, so an empty text means that the whole chain found its
    // lookout, camera points and caption.
    EXPECT_EQ(log.text(), "");
}

// The placement of each announcement with the party's runes and marks.
TEST(WizardScene, PlacementsFollowTheTable) {
    // Each row gives an announcement with the party's realms and runes, then what the placement
    // does at once: the next step, its sounds, its cut if it has one, and the codes it hides so
    // that a later step can fade them in.
    struct Case {
        const char* what;
        Announce announce;
        std::uint32_t realms;
        std::vector<std::int32_t> runes;
        std::uint8_t step;
        std::vector<std::string> sounds;
        std::optional<std::uint16_t> cut;
        std::vector<std::int32_t> cleared;
    };
    std::vector<std::int32_t> twelve{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<std::int32_t> thirteen = twelve;
    thirteen.push_back(12);
    // Realm 5 gives mark 9, which is not a shard's, so taking its bit away leaves exactly the
    // eight shards.
    const std::uint32_t all_shards = kMarks1To9 & ~(1u << 5);  // marks 1 to 8
    // The same announcement can lead to different steps, depending on what the party has. The
    // twelfth rune goes to 24 while marks are missing but to 20 with marks 1 to 9, and Rune13No
    // goes to 21 only while realm 6's mark is missing; with it there is nothing left to reveal.
    const std::vector<Case> cases{
        {"a shard that completes the frame", Announce::shard(8), all_shards, {}, 10, {"S_SHRDS127"}, 202, {0x500}},
        {"another shard", Announce::shard(2), 1u << 2, {}, 14, {"S_SHRD8"}, 202, {}},
        {"a rune, marks missing", Announce::rune(4), 0, {4}, 22, {"S_RUNEFALL"}, 201, {0x600}},
        {"the twelfth rune, marks missing", Announce::rune(11), 0, twelve, 24, {"S_RUNEFALL"}, 201, {0x600}},
        {"the twelfth rune with marks 1 to 9",
         Announce::rune(11),
         kMarks1To9,
         twelve,
         20,
         {"S_RUNEFALL"},
         201,
         {0x600}},
        {"the thirteenth rune with all", Announce::rune(12), 0, thirteen, 30, {}, 203, {0x803}},
        {"the thirteenth rune alone", Announce::rune(12), 0, {12}, 32, {}, 203, {0x803}},
        {"Rune13No, twelve and marks 1 to 9, no mark 10",
         Announce::of(Announce::Kind::Rune13No),
         kMarks1To9,
         twelve,
         21,
         {},
         std::nullopt,
         {0x600}},
        {"Rune13No with every mark",
         Announce::of(Announce::Kind::Rune13No),
         kMarks1To9 | (1u << 6),
         twelve,
         0,
         {},
         std::nullopt,
         {}},
        {"a rune number past 12", Announce::rune(20), kMarks1To9, {}, 22, {}, std::nullopt, {0x600}},
        {"AllShards", Announce::of(Announce::Kind::AllShards), kMarks1To9, twelve, 0, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tower t;
        t.hero(0).record.realms_beaten = c.realms;
        t.hero(0).record.runestones = c.runes;
        t.scene().announce = c.announce;
        // Shorter than one tick, so the single tick after the caption is finished already makes
        // the placement.
        t.scene().hold = 0.01f;
        EXPECT_EQ(t.until_spoken(), 60);
        t.read_caption();
        // Throws away the cut and sounds of the wizard's appearance, so that what is drained below
        // belongs to the placement.
        test::drain<play_camera::StartCut>(t.world);
        test::drain<audio::PlaySoundAt>(t.world);
        t.tick();
        EXPECT_EQ(t.scene().step, c.step);
        EXPECT_EQ(t.sounds(), c.sounds);
        const auto cuts = test::drain<play_camera::StartCut>(t.world);
        if (c.cut) {
            // An EXPECT with a guard, not an ASSERT, so that a wrong row is reported and the rest
            // of the table still runs.
            EXPECT_EQ(cuts.size(), 1u);
            if (!cuts.empty()) {
                EXPECT_EQ(cuts[0].locator, t.point(*c.cut));
            }
        } else {
            EXPECT_TRUE(cuts.empty());
        }
        std::vector<std::int32_t> cleared;
        // A fraction of 1 is fully hidden and 0 fully shown. The placement hides the piece of the
        // tower first, so that it does not show before its fade begins.
        for (const auto& [code, v] : t.scene().reveals.fractions) {
            EXPECT_EQ(v, 1.0f);
            cleared.push_back(code);
        }
        EXPECT_EQ(cleared, c.cleared);
    }
}

TEST(WizardScene, UnderworldIsPlacedOnTheSecondTickWithoutASpeech) {
    Tower t;
    t.hero(0).record.realms_beaten = kMarks1To9;
    t.hero(0).record.runestones = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    t.scene().announce = Announce::of(Announce::Kind::Underworld);
    // Two fields are one tick's worth: the first tick uses them up and the second makes the
    // placement, with no appearance or speech in between.
    t.scene().delay = 2.0f;
    t.tick();
    EXPECT_EQ(t.scene().step, 0);
    t.tick();
    EXPECT_EQ(t.scene().step, 21);  // mark 10 missing: the exit of realm 6 fades in
    EXPECT_FALSE(t.scene().wizard.has_value());
    EXPECT_TRUE(test::drain<message_box::ShowCaption>(t.world).empty());
    EXPECT_TRUE(test::drain<audio::QueueVoice>(t.world).empty());

    // Step 21 keeps the exit hidden until the cut is done, then fades it in
    // over 90 ticks and chains Twelve with the gate open.
    auto& camera = t.world.resource_mut<play_camera::PlayCamera>();
    camera.cut = play_camera::Cut{};
    camera.cut->fields_left = 20.0f;
    // Set halfway so that the next tick has something to correct: step 21 has to put it back to 1
    // for as long as the cut runs.
    t.scene().reveals.set(0x600, 0.5f);
    t.tick();
    EXPECT_EQ(t.scene().reveals.of(0x600), 1.0f);
    EXPECT_EQ(t.scene().step, 21);
    t.world.resource_mut<play_camera::PlayCamera>().cut.reset();
    t.tick();
    EXPECT_EQ(t.scene().step, 126);
    EXPECT_EQ(t.scene().revealing, 0x600);
    EXPECT_EQ(test::drain<play_camera::StartCut>(t.world).at(0).locator, t.point(201));
    // The fade takes 2/180 off a tick. The tick that entered step 126 left it at 1, so after 89
    // more 1 - 89/90 remains, which is 2/180, and the 90th brings it to 0.
    for (int i = 0; i < 89; ++i) t.tick();
    EXPECT_EQ(t.scene().step, 126);
    EXPECT_NEAR(*t.scene().reveals.of(0x600), 2.0f / 180.0f, 1e-6f);
    t.tick();
    EXPECT_EQ(t.scene().step, 26);
    EXPECT_EQ(t.scene().reveals.of(0x600), 0.0f);
    EXPECT_FALSE(t.scene().revealing.has_value());
    t.tick();
    EXPECT_EQ(t.scene().announce, Announce::twelve(true));
    EXPECT_EQ(t.scene().reveals.fractions.size(), 1u);  // the list keeps its one pair
}

TEST(WizardScene, TheNearestLookoutWinsAndTiesKeepTheFirst) {
    // The two lookouts mirror each other across the line on which the players stand, so they are
    // equally far from both players, at the square root of 26, and also from the point halfway
    // between them. The first in the list has to win for the choice to be repeatable.
    Tower t({locator(8, 1, 0, {5, 0, 1}), locator(8, 2, 0, {5, 0, -1}), locator(9, 0, 171, {}), locator(9, 0, 221, {}),
             locator(9, 0, 241, {})});
    for (float x : {0.0f, 10.0f}) {
        player::Player p;
        p.mover.position = {x, 0.0f, 0.0f};
        t.world.spawn(p);
    }
    t.scene().announce = Announce::rune(1);
    testkit::LogCapture log("%v");
    t.tick();
    EXPECT_NE(log.text().find("the wizard appears at lookout 1 [5, 0, 1]"), std::string::npos) << log.text();
    // Kind 2 tries 170 first: lookout 1 + 170.
    EXPECT_EQ(test::drain<play_camera::StartCut>(t.world).at(0).locator, t.point(171));
}

TEST(WizardScene, AMissingLookoutWarnsOnceAndTheSpeechGoesOn) {
    // There is a camera point for the rune's placement but no lookout, so the wizard has nowhere
    // to appear.
    Tower t({locator(9, 0, 201, {})});
    t.scene().announce = Announce::rune(1);
    testkit::LogCapture log("%l %v", spdlog::level::warn);
    EXPECT_EQ(t.until_spoken(), 60);
    // The extra ticks show that the warning is not repeated while the scene goes on. The speech
    // still came at tick 60, as it does with a wizard.
    for (int i = 0; i < 30; ++i) t.tick();
    EXPECT_EQ(log.text(), "warning tower_scenes: the tower has no lookout for the wizard\n");
    EXPECT_FALSE(t.scene().wizard.has_value());
    EXPECT_EQ(test::drain<message_box::ShowCaption>(t.world).size(), 1u);
}

TEST(WizardScene, ACaptionThatCannotShowDoesNotHoldTheSceneForEver) {
    Tower t;
    t.captions().scroll.reset();  // no scroll table: the caption never shows
    t.scene().announce = Announce::of(Announce::Kind::MoreShards);
    t.scene().hold = 2.0f;
    ASSERT_GT(t.until_spoken(), 0);
    // The hold of 2 seconds is 60 ticks, with one more for rounding. If the scene waited for a
    // finished caption that never comes, the heroes would be held for good.
    for (int i = 0; i < 61 && t.scene().announce; ++i) t.tick();
    EXPECT_FALSE(t.scene().announce.has_value());
    EXPECT_FALSE(t.scene().holds_heroes());
}

TEST(WizardScene, ARankIsSpokenWithItsEffectsAndTheWizardLeaves) {
    Tower t;
    // Copied before slot 0's level is raised, so both heroes start from the same member and differ
    // only in what is set below.
    party::Member second = t.hero(0);
    t.hero(0).record.level = 20;
    // Going from level 19 to 20 enters a new tenth, which makes a rank due. Slot 2's step from 29
    // to 30 would be due as well, but one pickup announces a single rank and records the levels of
    // both.
    t.hero(0).record.quest.rank_level = 19;
    second.class_ = "dwf";
    second.variant = "green";
    second.record.level = 30;
    second.record.quest.rank_level = 29;
    t.world.resource_mut<party::Party>().join(2, second);
    player::Player p;
    const engine::Entity hero = t.world.spawn(p);
    testkit::LogCapture log("%v");

    t.tick();  // the pickup: slot 0's rank is announced, slot 2's only recorded
    ASSERT_TRUE(t.scene().rank.has_value());
    EXPECT_EQ(*t.scene().rank, (tower_scenes::Rank{0, 1, 20}));
    EXPECT_EQ(t.hero(0).record.quest.rank_level, 20u);
    EXPECT_EQ(t.hero(2).record.quest.rank_level, 30u);
    EXPECT_NE(log.text().find("the wizard will announce Rank { level: 20, class: 0, colour: 1 }"), std::string::npos);
    // Kind 0: lookout 0 + 240.
    EXPECT_EQ(test::drain<play_camera::StartCut>(t.world).at(0).locator, t.point(240));

    // Starts at 1 because the pickup tick above already belongs to the 60 ticks before the speech.
    int n = 1;
    while (!t.scene().shown) {
        t.tick();
        ++n;
    }
    EXPECT_EQ(n, 60);
    EXPECT_EQ(test::drain<audio::QueueVoice>(t.world),
              std::vector<audio::QueueVoice>{audio::QueueVoice::announcer("S_BLUWAR2", 5.0f).then("S_EXP20WAR")});
    const auto caption = test::drain<message_box::ShowCaption>(t.world).at(0);
    EXPECT_EQ(caption.text, std::string());  // no English table: no words
    EXPECT_TRUE(caption.english && caption.hold);
    EXPECT_EQ(t.scene().voice, "S_EXP20WAR");

    // G counts fields from the speech: the level-up effect once G > 239, the
    // gem once G > 269, the end at G = 360 while the voice does not play.
    const engine::Entity voice = t.world.spawn(audio::EffectName{"S_EXP20WAR"});
    std::vector<int> lit, gem;
    // G grows by 2 a tick, so it passes 239 at tick 120 and 269 at tick 135. The limit of 200
    // stops the loop if the rank never ends.
    for (int tick = 1; tick <= 200 && t.scene().rank; ++tick) {
        t.tick();
        for (const auto& e : test::drain<effects::EffectOn>(t.world)) {
            EXPECT_EQ(e.target, hero);
            (e.name == "LEVELUP_BLU" ? lit : gem).push_back(tick);
            if (e.name != "LEVELUP_BLU") {
                EXPECT_EQ(e.folder, std::optional<std::string_view>("POWERUPS"));
            }
        }
        // G reaches 360 at tick 180, but the voice entity is still alive then and holds the rank
        // open. Its removal at tick 190 lets the rank end before the loop's limit.
        if (tick == 190) t.world.despawn(voice);
    }
    EXPECT_EQ(lit, std::vector<int>{120});  // G = 240
    EXPECT_EQ(gem, std::vector<int>{135});  // G = 270
    EXPECT_FALSE(t.scene().rank.has_value());
    EXPECT_EQ(t.scene().clock, 120.0f);

    // No announcement follows: the wizard leaves after half a second.
    ASSERT_TRUE(t.scene().wizard.has_value());
    int left = 0;
    while (t.scene().wizard && left < 100) {
        t.tick();
        ++left;
    }
    // Half a second is 15 ticks; the one tick more allows for float rounding.
    EXPECT_GE(left, 15);  // half a second
    EXPECT_LE(left, 16);
}

TEST(WizardScene, AnUnarmedSceneDoesNothing) {
    Tower t;
    t.scene().apparition.reset();
    // Level 40 against a recorded 1 would be a rank due in an armed scene. The record has to stay
    // at 1, or the rank would be lost without having been announced.
    t.hero(0).record.level = 40;
    for (int i = 0; i < 10; ++i) t.tick();
    EXPECT_FALSE(t.scene().rank.has_value());
    EXPECT_EQ(t.scene().clock, 0.0f);
    EXPECT_EQ(t.hero(0).record.quest.rank_level, 1u);
    EXPECT_TRUE(test::drain<play_camera::StartCut>(t.world).empty());
}

// The sync key is 0 for an idle scene and has its lowest bit set with an announcement waiting. It
// has to change as the scene advances and with the shard announced, so that two different states
// do not compare as equal.
TEST(WizardScene, TheSyncKeyTheEndAndTheDivergence) {
    Tower t;
    EXPECT_EQ(tower_scenes::sync_key(t.world), 0u);
    t.scene().announce = Announce::shard(1);
    t.scene().delay = 10.0f;
    const std::uint64_t a = tower_scenes::sync_key(t.world);
    EXPECT_EQ(a & 1, 1u);
    t.tick();
    const std::uint64_t b = tower_scenes::sync_key(t.world);
    EXPECT_NE(a, b);
    t.scene().announce = Announce::shard(2);
    // The tick above used up part of the delay, so it is put back; otherwise the key could differ
    // from the first one by the delay alone and not by the shard.
    t.scene().delay = 10.0f;
    EXPECT_NE(tower_scenes::sync_key(t.world), a);

    t.scene().announce = Announce::shard(1);
    t.scene().delay = 0.0f;
    t.tick();
    ASSERT_TRUE(t.scene().wizard.has_value());
    const engine::Entity wizard = *t.scene().wizard;
    // Ending the scene clears the wizard and the announcement, but what has been revealed of the
    // tower is kept. A half fade shows that the value is left exactly as it was.
    t.scene().reveals.set(0x500, 0.5f);
    testkit::LogCapture log("%v");
    tower_scenes::end(t.world);
    EXPECT_EQ(log.text(), "tower_scenes: sync point: the wizard's scene ends (Some(Shard(1)), step 0x0)\n");
    EXPECT_FALSE(t.world.is_alive(wizard));
    EXPECT_TRUE(t.scene().idle());
    EXPECT_EQ(t.scene().reveals.of(0x500), 0.5f);
    EXPECT_EQ(tower_scenes::sync_key(t.world), 0u);

    tower_scenes::test_diverge(t.world);
    EXPECT_EQ(t.scene().announce, Announce::of(Announce::Kind::MoreShards));
    EXPECT_FLOAT_EQ(t.scene().hold, 2.0f);
    // Without an apparition there is no scene to disturb, so test_diverge has to warn and not
    // start an announcement.
    t.scene().apparition.reset();
    testkit::LogCapture warn("%l %v", spdlog::level::warn);
    tower_scenes::test_diverge(t.world);
    EXPECT_EQ(warn.text(), "warning tower_scenes: WUX_DESYNC_AT: no wizard's scene here (not the tower)\n");
}

TEST(WizardScene, TheRayAndTheExitsFadeAsTheRevealsSay) {
    Tower t;
    const engine::Entity ray = t.world.spawn(quest::TowerPiece{quest::TowerPiece::Ray{}});
    // Starts with a fade of its own, unlike the other ray, so the test covers both updating a fade
    // and deciding whether to add one. The 0.25 has to differ from the scene's values for a change
    // to show.
    const engine::Entity faded = t.world.spawn(quest::TowerPiece{quest::TowerPiece::Ray{}}, fade::Fade(0.25f));
    t.scene().ray = 0.0f;
    tower_scenes::show_reveals(t.world);
    t.world.apply_commands();
    EXPECT_EQ(t.world.get<fade::Fade>(ray), nullptr);  // nothing to hide: no fade put on
    EXPECT_EQ(t.world.get<fade::Fade>(faded)->amount, 0.0f);
    t.scene().ray = 0.75f;
    tower_scenes::show_reveals(t.world);
    // The fade is added to the bare ray through a queued command, so it can be read only after
    // this.
    t.world.apply_commands();
    EXPECT_EQ(t.world.get<fade::Fade>(ray)->amount, 0.75f);
}

}  // namespace
