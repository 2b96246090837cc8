// Which placements the level build makes static, group, tower-piece and
// billboard geometry, on a scenery room changed in memory.
#include <gtest/gtest.h>

#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/billboard/billboard.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/quest/quest.hpp"
#include "game/world/world.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;

namespace {

// With prop flags of zero no prop starts out as a billboard, so the billboards counted below are
// the scenery's own sprites, one per kind.
const testkit::RoomLevel kRoom{.props = 3, .prop_flags = 0, .scenery = true};

// Writes the room to disk as a game copy and loads it back through the real install and level
// loaders. Each call returns a fresh level by value, so a test can edit it without touching
// another's.
level::LevelData room() {
    testkit::TempDir dir;
    testkit::GameCopy copy;
    testkit::add_level_files(copy, "levelA1", testkit::room_level(kRoom));
    testkit::write_extracted(dir.path() / "game", copy);
    auto install = install::GameInstall::locate(dir.path() / "game");
    EXPECT_TRUE(install);
    auto level = level::load_level(*install, "levelA1");
    EXPECT_TRUE(level) << level.error();
    return std::move(level.value());
}

// Runs the level build alone in a bare world: the asset stores must exist first because the build
// takes references to them. No systems run, so the markers stay as the build left them.
struct Build {
    World w;
    world::Built built;
    explicit Build(const level::LevelData& level) {
        w.insert_resource(Assets<Mesh>{});
        w.insert_resource(Assets<Image>{});
        w.insert_resource(Assets<level_material::LevelMaterial>{});
        built = world::spawn_level(level, nullptr, 1, w.commands(), w.resource_mut<Assets<Mesh>>(),
                                   w.resource_mut<Assets<level_material::LevelMaterial>>(),
                                   w.resource_mut<Assets<Image>>());
        // The build spawns through the command queue, so the queries below would find no entities
        // before this.
        w.apply_commands();
    }
    template <class T>
    std::vector<Entity> with() {
        return w.query<const T>().entities();
    }
    std::vector<Entity> children(Entity e) {
        const auto* c = w.get<Children>(e);
        return c ? c->list : std::vector<Entity>{};
    }
};

// The placement index of the k-th placement of an object name.
std::size_t placement_of(const level::LevelData& l, const std::string& object, std::size_t k = 0) {
    for (std::size_t i = 0; i < l.placements.size(); ++i) {
        // The name is tested first, so k drops only on a match: with k = 1 the first match lowers
        // it to 0 and the second is returned.
        if (l.objects.objects[l.placements[i].object].name == object && k-- == 0) return i;
    }
    ADD_FAILURE() << object;
    return 0;
}

std::size_t node_named(const level::LevelData& l, const std::string& name) {
    for (std::size_t i = 0; i < l.nodes.size(); ++i) {
        if (l.nodes[i].name == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
}

}  // namespace

TEST(LevelBuild, ABillboardKindOnAMovingGroupIsPartOfTheGroup) {
    level::LevelData l = room();
    const std::size_t spun = placement_of(l, "prop1", 1);  // the turntable's box comes after the ring's
    const auto tree = mechanics::LevelNodes::make(l.nodes);
    // Proves that the chosen box really hangs below the turntable before its flags are changed.
    ASSERT_EQ(tree.parent[l.placement_nodes[spun]], node_named(l, testkit::kTurntableNode));
    // The billboard kind sits in the flags' top byte, so this is kind 3 with no other flag set.
    l.placements[spun].flags = 3u << 24;
    Build b(l);
    EXPECT_EQ(b.with<billboard::Billboard>().size(), testkit::kBillboardKinds);
    ASSERT_EQ(b.with<mechanics::MovingGroup>().size(), 1u);
    EXPECT_EQ(b.children(b.with<mechanics::MovingGroup>()[0]).size(), 2u);
}

TEST(LevelBuild, UnderATowerPieceStaticsJoinThePieceAndBillboardsStay) {
    level::LevelData l = room();
    // The build recognises a tower piece by its node's name, so the rename has to come before it.
    l.nodes[node_named(l, "models")].name = "L1NSNCB2_ACTIVE";
    Build b(l);
    const auto pieces = b.with<quest::TowerPiece>();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(*b.w.get<quest::TowerPiece>(pieces[0]), (quest::TowerPiece{quest::TowerPiece::Exit{2, 1}}));
    EXPECT_FALSE(b.children(pieces[0]).empty());
    // The sprites remain billboard entities of their own instead of being merged into the piece.
    EXPECT_EQ(b.with<billboard::Billboard>().size(), testkit::kBillboardKinds);
    EXPECT_TRUE(b.with<world::Prewarm>().empty());  // every static placement hangs below "models"
}

TEST(LevelBuild, BillboardsOfOneObjectAndFlagsShareMeshesAndCountEach) {
    level::LevelData l = room();
    const Build before(l);
    // The second sprite now has the first one's object and flags, which is what lets the two share
    // a mesh.
    l.placements[placement_of(l, testkit::kSpriteObject, 1)].flags = 1u << 24;  // like the first sprite
    Build b(l);
    const auto boards = b.with<billboard::Billboard>();
    ASSERT_EQ(boards.size(), testkit::kBillboardKinds);
    const auto first = b.children(boards[0]), second = b.children(boards[1]);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(b.w.get<Mesh3d>(first[0])->mesh, b.w.get<Mesh3d>(second[0])->mesh);
    // The totals count each placement, so sharing leaves them as they were, while the asset store
    // below holds one mesh fewer.
    EXPECT_EQ(b.built.meshes, before.built.meshes);
    EXPECT_EQ(b.built.triangles, before.built.triangles);
    EXPECT_EQ(b.w.resource<Assets<Mesh>>().len(), before.w.resource<Assets<Mesh>>().len() - 1);
}

TEST(LevelBuild, NothingPlacedLeavesTheBoxEmpty) {
    level::LevelData l = room();
    l.placements.clear();
    // Runs parallel to the placements, indexed alike, so both are cleared together.
    l.placement_nodes.clear();
    Build b(l);
    EXPECT_EQ(b.built.meshes, 0u);
    EXPECT_EQ(b.built.triangles, 0u);
    // A maximum below the minimum marks an empty box; a box of zeros would pass for a point at the
    // origin.
    EXPECT_LT(b.built.max.x, b.built.min.x);
    EXPECT_TRUE(b.w.has_resource<mechanics::LevelNodes>());
}

TEST(LevelBuild, ListNearPoint) {
    EXPECT_EQ(world::near_point("1,2.5,-3"), glm::vec3(1.0f, 2.5f, -3.0f));
    // Pieces that do not parse are skipped: what counts is that three numbers remain.
    EXPECT_EQ(world::near_point("1,,2,x,3"), glm::vec3(1.0f, 2.0f, 3.0f));
    // In "1, 2, 3" the pieces with a leading space do not parse, so only one number remains;
    // "1,2,3,4" leaves four, which is refused as well.
    for (const char* none : {"1, 2, 3", "1,2", "1,2,3,4", "", "a,b,c"}) {
        EXPECT_FALSE(world::near_point(none)) << none;
    }
    EXPECT_FALSE(world::near_point(nullptr));
}
