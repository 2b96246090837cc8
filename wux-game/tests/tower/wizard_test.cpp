// The tower's standing wizard: his idle cycle, and the speeches queued on
// arrival and shown once nothing else is on screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../bare_world.hpp"
#include "../drain.hpp"
#include "engine/world.hpp"
#include "formats/models/anim.hpp"
#include "game/character/character.hpp"
#include "game/exits/exits.hpp"
#include "game/message_box/message_box.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/population/population.hpp"
#include "game/tower/tower.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using tower::TowerSpeeches;

namespace {

character::Animator animator_of(std::size_t clips, bool loops = false) {
    auto tree = std::make_shared<formats::Atree>();
    for (std::size_t i = 0; i < clips; ++i) {
        formats::Action a;
        a.name = "CLIP" + std::to_string(i);
        a.frames = 10;
        a.flags = loops ? 1 : 0;
        tree->actions.push_back(a);
    }
    character::Animator a;
    a.clips = tree;
    return a;
}

// The clips the idle cycle plays, each run to its end, `n` times over.
std::vector<std::size_t> cycle(std::size_t clips, int n) {
    character::Animator a = animator_of(clips);
    tower::TowerWizard w;
    std::vector<std::size_t> played;
    for (int i = 0; i < n; ++i) {
        a.time = 100.0f;  // past any clip's end
        tower::idle_step(w, a);
        played.push_back(a.clip);
    }
    return played;
}

TEST(TowerWizard, IdlesThroughHisFirstClips) {
    EXPECT_EQ(cycle(7, 5), (std::vector<std::size_t>{1, 2, 0, 1, 2}));
    EXPECT_EQ(cycle(2, 4), (std::vector<std::size_t>{1, 0, 1, 0}));
    EXPECT_EQ(cycle(0, 3), (std::vector<std::size_t>{0, 0, 0}));

    // A clip still running is left alone; a looping clip ends when it wraps.
    character::Animator a = animator_of(3, true);
    tower::TowerWizard w;
    a.time = 5.0f;
    tower::idle_step(w, a);
    EXPECT_EQ(a.clip, 0u);
    a.time = 9.0f;
    tower::idle_step(w, a);
    EXPECT_EQ(a.clip, 0u);
    a.time = 1.0f;
    tower::idle_step(w, a);
    EXPECT_EQ(a.clip, 1u);
    EXPECT_EQ(w.next, 2u);
}

formats::Locator locator(std::uint8_t code, std::uint8_t tag, std::uint16_t slot) {
    formats::Locator l;
    l.code = code;
    l.kind = formats::Locator::kind_of(code);
    l.tag = tag;
    l.slot = slot;
    return l;
}

struct Tower {
    engine::World world;

