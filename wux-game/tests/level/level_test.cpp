// Level files and the start-up check of every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include <fmt/format.h>

#include "game/level/level.hpp"
#include "testkit/boss_arena.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/anim_writer.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/mechanism_room.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/rvz_writer.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;
using level::LoadedGame;
using testkit::GameCopy;
using testkit::LevelFileSet;
using testkit::RoomLevel;
namespace fs = std::filesystem;

namespace {

// A copy written to a temporary folder and opened.
struct Opened {
    // Declared before install because members are initialised in declaration order: open() needs
    // the folder to exist already. Destruction runs the other way round, so the folder outlives
    // the install that was read from it.
    testkit::TempDir dir;
    install::GameInstall install;
    explicit Opened(const GameCopy& copy) : install(open(dir, copy)) {}
    // Static, since it runs while the object is still being constructed and may use only what it
    // is handed. A constructor has no result to return an error through, so a failed locate is
    // thrown and the test fails with the install's own text.
    static install::GameInstall open(const testkit::TempDir& dir, const GameCopy& copy) {
        testkit::write_extracted(dir.path() / "game", copy);
        auto g = install::GameInstall::locate(dir.path() / "game");
        if (!g) throw std::runtime_error(g.error().text());
        return std::move(*g);
    }
};

GameCopy copy_of(const std::vector<std::pair<std::string, LevelFileSet>>& levels) {
    GameCopy c;
    for (const auto& [name, files] : levels) testkit::add_level_files(c, name, files);
    return c;
}

// Links are indices in the order the nodes are added to the writer, and -1 means no link. A
// nonzero model_flag lets the node place the object that bears its name; placement_flags is stored
// in word_18 and comes back as the placement's flags.
testkit::NodeSpec node(std::string name, std::int16_t next = -1, std::int16_t child = -1, glm::vec3 at = {},
                       std::uint32_t model_flag = 0, std::uint32_t placement_flags = 0) {
    testkit::NodeSpec n;
    n.name = std::move(name);
    n.next_sibling = next;
    n.first_child = child;
    n.position = at;
    n.flag = model_flag;
    n.word_18 = placement_flags;
    return n;
}

// Gives "(loaded)" on success so that a comparison with an expected error prints something
// readable when it fails. Only the install is moved out of g; its temporary folder stays until the
// function returns, so the files are there throughout the load.
std::string load_error(const GameCopy& copy, std::optional<std::string> start = {}) {
    Opened g(copy);
    auto loaded = LoadedGame::load(std::move(g.install), std::move(start));
    return loaded ? "(loaded)" : loaded.error();
}

}  // namespace

TEST(LevelFiles, RoomLevelLoadsWithEverythingPlaced) {
    const RoomLevel spec{.half = 20.0f, .textures = 3, .props = 3, .copies = 2, .detail = 2, .items = 4};
    Opened g(copy_of({{"levelA1", testkit::room_level(spec)}}));
    auto data = level::load_level(g.install, "LEVELA1");  // the lookup ignores case; the name is kept as given
    ASSERT_TRUE(data.ok()) << data.error();
    EXPECT_EQ(data->name, "LEVELA1");
    const auto counts = testkit::room_counts(spec);
    ASSERT_EQ(data->placements.size(), counts.placed);
    // placements and placement_nodes run in parallel: entry i of one belongs to entry i of the
    // other. Both sizes are asserted, not just expected, because the lines below index them up to
    // counts.placed.
    ASSERT_EQ(data->placement_nodes.size(), counts.placed);
    // The floor model, then each prop's copies, in node order.
    EXPECT_EQ(data->objects.objects[data->placements[0].object].name, "room");
    EXPECT_EQ(data->placements[0].flags, 0u);
    EXPECT_EQ(data->objects.objects[data->placements[1].object].name, "prop0");
    EXPECT_EQ(data->placements[1].flags, 0x80u);
    for (std::size_t i = 0; i < counts.placed; ++i) {
        EXPECT_EQ(data->nodes[data->placement_nodes[i]].name, data->objects.objects[data->placements[i].object].name);
    }
    EXPECT_EQ(data->population.placements.size(), 4u);
    EXPECT_EQ(data->texmods.size(), 1u);
    EXPECT_FALSE(data->collision.triangles().empty());

    const level::LevelSummary s = level::summarize(*data);
    // The last three numbers are the 3 textures of the spec, 0 unsupported textures and the 4
    // items, which match the four population placements checked above.
    EXPECT_EQ(s, (level::LevelSummary{"LEVELA1", counts.placed, counts.triangles, 3, 0, 4}));
}

