#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;

namespace {

struct Pos {
    int x = 0;
};
struct Vel {
    int v = 0;
};
struct Tag {};

std::vector<int> xs(World& w) {
    std::vector<int> out;
    w.query<const Pos>().each([&](const Pos& p) { out.push_back(p.x); });
    return out;
}

}  // namespace

TEST(World, SpawnOrderSurvivesIdReuseAndComponentChurn) {
    // Two worlds fed the same operations iterate identically, in spawn order,
    // however ids were reused and components came and went.
    auto script = [](World& w) {
        std::vector<Entity> e;
        for (int i = 0; i < 8; ++i) e.push_back(w.spawn(Pos{i}));
        w.despawn(e[2]);
        w.despawn(e[5]);
        Entity a = w.spawn(Pos{100});  // reuses a freed index
        Entity b = w.spawn(Pos{101});
        EXPECT_LT(a.index, 8u);
        w.remove<Pos>(e[0]);
        w.insert(e[0], Pos{0});  // re-added to the oldest entity: still first
        w.remove<Pos>(e[7]);
        w.insert(e[3], Vel{});
        w.remove<Pos>(e[4]);
        w.insert(e[4], Pos{4});
        w.insert(b, Tag{});
        return xs(w);
    };
    World w1, w2;
    std::vector<int> expected{0, 1, 3, 4, 6, 100, 101};
    EXPECT_EQ(script(w1), expected);
    EXPECT_EQ(script(w2), expected);
}

TEST(World, ManyRemovalsKeepOrder) {
    World w;
    std::vector<Entity> e;
    for (int i = 0; i < 200; ++i) e.push_back(w.spawn(Pos{i}, Vel{i}));
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            w.remove<Pos>(e[i]);
        } else {
            expected.push_back(i);
        }
    }
    for (int i = 0; i < 200; i += 6) {
        w.insert(e[i], Pos{i});
    }
    expected.clear();
    for (int i = 0; i < 200; ++i) {
        if (i % 3 != 0 || i % 6 == 0) expected.push_back(i);
    }
    EXPECT_EQ(xs(w), expected);
    std::vector<int> both;
    w.query<const Vel, const Pos>().each([&](const Vel&, const Pos& p) { both.push_back(p.x); });
    EXPECT_EQ(both, expected);
}

TEST(World, PlaceholderAndGoneEntities) {
    World w;
    EXPECT_FALSE(w.is_alive(Entity::PLACEHOLDER));
    EXPECT_FALSE(w.despawn(Entity::PLACEHOLDER));
    EXPECT_EQ(Entity{}, Entity::PLACEHOLDER);
    Entity a = w.spawn(Pos{1});
    EXPECT_TRUE(w.despawn(a));
    EXPECT_FALSE(w.despawn(a));  // already gone: no-op
    Entity b = w.spawn(Pos{2});
    EXPECT_EQ(b.index, a.index);  // index reused with a new generation
    EXPECT_NE(b, a);
    EXPECT_FALSE(w.is_alive(a));
    EXPECT_FALSE(w.despawn(a));  // the stale id must not touch the new entity
    EXPECT_TRUE(w.is_alive(b));
    EXPECT_EQ(w.get<Pos>(a), nullptr);
    EXPECT_EQ(w.get<Pos>(b)->x, 2);
    EXPECT_FALSE(w.set_parent(b, Entity::PLACEHOLDER));
    EXPECT_EQ(w.entity_count(), 1u);
}

TEST(World, DespawnTakesTheWholeSubtree) {
    World w;
    Entity root = w.spawn(Pos{0});
    Entity mid = w.spawn(Pos{1});
    Entity leaf = w.spawn(Pos{2});
    Entity other = w.spawn(Pos{3});
    Entity sibling = w.spawn(Pos{4});
    ASSERT_TRUE(w.set_parent(mid, root));
    ASSERT_TRUE(w.set_parent(leaf, mid));
    ASSERT_TRUE(w.set_parent(sibling, root));
    EXPECT_FALSE(w.set_parent(root, leaf));  // would close a loop
    EXPECT_FALSE(w.set_parent(root, root));

    EXPECT_TRUE(w.despawn(mid));
    EXPECT_FALSE(w.is_alive(leaf));
    ASSERT_TRUE(w.is_alive(root));
    EXPECT_EQ(w.get<Children>(root)->list, std::vector<Entity>{sibling});

    EXPECT_TRUE(w.despawn(root));
    EXPECT_FALSE(w.is_alive(sibling));
    EXPECT_TRUE(w.is_alive(other));
    EXPECT_EQ(xs(w), std::vector<int>{3});

    // Re-parenting moves the child between the lists.
    Entity p1 = w.spawn(), p2 = w.spawn(), c = w.spawn();
    w.set_parent(c, p1);
    w.set_parent(c, p2);
    EXPECT_FALSE(w.has<Children>(p1));
    EXPECT_EQ(w.parent_of(c), p2);
    EXPECT_TRUE(w.remove_parent(c));
    EXPECT_EQ(w.parent_of(c), Entity::PLACEHOLDER);
}

