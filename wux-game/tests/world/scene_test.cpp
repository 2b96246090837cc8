// The level scene in a headless app against the testkit's levels: what a
// build spawns, what a change removes, failed levels, the start entry, the
// camera, the prewarm, and the level keys and tour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/input/input.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "game/billboard/billboard.hpp"
#include "game/camera/camera.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/flash/flash.hpp"
#include "game/level/level.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/online/online.hpp"
#include "game/options/options.hpp"
#include "game/particles/particles.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;
using testkit::ScopedEnv;

namespace {

const testkit::RoomLevel kE1{.half = 12.0f, .props = 3, .prop_flags = 0, .scenery = true};
const testkit::RoomLevel kL1{.half = 16.0f, .props = 4, .prop_flags = 0, .scenery = true};
const testkit::RoomLevel kS1{.half = 20.0f, .props = 2, .copies = 2, .prop_flags = 0, .scenery = true};

// levelE1 (realm 5), levelL1 (the hub), levelS1 (realm 12), in that order.
struct Scene {
    testkit::TempDir dir;
    App app;
    ManualClock* clock = nullptr;
    std::filesystem::path root;

    explicit Scene(bool with_camera = true) {
        testkit::GameCopy copy;
        copy.title = "Scene";
        testkit::add_level_files(copy, "levelE1", testkit::room_level(kE1));
        testkit::add_level_files(copy, "levelL1", testkit::room_level(kL1));
        testkit::add_level_files(copy, "levelS1", testkit::room_level(kS1));
        root = testkit::write_extracted(dir.path() / "game", copy);
        auto install = install::GameInstall::locate(dir.path() / "game");
        EXPECT_TRUE(install.ok());
        auto game = level::LoadedGame::load(std::move(*install), std::string("levelE1"));
        EXPECT_TRUE(game.ok()) << game.error();
        clock = &app.use_manual_clock();
        app.add_plugin(TransformPlugin{});
        app.init_asset<Mesh>().init_asset<Image>();
        app.add_plugin(MaterialPlugin<level_material::LevelMaterial>{});
        app.insert_resource(std::move(*game));
        app.insert_resource(Window{});
        app.insert_resource(online::Lockstep{});
        if (with_camera) app.add_plugin(camera::CameraPlugin{});
        app.add_plugin(billboard::BillboardPlugin{});
        app.add_plugin(texanim::TexAnimPlugin{});
        app.add_plugin(world::WorldPlugin{});
        app.add_plugin(collision_debug::CollisionDebugPlugin{});
        app.add_plugin(flash::FlashPlugin{});
    }
    World& w() { return app.world(); }
    void frame() {
        clock->advance(std::chrono::milliseconds(16));
        app.update();
    }
    void step(std::ptrdiff_t n) {
        MessageWriter<world::ChangeLevel>(w()).write({n});
        frame();
    }
    const world::CurrentLevelStats& stats() { return w().resource<world::CurrentLevelStats>(); }
    std::string current() { return w().resource<level::LoadedGame>().current_name(); }
    template <class T>
    std::size_t count() {
        return w().query<const T>().count();
    }
    std::size_t level_entities() {
        std::size_t n = 0;
        for (Entity e : w().query<const world::LevelEntity>().entities()) n += 1 + descendants(e);
        return n;
    }
    std::size_t descendants(Entity e) {
        const auto* c = w().get<Children>(e);
        if (!c) return 0;
        std::size_t n = 0;
        for (Entity k : c->list) n += 1 + descendants(k);
        return n;
    }
    struct Counts {
        std::size_t entities, meshes, materials, images;
        bool operator==(const Counts&) const = default;
    };
    Counts counts() {
        return {w().entity_count(), w().resource<Assets<Mesh>>().len(),
                w().resource<Assets<level_material::LevelMaterial>>().len(), w().resource<Assets<Image>>().len()};
    }
    // Damages a level's objects file on disk after the start-up check.
    void break_level(const std::string& name) {
        std::ofstream(root / "LEVELS" / name / "objects.ngc", std::ios::trunc) << "bad";
    }
};

std::size_t children_of(World& w, Entity e) {
    const auto* c = w.get<Children>(e);
    return c ? c->list.size() : 0;
}

}  // namespace

