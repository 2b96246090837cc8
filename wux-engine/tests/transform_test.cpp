#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine.hpp"
#include "engine/transform_walks.hpp"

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

TEST(Transforms, ALaterRunPlacesLooseEntitiesChangedSinceTheFirst) {
    // Between two runs of the steps in one tick: a loose entity moves, one
    // is spawned, one loses its parent. The second run places each; the one
    // moved before the first run stays placed.
    App app;
    app.use_manual_clock();
    World& w = app.world();
    Entity early = spawn_spatial(w, at(1, 0, 0));
    Entity late = spawn_spatial(w, at(2, 0, 0));
    Entity root = spawn_spatial(w, at(0, 5, 0));
    Entity freed = spawn_spatial(w, at(0, 0, 3));
    w.set_parent(freed, root);
    Entity spawned = Entity::PLACEHOLDER;
    int frame = 0;
    app.add_systems(
        Update, chain(system("before",
                             [&](World& world) { world.get_mut<Transform>(early)->translation.x = float(10 + frame); }),
                      transform_propagation(),
                      system("between",
                             [&](World& world) {
                                 world.get_mut<Transform>(late)->translation.x = float(20 + frame);
                                 if (frame == 1) {
                                     spawned = spawn_spatial(world, at(7, 7, 7));
                                     world.remove_parent(freed);
                                 }
                             }),
                      transform_propagation()));
    for (frame = 0; frame < 3; ++frame) {
        app.update();
        for (Entity e : {early, late, freed, spawned}) {
            if (e == Entity::PLACEHOLDER || w.parent_of(e) != Entity::PLACEHOLDER) continue;
            EXPECT_EQ(w.get<GlobalTransform>(e)->matrix, w.get<Transform>(e)->matrix()) << "frame " << frame;
        }
    }
    EXPECT_EQ(w.get<GlobalTransform>(late)->translation(), glm::vec3(22, 0, 0));
    EXPECT_EQ(w.get<GlobalTransform>(freed)->translation(), glm::vec3(0, 0, 3));
}

TEST(Transforms, AGlobalGivenLaterIsWrittenHoweverItsSlotIsTaken) {
    // Entities placed long before they get a GlobalTransform, each given one
    // in a frame where nothing else changes, so that only the scan for new
    // globals finds it. The storage takes each slot another way: after the
    // newest slot, after it for an older entity (loose, and a tree's node),
    // and in the dead slot the entity's own global left.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    Entity older = w.spawn(at(1, 0, 0));
    Entity back = w.spawn(at(2, 0, 0), GlobalTransform{});
    Entity root = w.spawn(at(0, 10, 0), GlobalTransform{});
    Entity child = w.spawn(at(0, 0, 3));
    w.set_parent(child, root);
    Entity newest = w.spawn(at(3, 0, 0));
    app.update();
    app.update();
    auto given = [&](auto&& change, Entity e, glm::vec3 expected) {
        change();
        app.update();
        ASSERT_TRUE(w.has<GlobalTransform>(e));
        EXPECT_EQ(w.get<GlobalTransform>(e)->translation(), expected) << "entity " << e.index;
    };
    given([&] { w.insert(newest, GlobalTransform{}); }, newest, {3, 0, 0});
    given([&] { w.insert(older, GlobalTransform{}); }, older, {1, 0, 0});
    given([&] { w.insert(child, GlobalTransform{}); }, child, {0, 10, 3});
    w.remove<GlobalTransform>(back);
    app.update();
    given([&] { w.insert(back, GlobalTransform{}); }, back, {2, 0, 0});
}

