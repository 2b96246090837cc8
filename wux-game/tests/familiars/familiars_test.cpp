// Familiars: forms by level, banks, attachment points, shot geometry, and the
// system's missiles one tick after a shot.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/engine.hpp"
#include "engine/render/mesh.hpp"
#include "formats/detmath.hpp"
#include "game/familiars/familiars.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/pdata_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::familiars;
namespace ps = wux::player_state;

// Levels on either side of each threshold: the first form starts at 30 and the second at 80.
TEST(Familiars, FormsAndDamage) {
    const std::pair<std::uint32_t, std::optional<std::string_view>> forms[] = {
        {29, std::nullopt}, {30, "FAMILIAR1"}, {79, "FAMILIAR1"}, {80, "FAMILIAR2"}, {99, "FAMILIAR2"}};
    for (auto [level, name] : forms) EXPECT_EQ(familiar_for(level), name) << level;
    // The formula comes to a tenth of the level, so the damage does not jump when the form changes
    // at 80.
    EXPECT_FLOAT_EQ(spit_damage(30), 3.0f);
    EXPECT_FLOAT_EQ(spit_damage(50), 5.0f);  // (50 - 25) x 0.1 + 2.5
    EXPECT_FLOAT_EQ(spit_damage(80), 8.0f);
    EXPECT_FLOAT_EQ(spit_damage(99), 9.9f);
}

// A bank is the class folder plus SFX and the first three letters of the variant in upper case,
// followed by the same bank under WAR as a second place to look.
TEST(Familiars, EffectBanks) {
    party::Member min;
    min.class_ = "MIN";
    min.variant = "redmin";
    EXPECT_EQ(effects_banks(min), (std::vector<std::string>{"PLAYERS/MIN/SFXRED", "PLAYERS/WAR/SFXRED"}));
    party::Member war;
    war.class_ = "war";
    war.variant = "YELWAR";
    // The class keeps its case in the path and is compared with WAR exactly, so "war" yields two
    // entries while "WAR" below yields one.
    EXPECT_EQ(effects_banks(war), (std::vector<std::string>{"PLAYERS/war/SFXYEL", "PLAYERS/WAR/SFXYEL"}));
    war.class_ = "WAR";
    war.variant = "b";
    // A variant shorter than three letters is used whole.
    EXPECT_EQ(effects_banks(war), (std::vector<std::string>{"PLAYERS/WAR/SFXB"}));
}

TEST(Familiars, AttachmentPoints) {
    testkit::TempDir dir;
    testkit::GameCopy copy;
    copy.level("levelA1");
    // The points are six floats at offsets 356 to 376, and the last one ends at byte 380. A file
    // of 380 bytes is therefore just long enough, and one of 379 falls back to the default points.
    copy.add("PDATA/WAR.WAD", testkit::pdata_file(380));
    copy.add("PDATA/KNI.WAD", testkit::pdata_file(379));
    testkit::write_extracted(dir.path(), copy);
    auto install = install::GameInstall::locate(dir.path());
    ASSERT_TRUE(install.ok());
    FamiliarModels models;
    // Every slot holds its own offset as a float.
    EXPECT_EQ(models.points("WAR", &*install), (FamiliarPoints{{356, 360, 364}, {368, 372, 376}}));
    testkit::LogCapture log;
    EXPECT_EQ(models.points("KNI", &*install), (FamiliarPoints{{0, 0, 0}, {-1, 5, -1}}));
    // Asking again gives the same default points but must not log again, which the find and rfind
    // comparison below checks.
    EXPECT_EQ(models.points("KNI", &*install), (FamiliarPoints{{0, 0, 0}, {-1, 5, -1}}));
    const std::string text = log.text();
    EXPECT_NE(text.find("no familiar points for KNI"), std::string::npos);
    EXPECT_EQ(text.find("no familiar points for KNI"), text.rfind("no familiar points for KNI"));  // once
}

TEST(Familiars, ShotGeometry) {
    const FamiliarPoints points{{0, 0, 0}, {1, 2, 3}};
    projectiles::HeroShot s;
    s.aim = {1, 0, 0};  // far off to the side of the facing
    // Facing +z, scale 2: the muzzle turned by nothing and doubled.
    ShotPath a = shot({10, 0, 10}, 0.0f, 2.0f, points, s, 0, "WAR", false);
    // Position plus scale times the muzzle point: (10, 0, 10) + 2 x (1, 2, 3) = (12, 4, 16).
    EXPECT_EQ(a.start, (Vec3{12, 4, 16}));
    // The aim is more than 30 degrees off the facing: straight along it.
    const Vec3 lobbed = projectiles::lob({0, 21.0f * 0.0f - 0.5f, 21.0f}, 10.0f, 50.0f);
    // The lobbed direction is multiplied by 35, the same speed the flat boss-level shot below has
    // along z.
    EXPECT_NEAR(a.velocity[2], lobbed[2] * 35.0f, 1e-4f);
    EXPECT_NEAR(a.velocity[1], lobbed[1] * 35.0f, 1e-4f);
    // On a boss level: no rise, no arc.
    ShotPath b = shot({0, 0, 0}, 0.0f, 1.0f, points, s, 0, "WAR", true);
    EXPECT_NEAR(b.velocity[1], 0.0f, 1e-6f);
    EXPECT_NEAR(b.velocity[2], 35.0f, 1e-4f);
    // Super shot flies along the facing whatever the aim.
    s.aim = {Det::dsin(0.3f), 0, Det::dcos(0.3f)};
    // Set for both shots below, so the special bit is the only thing that differs between them.
    s.locked = true;
    ShotPath c = shot({0, 0, 0}, 0.0f, 1.0f, points, s, 0x100000, "WAR", true);
    EXPECT_NEAR(c.velocity[0], 0.0f, 1e-6f);
    // Without the bit the aim is followed: 0.3 rad is about 17 degrees, inside the 30-degree
    // limit.
    ShotPath d = shot({0, 0, 0}, 0.0f, 1.0f, points, s, 0, "WAR", true);
    EXPECT_GT(d.velocity[0], 1.0f);
}

