#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;

namespace {

Transform at(float x, float y, float z) { return Transform::from_translation({x, y, z}); }

struct Moved {
    int n = 0;
};

}  // namespace

TEST(Transforms, PropagateThroughTheHierarchy) {
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    Entity root = w.spawn(at(1, 0, 0), GlobalTransform{});
    Entity child = w.spawn(at(0, 2, 0), GlobalTransform{});
    Entity grandchild = w.spawn(at(0, 0, 3), GlobalTransform{});
    Entity lone = w.spawn(at(5, 5, 5), GlobalTransform{});
    w.set_parent(child, root);
    w.set_parent(grandchild, child);
    app.update();
    auto g = [&](Entity e) { return w.get<GlobalTransform>(e)->translation(); };
    EXPECT_EQ(g(grandchild), glm::vec3(1, 2, 3));
    EXPECT_EQ(g(lone), glm::vec3(5, 5, 5));

    w.get_mut<Transform>(root)->translation.x = 10;  // a deep tree moves with its root
    w.get_mut<Transform>(root)->scale = {2, 2, 2};
    app.update();
    EXPECT_EQ(g(grandchild), glm::vec3(10, 4, 6));

    w.remove_parent(child);  // the orphan becomes a root of its own
    app.update();
    EXPECT_EQ(g(child), glm::vec3(0, 2, 0));
    EXPECT_EQ(g(grandchild), glm::vec3(0, 2, 3));
}

TEST(Transforms, PropagationCanRunTwiceInOneTick) {
    // A mover changes its placement, propagation runs, a rider reads the
    // mover's world placement, moves itself, propagation runs again.
    App app;
    app.use_manual_clock();
    World& w = app.world();
    Entity platform = w.spawn(at(0, 0, 0), GlobalTransform{});
    Entity rider = w.spawn(at(0, 1, 0), GlobalTransform{});
    Entity seat = w.spawn(at(0, 0, 1), GlobalTransform{});
    w.set_parent(seat, rider);
    w.insert_resource(glm::vec3{});
    auto mover = system("mover", [platform](World& world) { world.get_mut<Transform>(platform)->translation.x += 1; });
    auto follower = system("rider", [platform, rider](World& world) {
        float x = world.get<GlobalTransform>(platform)->translation().x;
        world.get_mut<Transform>(rider)->translation.x = x;
    });
    app.add_systems(Update,
                    chain(std::move(mover), transform_propagation(), std::move(follower), transform_propagation()));
    app.update();
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(rider)->translation(), glm::vec3(2, 1, 0));
    EXPECT_EQ(w.get<GlobalTransform>(seat)->translation(), glm::vec3(2, 1, 1));
}

TEST(Transforms, VisibilityInherits) {
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    auto spawn = [&](Visibility v) { return w.spawn(v, InheritedVisibility{}); };
    Entity root = spawn(Visibility::Hidden);
    Entity inherits = spawn(Visibility::Inherited);
    Entity shown = spawn(Visibility::Visible);
    Entity under_shown = spawn(Visibility::Inherited);
    Entity free_root = spawn(Visibility::Inherited);
    w.set_parent(inherits, root);
    w.set_parent(shown, root);
    w.set_parent(under_shown, shown);
    app.update();
    auto vis = [&](Entity e) { return w.get<InheritedVisibility>(e)->visible; };
    EXPECT_FALSE(vis(root));
    EXPECT_FALSE(vis(inherits));
    EXPECT_TRUE(vis(shown));
    EXPECT_TRUE(vis(under_shown));
    EXPECT_TRUE(vis(free_root));
    *w.get_mut<Visibility>(root) = Visibility::Inherited;
    *w.get_mut<Visibility>(shown) = Visibility::Hidden;
    app.update();
    EXPECT_TRUE(vis(inherits));
    EXPECT_FALSE(vis(under_shown));
}