namespace {

// Bit-for-bit what a walk of every tree from scratch writes.
void expect_placed_from_scratch(World& w, Entity e, const glm::mat4& parent) {
    glm::mat4 global = parent;
    if (const Transform* t = w.get<Transform>(e)) {
        global = parent * t->matrix();
        if (const GlobalTransform* g = w.get<GlobalTransform>(e)) {
            EXPECT_EQ(std::memcmp(&g->matrix, &global, sizeof global), 0) << "entity " << e.index;
        }
    }
    if (const Children* c = w.get<Children>(e))
        for (Entity child : c->list) expect_placed_from_scratch(w, child, global);
}

void expect_visible_from_scratch(World& w, Entity e, bool parent_visible) {
    const Visibility* v = w.get<Visibility>(e);
    if (!v) return;
    const bool visible = *v == Visibility::Visible || (*v == Visibility::Inherited && parent_visible);
    if (const InheritedVisibility* iv = w.get<InheritedVisibility>(e)) {
        EXPECT_EQ(iv->visible, visible) << "entity " << e.index;
    }
    if (const Children* c = w.get<Children>(e))
        for (Entity child : c->list) expect_visible_from_scratch(w, child, visible);
}

}  // namespace

namespace {

// Bit-for-bit what a walk from scratch writes, down to the first
// TransformWalkStop on each path (the stop itself included).
void expect_placed_to_stops(World& w, Entity e, const glm::mat4& parent) {
    glm::mat4 global = parent;
    if (const Transform* t = w.get<Transform>(e)) {
        global = parent * t->matrix();
        if (const GlobalTransform* g = w.get<GlobalTransform>(e)) {
            EXPECT_EQ(std::memcmp(&g->matrix, &global, sizeof global), 0) << "entity " << e.index;
        }
    }
    if (w.has<TransformWalkStop>(e)) return;
    if (const Children* c = w.get<Children>(e))
        for (Entity child : c->list) expect_placed_to_stops(w, child, global);
}

// Trees that move, bend, change shape, lose and regain nodes (whose indices
// come back), hide and show, with globals now and then written by hand,
// propagated twice a frame: after every frame each placement and visibility
// is the one a walk of everything from scratch gives. With `limited`, some
// nodes are stops (and stop being ones), the first walk of a frame is a
// limited one, which places everything down to the stops as a walk from
// scratch would, and PostUpdate's full walk the rest. With `holds`, some
// entities carry a TransformWalkHold held and let go at random: a held root
// is placed and nothing below it, and a tree let go is placed whole. With
// `writer`, a system before the walk rewrites every node of two trees and a
// few single entities (alone ones among them) and lists what it wrote as
// WrittenPlacements: one node of each tree, and each single one.
void walks_leave_what_a_walk_of_everything_would(bool limited, bool holds = false, bool writer = false) {
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    std::uint32_t seed = 2463534242u;
    auto next = [&](std::uint32_t n) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed % n;
    };
    auto any_transform = [&] {
        Transform t = at(float(next(9)) - 4.0f, float(next(5)), float(next(7)) * 0.5f);
        t.rotation = glm::normalize(glm::quat(1.0f, float(next(5)) * 0.1f, float(next(3)) * 0.2f, -0.3f));
        t.scale = glm::vec3(1.0f + float(next(3)) * 0.25f);
        return t;
    };
    const Visibility kinds[] = {Visibility::Inherited, Visibility::Visible, Visibility::Hidden};
    std::vector<Entity> all;
    auto grow = [&] {
        Entity e = spawn_spatial(w, any_transform(), kinds[next(3)]);
        if (next(8) == 0) w.remove<GlobalTransform>(e);  // placed through, not written
        if (limited && next(3) == 0) w.insert(e, TransformWalkStop{});
        if (holds && next(2) == 0) w.insert(e, TransformWalkHold{next(2) == 0});
        if (!all.empty() && next(5) != 0) w.set_parent(e, all[next(std::uint32_t(all.size()))]);
        all.push_back(e);
    };
    for (int i = 0; i < 60; ++i) grow();
    auto alive = [&] { std::erase_if(all, [&](Entity e) { return !w.is_alive(e); }); };
    // Let go this frame: only the frame's full walk places what the holds left.
    std::vector<Entity> let_go;
    auto pick = [&] { return all[next(std::uint32_t(all.size()))]; };
    auto mutate = [&](World&) {
        for (int k = 0; k < 6; ++k) {
            alive();
            const Entity e = pick();
            switch (next(8)) {
                case 0: *w.get_mut<Transform>(e) = any_transform(); break;
                case 1: w.set_changed<Transform>(e); break;
                case 2: w.set_parent(e, pick()); break;
                case 3: w.remove_parent(e); break;
                case 4:
                    if (all.size() > 30) w.despawn(e);
                    grow();
                    break;
                case 5:
                    if (GlobalTransform* g = w.get_mut<GlobalTransform>(e)) {
                        // By hand; a new leaf elsewhere in its tree has the tree walked, which undoes it.
                        // The leaf stays (no other change picks it), so the tree stays a tree.
                        g->matrix[3][0] += 100.0f;
                        Entity root = e;
                        while (w.parent_of(root) != Entity::PLACEHOLDER) root = w.parent_of(root);
                        w.set_parent(spawn_spatial(w, any_transform()), root);
                    }
                    break;
                case 6: *w.get_mut<Visibility>(e) = kinds[next(3)]; break;
                case 7:
                    if (holds && w.has<TransformWalkHold>(e)) {
                        bool& held = w.get_mut<TransformWalkHold>(e)->held;
                        held = !held;
                        if (!held) let_go.push_back(e);
                        break;
                    }
                    if (!limited) break;  // a frame where this one is left alone
                    if (w.has<TransformWalkStop>(e)) {
                        w.remove<TransformWalkStop>(e);
                    } else {
                        w.insert(e, TransformWalkStop{});
                    }
                    break;
                default: break;
            }
        }
    };
    // Trees rewritten whole, each listed by one of its nodes, then single
    // entities, each listed.
    auto write = [&](World&) {
        if (!writer) return;
        alive();
        WrittenPlacements& listed = written_placements(w);
        for (int k = 0; k < 2; ++k) {
            Entity top = pick();
            while (w.parent_of(top) != Entity::PLACEHOLDER) top = w.parent_of(top);
            std::vector<Entity> tree{top};
            for (std::size_t i = 0; i < tree.size(); ++i)
                if (const Children* c = w.get<Children>(tree[i]))
                    tree.insert(tree.end(), c->list.begin(), c->list.end());
            for (Entity e : tree)
                if (Transform* t = w.get_mut<Transform>(e)) *t = any_transform();
            listed.entities.push_back(tree[next(std::uint32_t(tree.size()))]);
        }
        for (int k = 0; k < 3; ++k) {
            const Entity e = pick();
            if (Transform* t = w.get_mut<Transform>(e)) {
                *t = any_transform();
                listed.entities.push_back(e);
            }
        }
    };
    if (limited) {
        auto check = [&](World&) {
            alive();
            for (Entity e : all) {
                if (w.parent_of(e) != Entity::PLACEHOLDER || !w.has<Children>(e)) continue;
                if (const auto* hold = w.get<TransformWalkHold>(e); hold && hold->held) continue;
                if (std::find(let_go.begin(), let_go.end(), e) != let_go.end()) continue;
                expect_placed_to_stops(w, e, glm::mat4(1.0f));
            }
        };
        app.add_systems(Update, chain(system("mutate", mutate), system("write", write), limited_transform_propagation(),
                                      system("check", check), system("again", mutate)));
    } else {
        app.add_systems(Update, chain(system("mutate", mutate), system("write", write), transform_propagation(),
                                      system("again", mutate)));
    }
    for (int frame = 0; frame < 120; ++frame) {
        let_go.clear();
        app.update();
        alive();
        for (Entity e : all) {
            if (w.parent_of(e) != Entity::PLACEHOLDER) continue;
            if (const auto* hold = w.get<TransformWalkHold>(e); hold && hold->held && w.has<Children>(e)) {
                if (const GlobalTransform* g = w.get<GlobalTransform>(e)) {
                    EXPECT_EQ(g->matrix, w.get<Transform>(e)->matrix()) << "entity " << e.index;
                }
            } else if (w.has<Children>(e)) {
                expect_placed_from_scratch(w, e, glm::mat4(1.0f));
            } else if (const GlobalTransform* g = w.get<GlobalTransform>(e)) {
                // Alone: no product (a former root may keep the sign of a zero from its last one).
                EXPECT_EQ(g->matrix, w.get<Transform>(e)->matrix()) << "entity " << e.index;
            }
            expect_visible_from_scratch(w, e, true);
        }
        if (::testing::Test::HasFailure()) FAIL() << "frame " << frame;
    }
}

}  // namespace

