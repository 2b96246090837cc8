/*
 * Builds world files with WorldWriter, parses them and checks the scene graph, the collision
 * tables and the animated object section. Error tests start from a good world and make it lie in
 * one place, either through the writer's specs before finish() or in the finished bytes, then
 * compare the exact text. WorldFile::parse checks tables and link ranges, while a node reached
 * twice is found later, by world_positions and by LevelCollision's create and check. Animated
 * objects come from the same bytes through a separate reader. One test damages files at random and
 * runs collision queries on those that still load.
 */
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>
#include <string>

#include "formats/world/collision.hpp"
#include "collision_levels.hpp"
#include "formats/detmath.hpp"
#include "formats/world/world.hpp"
#include "testkit/world_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace collision_levels;
using wux::testkit::WorldImage;

namespace {

// Node 0 with child chain 1 -> 2; node 3 is a second top-level chain that
// node 0's siblings never reach.
WorldWriter small_graph() {
    WorldWriter w;
    NodeSpec root = node(kFloor, floor_quad(0, 0, 8, 8, 0));
    root.name = "root";
    root.position = {1, 2, 3};
    root.first_child = 1;
    root.switch_byte = 4;
    root.word_18 = 0xABCD;
    root.flag = 1;
    root.radius = 12.5f;
    w.add(root);
    NodeSpec a = node(kWall, {});
    // Fills the whole name field, so no zero byte ends it and the reader has to stop at 16.
    a.name = "0123456789abcdef";  // all 16 bytes
    a.position = {10, 0, 0};
    a.next_sibling = 2;
    // -5 instead of -1 shows that a link doesn't have to be exactly -1 to mean none.
    a.first_child = -5;
    w.add(a);
    NodeSpec b = node(kWall, {});
    // The last two bytes aren't valid UTF-8. Each one comes back as the replacement character EF
    // BF BD, so the name grows from 4 bytes to 8.
    b.name = std::string("ok\xff\xfe", 4);
    b.position = {0, 0.5f, 0};
    b.flag = 2;
    w.add(b);
    NodeSpec lone = node(kWall, {});
    lone.name = "lone";
    w.add(lone);
    return w;
}

}  // namespace

TEST(WorldFile, ParsesNodesAndPositions) {
    const WorldImage img = small_graph().finish();
    auto f = WorldFile::parse(img.bytes);
    ASSERT_TRUE(f.ok()) << f.error().text();
    const auto& n = f->nodes;
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0].name, "root");
    EXPECT_EQ(n[1].name, "0123456789abcdef");
    EXPECT_EQ(n[2].name, "ok\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(n[0].first_child, 1u);
    EXPECT_EQ(n[0].next_sibling, std::nullopt);
    EXPECT_EQ(n[1].next_sibling, 2u);
    EXPECT_EQ(n[1].first_child, std::nullopt);  // -5 means none
    EXPECT_EQ(n[0].kind, kFloor);
    EXPECT_EQ(n[0].word_18, 0xABCDu);
    EXPECT_TRUE(n[0].flag);
    EXPECT_FALSE(n[2].flag);  // only exactly 1 counts
    EXPECT_EQ(n[0].radius, 12.5f);
    EXPECT_EQ(n[0].switch_byte, 4);
    // The end of a range isn't included: the root's quad is two triangles, 0 and 1.
    EXPECT_EQ(n[0].triangles, (TriangleRange{0, 2}));
    EXPECT_TRUE(n[1].triangles.empty());
    EXPECT_EQ(f->collision.triangles.size(), 2u);
    EXPECT_EQ(f->header[WorldHeader::NodeTable], img.layout.nodes);

    // Stored positions are relative to the parent. Node 1 is (1, 2, 3) + (10, 0, 0) = (11, 2, 3).
    // Node 2 is node 1's sibling, so it adds to the root and not to node 1. Node 3 is never
    // reached and has no position, but it keeps its slot, so the list can still be indexed by node
    // number.
    auto pos = f->world_positions();
    ASSERT_TRUE(pos.ok());
    ASSERT_EQ(pos->size(), 4u);
    EXPECT_EQ(*(*pos)[0], Vec3(1, 2, 3));
    EXPECT_EQ(*(*pos)[1], Vec3(11, 2, 3));
    EXPECT_EQ(*(*pos)[2], Vec3(1, 2.5f, 3));
    EXPECT_FALSE((*pos)[3].has_value());
}