TEST(LevelScene, BuildSpawnsEveryKindOfNode) {
    Scene s;
    s.frame();
    ASSERT_EQ(s.current(), "levelE1");
    World& w = s.w();

    // One table row per kind: the entities, their marker and their meshes.
    struct Row {
        const char* kind;
        std::size_t entities;
        std::size_t meshes_each;
    };
    const auto groups = w.query<const mechanics::MovingGroup>().entities();
    const auto boards = w.query<const billboard::Billboard>().entities();
    const std::size_t statics = s.count<world::Prewarm>();
    std::vector<Row> rows = {
        {"moving group", groups.size(), groups.empty() ? 0 : children_of(w, groups[0])},
        {"billboard", boards.size(), boards.empty() ? 0 : children_of(w, boards[0])},
        {"emitter", s.count<particles::Emitter>(), 0},
        {"overlay part", s.count<collision_debug::OverlayPart>(), 0},
        {"tower piece", s.count<quest::TowerPiece>(), 0},
    };
    const std::vector<Row> expected = {
        {"moving group", 1, 2},  // the turntable's box: its sides and its top
        {"billboard", testkit::kBillboardKinds, 1},
        {"emitter", 1, 0},
        {"overlay part", 2, 0},
        {"tower piece", 0, 0},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].entities, expected[i].entities) << rows[i].kind;
        EXPECT_EQ(rows[i].meshes_each, expected[i].meshes_each) << rows[i].kind;
    }
    // Static meshes merge by material: the floor with the boxes' tops, the
    // walls with the boxes' sides (one stripes texture).
    EXPECT_EQ(statics, 2u);

    // A billboard of each kind, in placement order along one wall.
    std::set<std::uint32_t> kinds;
    for (Entity b : boards) {
        const auto& bb = *w.get<billboard::Billboard>(b);
        for (std::uint32_t k = 1; k <= 7; ++k) {
            if (billboard::Billboard::from_flags(k << 24) == bb) kinds.insert(k);
        }
        EXPECT_TRUE(w.has<world::LevelEntity>(b));
    }
    EXPECT_EQ(kinds.size(), 7u);

    // Every count of the stats; the box on the hidden node is not built.
    const testkit::RoomCounts counts = testkit::room_counts(kE1);
    const std::size_t hidden_box = 10;
    const auto& st = s.stats();
    EXPECT_EQ(st.name, "levelE1");
    EXPECT_FALSE(st.error);
    EXPECT_EQ(st.triangles, counts.triangles - hidden_box);
    EXPECT_EQ(st.meshes, statics + 2 + testkit::kBillboardKinds);
    EXPECT_GT(st.collision_triangles, 0u);
    ASSERT_TRUE(st.bounds);
    EXPECT_LE(st.bounds->first.x, -kE1.half);
    EXPECT_GE(st.bounds->second.x, kE1.half);
    // The room's gold type has no subtype name: it counts as another power-up.
    EXPECT_EQ(st.population_summary,
              "1 starts, 0 generators, 0 monsters, 0 keys, 0 gold, 0 food, 0 potions, 3 other powerups, 0 containers, "
              "0 doors, 0 exits, 0 transporters, 0 triggers, 0 hazards; 0 models");

    // The resources the rest of the game reads.
    EXPECT_TRUE(w.has_resource<world::LevelGround>());
    EXPECT_TRUE(w.has_resource<mechanics::LevelNodes>());
    EXPECT_TRUE(w.has_resource<texanim::LevelTexAnims>());
    const auto& pop = w.resource<population::LevelPopulation>();
    EXPECT_EQ(pop.name, "levelE1");
    EXPECT_EQ(pop.start, 0);
    EXPECT_EQ(pop.heroes, 1);
    EXPECT_EQ(w.resource<Window>().title, "Quillmar: Emberwake - levelE1");
    EXPECT_TRUE(w.resource<online::Lockstep>().level_built);

    // The room's free-running scroll runs: the stripes' material slides.
    const auto& anims = w.resource<texanim::LevelTexAnims>().anims;
    ASSERT_EQ(anims.size(), 1u);
    ASSERT_FALSE(anims[0].materials.empty());
    const auto stripes = anims[0].materials[0];
    for (int i = 0; i < 30; ++i) s.frame();
    const float v = w.resource<Assets<level_material::LevelMaterial>>().get(stripes)->uv_offset.y;
    EXPECT_GT(v, 0.0f);
    EXPECT_LT(v, 1.0f);
}