TEST(Transforms, WalksOfWhatChangedLeaveWhatAWalkOfEverythingWould) {
    walks_leave_what_a_walk_of_everything_would(false);
}

TEST(Transforms, LimitedWalksThenAFullOneLeaveWhatAWalkOfEverythingWould) {
    walks_leave_what_a_walk_of_everything_would(true);
}

TEST(Transforms, HeldTreesThenLetGoLeaveWhatAWalkOfEverythingWould) {
    walks_leave_what_a_walk_of_everything_would(false, true);
    walks_leave_what_a_walk_of_everything_would(true, true);
}

TEST(Transforms, PlacementsAWriterListedLeaveWhatAWalkOfEverythingWould) {
    walks_leave_what_a_walk_of_everything_would(false, false, true);
    walks_leave_what_a_walk_of_everything_would(true, true, true);
}

TEST(Transforms, AHeldRootIsPlacedAloneAndItsTreeWholeOnceLetGo) {
    // A body moves and bends while held: only its root follows. Let go with
    // nothing changed since, the next walk places every node as a walk from
    // scratch would; held again, its nodes stay where they were.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    const Entity body = spawn_spatial(w, at(0, 0, 0), TransformWalkHold{});
    const Entity bone = spawn_spatial(w, at(0, 1, 0));
    const Entity part = spawn_spatial(w, at(0, 0, 1));
    w.set_parent(bone, body);
    w.set_parent(part, bone);
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(part)->translation(), glm::vec3(0, 1, 1));

    w.get_mut<TransformWalkHold>(body)->held = true;
    w.get_mut<Transform>(body)->translation.x = 3.0f;
    w.get_mut<Transform>(bone)->rotation = glm::normalize(glm::quat(1.0f, 0.3f, 0.0f, 0.2f));
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(body)->translation(), glm::vec3(3, 0, 0));
    EXPECT_EQ(w.get<GlobalTransform>(bone)->translation(), glm::vec3(0, 1, 0));
    EXPECT_EQ(w.get<GlobalTransform>(part)->translation(), glm::vec3(0, 1, 1));
    app.update();  // still held, nothing changed
    EXPECT_EQ(w.get<GlobalTransform>(part)->translation(), glm::vec3(0, 1, 1));

    w.get_mut<TransformWalkHold>(body)->held = false;
    app.update();
    expect_placed_from_scratch(w, body, glm::mat4(1.0f));
    EXPECT_EQ(w.get<GlobalTransform>(bone)->translation(), glm::vec3(3, 1, 0));

    w.get_mut<TransformWalkHold>(body)->held = true;
    w.get_mut<Transform>(body)->translation.x = 5.0f;
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(body)->translation(), glm::vec3(5, 0, 0));
    EXPECT_EQ(w.get<GlobalTransform>(bone)->translation(), glm::vec3(3, 1, 0));
}