// A range counts only with a positive count and a first index that isn't negative. Otherwise it
// becomes {0, 0} and the stored first index is dropped too: count 0 with first 1 doesn't give {1,
// 1}. Count 2 with first 1 ends at 1 + 2 = 3.
TEST(WorldFile, TriangleRanges) {
    struct Case {
        std::int16_t count;
        std::int32_t first;
        TriangleRange want;
    };
    for (const Case& c : {Case{2, 1, {1, 3}}, Case{0, 1, {0, 0}}, Case{-3, 1, {0, 0}}, Case{2, -1, {0, 0}}}) {
        // Node 0 owns no triangles itself; its stored range points into node 1's three.
        WorldWriter w;
        w.add(node(kWall, {}, 1));
        NodeSpec n = node(kFloor, floor_quad(0, 0, 8, 8, 0));
        // The repeated triangle brings the table to three, so the range 1..3 just fits and isn't
        // refused as past the end.
        n.triangles.push_back(n.triangles[0]);
        w.add(n);
        w.node(0).triangle_count = c.count;
        w.node(0).first_triangle = c.first;
        auto f = WorldFile::parse(w.finish().bytes);
        ASSERT_TRUE(f.ok()) << f.error().text();
        EXPECT_EQ(f->nodes[0].triangles, c.want) << c.count << " " << c.first;
    }
}

// A node met twice is reported as a cycle even if the links form no loop: in the first case node 3
// is merely the child of both 0 and 1. Stopping at the second meeting is also what keeps a walk
// round a real loop from running forever.
TEST(WorldFile, CyclesInTheSceneGraph) {
    struct Case {
        const char* name;
        std::function<void(WorldWriter&)> edit;
        const char* text;  // from world_positions, and the same from LevelCollision::create
    };
    const std::vector<Case> cases = {
        {"two parents claim node 3",
         [](WorldWriter& w) {
             w.node(0).first_child = 3;
             w.node(0).next_sibling = 1;
             w.node(1).first_child = 3;
         },
         "scene graph has a cycle through node 3"},
        {"sibling loop",
         [](WorldWriter& w) {
             // The walk goes 0, 1, 2, 1, so node 1 is the first to be met again and is the one
             // named.
             w.node(0).next_sibling = 1;
             w.node(1).next_sibling = 2;
             w.node(2).next_sibling = 1;
         },
         "scene graph has a cycle through node 1"},
        {"child of itself", [](WorldWriter& w) { w.node(0).first_child = 0; },
         "scene graph has a cycle through node 0"},
    };
    for (const Case& c : cases) {
        WorldWriter w;
        for (int i = 0; i < 4; ++i) w.add(node(kWall, {}));
        c.edit(w);
        auto f = WorldFile::parse(w.finish().bytes);
        ASSERT_TRUE(f.ok()) << c.name;  // cycles are found later, not by the parse
        auto pos = f->world_positions();
        ASSERT_FALSE(pos.ok()) << c.name;
        EXPECT_EQ(pos.error().text(), c.text) << c.name;
        auto lc = LevelCollision::create(f.value());
        ASSERT_FALSE(lc.ok()) << c.name;
        EXPECT_EQ(lc.error().text(), c.text) << c.name;
        // check must agree with create down to the text, so that either can be used to refuse a
        // bad graph.
        auto checked = LevelCollision::check(f.value());
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_EQ(checked.error().text(), c.text) << c.name;
    }
    // A second parent the walk never reaches: only building (or checking) the collision world sees it.
    WorldWriter w;
    for (int i = 0; i < 4; ++i) w.add(node(kWall, {}));
    // Node 0 has no sibling here, so a walk from it covers 0 and 3 and never meets node 1.
    // world_positions succeeds for that reason, while the collision side also sees node 1's claim
    // on node 3.
    w.node(0).first_child = 3;
    w.node(1).first_child = 3;
    auto f = WorldFile::parse(w.finish().bytes);
    ASSERT_TRUE(f.ok());
    EXPECT_TRUE(f->world_positions().ok());
    auto lc = LevelCollision::create(f.value());
    auto checked = LevelCollision::check(f.value());
    ASSERT_FALSE(lc.ok());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(lc.error().text(), "scene graph has a cycle through node 3");
    EXPECT_EQ(checked.error().text(), "scene graph has a cycle through node 3");
}