TEST(Transforms, SpatialSpawnGivesEverythingNeededToBePlacedAndDrawn) {
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    Entity shown = spawn_spatial(w, at(1, 2, 3), Moved{4});
    Entity hidden = spawn_spatial(w, at(0, 0, 0), Visibility::Hidden);
    Entity queued = spawn_spatial(w.commands(), at(7, 0, 0));
    w.apply_commands();
    w.set_parent(queued, hidden);
    app.update();
    for (Entity e : {shown, hidden, queued}) {
        EXPECT_TRUE(w.has<Transform>(e) && w.has<GlobalTransform>(e) && w.has<Visibility>(e) &&
                    w.has<InheritedVisibility>(e));
    }
    EXPECT_EQ(w.get<GlobalTransform>(shown)->translation(), glm::vec3(1, 2, 3));
    EXPECT_EQ(w.get<Moved>(shown)->n, 4);
    EXPECT_TRUE(w.get<InheritedVisibility>(shown)->visible);
    EXPECT_EQ(*w.get<Visibility>(hidden), Visibility::Hidden);
    EXPECT_FALSE(w.get<InheritedVisibility>(queued)->visible);  // inherits its parent's
    EXPECT_EQ(w.get<GlobalTransform>(queued)->translation(), glm::vec3(7, 0, 0));
}

TEST(Transforms, ManyChangedNodesMarkTheirTreeOnce) {
    // Changed leaves deep in two trees (and a lone entity, which is no tree)
    // give each root once, in spawn order, whatever order the leaves came in.
    App app;
    app.use_manual_clock();
    World& w = app.world();
    Entity late_root = spawn_spatial(w, at(0, 0, 0));
    Entity early_root = spawn_spatial(w, at(5, 0, 0));
    std::vector<Entity> leaves;
    for (Entity root : {early_root, late_root}) {
        Entity parent = root;
        for (int depth = 0; depth < 30; ++depth) {
            Entity node = spawn_spatial(w, at(0, 1, 0));
            w.set_parent(node, parent);
            leaves.push_back(node);
            parent = node;
        }
    }
    spawn_spatial(w, at(9, 9, 9));
    std::vector<std::vector<Entity>> seen;
    app.add_systems(
        Update,
        chain(system<mark_dirty_trees>(),
              system("look", [&](World& world) { seen.push_back(world.resource<DirtyTransformTrees>().roots); }),
              system<propagate_parent_transforms>()));
    app.update();
    ASSERT_EQ(seen.back(), (std::vector<Entity>{late_root, early_root}));  // everything is new
    for (std::size_t i = 0; i < leaves.size(); i += 3) w.get_mut<Transform>(leaves[leaves.size() - 1 - i])->scale.x = 2;
    app.update();
    EXPECT_EQ(seen.back(), (std::vector<Entity>{late_root, early_root}));
    app.update();
    EXPECT_TRUE(seen.back().empty());
    EXPECT_NEAR(w.get<GlobalTransform>(leaves[29])->translation().y, 30.0f, 1e-4f);
}

TEST(Transforms, ALaterRunWalksOnlyWhatChangedSinceTheLastRun) {
    // Two runs of the steps in one tick: the second walks only the tree
    // moved between them, not the one the first run propagated; a leaf that
    // loses its parent is placed on its own by either.
    App app;
    app.use_manual_clock();
    World& w = app.world();
    Entity still = spawn_spatial(w, at(1, 0, 0));
    Entity moved = spawn_spatial(w, at(2, 0, 0));
    Entity leaf = spawn_spatial(w, at(0, 3, 0));
    for (Entity root : {still, moved}) w.set_parent(spawn_spatial(w, at(0, 1, 0)), root);
    w.set_parent(leaf, still);
    std::vector<Entity> second;
    bool move = false;
    app.add_systems(Update,
                    chain(transform_propagation(),
                          system("mover",
                                 [&](World& world) {
                                     if (move) world.get_mut<Transform>(moved)->translation.x += 1;
                                 }),
                          system<mark_dirty_trees>(),
                          system("look", [&](World& world) { second = world.resource<DirtyTransformTrees>().roots; }),
                          system<propagate_parent_transforms>(), system<sync_simple_transforms>()));
    app.update();
    EXPECT_TRUE(second.empty());  // the first run took every new tree
    w.get_mut<Transform>(still)->translation.x = 5;
    move = true;
    app.update();
    EXPECT_EQ(second, std::vector<Entity>{moved});
    EXPECT_EQ(w.get<GlobalTransform>(leaf)->translation(), glm::vec3(5, 3, 0));
    EXPECT_EQ(w.get<GlobalTransform>(w.get<Children>(moved)->list[0])->translation(), glm::vec3(3, 1, 0));
    move = false;
    w.remove_parent(leaf);
    app.update();
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(w.get<GlobalTransform>(leaf)->translation(), glm::vec3(0, 3, 0));
}