TEST(Transforms, ALimitedWalkStopsAtAStopAndTheNextFullWalkPlacesWhatItLeft) {
    // A body (stop at its root) and a plain tree move before a limited walk;
    // a system after it reads them. The body's root and all of the plain
    // tree are placed there, the body's nodes are not; PostUpdate's full
    // walk places them though nothing changed after the limited walk. Later
    // a node deep in the body changes alone: it and its child are placed
    // again, its parent and the root are not rewritten.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    const Entity body = spawn_spatial(w, at(0, 0, 0), TransformWalkStop{});
    const Entity bone = spawn_spatial(w, at(0, 1, 0));
    const Entity part = spawn_spatial(w, at(0, 0, 1));
    const Entity tip = spawn_spatial(w, at(0, 0, 2));
    w.set_parent(bone, body);
    w.set_parent(part, bone);
    w.set_parent(tip, part);
    const Entity plain = spawn_spatial(w, at(0, 0, 0));
    const Entity leaf = spawn_spatial(w, at(0, 1, 0));
    w.set_parent(leaf, plain);
    float x = 0.0f;
    bool move = false;
    std::vector<glm::vec3> seen;  // body, bone, part, plain, leaf: after the limited walk
    app.add_systems(Update, chain(system("move",
                                         [&](World& world) {
                                             if (!move) return;
                                             world.get_mut<Transform>(body)->translation.x = x;
                                             world.get_mut<Transform>(plain)->translation.x = x;
                                         }),
                                  limited_transform_propagation(), system("read", [&](World& world) {
                                      seen.clear();
                                      for (Entity e : {body, bone, part, plain, leaf})
                                          seen.push_back(world.get<GlobalTransform>(e)->translation());
                                  })));
    std::vector<bool> rewritten;  // body, bone, part, tip: since the frame before
    app.add_systems(Last, system("changed", [&](World& world) {
                        rewritten.clear();
                        for (Entity e : {body, bone, part, tip})
                            rewritten.push_back(world.is_changed<GlobalTransform>(e));
                    }));
    app.update();  // everything new: the first limited walk places the body's root only
    EXPECT_EQ(seen[1], glm::vec3(0, 0, 0));
    EXPECT_EQ(w.get<GlobalTransform>(tip)->translation(), glm::vec3(0, 1, 3));

    move = true;
    x = 4.0f;
    app.update();
    EXPECT_EQ(seen, (std::vector<glm::vec3>{{4, 0, 0}, {0, 1, 0}, {0, 1, 1}, {4, 0, 0}, {4, 1, 0}}));
    EXPECT_EQ(w.get<GlobalTransform>(bone)->translation(), glm::vec3(4, 1, 0));
    EXPECT_EQ(w.get<GlobalTransform>(tip)->translation(), glm::vec3(4, 1, 3));
    EXPECT_EQ(rewritten, (std::vector<bool>{true, true, true, true}));

    move = false;
    app.update();  // nothing changed: nothing is rewritten
    EXPECT_EQ(rewritten, (std::vector<bool>{false, false, false, false}));

    w.get_mut<Transform>(part)->translation.z = 5.0f;
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(part)->translation(), glm::vec3(4, 1, 5));
    EXPECT_EQ(w.get<GlobalTransform>(tip)->translation(), glm::vec3(4, 1, 7));
    EXPECT_EQ(rewritten, (std::vector<bool>{false, false, true, true}));

    // Without stops a limited walk is a full one.
    w.remove<TransformWalkStop>(body);
    move = true;
    x = 6.0f;
    app.update();
    EXPECT_EQ(seen[1], glm::vec3(6, 1, 0));
    EXPECT_EQ(seen[2], glm::vec3(6, 1, 5));
}