// A room's own blocks: a step that stands, a lift (a moving block whose
// walls stop under its top) and an animated part without collision. Each is
// placed at its foot by its own node; the step's top is a floor of the
// level, the lift's a floor that follows its node's pose.
TEST(LevelFiles, RoomBlocksAreDrawnStoodOnAndMoved) {
    // Filled by the mechanisms callback below while room_level builds the files, one node index
    // per block in the order of spec.blocks. The callback captures it by reference, so it has to
    // be declared before the spec, and it stays empty until room_level has run.
    std::vector<std::size_t> nodes;
    testkit::ClipEntrySpec bob{0x0020, {}, testkit::full_keys(10, {0, 9}, {{0.0f}, {1.0f}}), {}};
    const RoomLevel spec{
        .props = 1,
        .blocks = {{.name = "step", .at = {6, 0, 6}, .size = {2, 3, 4}, .texture = 1},
                   {.name = "lift", .at = {-6, -2, -6}, .size = {4, 2.5f, 4}, .moving = true, .wall_gap = 1.0f},
                   {.name = "part",
                    .at = {0, 0, 8},
                    .size = {1, 1, 1},
                    .moving = true,
                    .floor = false,
                    .walls = false,
                    .node_flags = 0x50000,
                    .animation = std::pair{bob, std::int16_t(10)}}},
        .block_colours = {0xC631},
        .mechanisms = [&](testkit::PopulationSpec&, const std::vector<std::size_t>& n) { nodes = n; },
    };
    Opened g(copy_of({{"levelA1", testkit::room_level(spec)}}));
    auto data = level::load_level(g.install, "levelA1");
    ASSERT_TRUE(data.ok()) << data.error();
    ASSERT_EQ(nodes.size(), 3u);
    // The blocks' own .at values again, in block order. A placement has to match exactly, so
    // neither a block's size nor its height may shift where it is placed.
    const glm::vec3 feet[] = {{6, 0, 6}, {-6, -2, -6}, {0, 0, 8}};
    for (std::size_t k = 0; k < 3; ++k) {
        // Finds the block's node among the placing nodes; the offset of the match is then the
        // index of its placement, since the two lists run in parallel.
        const auto at = std::find(data->placement_nodes.begin(), data->placement_nodes.end(), nodes[k]);
        ASSERT_NE(at, data->placement_nodes.end()) << k;
        const level::PlacedObject& p = data->placements[std::size_t(at - data->placement_nodes.begin())];
        EXPECT_EQ(data->objects.objects[p.object].name, spec.blocks[k].name);
        EXPECT_EQ(p.position, feet[k]);
    }
    EXPECT_EQ(data->nodes[nodes[1]].kind, 0x1000u | 0x4 | 0x2);  // moving, floor, walls
    // The part also sets moving, yet its kind holds nothing but the node_flags it was given:
    // explicit flags take the place of the bits derived from moving, floor and walls. That is also
    // why only the lift is counted as moving further down.
    EXPECT_EQ(data->nodes[nodes[2]].kind, 0x50000u);
    ASSERT_EQ(data->population.animations.size(), 1u);
    EXPECT_EQ(data->population.animations[0].node, nodes[2]);
    EXPECT_EQ(data->population.animations[0].frames, 10);

    const formats::LevelCollision& ground = data->collision;
    struct Probe {
        const char* what;
        glm::vec3 at;
        float floor;
    };
    // The expected heights are foot plus block height: 0 + 3 = 3 for the step and -2 + 2.5 = 0.5
    // for the lift. Both probes start a little under the top they look for (y 2 and y 0), so the
    // query has to find a floor slightly above the point it is given.
    for (const Probe& p : {Probe{"the step's top", {6, 2, 6}, 3.0f}, Probe{"the lift's top", {-6, 0, -6}, 0.5f},
                           Probe{"the room's floor", {0, 0, 0}, 0.0f}}) {
        const auto h = ground.floor_height(p.at);
        ASSERT_TRUE(h) << p.what;
        EXPECT_NEAR(*h, p.floor, 1e-3f) << p.what;
    }
    // A wall cast into the step's side hits; into the lift's, only below the gap under its top.
    EXPECT_TRUE(ground.wall({6, 1, 2}, {6, 1, 6}, 0.5f));
    // The lift's top is at 0.5 and its wall_gap is 1, so its walls end at -0.5. The cast at y -1
    // meets them; the one at y 0.2 passes through the gap although it is still below the top.
    EXPECT_TRUE(ground.wall({-6, -1.0f, -10}, {-6, -1.0f, -6}, 0.2f));
    EXPECT_FALSE(ground.wall({-6, 0.2f, -10}, {-6, 0.2f, -6}, 0.2f));

    // The pose is keyed by node index and adds to the block's resting place: a top at 0.5 raised
    // by 2 is expected at 2.5. The probe below is raised by the same 2, so it again starts half a
    // unit under the floor.
    data->collision.set_pose(nodes[1], [] {
        formats::NodePose up;
        up.t = formats::Vec3(0.0f, 2.0f, 0.0f);
        return up;
    }());
    const auto lifted = data->collision.floor_height({-6, 2, -6});
    ASSERT_TRUE(lifted);
    EXPECT_NEAR(*lifted, 2.5f, 1e-3f);

    const auto counts = testkit::room_counts(spec);
    EXPECT_EQ(counts.moving, 1u);
    const level::LevelSummary sum = level::summarize(*data);
    EXPECT_EQ(sum.objects, counts.placed);
    EXPECT_EQ(sum.triangles, counts.triangles);
    EXPECT_EQ(sum.textures, counts.textures);
}

