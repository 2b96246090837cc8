// The practice dummy: WUX_DUMMY's fields, where a dummy stands, and its count
// and flash as hits land on it.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.hpp"
#include "engine/render/mesh.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "game/combat/combat.hpp"
#include "game/player/player.hpp"
#include "game/world/world.hpp"
#include "testkit/hero_course.hpp"

using namespace wux;
using namespace wux::combat;

// Only the distance is required: empty text, a word or "nan" in its place gives no dummy. Each
// later field falls back on its own, to Monster, radius 1 and height 4, so "5,monster,abc,3" loses
// its radius but keeps its height. Spaces around a field are dropped, kind names are
// case-sensitive, and fields after the fourth are ignored.
TEST(Dummy, Fields) {
    struct Case {
        const char* text;
        std::optional<DummySpec> spec;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"x,generator", std::nullopt},
        {"nan", std::nullopt},
        {"3", DummySpec{3.0f, 1.0f, 4.0f, TargetKind::Monster}},
        {"6, generator, 2, 8", DummySpec{6.0f, 2.0f, 8.0f, TargetKind::Generator}},
        {" 5 , object ", DummySpec{5.0f, 1.0f, 4.0f, TargetKind::Object}},
        {"5,Generator", DummySpec{5.0f, 1.0f, 4.0f, TargetKind::Monster}},
        {"5,,0.5", DummySpec{5.0f, 0.5f, 4.0f, TargetKind::Monster}},
        {"5,monster,abc,3", DummySpec{5.0f, 1.0f, 3.0f, TargetKind::Monster}},
        {"2.5,breakable,1.5,2,9,x", DummySpec{2.5f, 1.5f, 2.0f, TargetKind::Breakable}},
    };
    for (const Case& c : cases) EXPECT_EQ(DummySpec::parse(c.text), c.spec) << '"' << c.text << '"';
}

namespace {

// An app with just what the dummy needs: a clock moved by hand, the asset stores, the Hit
// messages, the spec, both dummy systems and the hero course as ground. Heroes are spawned by each
// test, and step() then runs the systems.
struct Range {
    engine::App app;
    // Borrowed: the app owns the clock, so this pointer is good for as long as the app lives.
    engine::ManualClock* clock = nullptr;

    explicit Range(DummySpec spec) {
        auto owned = std::make_unique<engine::ManualClock>();
        // Taken before the move below, which leaves owned null.
        clock = owned.get();
        app.set_clock(std::move(owned));
        app.init_asset<engine::Mesh>();
        app.init_asset<engine::StandardMaterial>();
        app.add_message<Hit>();
        app.insert_resource(spec);
        app.add_systems(engine::Update, engine::system<&spawn_dummy>());
        app.add_systems(engine::Update, engine::system("combat::dummy_hits", DummyHits{}));
        const auto course = testkit::hero_course();
        auto file = formats::WorldFile::parse(course.world);
        auto ground = formats::LevelCollision::create(file.value());
        world::LevelGround g;
        g.collision = std::make_shared<const formats::LevelCollision>(std::move(ground.value()));
        app.insert_resource(std::move(g));
    }
    engine::World& world() { return app.world(); }
    // Gathers the dummies afresh on each call, in query order; the tests match that order to the
    // order in which the heroes were spawned.
    std::vector<engine::Entity> dummies() {
        std::vector<engine::Entity> out;
        world().query<const Dummy>().each([&](engine::Entity e, const Dummy&) { out.push_back(e); });
        return out;
    }
    // Follows the dummy's material handle into the asset store, so it reads the colour that is
    // drawn and not a value kept on the dummy.
    glm::vec4 colour(engine::Entity dummy) {
        const Dummy& d = *world().get<Dummy>(dummy);
        return world().resource<engine::Assets<engine::StandardMaterial>>().get(d.material)->base_color;
    }
    // Moves the clock first, so the update sees the whole step as its elapsed time. A step of 0
    // still runs the systems once, which the tests use to spawn dummies without any time passing.
    void step(double seconds) {
        clock->advance(std::chrono::duration_cast<engine::Duration>(std::chrono::duration<double>(seconds)));
        app.update();
    }
};

// Built through srgb() like a real material, since base_color holds what that call makes of the
// numbers and the tests compare it exactly.
const glm::vec4 kYellow = engine::StandardMaterial::srgb(0.9f, 0.8f, 0.2f).base_color;
const glm::vec4 kRed = engine::StandardMaterial::srgb(1.0f, 0.1f, 0.1f).base_color;

}  // namespace