TEST(LevelScene, ChangeLeavesNothingOfTheOldLevel) {
    Scene s;
    s.frame();
    s.frame();
    const Scene::Counts e1 = s.counts();
    const std::size_t level_free = e1.entities - s.level_entities();
    EXPECT_GT(e1.meshes, 0u);

    // A level that fails: everything of the old level goes, nothing new comes.
    s.break_level("levelL1");
    s.step(+1);
    s.frame();  // assets are freed at the end of the frame after their last handle goes
    EXPECT_EQ(s.current(), "levelL1");
    EXPECT_EQ(s.level_entities(), 0u);
    EXPECT_EQ(s.counts(), (Scene::Counts{level_free, 0, 0, 0}));

    // Back and forth: the same level costs the same every time.
    s.step(-1);
    s.frame();
    EXPECT_EQ(s.counts(), e1);
    s.step(+2);  // levelS1
    s.step(+1);  // wraps to levelE1
    s.frame();
    EXPECT_EQ(s.current(), "levelE1");
    EXPECT_EQ(s.counts(), e1);
}

TEST(LevelScene, AFailedLevelIsReportedAndKeepsTheOldGround) {
    Scene s;
    s.frame();
    const auto ground = s.w().resource<world::LevelGround>().collision;
    s.break_level("levelL1");
    s.step(+1);
    const auto& st = s.stats();
    EXPECT_EQ(st.name, "levelL1");
    ASSERT_TRUE(st.error);
    EXPECT_NE(st.error->find("objects.ngc: "), std::string::npos) << *st.error;
    EXPECT_EQ(st.meshes, 0u);
    EXPECT_EQ(st.triangles, 0u);
    EXPECT_FALSE(st.bounds);
    EXPECT_EQ(s.w().resource<Window>().title, "Quillmar: Emberwake - levelL1");
    EXPECT_EQ(s.w().resource<world::LevelGround>().collision, ground);
    EXPECT_EQ(s.w().resource<population::LevelPopulation>().name, "levelE1");
    // The index stays on the failed level: the next step moves on from it.
    s.step(+1);
    EXPECT_EQ(s.current(), "levelS1");
    EXPECT_FALSE(s.stats().error);
}

TEST(LevelScene, StepsAddUpAndWrap) {
    struct Case {
        std::size_t from;
        std::ptrdiff_t step;
        std::size_t to;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{2, 1, 0}, Case{0, -1, 2}, Case{1, 0, 1}, Case{1, -7, 0}, Case{1, 9, 1},
                          Case{0, PTRDIFF_MIN, 1}}) {
        EXPECT_EQ(world::stepped_index(c.from, c.step, 3), c.to) << c.from << " " << c.step;
    }
    Scene s;
    s.frame();
    MessageWriter<world::ChangeLevel>(s.w()).write({+1});
    MessageWriter<world::ChangeLevel>(s.w()).write({-1});
    s.frame();
    EXPECT_EQ(s.current(), "levelE1");
}

TEST(LevelScene, TheHubStartDependsOnTheRealmLeft) {
    struct Case {
        std::optional<std::uint32_t> last;
        const char* level;
        std::uint16_t entry;
    };
    for (const Case& c : {Case{5, "levelL1", 9}, Case{1, "levelL1", 3}, Case{11, "levelL1", 4}, Case{12, "levelL1", 0},
                          Case{0, "levelL1", 0}, Case{std::nullopt, "levelL1", 0}, Case{5, "levelA1", 0}}) {
        EXPECT_EQ(population::start_entry(c.level, c.last), c.entry) << c.level;
    }
    // In play: levelE1 (realm 5), then the hub.
    Scene s;
    s.frame();
    s.step(+1);
    EXPECT_EQ(s.w().resource<population::LevelPopulation>().start, 9);
    // A new game forgets the realm, even in a frame without a level change.
    MessageWriter<online::NewGame>(s.w()).write({});
    s.frame();
    s.step(0);
    EXPECT_EQ(s.w().resource<population::LevelPopulation>().start, 0);
}