// Of two objects with one name, every node of that name places the later,
// read whole or in parts.
TEST(LevelFiles, ANameTwoObjectsShareIsTheLaterOnes) {
    const RoomLevel spec{.props = 1,
                         .blocks = {{.name = "twin", .at = {6, 0, 6}, .size = {2, 3, 4}},
                                    {.name = "twin", .at = {-6, 0, -6}, .size = {1, 1, 1}}}};
    Opened g(copy_of({{"levelA1", testkit::room_level(spec)}}));
    level::LevelBuffers buffers;
    auto whole = level::load_level(g.install, "levelA1");
    auto in_parts = level::load_level_in_parts(g.install, "levelA1", buffers);
    ASSERT_TRUE(whole.ok()) << whole.error();
    ASSERT_TRUE(in_parts.ok()) << in_parts.error();
    // Both ways of reading go through the same checks, so a name lookup that differed between them
    // would fail for one of the two.
    for (const level::LevelData* data : {&*whole, &*in_parts}) {
        std::vector<std::size_t> twins;
        for (std::size_t i = 0; i < data->objects.objects.size(); ++i)
            if (data->objects.objects[i].name == "twin") twins.push_back(i);
        // The loop collects indices in ascending order, so twins[1] is the later object. Both
        // objects stay in the model; only the lookup by name prefers the second.
        ASSERT_EQ(twins.size(), 2u);
        std::size_t placed = 0;
        for (const level::PlacedObject& p : data->placements) {
            if (data->objects.objects[p.object].name != "twin") continue;
            EXPECT_EQ(p.object, twins[1]);
            ++placed;
        }
        // Without this count the loop would also pass if no twin had been placed. Two is right
        // because each block has a node of its own, even though both nodes show the same object.
        EXPECT_EQ(placed, 2u);
    }
}

// The sample's mechanism room (scenery without props, blocks and their
// colours) loads with what the room writer counts for it.
TEST(LevelFiles, TheSampleMechanismRoomLoadsAsCounted) {
    Opened g(testkit::sample_game());
    auto data = level::load_level(g.install, testkit::kMechanismRoom);
    ASSERT_TRUE(data.ok()) << data.error();
    const auto counts = testkit::room_counts(testkit::mechanism_room());
    const level::LevelSummary sum = level::summarize(*data);
    EXPECT_EQ(sum.objects, counts.placed);
    EXPECT_EQ(sum.triangles, counts.triangles);
    EXPECT_EQ(sum.textures, counts.textures);
    EXPECT_EQ(sum.unsupported_textures, 0u);
    std::size_t moving = 0;
    // Counts over all nodes, not just the placed ones, by the same 0x1000 bit that marks the lift
    // as moving in the test of the room's blocks.
    for (const formats::WorldNode& n : data->nodes) moving += (n.kind & 0x1000) ? 1 : 0;
    EXPECT_EQ(moving, counts.moving);  // the lift, the bridge, the door and the turntable
    // A fixed number beside the comparison, so that the room losing a mechanism is noticed even
    // when the writer's count and the loaded nodes shrink together.
    EXPECT_EQ(counts.moving, 4u);
}