TEST(Transforms, PartsWhereTheirBoneIsGetTheBitsOfTheProduct) {
    // Children placed where their parent is, only moved from it, or turned,
    // under parents whose matrices hold negative zeros, mirrorings and large
    // values: each global is bit for bit glm's product.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    std::vector<Transform> parents;
    parents.push_back(at(1, -0.0f, 3));
    Transform flipped = at(0, 1, 0);  // its first column is all negative, zeros too
    flipped.scale = {-1.0f, 1.0f, 1.0f};
    parents.push_back(flipped);
    Transform mirrored = at(-0.0f, 2, -5);
    mirrored.scale = {-1.0f, 1.0f, -0.0f};
    mirrored.rotation = glm::quat(0.0f, 0.0f, 1.0f, 0.0f);
    parents.push_back(mirrored);
    Transform turned = at(1e30f, -1e-30f, 0.5f);
    turned.rotation = glm::normalize(glm::quat(0.3f, -0.5f, 0.7f, -0.1f));
    turned.scale = {3.0f, 1e-20f, -2.0f};
    parents.push_back(turned);
    Transform moved_turned = at(0.25f, 0, 0);
    moved_turned.rotation = glm::normalize(glm::quat(1.0f, 0.0f, 0.0f, -0.2f));
    std::vector<Entity> roots;
    for (const Transform& p : parents) {
        const Entity root = spawn_spatial(w, p);
        Entity under = root;
        for (const Transform& local : {Transform{}, at(0, 0.5f, -0.0f), moved_turned, Transform{}}) {
            const Entity child = spawn_spatial(w, local);
            w.set_parent(child, under);
            under = child;
        }
        roots.push_back(root);
    }
    for (int frame = 0; frame < 2; ++frame) {
        app.update();
        for (Entity root : roots) expect_placed_from_scratch(w, root, glm::mat4(1.0f));
        for (Entity root : roots) w.get_mut<Transform>(root)->translation.y += 1.0f;
    }
}