TEST(LevelScene, TheCameraFramesTheLevelOrStandsBehindTheStart) {
    for (const char* value : std::initializer_list<const char*>{"START", "start", "starts", nullptr}) {
        ScopedEnv env("WUX_CAMERA", value);
        Scene s;
        s.frame();
        const auto cams = s.w().query<const camera::FlyCamera, const Transform>().entities();
        ASSERT_EQ(cams.size(), 1u);
        const glm::vec3 eye = s.w().get<Transform>(cams[0])->translation;
        const bool behind = value && std::string_view(value).size() == 5;
        // The start is at (0, 0, -half/2) facing +Z: behind it is further toward -Z.
        if (behind) {
            EXPECT_NEAR(eye.y, 18.0f, 1e-3f) << value;
            EXPECT_NEAR(eye.z, -kE1.half * 0.5f - 22.0f, 1e-3f) << value;
        } else {
            EXPECT_GT(eye.z, 0.0f) << (value ? value : "unset");
        }
    }
    Scene none(false);
    none.frame();
    EXPECT_FALSE(none.stats().error);  // no camera: built all the same
}

TEST(LevelScene, PrewarmDrawsNewMeshesForThreeFrames) {
    Scene s;
    s.frame();  // built, and the prewarm's first run has seen the new meshes
    const auto statics = s.w().query<const world::Prewarm>().entities();
    ASSERT_FALSE(statics.empty());
    const Entity e = statics[0];
    std::vector<bool> culled_off{s.w().has<NoFrustumCulling>(e)};
    for (int i = 0; i < 4; ++i) {
        s.frame();
        culled_off.push_back(s.w().has<NoFrustumCulling>(e));
    }
    EXPECT_EQ(culled_off, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_FALSE(s.w().has<world::Prewarm>(e));
}

TEST(LevelKeys, TourSettingsFromTheEnvironment) {
    struct Case {
        const char* tour;
        const char* step;
        float interval;
        std::ptrdiff_t steps;
    };
    for (const Case& c : {Case{nullptr, nullptr, 0.0f, 1}, Case{"0", nullptr, 0.0f, 1}, Case{"-2", "3", -2.0f, 3},
                          Case{"fast", nullptr, 0.0f, 1}, Case{"2.5", nullptr, 2.5f, 1}, Case{" 2.5", "", 0.0f, 1},
                          Case{"1e1", "-3", 10.0f, -3}, Case{"1", "+2", 1.0f, 2}, Case{"1", "2x", 1.0f, 1},
                          Case{"1", "-", 1.0f, 1}, Case{"1", "99999999999999999999", 1.0f, 1}}) {
        const world::Tour t = world::Tour::parse(c.tour, c.step);
        EXPECT_EQ(t.interval, c.interval) << (c.tour ? c.tour : "unset");
        EXPECT_EQ(t.step, c.steps) << (c.step ? c.step : "unset");
    }
}

TEST(LevelKeys, TheTourStepsByWallClockAndTheKeysOnlyWithDevKeys) {
    ScopedEnv tour("WUX_TOUR", "0.5");
    ScopedEnv step("WUX_TOUR_STEP", "-1");
    Scene s;
    s.frame();
    EXPECT_EQ(s.current(), "levelE1");
    // A frame longer than the interval steps once.
    s.clock->advance(std::chrono::seconds(3));
    s.app.update();
    EXPECT_EQ(s.current(), "levelS1");
    s.clock->advance(std::chrono::milliseconds(300));
    s.app.update();
    EXPECT_EQ(s.current(), "levelS1");
    s.clock->advance(std::chrono::milliseconds(300));
    s.app.update();
    EXPECT_EQ(s.current(), "levelL1");

    // Both bracket keys in one frame: +1 and -1 rebuild the level.
    auto press = [&](std::initializer_list<int> keys) {
        ButtonInput<KeyCode> input;
        for (int k : keys) input.press(KeyCode(k));
        s.w().insert_resource(std::move(input));
        s.clock->advance(std::chrono::milliseconds(10));
        s.app.update();
        s.w().insert_resource(ButtonInput<KeyCode>{});
    };
    options::DEV_KEYS = false;
    press({SDLK_RIGHTBRACKET});
    EXPECT_EQ(s.current(), "levelL1");
    options::DEV_KEYS = true;
    press({SDLK_PAGEDOWN});
    EXPECT_EQ(s.current(), "levelS1");
    press({SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET});
    EXPECT_EQ(s.current(), "levelS1");
    press({SDLK_PAGEUP});
    EXPECT_EQ(s.current(), "levelL1");
    options::DEV_KEYS = false;
}
