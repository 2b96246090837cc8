// The collision overlay: colours, meshes and switching it on and off.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/input.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "formats/world/world.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::engine;
using testkit::ScopedEnv;

// Each row gives a normal's y, whether the triangle moves, and the colour expected. The limit
// between green and yellow lies between 0.866 and 0.8. A level normal (0) is red and a downward
// one blue. NaN compares false with every number, and it has to end up with the blue of the
// downward faces. The last row has a flat floor normal, yet its moving flag wins over the green.
TEST(CollisionOverlay, ColoursByNormal) {
    struct Case {
        float y;
        bool moving;
        glm::vec3 colour;
    };
    for (const Case& c : {Case{1.0f, false, {0.2f, 1.0f, 0.3f}}, Case{0.866f, false, {0.2f, 1.0f, 0.3f}},
                          Case{0.8f, false, {1.0f, 0.9f, 0.2f}}, Case{0.5f, false, {1.0f, 0.9f, 0.2f}},
                          Case{0.0f, false, {1.0f, 0.25f, 0.2f}}, Case{-0.5f, false, {0.3f, 0.5f, 1.0f}},
                          Case{std::nanf(""), false, {0.3f, 0.5f, 1.0f}}, Case{1.0f, true, {1.0f, 0.2f, 1.0f}}}) {
        formats::WorldTriangle t;
        // Only y is set, so most of these normals are not unit length; the expected colours hang
        // on y and the moving flag alone.
        t.normal = {0.0f, c.y, 0.0f};
        EXPECT_EQ(collision_debug::colour_of(t, c.moving), c.colour) << c.y;
    }
}

namespace {

// Writes a room level, parses its world file and builds the collision from that. The checks are
// EXPECT because gtest's ASSERT macros return without a value, which does not compile in a
// function that returns one.
formats::LevelCollision room_collision(std::uint32_t floor_cells = 1) {
    const auto files = testkit::room_level({.half = 4.0f, .floor_cells = floor_cells});
    auto world = formats::WorldFile::parse(files.world);
    EXPECT_TRUE(world);
    auto collision = formats::LevelCollision::create(*world);
    EXPECT_TRUE(collision);
    // value() on a named result gives an lvalue, so without the move the return would have to copy
    // the whole collision.
    return std::move(collision.value());
}

}  // namespace

TEST(CollisionOverlay, FillAndEdgesOfEveryTriangleLifted) {
    const formats::LevelCollision c = room_collision();
    const auto tris = c.world_triangles();
    ASSERT_EQ(tris.size(), 10u);  // two floor triangles, two a wall
    const auto m = collision_debug::overlay_meshes(c);
    EXPECT_EQ(m.fill.topology, Topology::Triangles);
    EXPECT_EQ(m.edges.topology, Topology::Lines);
    // Ten triangles give 30 fill vertices and 60 edge vertices: no corner is shared between
    // triangles, and each of a triangle's three edges stores both its ends.
    EXPECT_EQ(m.fill.positions.size(), 3 * tris.size());
    EXPECT_EQ(m.edges.positions.size(), 6 * tris.size());
    EXPECT_TRUE(m.fill.valid() && m.edges.valid());
    // The floor comes first: lifted 0.03 up, green, see-through fill, opaque edges.
    EXPECT_NEAR(m.fill.positions[0].y, 0.03f, 1e-6f);
    EXPECT_EQ(m.fill.colors[0], glm::vec4(0.2f, 1.0f, 0.3f, 0.28f));
    EXPECT_EQ(m.edges.colors[0], glm::vec4(0.2f, 1.0f, 0.3f, 1.0f));
    // The first edge runs from corner 0 to corner 1, so its second vertex is the fill's second
    // one, at the same lift.
    EXPECT_EQ(m.edges.positions[1], m.fill.positions[1]);
}

// A floor of thousands of triangles is drawn on several threads: every
// triangle still lands in its own place, lifted and coloured.
TEST(CollisionOverlay, LargeFloorEveryTriangleInPlace) {
    // One cell gives two floor triangles, so 40 cells a side give 40 * 40 * 2 = 3200, enough for
    // the bound of 3000 below.
    const formats::LevelCollision c = room_collision(40);
    const auto tris = c.world_triangles();
    ASSERT_GT(tris.size(), 3000u);
    const auto m = collision_debug::overlay_meshes(c);
    // Both sizes are asserted before the loop because it indexes up to the last triangle; a short
    // array would be read past its end.
    ASSERT_EQ(m.fill.positions.size(), 3 * tris.size());
    ASSERT_EQ(m.edges.positions.size(), 6 * tris.size());
    for (std::size_t i = 0; i < tris.size(); ++i) {
        const glm::vec3 colour = collision_debug::colour_of(tris[i], false);
        for (int j = 0; j < 3; ++j) {
            // The comparison below is exact, with no tolerance, so the overlay must work out
            // corner + normal * 0.03 in the same float steps. The lift follows the normal: a floor
            // goes up, a wall goes sideways.
            const glm::vec3 lifted = tris[i].corners[j] + tris[i].normal * 0.03f;
            ASSERT_EQ(m.fill.positions[3 * i + j], lifted) << i;
            // Triangle i owns fill vertices 3i to 3i + 2 and edge vertices 6i to 6i + 5, with edge
            // j starting at corner j. For i = 2 and j = 1 that is fill vertex 7, edge start 14 and
            // edge end 15, whose colour is checked below.
            ASSERT_EQ(m.edges.positions[6 * i + 2 * j], lifted) << i;
            ASSERT_EQ(m.fill.colors[3 * i + j], glm::vec4(colour, 0.28f)) << i;
            ASSERT_EQ(m.edges.colors[6 * i + 2 * j + 1], glm::vec4(colour, 1.0f)) << i;
        }
    }
}