TEST(Dummy, StandsAheadOfEachNewHeroOnTheFloor) {
    Range r({3.0f, 1.0f, 5.0f, TargetKind::Generator});
    // Facing a quarter turn (+x), 3 ahead of (-2, 0.5, -4), down on the floor at 0.
    r.world().spawn(player::Player::spawned(0, {-2.0f, 0.5f, -4.0f}, 1.5707964f, {}));
    // Facing along +z on the step (height 1).
    r.world().spawn(player::Player::spawned(1, {25.0f, 1.0f, -20.0f}, 0.0f, {}));
    r.step(0.0);
    const auto made = r.dummies();
    ASSERT_EQ(made.size(), 2u);
    // A place is the hero's plus 3 * (sin, cos) of the facing in x and z: -2 + 3 = 1 for the
    // quarter turn, -20 + 3 = -17 for facing 0. The height comes from the ground below, so the
    // first hero's 0.5 becomes 0.
    const glm::vec3 expect[] = {{1.0f, 0.0f, -4.0f}, {25.0f, 1.0f, -17.0f}};
    for (std::size_t i = 0; i < 2; ++i) {
        const engine::Transform& t = *r.world().get<engine::Transform>(made[i]);
        // A tolerance is needed because 1.5707964 is a rounded quarter turn, whose cosine is not
        // quite 0.
        EXPECT_NEAR(t.translation.x, expect[i].x, 1e-5f) << i;
        EXPECT_NEAR(t.translation.y, expect[i].y, 1e-5f) << i;
        EXPECT_NEAR(t.translation.z, expect[i].z, 1e-5f) << i;
        const Targetable& target = *r.world().get<Targetable>(made[i]);
        EXPECT_EQ(target.kind, TargetKind::Generator);
        EXPECT_EQ(target.radius, 1.0f);
        EXPECT_EQ(target.height, 5.0f);
        EXPECT_EQ(target.top, 5.0f);
        EXPECT_FALSE(target.aim);
        EXPECT_TRUE(r.world().get<world::LevelEntity>(made[i]));
        // The cylinder stands on the dummy's place.
        const auto* children = r.world().get<engine::Children>(made[i]);
        ASSERT_TRUE(children && children->list.size() == 1);
        const engine::Entity body = children->list[0];
        // A cylinder is centred on its own origin, so it is raised by half the height, 5 / 2 =
        // 2.5, to put its base at the dummy's feet.
        EXPECT_EQ(r.world().get<engine::Transform>(body)->translation, glm::vec3(0.0f, 2.5f, 0.0f));
        EXPECT_TRUE(r.world().get<engine::Mesh3d>(body));
        EXPECT_EQ(r.colour(made[i]), kYellow);
    }
    r.step(0.1);
    EXPECT_EQ(r.dummies().size(), 2u) << "heroes already standing get no second dummy";
}

TEST(Dummy, CountsItsHitsAndFlashesRed) {
    Range r({3.0f});
    r.world().spawn(player::Player::spawned(0, {-2.0f, 0.0f, -4.0f}, 0.0f, {}));
    r.step(0.0);
    const engine::Entity dummy = r.dummies().at(0);
    // A target that is no dummy: its hit of 99 must not reach the dummy's total.
    const engine::Entity other = r.world().spawn(Targetable{});
    {
        // All three hits are written before the next step, so one update reads them together. 12.5
        // + 7.5 is exactly 20 in binary, which lets the total be compared without a tolerance.
        engine::MessageWriter<Hit> w(r.world());
        w.write({dummy, engine::Entity::PLACEHOLDER, 12.5f, 0x10, {0, 0, 1}, {1, 2, 3}});
        w.write({other, engine::Entity::PLACEHOLDER, 99.0f});
        w.write({dummy, engine::Entity::PLACEHOLDER, 7.5f, 0x200});
    }
    struct Step {
        double seconds;
        float flash;
        bool red;
    };
    // Two hits in one update: counted twice, one flash of 0.2 s from that update.
    const Step steps[] = {{0.05, 0.15f, true}, {0.1, 0.05f, true}, {0.1, -0.05f, false}, {0.1, -0.15f, false}};
    // The flash is set to 0.2 and loses the time of that same update: 0.2 - 0.05 = 0.15, then
    // 0.05, then -0.05, where the colour returns to yellow. It goes on falling below zero, so the
    // sign decides the colour. Count and total must stay put in later steps, since each hit is
    // read once.
    for (const Step& s : steps) {
        r.step(s.seconds);
        const Dummy& d = *r.world().get<Dummy>(dummy);
        EXPECT_EQ(d.count, 2u);
        EXPECT_EQ(d.total, 20.0f);
        EXPECT_NEAR(d.flash, s.flash, 1e-5f);
        EXPECT_EQ(r.colour(dummy), s.red ? kRed : kYellow) << s.flash;
    }
}