// A world without nodes is valid. There is no node 0 to start from, and the walk must give an
// empty list instead of an error.
TEST(WorldFile, EmptyGraph) {
    WorldWriter w;
    auto f = WorldFile::parse(w.finish().bytes);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_TRUE(f->world_positions()->empty());
    EXPECT_TRUE(LevelCollision::create(f.value()).ok());
    EXPECT_TRUE(LevelCollision::check(f.value()).ok());
}

// Every reader error, each from a file that lies in one place.
TEST(WorldFile, Errors) {
    struct Case {
        const char* name;
        std::function<void(WorldImage&)> edit;
        std::string text;
    };
    // A floor and a wall on a 3x2 grid of 8-unit cells, and a lift in the
    // moving-node list (the first cell-list word).
    WorldWriter base;
    base.cell_size(8);
    base.add(node(kFloor, floor_quad(0, 0, 16, 8, 0), 1));
    base.add(node(kWall, wall_quad(16, 0, 16, 8, 0, 4, {-1, 0, 0}), 2));
    NodeSpec lift = node(kLift | kFloor, floor_quad(-2, -2, 2, 2, 0));
    lift.moving_list = true;
    base.add(lift);
    const WorldImage good = base.finish();
    // The messages below contain offsets as plain numbers, so a changed layout should fail here
    // first. Coordinates up to 16 and 8 in 8-unit cells reach indexes 16 / 8 = 2 and 8 / 8 = 1,
    // hence three columns and two rows. Triangles start after 120 header bytes and three nodes of
    // 60: 300, or 0x12C.
    ASSERT_EQ(good.layout.columns, 3u);
    ASSERT_EQ(good.layout.rows, 2u);
    ASSERT_EQ(good.layout.triangles, 0x12Cu);
    // The two bytes skipped are the moving list's single entry, the lift. In a group the first
    // word names a node, and the word 4 bytes further on names one of that node's triangles; two
    // cases below overwrite these.
    const std::size_t groups = good.layout.cell_lists + 2;  // first group of cell 0,0

    // Writes the low byte first, the byte order of the file; u32_at reads the same way.
    auto u16_at = [](WorldImage& img, std::size_t at, std::uint16_t v) {
        img.bytes[at] = std::uint8_t(v);
        img.bytes[at + 1] = std::uint8_t(v >> 8);
    };
    auto u32_at = [](WorldImage& img, std::size_t at) {
        return std::uint32_t(img.bytes[at]) | (std::uint32_t(img.bytes[at + 1]) << 8) |
               (std::uint32_t(img.bytes[at + 2]) << 16) | (std::uint32_t(img.bytes[at + 3]) << 24);
    };
    // The ranges follow from the record sizes: 1000 nodes * 60 + 0x78 = 0xEAD8, 0x10000 triangles
    // * 40 = 0x280000, 100 grid rows * 8 = 800. 0x44444445 nodes * 60 is 0x100000002C; cut to 32
    // bits that would be 44 bytes and would seem to fit. The tables must also keep their order:
    // cell lists, cells, grid rows.
    const std::vector<Case> cases = {
        {"119 bytes", [](WorldImage& i) { i.bytes.resize(119); }, "file is truncated: needed bytes 0x0..0x78"},
        {"node table past the end", [](WorldImage& i) { i.set_word(0, 1000); },
         "file is truncated: needed bytes 0x78..0xEAD8"},
        {"node table size wraps in 32 bits", [](WorldImage& i) { i.set_word(0, 0x44444445); },
         "file is truncated: needed bytes 0x78..0x10000000A4"},
        {"child link equal to the node count", [&](WorldImage& i) { u16_at(i, good.layout.nodes + 0x2E, 3); },
         "node 0 links to node 3, which doesn't exist"},
        {"sibling link checked before child",
         [&](WorldImage& i) {
             // Both links of node 1 are bad, and the message names 7, the sibling at 0x2C. This
             // pins down which link is checked first.
             u16_at(i, good.layout.nodes + 60 + 0x2C, 7);
             u16_at(i, good.layout.nodes + 60 + 0x2E, 9);
         },
         "node 1 links to node 7, which doesn't exist"},
        {"triangle table past the end", [](WorldImage& i) { i.set_word(2, 0x10000); },
         "file is truncated: needed bytes 0x12C..0x28012C"},
        {"cell lists after cells", [](WorldImage& i) { i.set_word(7, i.word(5) + 2); },
         "collision tables: cell lists after cells"},
        {"cells after grid rows", [](WorldImage& i) { i.set_word(8, i.word(5) - 4); },
         "collision tables: cells after grid rows"},
        {"grid rows past the end", [](WorldImage& i) { i.set_word(17, 100); },
         fmt::format("file is truncated: needed bytes 0x{:X}..0x{:X}", good.layout.grid_rows,
                     good.layout.grid_rows + 800)},
        {"node triangles past the list", [&](WorldImage& i) { u16_at(i, good.layout.nodes + 60 + 0x36, 5); },
         "collision tables: node 1 triangles 2..7 past 6"},
        {"grid row past the columns", [&](WorldImage& i) { u16_at(i, good.layout.grid_rows + 8 + 2, 3); },
         "collision tables: grid row 1 GridRow { first_column: 0, last_column: 3, first_cell: 4 } out of range"},
        {"grid row past the cells", [&](WorldImage& i) { i.bytes[good.layout.grid_rows + 8 + 4] = 5; },
         "collision tables: grid row 1 GridRow { first_column: 0, last_column: 2, first_cell: 5 } out of range"},
        {"cell runs past the cell lists",
         [&](WorldImage& i) {
             // Adding 1 << 22 leaves the low 22 bits of the packed cell as they are and raises the
             // upper ten by one. For the last cell of the grid that is enough to run past the end.
             const std::size_t at = i.cell_offset(2, 1);
             const std::uint32_t more = u32_at(i, at) + (1u << 22);
             for (int k = 0; k < 4; ++k) i.bytes[at + k] = std::uint8_t(more >> (8 * k));
         },
         "collision tables: cell 2,1 runs past the cell lists"},
        {"cell names a missing node", [&](WorldImage& i) { u16_at(i, groups, 3); },
         "collision tables: cell 0,0 names node 3"},
        {"cell names a triangle its node doesn't have", [&](WorldImage& i) { u16_at(i, groups + 4, 2); },
         "collision tables: cell 0,0 names a triangle node 0 doesn't have"},
        {"moving list names a missing node", [&](WorldImage& i) { u16_at(i, good.layout.cell_lists, 3); },
         "collision tables: moving-node list names a missing node"},
    };
    for (const Case& c : cases) {
        // Each case edits a fresh copy, so damage doesn't add up. The first check to fail decides
        // the message, so an edit has to leave everything checked earlier intact to reach its own
        // error.
        WorldImage img = good;
        c.edit(img);
        auto f = WorldFile::parse(img.bytes);
        ASSERT_FALSE(f.ok()) << c.name;
        EXPECT_EQ(f.error().text(), c.text) << c.name;
    }

    // An empty grid row passes; a moving list that runs past the cell lists is
    // accepted and leaves the moving list empty.
    WorldImage lenient = good;
    // First column 2 with last column 1 makes row 1 empty, which is allowed, unlike the last
    // column of 3 in the cases above.
    u16_at(lenient, good.layout.grid_rows + 8 + 0, 2);
    u16_at(lenient, good.layout.grid_rows + 8 + 2, 1);
    // 0xFFFE in the low half of the first cell is the change that sends the moving list too far.
    lenient.bytes[good.layout.cells + 0] = 0xFE;
    lenient.bytes[good.layout.cells + 1] = 0xFF;
    auto f = WorldFile::parse(lenient.bytes);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_TRUE(f->collision.grid.rows[1].empty());
    auto lc = LevelCollision::create(f.value());
    ASSERT_TRUE(lc.ok());
    EXPECT_TRUE(lc->moving().empty());
    // The undamaged file does list node 2, the lift, so the empty list above comes from the edit
    // and not from the base world.
    auto fine = LevelCollision::create(WorldFile::parse(good.bytes).value());
    EXPECT_EQ(fine->moving(), std::vector<std::uint16_t>{2});
}