// The rows follow one rule: K flips the option, and the overlay is on if the option is then on or
// the variable is 1. So K turns it on with "0" and off with the option set, but with "1" it stays
// on either way.
TEST(CollisionOverlay, EnvironmentOptionAndKey) {
    struct Case {
        const char* env;
        bool option;
        bool key;
        bool on;
    };
    for (const Case& c :
         {Case{"0", false, false, false}, Case{"0", false, true, true}, Case{"1", false, false, true},
          Case{"1", false, true, true}, Case{nullptr, true, false, true}, Case{nullptr, true, true, false}}) {
        // Declared ahead of the app so the variable is in place while the plugin is added and the
        // frame runs. A null value stands for a variable that is not set.
        ScopedEnv env("WUX_DEBUG_COLLISION", c.env);
        App app;
        app.use_manual_clock();
        app.init_asset<Mesh>();
        options::GameOptions o;
        o.collision = c.option;
        app.insert_resource(o);
        // The plugin goes in before the overlay is spawned: spawn_overlay needs the store of
        // OverlayMaterial, and the test itself registers only the one for meshes.
        app.add_plugin(collision_debug::CollisionDebugPlugin{});
        World& w = app.world();
        collision_debug::spawn_overlay(room_collision(), false, w.commands(), w.resource_mut<Assets<Mesh>>(),
                                       w.resource_mut<Assets<collision_debug::OverlayMaterial>>());
        // The overlay's entities are queued as commands; they have to exist before the update that
        // sets their visibility.
        w.apply_commands();
        // A program-wide flag, so it is put back to false right after the update; left on, it
        // would carry over into later rows and other tests.
        options::DEV_KEYS = true;
        ButtonInput<KeyCode> keys;
        if (c.key) keys.press(KeyCode::K);
        w.insert_resource(keys);
        app.update();
        options::DEV_KEYS = false;
        EXPECT_EQ(w.resource<collision_debug::CollisionOverlay>().on, c.on) << (c.env ? c.env : "unset");
        for (Entity e : w.query<const collision_debug::OverlayPart>().entities()) {
            EXPECT_EQ(*w.get<Visibility>(e), c.on ? Visibility::Visible : Visibility::Hidden);
        }
    }
}

// A level's overlay spawned hidden holds empty meshes until it is first
// shown; then both are made once from the level's collision world, in the
// same assets, and stay made when it is switched off and on again.
TEST(CollisionOverlay, HiddenOverlayIsMadeWhenFirstShown) {
    // Pinned to "0" because a "1" from the surrounding environment would force the overlay on and
    // the meshes would not start hidden.
    ScopedEnv env("WUX_DEBUG_COLLISION", "0");
    App app;
    app.use_manual_clock();
    app.init_asset<Mesh>();
    app.insert_resource(options::GameOptions{});
    app.add_plugin(collision_debug::CollisionDebugPlugin{});
    World& w = app.world();
    const formats::LevelCollision collision = room_collision();
    const auto expected = collision_debug::overlay_meshes(collision);
    collision_debug::spawn_overlay(collision, false, w.commands(), w.resource_mut<Assets<Mesh>>(),
                                   w.resource_mut<Assets<collision_debug::OverlayMaterial>>());
    w.apply_commands();
    // The checks below take the first part as the fill and the second as the edges, so they depend
    // on the order in which the two are spawned.
    const auto parts = w.query<const collision_debug::OverlayPart>().entities();
    ASSERT_EQ(parts.size(), 2u);
    // Goes through the part's handle on every call, so a handle switched to another asset would
    // show up as a different pointer.
    const auto mesh_of = [&](Entity e) { return w.resource<Assets<Mesh>>().get(w.get<Mesh3d>(e)->mesh); };
    const Mesh* fill = mesh_of(parts[0]);
    const Mesh* edges = mesh_of(parts[1]);
    EXPECT_TRUE(fill->positions.empty() && edges->positions.empty());
    EXPECT_EQ(edges->topology, Topology::Lines);

    const auto show = [&](bool on) {
        // Setting the option changes nothing by itself; the update that follows carries it to the
        // overlay.
        w.resource_mut<options::GameOptions>().collision = on;
        app.update();
    };
    // Shown with no level collision yet: visible, still empty, made once there is one.
    show(true);
    EXPECT_TRUE(mesh_of(parts[0])->positions.empty());
    EXPECT_EQ(*w.get<Visibility>(parts[0]), Visibility::Visible);
    w.insert_resource(world::LevelGround::make(room_collision()));
    // The option is already on here, so this call just runs one more frame, the first that can see
    // the ground.
    show(true);
    // Round 0 checks the first build, round 1 the same meshes after they were hidden, the ground
    // replaced and the overlay shown again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(mesh_of(parts[0]), fill) << round;  // the same assets
        EXPECT_EQ(mesh_of(parts[0])->positions, expected.fill.positions) << round;
        EXPECT_EQ(mesh_of(parts[0])->colors, expected.fill.colors) << round;
        EXPECT_EQ(mesh_of(parts[1])->positions, expected.edges.positions) << round;
        EXPECT_EQ(mesh_of(parts[1])->topology, Topology::Lines) << round;
        EXPECT_FALSE(w.get<collision_debug::OverlayUnbuilt>(parts[0]) ||
                     w.get<collision_debug::OverlayUnbuilt>(parts[1]));
        // Switched off, the ground swapped for an empty one, and on again: nothing is made again.
        show(false);
        // An empty collision makes a rebuild visible: it would leave no positions, and round 1
        // would no longer match the expected meshes.
        w.insert_resource(world::LevelGround::make(formats::LevelCollision{}));
        show(true);
    }
}