TEST(World, QueryFiltersAndAccess) {
    World w;
    Entity a = w.spawn(Pos{1}, Vel{10});
    Entity b = w.spawn(Pos{2}, Vel{20}, Tag{});
    w.spawn(Pos{3});
    std::vector<int> with, without;
    w.query<Pos, const Vel>().with<Tag>().each([&](Pos& p, const Vel& v) {
        p.x += v.v;
        with.push_back(p.x);
    });
    w.query<const Pos>().without<Tag>().each([&](Entity, const Pos& p) { without.push_back(p.x); });
    EXPECT_EQ(with, std::vector<int>{22});
    EXPECT_EQ(without, (std::vector<int>{1, 3}));
    EXPECT_EQ(w.query<const Pos>().count(), 3u);
    EXPECT_EQ((w.query<const Vel>().entities()), (std::vector<Entity>{a, b}));
    EXPECT_EQ((w.query<const Pos, const Tag>().entities()), std::vector<Entity>{b});
    EXPECT_EQ((w.query<const Pos, const Vel>().with<Vel>().without<Pos>().count()), 0u);
}

TEST(World, CommandsApplyInOrder) {
    World w;
    Entity keep = w.spawn(Pos{1});
    Entity spawned = w.commands().spawn(Pos{7}, Vel{1});
    w.commands().insert(keep, Vel{2});
    w.commands().despawn(spawned);
    w.commands().despawn(spawned);  // second despawn of a gone entity: nothing
    w.commands().insert(spawned, Tag{});  // to a gone entity: dropped
    w.commands().add([](World& world) { world.commands().insert_resource(Pos{42}); });
    EXPECT_FALSE(w.has<Vel>(keep));
    w.apply_commands();
    EXPECT_TRUE(w.has<Vel>(keep));
    EXPECT_FALSE(w.is_alive(spawned));
    EXPECT_EQ(w.resource<Pos>().x, 42);  // queued while applying, applied in the same pass
    EXPECT_TRUE(w.commands().empty());
}

TEST(World, EveryDirectOperationOnAStaleIdIsANoOp) {
    // The stale id's index now belongs to a newer entity: nothing done through
    // the old id may reach it.
    World w;
    Entity old = w.spawn(Pos{1});
    Entity parent = w.spawn();
    w.despawn(old);
    Entity reuse = w.spawn(Pos{2});
    ASSERT_EQ(reuse.index, old.index);

    EXPECT_EQ(w.insert(old, Pos{99}), nullptr);
    EXPECT_EQ(w.insert(old, Vel{5}), nullptr);
    EXPECT_EQ(w.insert(Entity::PLACEHOLDER, Vel{5}), nullptr);
    EXPECT_FALSE(w.remove<Pos>(old));
    EXPECT_FALSE(w.has<Pos>(old));
    EXPECT_EQ(w.get<Pos>(old), nullptr);
    EXPECT_EQ(w.get_mut<Pos>(old), nullptr);
    EXPECT_FALSE(w.set_changed<Pos>(old));
    EXPECT_FALSE(w.is_added<Pos>(old));
    EXPECT_FALSE(w.set_parent(old, parent));
    EXPECT_FALSE(w.set_parent(parent, old));
    EXPECT_FALSE(w.remove_parent(old));
    EXPECT_FALSE(w.despawn(old));
    EXPECT_EQ(w.spawn_serial(old), 0u);

    EXPECT_TRUE(w.is_alive(reuse));
    EXPECT_EQ(w.get<Pos>(reuse)->x, 2);
    EXPECT_FALSE(w.has<Vel>(reuse));
    EXPECT_FALSE(w.has<Children>(parent));
    EXPECT_EQ(w.parent_of(reuse), Entity::PLACEHOLDER);
    EXPECT_EQ(w.insert(reuse, Vel{3})->v, 3);  // the live id still works
}

TEST(World, MissingResourceNamesItsType) {
    World w;
    try {
        (void)w.resource<Pos>();
        FAIL() << "no error";
    } catch (const MissingResource& e) {
        EXPECT_NE(std::string(e.what()).find("Pos"), std::string::npos) << e.what();
    }
    EXPECT_THROW(w.resource_mut<Vel>(), MissingResource);
    try {
        MessageWriter<Tag> writer(w);
        FAIL() << "no error";
    } catch (const MissingResource& e) {
        EXPECT_NE(std::string(e.what()).find("message not registered"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Tag"), std::string::npos) << e.what();
    }
    MessageReader<Tag> reader;  // a reader of a type nobody registered just reads nothing
    EXPECT_TRUE(reader.read(w).empty());
}
