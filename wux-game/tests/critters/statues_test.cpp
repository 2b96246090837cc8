// Statues of the level: what asks them to wake (heroes walking into them,
// blasts and missiles reaching them) and the statue items taken out once
// their critters have come out.
#include <gtest/gtest.h>

#include "../bare_world.hpp"
#include "../items/fixtures.hpp"
#include "engine/engine.hpp"
#include "game/breakables/breakables.hpp"
#include "game/critters/critters.hpp"
#include "game/items/items.hpp"
#include "testkit/log_capture.hpp"

using namespace wux;
using namespace wux::critters;
using items::test::type_of;

namespace {

// A level with three statue items (placements 12, 13 and 14; the critter of
// 13 is out already) and a treasure (20) that is no statue.
struct Statues {
    engine::World world;
    breakables::BlastedItems blasted;

    Statues() {
        wux::test::bare_world_messages(world);
        items::LevelItems li;
        for (const std::uint64_t p : {12u, 13u, 14u}) {
            items::test::add(li, p, {.kind = formats::ItemClass::EnemyInfo, .radius = 1.0f, .half_height = 1.0f},
                             {float(p), 0, 0})
                .statue = true;
        }
        items::test::add(li, 20, {.kind = formats::ItemClass::Powerup, .subtype = 1, .radius = 1.0f}, {0, 0, 5});
        world.insert_resource(std::move(li));
        CritterLevel level;
        for (const std::uint64_t p : {12u, 13u, 14u}) {
            Statue s;
            s.placement = p;
            s.woken = s.done = p == 13;
            level.statues.push_back(s);
        }
        world.insert_resource(std::move(level));
    }
    items::LevelItems& items() { return world.resource_mut<items::LevelItems>(); }
    const Statue& statue(std::size_t i) { return world.resource<CritterLevel>().statues.at(i); }
    void tick() {
        blasted(world);
        touch_statues(world);
        world.apply_commands();
    }
};

}  // namespace

TEST(CritterStatues, WalkedIntoOnceWhateverTheNumberOfHeroes) {
    Statues s;
    testkit::LogCapture log("%v");
    // Two heroes walk into statue 12 in one tick, one into the statue already out.
    s.items().touched_statues = {12, 12, 13};
    s.tick();
    EXPECT_TRUE(s.statue(0).woken);
    EXPECT_FALSE(s.statue(2).woken);
    EXPECT_TRUE(s.items().touched_statues.empty());
    const std::string line = "critters: the hero walks into the statue at placement 12: it wakes";
    const std::string text = log.text();
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("placement 13"), std::string::npos) << text;
}

TEST(CritterStatues, ABlastOrAMissileWakesASleepingStatue) {
    Statues s;
    testkit::LogCapture log("%v");
    engine::MessageWriter<breakables::BlastItem> blast(s.world);
    blast.write({14, 0x400, 6.0f});
    blast.write({13, 0x400, 6.0f});  // its critter is out: nothing
    blast.write({20, 0, 1.0f});      // no statue
    s.tick();
    EXPECT_TRUE(s.statue(2).woken);
    EXPECT_FALSE(s.statue(0).woken);
    EXPECT_NE(log.text().find("critters: a blast strikes the statue at placement 14: it wakes"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("placement 13"), std::string::npos) << log.text();
    // The list is read out every tick: it does not grow with the level's blasts.
    EXPECT_TRUE(s.items().struck_statues.empty());
    blast.write({14, 0x400, 6.0f});
    s.tick();
    EXPECT_TRUE(s.items().struck_statues.empty());
}

TEST(CritterStatues, ItemsTheCritterTickLetsGoAreTakenOut) {
    Statues s;
    const engine::Entity model = s.world.spawn(engine::Transform{});
    s.items().find(12)->model = model;
    s.world.resource_mut<CritterLevel>().free_items = {12};
    s.tick();
    EXPECT_TRUE(s.items().find(12)->gone);
    EXPECT_FALSE(s.world.is_alive(model));
    EXPECT_FALSE(s.items().find(14)->gone);
    EXPECT_TRUE(s.world.resource<CritterLevel>().free_items.empty());
    // A statue item gone no longer stands in a hero's way.
    EXPECT_FALSE(s.items().stops_step(12));
}