// Damaged copies of a valid file never crash the reader or the queries.
TEST(WorldFile, DamagedFilesNeverCrash) {
    WorldWriter w;
    w.cell_size(4);
    w.add(node(kFloor, floor_quad(0, 0, 12, 12, 0), 1));
    w.add(node(kWall | kStairs, wall_quad(6, 0, 6, 12, 0, 3, {-1, 0, 0}), 2));
    NodeSpec lift = node(kLift | kFloor, floor_quad(-2, -2, 2, 2, 1));
    lift.moving_list = true;
    lift.position = {3, 0, 3};
    w.add(lift);
    const WorldImage good = w.finish();
    // The fixed seed gives the same damaged files on each run, so a failure can be repeated.
    XorShift32 rng{12345};
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = good.bytes;
        // One to four random bytes are overwritten, possibly with the value they had. About one
        // file in eight is then also cut short, down to nothing at the extreme.
        const int edits = 1 + int(rng.next() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng.next() % bytes.size();
            bytes[at] = std::uint8_t(rng.next());
        }
        if (rng.next() % 8 == 0) bytes.resize(rng.next() % bytes.size());
        auto f = WorldFile::parse(bytes);
        if (!f.ok()) {
            EXPECT_FALSE(f.error().text().empty());
            // Refusing a damaged file is a good outcome, provided the error has a text.
            continue;
        }
        ++parsed;
        auto lc = LevelCollision::create(f.value());
        if (!lc.ok()) continue;
        // The node is turned and the disable call made before the queries, so they run on a world
        // that has changed since it was built. Their results are dropped, as damaged geometry has
        // no right answer; they only have to return.
        lc->set_pose(2, NodePose::turn_about({3, 0, 3}, 0.5f));
        lc->set_disable(1, 2);
        (void)lc->floor_height({3, 1, 3});
        (void)lc->wall({0, 1, 6}, {10, 1, 6}, 1.0f);
        FloorMemory g{1, 0, 0.0f};
        (void)lc->move_player({3, 0, 3}, {4, 0, 1}, PlayerCollision{1, 2, 4, 1}, g);
        (void)lc->move_actor({3, 0, 3}, {4, 0, 1}, MoveParams{1, 2, 2, 0.5f, 1});
    }
    // Guards the test itself: if nearly all damaged files were refused by the parser, the queries
    // would hardly run and the test would prove little. Files that create refuses afterwards are
    // still in this count.
    EXPECT_GT(parsed, 100);
}