TEST(LevelFiles, SampleLevelsStartHeroesInTheOpen) {
    // A hero (1.5 units round) at the player start stands clear of every
    // drawn box: outside each box's footprint widened by that radius.
    Opened g(testkit::sample_game());
    for (const char* name : {"levelL1", "levelA1", "levelA2", "levelB1"}) {
        SCOPED_TRACE(name);
        auto data = level::load_level(g.install, name);
        ASSERT_TRUE(data.ok());
        const auto start = data->population.player_start(0);
        ASSERT_TRUE(start);
        std::size_t boxes = 0;
        for (std::size_t i = 0; i < data->placements.size(); ++i) {
            const formats::WorldNode& node = data->nodes[data->placement_nodes[i]];
            // The name prefix keeps the floor model out of the check; the hero stands on it, so
            // its position says nothing about being blocked.
            if (!node.name.starts_with("prop") || (node.kind & 0x800)) continue;  // not a box, or never drawn
            ++boxes;
            const formats::Vec3 d = data->placements[i].position - start->position;
            // Two footprints overlap only when they do so on x and on z at once, so being at least
            // this far away on one axis is enough. Comparing centre distances with half width plus
            // radius treats the hero as a square, which is slightly stricter than a circle at the
            // corners.
            const float reach = testkit::kPropHalfWidth + 1.5f;
            EXPECT_TRUE(std::abs(d.x) >= reach || std::abs(d.z) >= reach)
                << node.name << " at " << data->placements[i].position.x << ", " << data->placements[i].position.z;
        }
        // Guards against an empty check: if the props were renamed or all hidden, the loop would
        // skip everything and prove nothing.
        EXPECT_GT(boxes, 0u);
    }
}

TEST(LevelFiles, TheSampleArenaKeepsItsBoxesOffTheBossPlace) {
    // The boss stands on its place facing the start (-z); its tail reaches
    // 5.2 behind it and its body 1.5 to each side. No drawn box's footprint
    // comes within that reach on both axes.
    Opened g(testkit::sample_game());
    auto data = level::load_level(g.install, testkit::kBossArenaLevel);
    ASSERT_TRUE(data.ok());
    const formats::Locator* place = nullptr;
    // Runs through every locator without stopping, so if several carried code 6 the last would be
    // used. With none, place stays null and the assert below ends the test before it is
    // dereferenced.
    for (const formats::Locator& l : data->population.locators)
        if (l.code == 6) place = &l;
    ASSERT_TRUE(place);
    std::size_t boxes = 0;
    for (std::size_t i = 0; i < data->placements.size(); ++i) {
        const formats::WorldNode& node = data->nodes[data->placement_nodes[i]];
        if (!node.name.starts_with("prop") || (node.kind & 0x800)) continue;
        ++boxes;
        const formats::Vec3 d = data->placements[i].position - place->position;
        // The longest reach, 5.2, is applied in all four directions. That covers the 1.5 to each
        // side as well and asks for more room there than the body needs.
        const float reach = testkit::kPropHalfWidth + 5.2f;
        EXPECT_TRUE(std::abs(d.x) >= reach || std::abs(d.z) >= reach)
            << node.name << " at " << data->placements[i].position.x << ", " << data->placements[i].position.z;
    }
    EXPECT_GT(boxes, 0u);
}