namespace {

// A level 1-30 tick rate aside, the parts a full game would supply are put in by hand: a located
// install, the asset stores, a party of one WAR and its hero entity. The level and special bits
// passed in decide whether the hero has a familiar, Phoenix or neither.
struct SystemFixture {
    // Declared before the app so that it is destroyed after it, and the extracted files outlast
    // the install that points at them.
    testkit::TempDir dir;
    engine::App app;
    engine::ManualClock* clock = nullptr;
    engine::Entity hero;

    SystemFixture(std::uint32_t level, std::uint32_t special) {
        testkit::GameCopy copy;
        copy.level("levelA1");
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        auto& w = app.world();
        w.resource_mut<engine::FixedTime>().set_timestep_seconds(1.0 / 30.0);
        w.insert_resource(level::LoadedGame{std::move(*install), {level::LevelSummary{}}, {}, 0});
        w.init_resource<engine::Assets<engine::Mesh>>();
        w.init_resource<engine::Assets<level_material::LevelMaterial>>();
        w.init_resource<engine::Assets<engine::Image>>();
        app.add_plugin(FamiliarsPlugin{});
        auto& party = w.init_resource<party::Party>();
        party::Member m;
        m.class_ = "WAR";
        m.variant = "BLUWAR";
        m.record = ps::PlayerState::fresh("WAR", {});
        m.record.level = level;
        m.record.bits.special = special;
        party.join(0, std::move(m));
        hero = engine::spawn_spatial(w, engine::Transform{}, player::Player::spawned(0, {0, 0, 0}, 0.0f, {}));
        clock = &app.use_manual_clock();
    }
    void tick() {
        // A thirtieth of a second is 33,333,333.3 ns. Rounding up makes each advance cover a whole
        // fixed step; rounding down would leave it just short and the tick would come an update
        // late.
        clock->advance(std::chrono::nanoseconds(33'333'334));
        app.update();
    }
    std::size_t missiles() { return app.world().query<const projectiles::Projectile>().entities().size(); }
    // Only sends the message and spawns nothing itself, so a missile counted afterwards comes from
    // a system that answered it.
    void shoot() { engine::MessageWriter<projectiles::HeroShot>(app.world()).write({hero, {}, 0.0f, {0, 0, 1}}); }
};

}  // namespace

TEST(Familiars, PhoenixThrowsAFireballTheTickAfterAShot) {
    SystemFixture f(10, 0x80);  // below 30: Phoenix needs no familiar
    testkit::LogCapture log;
    f.tick();  // the first frame runs no tick
    f.tick();
    EXPECT_TRUE(f.app.world().has<Familiar>(f.hero));
    f.shoot();
    f.tick();
    // The shot is only noted in the tick that reads it; the missile follows in the next one.
    EXPECT_EQ(f.missiles(), 0u);
    f.tick();
    ASSERT_EQ(f.missiles(), 1u);
    const auto e = f.app.world().query<const projectiles::Projectile>().entities()[0];
    const auto& p = *f.app.world().get<projectiles::Projectile>(e);
    EXPECT_EQ(p.damage, 10.0f);
    EXPECT_EQ(p.flags, 17u);
    // The hero, not the familiar, is recorded as the shooter.
    EXPECT_EQ(p.shooter.entity, f.hero);
    // The fireball's model is found nowhere: it flies unseen, and the miss is said once.
    EXPECT_NE(log.text().find("no PHOENIX_FBALL in [\"WEAPONS\"]"), std::string::npos) << log.text();
}

TEST(Familiars, NoFamiliarModelNoSpit) {
    // Level 50 calls for FAMILIAR1 and no special bit is set, so spit is the only missile that
    // could appear.
    SystemFixture f(50, 0);
    testkit::LogCapture log;
    f.tick();
    f.tick();
    f.shoot();
    f.tick();
    f.tick();
    // Two ticks are as long as the fireball needed above. A missing familiar model stops the spit
    // altogether, whereas the fireball flies even without its own model.
    EXPECT_EQ(f.missiles(), 0u);
    // The component is still on the hero, with its model left empty.
    EXPECT_FALSE(f.app.world().get<Familiar>(f.hero)->model);
    EXPECT_NE(log.text().find("no FAMILIAR1 in [\"PLAYERS/WAR/SFXBLU\"]"), std::string::npos) << log.text();
}