TEST(Transforms, FewChangesAmongManyReachTheirGlobals) {
    // Frames that link nothing and change a few placements among hundreds
    // (first, last, inside and across runs of unchanged slots): each change
    // reaches its global.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    std::vector<Entity> roots, leaves, alone;
    for (int i = 0; i < 100; ++i) {
        roots.push_back(spawn_spatial(w, at(float(i), 0, 0)));
        leaves.push_back(spawn_spatial(w, at(0, 1, 0)));
        w.set_parent(leaves.back(), roots.back());
        alone.push_back(spawn_spatial(w, at(0, 0, float(i))));
    }
    app.update();
    const std::vector<std::vector<std::size_t>> frames{{0}, {99}, {7, 8}, {15, 16, 17, 63}, {}, {31, 32, 33, 34, 35}};
    float shift = 0.0f;
    for (const auto& picks : frames) {
        shift += 0.5f;
        for (std::size_t i : picks) {
            w.get_mut<Transform>(roots[i])->translation.y = shift;
            w.get_mut<Transform>(leaves[(i * 37) % 100])->translation.x = shift;
            w.get_mut<Transform>(alone[i])->translation.y = shift;
        }
        app.update();
        for (Entity root : roots) expect_placed_from_scratch(w, root, glm::mat4(1.0f));
        for (Entity e : alone) EXPECT_EQ(w.get<GlobalTransform>(e)->matrix, w.get<Transform>(e)->matrix());
        if (HasFailure()) FAIL() << "after " << picks.size() << " changes, shift " << shift;
    }
}

TEST(Transforms, ATreeLaidOutWhereASmallerOneWasTakesTheListOfOneThatWentAway) {
    // A body spawned in a warm game lands on the index of a smaller one that
    // was despawned; its layout takes the node list of a larger one that
    // went away, so the trees' room neither grows nor gains a list.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    auto tree = [&](int nodes, float x) {
        const Entity root = w.spawn(at(x, 0, 0), GlobalTransform{});
        Entity up = root;
        for (int k = 1; k < nodes; ++k) {
            const Entity child = w.spawn(at(0, 1, 0), GlobalTransform{});
            w.set_parent(child, up);
            up = child;
        }
        return root;
    };
    const Entity large = tree(6, 1);
    const Entity small = tree(2, 2);
    app.update();
    const LaidOutRoom warm = laid_out_room(w);
    EXPECT_EQ(warm.lists, 2u);
    EXPECT_GE(warm.nodes, 8u);

    // The small one last: its indices are the first handed out again.
    w.despawn(large);
    w.despawn(small);
    const std::uint32_t small_indices[] = {small.index, small.index + 1};
    const Entity body = tree(6, 3);
    EXPECT_TRUE(body.index == small_indices[0] || body.index == small_indices[1]);
    app.update();
    const LaidOutRoom after = laid_out_room(w);
    EXPECT_EQ(after.lists, warm.lists);
    EXPECT_EQ(after.nodes, warm.nodes);
    // Laid out right: the deepest node is five steps up from the root.
    Entity deepest = body;
    while (const Children* c = w.get<Children>(deepest)) deepest = c->list.front();
    EXPECT_EQ(w.get<GlobalTransform>(deepest)->translation(), glm::vec3(3, 5, 0));

    // A tree that grows on its own index where none as large went away has
    // its list grown, and is laid out right.
    const Entity tip = w.spawn(at(0, 0, 1), GlobalTransform{});
    w.set_parent(tip, deepest);
    for (int k = 0; k < 4; ++k) w.set_parent(w.spawn(at(0, 0, 1), GlobalTransform{}), body);
    app.update();
    EXPECT_EQ(w.get<GlobalTransform>(tip)->translation(), glm::vec3(3, 5, 1));
    EXPECT_EQ(laid_out_room(w).lists, warm.lists);
}