TEST(LevelFiles, EachFailingStepHasItsText) {
    const LevelFileSet good = testkit::room_level({});
    // Copies the good set for every change, so a case holds exactly one kind of damage and cannot
    // leak into the next.
    auto with = [&](auto change) {
        LevelFileSet f = good;
        change(f);
        return f;
    };
    testkit::WorldWriter bad_population;
    bad_population.add(node("floor"));
    testkit::PopulationSpec pop;
    pop.placements.emplace_back().item_type = 3;  // no item types at all
    bad_population.section(testkit::population_section(pop));
    testkit::WorldWriter bad_particles;
    bad_particles.add(node("floor"));
    // Word 28 is the count and word 29 the offset. The expected message spans
    // 0x7FFFFF00..0x80000170, which is 0x270 bytes or 0x138 for each of the two records. The end
    // lies beyond the largest signed 32-bit value, so the range must be computed in a wider or
    // unsigned type to be reported like this.
    bad_particles.word(28, 2).word(29, 0x7FFFFF00);  // two particle records far past the end
    testkit::WorldWriter two_parents;  // node 2 has a second parent that the walk from the root never reaches
    for (int i = 0; i < 3; ++i) two_parents.add(node("floor"));
    // Nodes 0 and 1 both name node 2 as their first child, while nothing links node 1 to node 0.
    // None of the three has a model flag, so nothing here depends on object names.
    two_parents.node(0).first_child = 2;
    two_parents.node(1).first_child = 2;

    struct Case {
        const char* what;
        LevelFileSet files;
        // Filled by position in the table below, in the order objects, textures, world. The
        // animation file needs no such switch because it is optional in the file set and can
        // simply be reset.
        bool drop_objects = false, drop_textures = false, drop_world = false;
        std::string error;  // empty: loads
    };
    const std::vector<Case> cases = {
        {"no objects.ngc", good, true, false, false, "'LEVELS/lv/objects.ngc' is not in the game data"},
        {"no textures.ngc", good, false, true, false, "'LEVELS/lv/textures.ngc' is not in the game data"},
        // The reads come before the parses: the missing file is named, not the damaged one.
        {"damaged objects, no world", with([](LevelFileSet& f) { f.objects.resize(8); }), false, false, true,
         "'LEVELS/lv/WORLDS.PS2' is not in the game data"},
        {"damaged objects", with([](LevelFileSet& f) { f.objects.resize(8); }), false, false, false,
         "objects.ngc: file is truncated: needed bytes 0x40..0x80"},
        {"damaged world", with([](LevelFileSet& f) { f.world.resize(16); }), false, false, false,
         "WORLDS.PS2: file is truncated: needed bytes 0x0..0x78"},
        {"damaged population", with([&](LevelFileSet& f) { f.world = bad_population.finish().bytes; }), false, false,
         false, "WORLDS.PS2 population: placement 0 uses item type 3, but there are only 0"},
        {"damaged collision", with([&](LevelFileSet& f) { f.world = two_parents.finish().bytes; }), false, false, false,
         "WORLDS.PS2 collision: scene graph has a cycle through node 2"},
        {"damaged particles", with([&](LevelFileSet& f) { f.world = bad_particles.finish().bytes; }), false, false,
         false, "WORLDS.PS2 particles: file is truncated: needed bytes 0x7FFFFF00..0x80000170"},
        {"damaged ANIM.PS2", with([](LevelFileSet& f) { f.anim->resize(4); }), false, false, false,
         "ANIM.PS2: file is truncated: needed bytes 0x0..0x10"},
        {"no ANIM.PS2", with([](LevelFileSet& f) { f.anim.reset(); }), false, false, false, ""},
    };
    // What a level build's early work sees: it starts once the model has
    // parsed, and a later step that fails abandons it.
    const std::map<std::string, std::string, std::less<>> early_calls = {
        {"damaged world", "start abandon"},     {"damaged population", "start abandon"},
        {"damaged collision", "start abandon"}, {"damaged particles", "start abandon"},
        {"damaged ANIM.PS2", "start abandon"},  {"no ANIM.PS2", "start"}};
    // Writes down the order of the calls and the addresses it was shown. The addresses are
    // compared only after a successful load, where equality shows that the level kept the very
    // storage the early work was reading instead of copying it elsewhere.
    struct Recorder final : level::EarlyWork {
        std::string calls;
        const void* bindings = nullptr;
        const void* textures = nullptr;
        void start(const formats::ModelFile& model, Bytes bytes) override {
            calls += calls.empty() ? "start" : " start";
            bindings = model.bindings.data();
            textures = bytes.data();
        }
        void abandon() noexcept override { calls += " abandon"; }
    };
    level::LevelBuffers buffers;  // one set through every case, as the start-up check reuses them
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCopy copy;
        testkit::add_level_files(copy, "lv", c.files);
        // Matches on the file's ending alone, whatever folder it is in. It therefore has to run
        // before the "other" level is added, or that level would lose the same files.
        std::erase_if(copy.files, [&](const testkit::GameFile& f) {
            return (c.drop_objects && f.path.ends_with("objects.ngc")) ||
                   (c.drop_textures && f.path.ends_with("textures.ngc")) ||
                   (c.drop_world && f.path.ends_with("WORLDS.PS2"));
        });
        testkit::add_level_files(copy, "other", good);  // the copy still has a level when "lv" loses its objects file
        Opened g(copy);
        auto data = level::load_level(g.install, "lv");
        auto checked = level::check_level(g.install, "lv", buffers);
        Recorder early;
        // Three ways through the same files: a fresh read, the check and the read in parts, the
        // last two sharing the buffers. All must agree on the error text or on the result.
        auto in_parts = level::load_level_in_parts(g.install, "lv", buffers, &early);
        const auto calls = early_calls.find(c.what);
        // Cases absent from the map are the missing files and the damaged objects. They fail
        // before the model has parsed, so neither start nor abandon may be called.
        EXPECT_EQ(early.calls, calls == early_calls.end() ? "" : calls->second);
        if (c.error.empty()) {
            ASSERT_TRUE(data.ok()) << data.error();
            EXPECT_TRUE(data->texmods.empty());
            ASSERT_TRUE(checked.ok()) << checked.error();
            EXPECT_EQ(*checked, level::summarize(*data));
            ASSERT_TRUE(in_parts.ok()) << in_parts.error();
            // What the early work read is where the level keeps it.
            EXPECT_EQ(early.bindings, in_parts->objects.bindings.data());
            EXPECT_EQ(early.textures, in_parts->textures.data());
            // The collision world made on a helper is the one a whole read makes.
            EXPECT_EQ(in_parts->collision.triangles().size(), data->collision.triangles().size());
            // Corners and normals are compared for exact equality and in order, with no tolerance,
            // so building the triangles on a helper may change neither the arithmetic nor the
            // sequence.
            const auto made = in_parts->collision.world_triangles();
            const auto whole = data->collision.world_triangles();
            ASSERT_EQ(made.size(), whole.size());
            EXPECT_FALSE(whole.empty());
            for (std::size_t t = 0; t < whole.size(); ++t) {
                EXPECT_EQ(made[t].corners, whole[t].corners) << t;
                EXPECT_EQ(made[t].normal, whole[t].normal) << t;
            }
            EXPECT_EQ(in_parts->collision.moving(), data->collision.moving());
            EXPECT_EQ(in_parts->collision.grid().cells, data->collision.grid().cells);
            EXPECT_EQ(in_parts->collision.grid().lists, data->collision.grid().lists);
            // Read through buffers used before, the level is what a fresh read gives.
            EXPECT_EQ(in_parts->textures, data->textures);
            EXPECT_EQ(in_parts->placements.size(), data->placements.size());
            EXPECT_EQ(in_parts->objects.objects.size(), data->objects.objects.size());
            // The texture file's room goes back for the next case, as a level change gives it.
            buffers.textures = std::move(in_parts->textures);
        } else {
            ASSERT_FALSE(data.ok());
            EXPECT_EQ(data.error(), c.error);
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), c.error);
            ASSERT_FALSE(in_parts.ok());
            EXPECT_EQ(in_parts.error(), c.error);
        }
    }
}