    Tower() {
        test::bare_world_messages(world);
        world.insert_resource(TowerSpeeches{});
        world.insert_resource(exits::LevelTrail{});
        world.insert_resource(message_box::MessageBox{});
        party::Party party;
        party.join(1, party::Member{});
        world.insert_resource(std::move(party));
        build("levelL1");
    }
    void build(std::string name) {
        population::LevelPopulation level;
        level.name = std::move(name);
        level.population.locators = {locator(8, 0, 0), locator(9, 0, 197), locator(9, 0, 198)};
        world.insert_resource(std::move(level));
        tower::arm_speeches(world);
    }
    TowerSpeeches& speeches() { return world.resource_mut<TowerSpeeches>(); }
    void came_from(std::optional<std::string> level) { world.resource_mut<exits::LevelTrail>().level = level; }
};

TEST(TowerSpeeches, TheWelcomeComesOnceAGameAndOnlyToANewParty) {
    struct Case {
        const char* what;
        std::optional<std::string> from;
        std::optional<std::size_t> finished_realm;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases{
        {"a new party", std::nullopt, std::nullopt, {"WELCOMEMESSAGE"}},
        {"a new party straight from levelF2", "LEVELF2", std::nullopt, {"WELCOMEMESSAGE", "GARMMESSAGE"}},
        {"a party that finished realm 0", std::nullopt, 0, {}},
        {"a party that finished realm 12", "levelF2", 12, {"GARMMESSAGE"}},
        {"only the tower's own realm finished", std::nullopt, 13, {"WELCOMEMESSAGE"}},
        {"a longer name that begins with levelf2", "levelF2x", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tower t;
        t.speeches() = TowerSpeeches{};
        if (c.finished_realm) t.world.resource_mut<party::Party>().get(1)->record.quest.finished[*c.finished_realm] = 1;
        t.came_from(c.from);
        t.build("levelL1");
        EXPECT_EQ(t.speeches().queue, c.queued);
        EXPECT_EQ(t.speeches().visits, 1u);
    }

    // The second visit of the same game says nothing new, whatever the party.
    Tower t;
    t.speeches().queue.clear();
    t.build("levelA1");  // not the tower: no visit
    t.build("levell2");  // a tower level again
    EXPECT_TRUE(t.speeches().queue.empty());
    EXPECT_EQ(t.speeches().visits, 2u);
}

// The title and the select screen build the tower before anybody is in the
// party; the party's first build is still its first visit.
TEST(TowerSpeeches, ATowerBuiltWithNobodyInItIsNoVisit) {
    Tower t;
    t.speeches() = TowerSpeeches{};
    t.world.insert_resource(party::Party{});
    t.build("levelL1");
    t.build("levelL1");
    EXPECT_TRUE(t.speeches().queue.empty());
    EXPECT_EQ(t.speeches().visits, 0u);

    t.world.resource_mut<party::Party>().join(0, party::Member{});
    t.build("levelL1");
    EXPECT_EQ(t.speeches().queue, std::vector<std::string>{"WELCOMEMESSAGE"});
    EXPECT_EQ(t.speeches().visits, 1u);
}

TEST(TowerSpeeches, QueuedSpeechesWaitThenTheWelcomeEndsInTheGestureAndTheCut) {
    Tower t;
    t.came_from("levelf2");
    t.build("levelL1");
    ASSERT_EQ(t.speeches().queue.size(), 2u);  // the welcome of the first visit, then levelF2's
    auto wizard_model = animator_of(7);
    const engine::Entity wizard = t.world.spawn(tower::TowerWizard{2, 3.0f}, wizard_model);

    // No game camera, a cut, the opening flight or an open box: they wait.
    tower::speeches(t.world);
    EXPECT_EQ(t.speeches().queue.size(), 2u);
    t.world.insert_resource(play_camera::PlayCamera{});
    t.world.resource_mut<play_camera::PlayCamera>().opening = true;
    tower::speeches(t.world);
    t.world.resource_mut<play_camera::PlayCamera>().opening = false;
    t.world.resource_mut<play_camera::PlayCamera>().cut = play_camera::Cut{};
    tower::speeches(t.world);
    t.world.resource_mut<play_camera::PlayCamera>().cut.reset();
    t.world.resource_mut<message_box::MessageBox>().open = message_box::Open{};
    tower::speeches(t.world);
    EXPECT_EQ(t.speeches().queue.size(), 2u);
    EXPECT_TRUE(test::drain<message_box::ShowMessage>(t.world).empty());

    // A queued speech is kept when the party leaves the tower first.
    t.build("levelA1");
    EXPECT_EQ(t.speeches().queue.size(), 2u);

    t.world.resource_mut<message_box::MessageBox>().open.reset();
    tower::speeches(t.world);
    EXPECT_EQ(test::drain<message_box::ShowMessage>(t.world),
              (std::vector<message_box::ShowMessage>{{"WELCOMEMESSAGE", std::nullopt, std::nullopt, true},
                                                     {"GARMMESSAGE", std::nullopt, std::nullopt, true}}));
    EXPECT_TRUE(t.speeches().queue.empty());
    EXPECT_TRUE(t.speeches().after_welcome);

    // While the box shows the wizard waits; once it has closed he gestures
    // and the camera cuts to camera point 198.
    t.world.resource_mut<message_box::MessageBox>().open = message_box::Open{};
    tower::speeches(t.world);
    EXPECT_EQ(t.world.get<character::Animator>(wizard)->clip, 0u);
    t.build("levelL1");  // back in the tower, with the locators
    t.world.resource_mut<message_box::MessageBox>().open.reset();
    t.speeches().queue.clear();
    tower::speeches(t.world);
    EXPECT_FALSE(t.speeches().after_welcome);
    EXPECT_EQ(t.world.get<character::Animator>(wizard)->clip, 6u);
    EXPECT_EQ(t.world.get<tower::TowerWizard>(wizard)->next, 0u);
    EXPECT_EQ(test::drain<play_camera::StartCut>(t.world),
              (std::vector<play_camera::StartCut>{{2, 300.0f, 0.0f, 0.0f, std::nullopt}}));
}

TEST(TowerSpeeches, NoCameraPointAfterTheWelcomeIsNamed) {
    Tower t;
    population::LevelPopulation bare;
    bare.name = "levelL1";
    t.world.insert_resource(std::move(bare));
    t.speeches().after_welcome = true;
    testkit::LogCapture log("%l %v", spdlog::level::warn);
    tower::speeches(t.world);
    EXPECT_EQ(log.text(), "warning tower: the tower has no camera point 0xc6\n");
    EXPECT_TRUE(test::drain<play_camera::StartCut>(t.world).empty());
}

}  // namespace