// ---------------------------------------------------------------- animated objects

namespace {

using wux::testkit::AnimatedObjectsSpec;
using wux::testkit::ClipEntrySpec;
using wux::testkit::ClipSpec;

// Sets just the flags and keys. The channel count and offset keep their defaults, which some error
// cases later replace with false values.
ClipEntrySpec clip_entry(std::uint16_t flags, std::vector<std::uint8_t> keys) {
    ClipEntrySpec e;
    e.flags = flags;
    e.keys = std::move(keys);
    return e;
}

// Three nodes; a clip block of three tracks: translation keys at frames 0 and 9,
// a single rotation key, and an entry without channels.
AnimatedObjectsSpec three_tracks() {
    // One action for each of three bones makes three tracks. Objects are written as node, frames,
    // track; their nodes 2, 0, 1 differ from their tracks 0, 1, 2, so a mix-up of the two would
    // show. Flags 0x0070 have three bits set, for the three translation channels.
    AnimatedObjectsSpec a;
    a.clips.per_bone = 1;
    a.clips.bones = 3;
    a.clips.entries = {clip_entry(0x0070, testkit::full_keys(10, {0, 9}, {{1, 2, 3}, {4, 5, 6}})),
                       clip_entry(0x4001, testkit::one_key({0.5f})), clip_entry(0, {})};
    a.objects = {{2, 10, 0, {}}, {0, 1, 1, {}}, {1, 4, 2, {}}};
    return a;
}

// The section is added to a plain world of three nodes, so an object may name nodes 0 to 2, and 3
// is the first number out of range.
WorldImage animated_world(AnimatedObjectsSpec spec) {
    WorldWriter w;
    for (int i = 0; i < 3; ++i) w.add(node(kWall, {}, i < 2 ? std::int16_t(i + 1) : std::int16_t(-1)));
    w.section(testkit::animated_objects_section(std::move(spec)));
    return w.finish();
}

}  // namespace