TEST(LevelFiles, OnlyFlaggedNamedReachableNodesPlaceObjects) {
    testkit::ModelSpec m;
    m.object_names = {{"a", 0}, {"b", 1}, {"a", 2}};  // "a" twice: the later object wins
    m.objects = {testkit::ObjectSpec{}, testkit::ObjectSpec{}, testkit::ObjectSpec{}};
    testkit::WorldWriter w;
    // Node 0 leads through its siblings to 1, 2 and 3, and node 3 has node 4 as its child. Node 5
    // is named by no other node, so the walk from node 0 never meets it.
    w.add(node("a", 1, -1, {1, 2, 3}, 1));
    w.add(node("b", 2));             // not a model node
    w.add(node("c", 3, -1, {}, 1));  // no object of that name
    w.add(node("b", -1, 4, {10, 0, 0}, 1));
    w.add(node("a", -1, -1, {0, 1, 0}, 1, 7));
    w.add(node("a", -1, -1, {}, 1));  // not linked: no world position
    // Starts from a complete room so that the textures and the animation file stay valid, and only
    // the model and the world decide the outcome.
    LevelFileSet f = testkit::room_level({});
    f.objects = testkit::write_model(m);
    f.world = w.finish().bytes;
    Opened g(copy_of({{"lv", f}}));
    auto data = level::load_level(g.install, "lv");
    ASSERT_TRUE(data.ok()) << data.error();
    ASSERT_EQ(data->placements.size(), 3u);
    // Node 1 drops out for its missing flag, node 2 for its unknown name and node 5 for being
    // unlinked. Node 4's position adds up along the tree: (10, 0, 0) + (0, 1, 0) = (10, 1, 0).
    EXPECT_EQ(data->placement_nodes, (std::vector<std::size_t>{0, 3, 4}));
    EXPECT_EQ(data->placements[0].object, 2u);
    EXPECT_EQ(data->placements[0].position, formats::Vec3(1, 2, 3));
    EXPECT_EQ(data->placements[1].object, 1u);
    EXPECT_EQ(data->placements[2].position, formats::Vec3(10, 1, 0));  // below its parent
    EXPECT_EQ(data->placements[2].flags, 7u);
}