TEST(Transforms, TheWalkHasAnEntryForEveryIndexTheWorldHandsOutOnceItGrew) {
    // A body spawned at a new highest index (the world's entities grew in a
    // batch of plain ones) has its tree's entry waiting: the walk gave its
    // lists by index room for every index when the world outgrew them.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    const Entity first = w.spawn(at(1, 0, 0), GlobalTransform{});
    w.set_parent(w.spawn(at(0, 1, 0), GlobalTransform{}), first);
    for (int k = 0; k < 40; ++k) w.spawn(at(0, 0, 0), GlobalTransform{});
    app.update();
    const LaidOutRoom warm = laid_out_room(w);
    EXPECT_GE(warm.roots, 42u);

    const Entity body = w.spawn(at(2, 0, 0), GlobalTransform{});
    const Entity hand = w.spawn(at(0, 0, 3), GlobalTransform{});
    w.set_parent(hand, body);
    ASSERT_LT(body.index, warm.roots);
    app.update();
    EXPECT_EQ(laid_out_room(w).roots, warm.roots);
    EXPECT_EQ(w.get<GlobalTransform>(hand)->translation(), glm::vec3(2, 0, 3));
}

TEST(Transforms, TreesGivenRoomAheadAreLaidOutInItAndALargerOneMakesRoomForTheLargest) {
    // A level's set-up makes room for the bodies it can hold: trees spawned
    // up to that many and that large take the lists made ahead, and neither
    // the lists nor their room grow.
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    World& w = app.world();
    std::vector<Entity> roots;
    auto tree = [&](int nodes, float x) {
        const Entity root = w.spawn(at(x, 0, 0), GlobalTransform{});
        roots.push_back(root);
        Entity up = root;
        for (int k = 1; k < nodes; ++k) {
            const Entity child = w.spawn(at(0, 1, 0), GlobalTransform{});
            w.set_parent(child, up);
            up = child;
        }
        return up;
    };
    reserve_laid_out_trees(w, 3, 6);
    const LaidOutRoom ahead = laid_out_room(w);
    EXPECT_EQ(ahead.lists, 3u);
    EXPECT_GE(ahead.nodes, 18u);
    std::vector<Entity> tips;
    for (int k = 0; k < 3; ++k) tips.push_back(tree(k + 4, float(k)));
    app.update();
    const LaidOutRoom after = laid_out_room(w);
    EXPECT_EQ(after.lists, ahead.lists);
    EXPECT_EQ(after.nodes, ahead.nodes);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w.get<GlobalTransform>(tips[k])->translation(), glm::vec3(k, k + 3, 0));

    // Past the room made: a new list, with room for the largest tree seen
    // (an 8-node one now), so that its spare list serves any of them.
    const Entity big = tree(8, 9);
    app.update();
    EXPECT_EQ(laid_out_room(w).lists, ahead.lists + 1);
    EXPECT_EQ(w.get<GlobalTransform>(big)->translation(), glm::vec3(9, 7, 0));
    const Entity small = tree(2, 5);
    app.update();
    EXPECT_EQ(laid_out_room(w).nodes, ahead.nodes + 8 + 8);
    EXPECT_EQ(w.get<GlobalTransform>(small)->translation(), glm::vec3(5, 1, 0));

    // The next level's set-up counts the lists of the trees gone since:
    // two of them have room for the largest, so one list is made.
    for (const Entity root : roots) w.despawn(root);
    reserve_laid_out_trees(w, 3, 6);
    EXPECT_EQ(laid_out_room(w).lists, ahead.lists + 2 + 1);
}