// Objects stay in file order and aren't sorted by node. Frames come from the object's own record,
// so the third has 4 frames even without a track.
TEST(ObjectAnimations, ReadsEntriesAndTracks) {
    const WorldImage img = animated_world(three_tracks());
    auto objs = world::object_animations(img.bytes);
    ASSERT_TRUE(objs.ok()) << objs.error().text();
    ASSERT_EQ(objs->size(), 3u);
    const auto& a = *objs;
    EXPECT_EQ(a[0].node, 2);
    EXPECT_EQ(a[0].frames, 10);
    ASSERT_TRUE(a[0].track.has_value());
    // The track holds one entry per key, not per frame: ten frames, but keys at 0 and 9 only.
    ASSERT_EQ(a[0].track->keys.size(), 2u);
    EXPECT_EQ(a[0].track->keys[1].frame, 9);
    EXPECT_EQ(a[0].track->keys[1].pose.translation, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(a[1].node, 0);
    ASSERT_TRUE(a[1].track.has_value());
    ASSERT_EQ(a[1].track->keys.size(), 1u);
    EXPECT_EQ(a[1].track->keys[0].pose.rotation[0], 0.5f);
    EXPECT_EQ(a[2].frames, 4);
    EXPECT_FALSE(a[2].track.has_value());  // an entry without channels
    // The world reader itself ignores the section.
    EXPECT_TRUE(WorldFile::parse(img.bytes).ok());
}

TEST(ObjectAnimations, AbsentWhenNotTaggedOrWithoutClips) {
    struct Case {
        const char* name;
        std::function<void(AnimatedObjectsSpec&)> spec;
        std::function<void(WorldImage&)> edit;
    };
    // A generic lambda, so the same do-nothing step fits both the spec column and the image
    // column.
    auto none = [](auto&) {};
    // Every case also carries an entry that would fail if it were read.
    const std::vector<Case> cases = {
        {"tag with a zero low byte", [](AnimatedObjectsSpec& a) { a.tag = 0xF00BAB00u; }, none},
        {"tag missing a bit", [](AnimatedObjectsSpec& a) { a.tag = 0xF00BA301u; }, none},
        {"clip block offset 0", none, [](WorldImage& i) { i.set_word(25, 0); }},
        {"clip block without bones", [](AnimatedObjectsSpec& a) { a.clips.bones = 0; }, none},
        {"clip block without actions", [](AnimatedObjectsSpec& a) { a.clips.per_bone = 0; }, none},
    };
    for (const Case& c : cases) {
        AnimatedObjectsSpec spec = three_tracks();
        // An object with 0 frames is an error when read, so a successful, empty result proves that
        // the entries were skipped.
        spec.objects.push_back({0, 0, 0, {}});
        // Set before the case's own change, so a tag case can replace it. All ones lacks no bit
        // and has a low byte that isn't zero, so the clip cases come out empty because of their
        // clips and not because of the tag.
        spec.tag = 0xFFFFFFFFu;
        c.spec(spec);
        WorldImage img = animated_world(spec);
        c.edit(img);
        auto objs = world::object_animations(img.bytes);
        ASSERT_TRUE(objs.ok()) << c.name << ": " << objs.error().text();
        EXPECT_TRUE(objs->empty()) << c.name;
    }
}

// A case can lie in two places: spec changes the description before the file is written, and edit
// changes the finished bytes. The expected text is a function of the image because many offsets
// are known only once the writer has laid the file out.
TEST(ObjectAnimations, Errors) {
    struct Case {
        const char* name;
        std::function<void(AnimatedObjectsSpec&)> spec;
        std::function<void(WorldImage&)> edit;
        std::function<std::string(const WorldImage&)> text;
    };
    auto none = [](auto&) {};
    // Captures the string by copy, since the returned lambda outlives this call.
    auto fixed = [](std::string s) { return [s](const WorldImage&) { return s; }; };
    // The track table starts 28 bytes into the clip block.
    auto table = [](const WorldImage& i) { return i.word(25) + 28; };
    // The edits use three header words: 25 is the offset of the clip block, 26 the number of
    // object entries and 27 where those entries start. An entry is 16 bytes long.
    const std::vector<Case> cases = {
        {"119 bytes", none, [](WorldImage& i) { i.bytes.resize(119); },
         fixed("file is truncated: needed bytes 0x0..0x78")},
        {"entry table past the end", none, [](WorldImage& i) { i.set_word(26, 0x10000000); },
         [](const WorldImage& i) {
             // 0x10000000 entries * 16 bytes = 0x100000000, one past what 32 bits hold. The ull
             // constant makes the expected end a 64-bit sum, so it can't wrap.
             return fmt::format("file is truncated: needed bytes 0x{:X}..0x{:X}", i.word(27),
                                i.word(27) + 0x100000000ull);
         }},
        // The clip reader checks its header first, so this reports as object 0.
        {"clip header past the end", none, [](WorldImage& i) { i.set_word(25, std::uint32_t(i.bytes.size() - 20)); },
         [](const WorldImage& i) {
             // The clip header is 28 bytes long, so one that starts 20 bytes before the end of the
             // file runs 8 bytes past it.
             return fmt::format("animated object 0: file is truncated: needed bytes 0x{:X}..0x{:X}",
                                i.bytes.size() - 20, i.bytes.size() + 8);
         }},
        {"track table past the end", none,
         [](WorldImage& i) {
             // The bone count sits at byte 24 of the clip block. With one action, 1000 bones need
             // 1000 * 8 = 8000 bytes of track table, far more than the file has.
             const std::size_t bones = i.word(25) + 24;
             i.bytes[bones] = 0xE8;  // 1000
             i.bytes[bones + 1] = 0x03;
         },
         [](const WorldImage& i) {
             return fmt::format("animated object 0: file is truncated: needed bytes 0x{:X}..0x{:X}", i.word(25) + 28,
                                i.word(25) + 28 + 8000);
         }},
        {"negative node", [](AnimatedObjectsSpec& a) { a.objects[1].node = 0xFFFF; }, none,
         fixed("animated object 1: node -1 of 3")},
        {"node equal to the node count", [](AnimatedObjectsSpec& a) { a.objects[2].node = 3; }, none,
         fixed("animated object 2: node 3 of 3")},
        {"zero frames", [](AnimatedObjectsSpec& a) { a.objects[0].frames = 0; }, none,
         fixed("animated object 0: 0 frames")},
        {"negative frames", [](AnimatedObjectsSpec& a) { a.objects[1].frames = -2; }, none,
         fixed("animated object 1: -2 frames")},
        {"track before the table", [](AnimatedObjectsSpec& a) { a.objects[0].offset = 8; }, none,
         [&](const WorldImage& i) {
             // The offset 8 given in the spec is used in place of the track number. It lies inside
             // the file header, well before the table.
             return fmt::format("animated object 0: track entry 8 isn't in the table at {:x}", table(i));
         }},
        {"track between two entries", none,
         [&](WorldImage& i) {
             // Object 1's entry starts 16 bytes into the table, and its track offset is the word
             // at byte 12. Tracks are 8 bytes each, so table + 12 is inside the track table but
             // halfway through track 1. Being in range isn't enough; the offset must fall on a
             // track's start.
             const std::size_t at = i.word(27) + 16 + 12;
             const std::uint32_t off = table(i) + 12;
             for (int k = 0; k < 4; ++k) i.bytes[at + k] = std::uint8_t(off >> (8 * k));
         },
         [&](const WorldImage& i) {
             return fmt::format("animated object 1: track entry {:x} isn't in the table at {:x}", table(i) + 12,
                                table(i));
         }},
        {"track past the table", [](AnimatedObjectsSpec& a) { a.objects[2].track = 3; }, none,
         [&](const WorldImage& i) {
             // Three tracks end at table + 3 * 8 = table + 24, so track 3 points exactly at the
             // end, the first offset that is too far.
             return fmt::format("animated object 2: track entry {:x} isn't in the table at {:x}", table(i) + 24,
                                table(i));
         }},
        {"track whose channel count lies", [](AnimatedObjectsSpec& a) { a.clips.entries[0].channels = 2; }, none,
         fixed("animated object 0: flags 0x0070 name 3 channels, entry says 2")},
        {"keys past the end of the file", [](AnimatedObjectsSpec& a) { a.clips.entries[1].offset = 0x7FFFFFFF; }, none,
         fixed("animated object 1: offset past key data")},
    };
    for (const Case& c : cases) {
        AnimatedObjectsSpec spec = three_tracks();
        c.spec(spec);
        WorldImage img = animated_world(spec);
        c.edit(img);
        auto objs = world::object_animations(img.bytes);
        ASSERT_FALSE(objs.ok()) << c.name;
        // The text is worked out from the edited image, so cases that move the clip block or
        // shorten the file see the same numbers as the reader.
        EXPECT_EQ(objs.error().text(), c.text(img)) << c.name;
    }
}