TEST(LevelSummary, CountsDecodedUnsupportedAndUntexturedBindings) {
    LevelFileSet f = testkit::room_level({.textures = 2, .props = 0});
    testkit::ModelSpec m;
    m.bindings = {{.selector = 0x00, .offset = 0, .width = 8, .height = 8},
                  {.selector = 0x00, .offset = 0x100000, .width = 8, .height = 8},  // past the end
                  {.selector = 0x00, .offset = 0, .width = 0, .height = 8}};        // no texture at all
    // The world file is still the room's own, and its floor node looks for an object called
    // "room". Under another name nothing would be placed and the object count would be 0 instead
    // of 1.
    m.object_names = {{"room", 0}};
    m.objects = {testkit::ObjectSpec{}};
    f.objects = testkit::write_model(m);
    Opened g(copy_of({{"lv", f}}));
    auto data = level::load_level(g.install, "lv");
    ASSERT_TRUE(data.ok()) << data.error();
    const auto s = level::summarize(*data);
    // One binding each way: the first decodes, the second points beyond the texture file and
    // counts as unsupported, and the third, with width 0, enters neither count.
    EXPECT_EQ(s.textures, 1u);
    EXPECT_EQ(s.unsupported_textures, 1u);
    EXPECT_EQ(s.objects, 1u);
    EXPECT_EQ(s.triangles, 0u);
}

TEST(LoadedGame, ChecksEveryLevelAndPicksTheStart) {
    LevelFileSet broken = testkit::room_level({});
    broken.objects.resize(8);
    const GameCopy copy = copy_of({{"levelL1", testkit::room_level({.props = 2})},
                                   {"levelA1", testkit::room_level({.props = 1})},
                                   {"levelB9", broken},
                                   // The install finds files ignoring case, so both spellings read the same folder.
                                   {"LEVELA1", testkit::room_level({.props = 1})}});
    Opened g(copy);
    // The install lists levels in byte order, not in the order they were written, so capitals come
    // before small letters. Several expectations below, among them the list of names in the
    // errors, rest on this order.
    ASSERT_EQ(g.install.levels, (std::vector<std::string>{"LEVELA1", "levelA1", "levelB9", "levelL1"}));

    // The install moves into the loaded game, but the folder still belongs to g. It has to stay in
    // scope because load_current reads the level's files again later.
    auto no_start = LoadedGame::load(std::move(g.install), std::nullopt);
    ASSERT_TRUE(no_start.ok()) << no_start.error();
    const LoadedGame& game = *no_start;
    ASSERT_EQ(game.levels.size(), 3u);
    EXPECT_EQ(game.levels[0].name, "LEVELA1");
    EXPECT_EQ(game.current_name(), "levelA1");  // exactly "levelA1", not its capitalised twin
    ASSERT_EQ(game.failed.size(), 1u);
    EXPECT_EQ(game.failed[0], (std::pair<std::string, std::string>{
                                  "levelB9", "objects.ngc: file is truncated: needed bytes 0x40..0x80"}));
    const auto a1 = testkit::room_counts({.props = 1}), l1 = testkit::room_counts({.props = 2});
    EXPECT_EQ(game.summary_line(),
              fmt::format("Loaded 3/4 levels: {} triangles, 6 textures", 2 * a1.triangles + l1.triangles));
    auto current = game.load_current();
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(current->name, "levelA1");

    struct Case {
        std::optional<std::string> start;
        std::string result;  // the current level's name, or the error
    };
    // A start name is matched whole and without regard to case: neither a shorter name nor one
    // with a trailing space is accepted. A named level that failed is an error, with no falling
    // back to another, and its message uses the install's spelling. Note that "levela1" gives
    // LEVELA1, whereas no name at all gives levelA1.
    const std::vector<Case> cases = {
        {"LEVELl1", "levelL1"},
        {"levela1", "LEVELA1"},  // two spellings: the first in install order
        {"levelb9", "Level levelB9 failed to load: objects.ngc: file is truncated: needed bytes 0x40..0x80"},
        {"levelL", "No level named 'levelL'. Levels: LEVELA1, levelA1, levelB9, levelL1"},
        {"levelL1 ", "No level named 'levelL1 '. Levels: LEVELA1, levelA1, levelB9, levelL1"},
    };
    for (const Case& k : cases) {
        // Loading consumes the install, so every case needs one of its own.
        Opened again(copy);
        auto loaded = LoadedGame::load(std::move(again.install), k.start);
        // The start is dereferenced for the failure message, so each case in the table must have
        // one; the case without a start is covered above.
        EXPECT_EQ(loaded ? loaded->current_name() : loaded.error(), k.result) << *k.start;
    }
}

TEST(LoadedGame, WithoutALevelLoadingFails) {
    EXPECT_EQ(LoadedGame::load(install::GameInstall{}, std::nullopt).error(), "The game data has no levels.");

    LevelFileSet broken = testkit::room_level({});
    broken.world.resize(16);
    LevelFileSet worse = testkit::room_level({});
    worse.objects.resize(8);
    // The two levels are damaged in different files so that the text tells which failure was
    // reported. levelB1 is written first, but levelA1 comes first in install order and is the one
    // named. The requested start makes no difference once nothing has loaded.
    EXPECT_EQ(
        load_error(copy_of({{"levelB1", broken}, {"levelA1", worse}}), "levelA1"),
        "No level could be loaded. First failure: Some((\"levelA1\", \"objects.ngc: file is truncated: needed bytes "
        "0x40..0x80\"))");
    // Without any other level, a copy whose only level is named capitalised still starts on it.
    Opened g(copy_of({{"LEVELA1", testkit::room_level({})}}));
    auto only = LoadedGame::load(std::move(g.install), std::nullopt);
    ASSERT_TRUE(only.ok());
    EXPECT_EQ(only->current_name(), "LEVELA1");
}

TEST(LoadedGame, FailureDebugFormEscapes) {
    EXPECT_EQ(level::debug_failure({"a\"b", "c\\d\ne\x01"}), R"(Some(("a\"b", "c\\d\ne\u{1}")))");
}

TEST(LoadedGame, ManyLevelsKeepTheInstallOrder) {
    std::vector<std::pair<std::string, LevelFileSet>> levels;
    LevelFileSet broken = testkit::room_level({});
    broken.world.resize(16);
    // The index is padded to two digits so that the install's byte order equals the numeric order;
    // otherwise level10 would come before level2 and results[i] would belong to another level. The
    // remainder 1 breaks levels 1, 4 and so on up to 22, eight in all, and leaves sixteen that
    // load.
    for (int i = 0; i < 24; ++i) {
        // Every third level is broken; the others differ in size, so they finish out of order.
        levels.emplace_back(fmt::format("level{:02}", i),
                            i % 3 == 1 ? broken : testkit::room_level({.props = std::uint32_t(24 - i), .detail = 3}));
    }
    Opened g(copy_of(levels));
    const auto results = level::check_levels(g.install, g.install.levels);
    ASSERT_EQ(results.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(results[i].ok(), i % 3 != 1) << i;
        if (results[i]) {
            EXPECT_EQ(results[i]->name, fmt::format("level{:02}", i));
            // detail is left out of this spec although the levels were written with 3, so the
            // expected number of placed objects must not depend on it.
            EXPECT_EQ(results[i]->objects, testkit::room_counts({.props = std::uint32_t(24 - i)}).placed);
        } else {
            EXPECT_EQ(results[i].error(), "WORLDS.PS2: file is truncated: needed bytes 0x0..0x78");
        }
    }
}

TEST(LevelFiles, ABatchReadsWhatSingleReadsRead) {
    LevelFileSet no_anim = testkit::room_level({.props = 1});
    no_anim.anim.reset();
    const GameCopy copy = copy_of({{"levelA1", testkit::room_level({})}, {"levelB1", no_anim}});
    testkit::TempDir dir;
    // Unlike the other tests, this one packs the copy into a disc image and reads it from there,
    // not from an extracted folder. dir is declared before g, so the file outlives the install
    // opened on it.
    const fs::path rvz = dir.write("game.rvz", testkit::rvz_from_iso(testkit::disc_image(copy).bytes));
    auto g = install::GameInstall::locate(rvz);
    ASSERT_TRUE(g.ok()) << g.error().text();
    // Deliberately not in install order, and with a name that does not exist: the batch must
    // answer in the order asked, and one missing level must not spoil the others.
    const std::vector<std::string> names = {"levelB1", "levelA1", "nowhere"};
    const auto batch = level::read_files(*g, names);
    ASSERT_EQ(batch.size(), 3u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const level::LevelFiles one = level::read_files(*g, names[i]);
        EXPECT_EQ(batch[i].name, names[i]);
        // Pairs of pointers let the three read results share one loop without copying file
        // contents. Below, the first star follows the pointer and the second takes the bytes out
        // of the result, which is allowed only after ok().
        for (auto [a, b] : {std::pair{&batch[i].objects, &one.objects}, std::pair{&batch[i].textures, &one.textures},
                            std::pair{&batch[i].world, &one.world}}) {
            ASSERT_EQ(a->ok(), b->ok()) << names[i];
            if (a->ok()) {
                EXPECT_EQ(**a, **b);
            } else {
                EXPECT_EQ(a->error().text(), b->error().text());
            }
        }
        EXPECT_EQ(batch[i].anim, one.anim);
    }
    // The loop only shows that the batch and the single reads agree. These two lines fix what they
    // must agree on: no animation for levelB1, which was written without one, and a failed read
    // for the unknown level.
    EXPECT_FALSE(batch[0].anim.has_value());
    EXPECT_FALSE(batch[2].objects.ok());
}
