#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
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
    w.commands().despawn(spawned);        // second despawn of a gone entity: nothing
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

namespace {

struct Name {
    std::string text;
};
// Counts its live copies through the shared token.
struct Life {
    std::shared_ptr<int> token;
};

struct Rng {
    std::uint32_t s;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// What the world should hold, kept the plain way.
struct Model {
    struct Row {
        Entity e;
        std::optional<int> pos;
        std::optional<std::string> name;
        bool tag = false;
        bool life = false;
        bool queued = false;  // spawned through commands, not applied yet
    };
    std::vector<Row> rows;  // in spawn order
    Row* find(Entity e) {
        for (Row& r : rows)
            if (r.e == e) return &r;
        return nullptr;
    }
};

}  // namespace

TEST(World, RandomChurnIteratesLikeAPlainListInSpawnOrder) {
    // Spawns (alone and in batches, directly and through commands), despawns,
    // removals and late inserts in random order; after each burst every kind
    // of query must list exactly the model's entities in spawn order, and
    // every removed component's value must be gone at once.
    for (std::uint32_t seed : {1u, 7u, 2024u, 99991u}) {
        World w;
        Model model;
        Rng rng{seed};
        auto token = std::make_shared<int>(0);
        auto live = [&]() {
            std::vector<Model::Row*> out;
            for (auto& r : model.rows)
                if (w.is_alive(r.e) && !r.queued) out.push_back(&r);
            return out;
        };
        auto pick = [&]() -> Model::Row* {
            auto l = live();
            return l.empty() ? nullptr : l[rng.below(std::uint32_t(l.size()))];
        };
        for (int burst = 0; burst < 60; ++burst) {
            const int ops = 1 + int(rng.below(burst % 10 == 0 ? 400 : 30));
            for (int op = 0; op < ops; ++op) {
                const std::uint32_t what = rng.below(100);
                if (what < 25) {
                    const int v = int(rng.below(1000));
                    const bool queued = rng.below(2);
                    Entity e = queued ? w.commands().spawn(Pos{v}, Name{fmt::format("n{}", v)})
                                      : w.spawn(Pos{v}, Name{fmt::format("n{}", v)});
                    model.rows.push_back({e, v, fmt::format("n{}", v), false, false, queued});
                } else if (what < 30) {
                    Entity e = w.spawn(Pos{-1});
                    model.rows.push_back({e, -1, std::nullopt});
                } else if (what < 45) {
                    if (Model::Row* r = pick()) {
                        w.despawn(r->e);
                        r->e = Entity::PLACEHOLDER;
                    }
                } else if (what < 60) {
                    if (Model::Row* r = pick()) {
                        w.remove<Pos>(r->e);
                        r->pos.reset();
                    }
                } else if (what < 70) {
                    if (Model::Row* r = pick()) {
                        w.remove<Name>(r->e);
                        r->name.reset();
                    }
                } else if (what < 82) {
                    if (Model::Row* r = pick()) {
                        const int v = int(rng.below(1000));
                        w.insert(r->e, Pos{v});
                        r->pos = v;
                    }
                } else if (what < 88) {
                    if (Model::Row* r = pick()) {
                        w.insert(r->e, Name{"late"});
                        r->name = "late";
                    }
                } else if (what < 94) {
                    if (Model::Row* r = pick()) {
                        if (r->tag) {
                            w.remove<Tag>(r->e);
                        } else {
                            w.insert(r->e, Tag{});
                        }
                        r->tag = !r->tag;
                    }
                } else if (Model::Row* r = pick()) {
                    if (r->life) {
                        w.commands().remove<Life>(r->e);
                    } else {
                        w.commands().insert(r->e, Life{token});
                    }
                    r->life = !r->life;
                }
            }
            w.apply_commands();
            for (auto& r : model.rows) r.queued = false;
            if (burst % 20 == 19) {
                // Most names go at once with no query between (the storage
                // squeezes itself), then every third comes back late.
                int k = 0;
                for (Model::Row* r : live()) {
                    w.remove<Name>(r->e);
                    r->name.reset();
                }
                for (Model::Row* r : live()) {
                    if (k++ % 3 == 0) {
                        w.insert(r->e, Name{"back"});
                        r->name = "back";
                    }
                }
            }
            std::erase_if(model.rows, [](const Model::Row& r) { return r.e == Entity::PLACEHOLDER; });

            std::vector<int> want_pos, want_both, want_tagged, want_untagged;
            std::vector<std::string> want_names;
            std::size_t lives = 0;
            for (const auto& r : model.rows) {
                if (r.pos) want_pos.push_back(*r.pos);
                if (r.pos && r.name) want_both.push_back(*r.pos);
                if (r.pos && r.tag) want_tagged.push_back(*r.pos);
                if (r.pos && !r.tag) want_untagged.push_back(*r.pos);
                if (r.name) want_names.push_back(*r.name);
                lives += r.life;
            }
            std::vector<int> got_pos, got_both, got_both_rev, got_tagged, got_untagged;
            std::vector<std::string> got_names;
            w.query<const Pos>().each([&](const Pos& p) { got_pos.push_back(p.x); });
            w.query<const Pos, const Name>().each([&](const Pos& p, const Name&) { got_both.push_back(p.x); });
            w.query<const Name, const Pos>().each([&](const Name&, const Pos& p) { got_both_rev.push_back(p.x); });
            w.query<const Pos>().with<Tag>().each([&](const Pos& p) { got_tagged.push_back(p.x); });
            w.query<const Pos>().without<Tag>().each([&](const Pos& p) { got_untagged.push_back(p.x); });
            w.query<const Name>().each([&](Entity e, const Name& n) {
                got_names.push_back(n.text);
                EXPECT_EQ(w.get<Name>(e), &n);
            });
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " burst " << burst);
            ASSERT_EQ(got_pos, want_pos);
            ASSERT_EQ(got_both, want_both);
            ASSERT_EQ(got_both_rev, want_both);
            ASSERT_EQ(got_tagged, want_tagged);
            ASSERT_EQ(got_untagged, want_untagged);
            ASSERT_EQ(got_names, want_names);
            ASSERT_EQ(std::size_t(token.use_count() - 1), lives);  // removed values are destroyed at once
            ASSERT_EQ(w.entity_count(), model.rows.size());
        }
    }
}

TEST(World, BatchSpawnsKeepOrderAmongOtherCommands) {
    World w;
    Entity first = w.commands().spawn(Pos{1}, Vel{1});
    Entity second = w.commands().spawn(Pos{2}, Vel{2});  // joins the first's batch
    w.commands().insert(first, Tag{});
    Entity third = w.commands().spawn(Pos{3}, Vel{3});  // a new batch after the insert
    std::vector<Entity> batch =
        w.commands().spawn_batch(std::vector{std::tuple{Pos{4}, Vel{4}}, std::tuple{Pos{5}, Vel{5}}});
    w.commands().despawn(batch[0]);
    std::vector<Entity> direct = w.spawn_batch(std::vector{std::tuple{Pos{6}}, std::tuple{Pos{7}}});
    EXPECT_EQ(w.query<const Pos>().count(), 2u);  // only the direct batch so far
    w.apply_commands();
    EXPECT_EQ(xs(w), (std::vector<int>{1, 2, 3, 5, 6, 7}));
    EXPECT_TRUE(w.has<Tag>(first));
    EXPECT_EQ((w.query<const Pos, const Vel>().entities()), (std::vector<Entity>{first, second, third, batch[1]}));
    EXPECT_EQ(direct.size(), 2u);
}

TEST(World, CommandsNeverAppliedOrCutShortFreeWhatTheyHold) {
    auto token = std::make_shared<int>(0);
    {
        World w;
        Entity e = w.spawn();
        w.commands().insert(e, Life{token});
        w.commands().spawn(Life{token}, Name{std::string(100, 'x')});
        w.commands().add([t = token](World&) {});
        EXPECT_EQ(token.use_count(), 4);
    }
    EXPECT_EQ(token.use_count(), 1);  // dropped with the world, never applied

    World w;
    Entity e = w.spawn();
    w.commands().insert(e, Life{token});
    w.commands().add([](World& world) { (void)world.resource<Pos>(); });  // throws
    for (int i = 0; i < 3000; ++i) w.commands().spawn(Life{token});       // past one block
    EXPECT_THROW(w.apply_commands(), MissingResource);
    EXPECT_TRUE(w.commands().empty());
    EXPECT_EQ(token.use_count(), 2);  // the one applied before the failure
    // Queued while applying: applied in the same pass, in order, however many.
    std::vector<int> order;
    w.commands().add([&](World& world) {
        for (int i = 0; i < 2000; ++i) world.commands().add([&order, i](World&) { order.push_back(i); });
    });
    w.commands().add([&](World&) { order.push_back(-1); });
    w.apply_commands();
    ASSERT_EQ(order.size(), 2001u);
    EXPECT_EQ(order.front(), -1);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order.back(), 1999);
}

TEST(World, StoragesWalkedSideBySideNeverPairTheWrongEntities) {
    // Pos and Vel mostly on the same entities, so queries walk them by slot
    // whenever their slots match; every pair read must belong to one entity.
    World w;
    Rng rng{12345};
    std::vector<Entity> es;
    int next = 0;
    for (int i = 0; i < 300; ++i, ++next) es.push_back(w.spawn(Pos{next}, Vel{next}));
    for (int round = 0; round < 300; ++round) {
        for (int op = int(rng.below(6)); op >= 0; --op) {
            Entity& e = es[rng.below(std::uint32_t(es.size()))];
            switch (rng.below(6)) {
                case 0:  // monsters come and go
                    w.despawn(e);
                    e = w.spawn(Pos{next}, Vel{next});
                    ++next;
                    break;
                case 1:  // taken and given back to the same entity
                    if (const Vel* v = w.get<Vel>(e)) {
                        const int keep = v->v;
                        w.remove<Vel>(e);
                        w.insert(e, Vel{keep});
                    }
                    break;
                case 2:
                    if (const Pos* p = w.get<Pos>(e)) {
                        const int keep = p->x;
                        w.remove<Pos>(e);
                        if (rng.below(2)) w.insert(e, Pos{keep});
                    }
                    break;
                case 3:
                    if (const Pos* p = w.get<Pos>(e); p && !w.has<Vel>(e)) w.insert(e, Vel{p->x});
                    break;
                case 4:  // given to another entity that lacked it, if there is one
                    if (w.has<Vel>(e)) {
                        w.remove<Vel>(e);
                        const std::size_t from = rng.below(std::uint32_t(es.size()));
                        for (std::size_t k = 0; k < es.size(); ++k) {
                            const Entity to = es[(from + k) % es.size()];
                            if (const Pos* p = w.get<Pos>(to); p && to != e && !w.has<Vel>(to)) {
                                w.insert(to, Vel{p->x});
                                break;
                            }
                        }
                    }
                    break;
                default:
                    w.commands().despawn(e);
                    e = w.commands().spawn(Pos{next}, Vel{next});
                    ++next;
                    w.apply_commands();
                    break;
            }
        }
        std::uint64_t last = 0;
        std::size_t n = 0;
        w.query<Pos, const Vel>().each([&](Entity e, Pos& p, const Vel& v) {
            ASSERT_EQ(p.x, v.v) << "round " << round;
            ASSERT_GT(w.spawn_serial(e), last);
            last = w.spawn_serial(e);
            ++n;
        });
        std::size_t both = 0;
        for (Entity e : es) both += w.has<Pos>(e) && w.has<Vel>(e);
        ASSERT_EQ(n, both);
    }
}

TEST(World, AWalkMayGiveOutTheComponentItFiltersOn) {
    // Marking each entity as it is visited grows the marker's storage under
    // the walk; each entity is still visited once.
    World w;
    for (int i = 0; i < 5000; ++i) w.spawn(Pos{i}, Vel{i});
    w.insert(w.spawn(Pos{-1}, Vel{-1}), Tag{});
    int visits = 0;
    w.query<const Pos, const Vel>().without<Tag>().each([&](Entity e, const Pos&, const Vel&) {
        ++visits;
        w.insert(e, Tag{});
    });
    EXPECT_EQ(visits, 5000);
    EXPECT_EQ(w.query<const Pos>().with<Tag>().count(), 5001u);
    EXPECT_EQ(w.query<const Pos>().without<Tag>().count(), 0u);
}

TEST(World, AComponentMovedToAnotherEntityPairsAndMarksOnlyWhatItVisits) {
    // Components taken from one entity and given to another that lacked it,
    // again and again: the writing walk over Pos and Vel visits every entity
    // holding both in spawn order with its own pair, and marks the Pos of
    // those it visited only.
    App app;
    app.use_manual_clock();
    World& w = app.world();
    std::vector<Entity> es;
    for (int i = 0; i < 8; ++i) es.push_back(w.spawn(Pos{i}, Vel{i}));
    es.push_back(w.spawn(Pos{8}));  // never had a Vel
    w.remove<Vel>(es[3]);
    std::vector<int> walked;
    std::size_t marked = 0;
    app.add_systems(
        Update,
        chain(system("walk",
                     [&](World& world) {
                         walked.clear();
                         world.query<Pos, const Vel>().each([&](Pos& p, const Vel& v) {
                             EXPECT_EQ(p.x, v.v);
                             walked.push_back(p.x);
                         });
                     }),
              system("marks", [&](World& world) { marked = world.query<const Pos>().changed<Pos>().count(); })));
    app.update();  // everything is new once
    struct Move {
        bool pos;      // Pos, else Vel
        int from, to;  // -1: nobody
    };
    // Back to where a neighbour just left, to one that never had it, from
    // the newest and the oldest; then Pos taken from one holding the fewer
    // Vels, and given back.
    for (Move m : {Move{false, 5, 3}, Move{false, 4, 5}, Move{false, 3, 4}, Move{false, 2, 8}, Move{false, 8, 3},
                   Move{false, 0, 2}, Move{false, 7, 0}, Move{false, 6, 7}, Move{true, 5, -1}, Move{false, 4, 6},
                   Move{true, -1, 5}}) {
        SCOPED_TRACE(::testing::Message() << (m.pos ? "Pos" : "Vel") << " from " << m.from << " to " << m.to);
        if (m.from >= 0) {
            const Entity e = es[std::size_t(m.from)];
            ASSERT_TRUE(m.pos ? w.remove<Pos>(e) : w.remove<Vel>(e));
        }
        if (m.to >= 0) {
            const Entity e = es[std::size_t(m.to)];
            ASSERT_TRUE(m.pos ? w.insert(e, Pos{m.to}) != nullptr : w.insert(e, Vel{m.to}) != nullptr);
        }
        app.update();
        std::vector<int> holders;
        for (std::size_t i = 0; i < es.size(); ++i) {
            if (w.has<Pos>(es[i]) && w.has<Vel>(es[i])) holders.push_back(int(i));
        }
        EXPECT_EQ(walked, holders);
        EXPECT_EQ(marked, holders.size());
    }
}

TEST(World, SpawnsKeepEveryValueInOrderWhileStoragesGrow) {
    // Direct and queued spawns, plain and owning components, past many
    // growths of the storages and among late inserts for older entities.
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = std::to_string(i);
        if (i % 3 == 0) {
            es.push_back(w.spawn(Pos{i}, Name{name}));
        } else if (i % 3 == 1) {
            es.push_back(w.commands().spawn(Pos{i}, Name{name}));
        } else {
            es.push_back(w.spawn(Pos{-1}, Name{"replaced"}, Pos{i}, Name{name}));  // the last of a type holds
        }
        if (i % 100 == 99) w.insert(es[std::size_t(i / 2)], Vel{i / 2});
        if (i % 700 == 0) w.apply_commands();
    }
    w.apply_commands();
    std::vector<int> positions;
    std::size_t names_right = 0;
    w.query<const Pos, const Name>().each([&](const Pos& p, const Name& n) {
        positions.push_back(p.x);
        names_right += n.text == std::to_string(p.x);
    });
    std::vector<int> expected(3000);
    for (int i = 0; i < 3000; ++i) expected[std::size_t(i)] = i;
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(names_right, expected.size());
    std::vector<int> late;
    w.query<const Vel, const Pos>().each([&](const Vel& v, const Pos& p) { late.push_back(v.v == p.x ? p.x : -1); });
    ASSERT_EQ(late.size(), 30u);
    EXPECT_TRUE(std::is_sorted(late.begin(), late.end()));
    EXPECT_EQ(late.front(), 49);
}

TEST(World, QueuedSpawnBatchesMeetWhateverHappenedSinceTheyWereQueued) {
    // A batch long enough to go onto the storages in one run, unless what
    // happened meanwhile rules that out: each case must end as if the
    // spawns had been applied one by one.
    enum class Meanwhile { Nothing, OneDespawned, OneGivenItsComponent, NewerSpawnedDirectly, IndexReused };
    for (Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::OneDespawned, Meanwhile::OneGivenItsComponent,
                                Meanwhile::NewerSpawnedDirectly, Meanwhile::IndexReused}) {
        SCOPED_TRACE(int(meanwhile));
        World w;
        Entity older = w.spawn(Pos{-1});
        Entity gone = w.spawn(Pos{-2});
        w.despawn(gone);  // its index is taken again by the batch
        std::vector<Entity> queued;
        std::vector<int> expected{-1};
        for (int i = 0; i < 40; ++i) {
            queued.push_back(w.commands().spawn(Pos{i}, Name{std::to_string(i)}));
            expected.push_back(i);
        }
        switch (meanwhile) {
            case Meanwhile::Nothing: break;
            case Meanwhile::OneDespawned:
                w.despawn(queued[5]);
                std::erase(expected, 5);
                break;
            case Meanwhile::OneGivenItsComponent: w.insert(queued[7], Pos{100}); break;  // the queued one replaces it
            case Meanwhile::NewerSpawnedDirectly:
                w.spawn(Pos{50}, Name{"50"});
                expected.push_back(50);
                break;
            case Meanwhile::IndexReused:
                w.despawn(queued[3]);
                w.spawn(Pos{60}, Name{"60"});
                std::erase(expected, 3);
                expected.push_back(60);
                break;
        }
        w.apply_commands();
        EXPECT_EQ(xs(w), expected);
        std::vector<int> named;
        w.query<const Pos, const Name>().each(
            [&](const Pos& p, const Name& n) { named.push_back(n.text == std::to_string(p.x) ? p.x : -1000); });
        expected.erase(expected.begin());
        EXPECT_EQ(named, expected);
        EXPECT_EQ(w.query<const Pos>().entities().front(), older);
        // Every one stamped added on the tick it was applied.
        std::size_t added = 0;
        w.query<Ref<Name>>().each([&](Ref<Name> n) { added += n.is_added(); });
        EXPECT_EQ(added, expected.size());
    }
}

TEST(World, QueuedDespawnsLeaveWhatDespawningOneAfterAnotherLeaves) {
    // Twin worlds: one despawns through commands (one batch), the other
    // directly, one entity after another. Children come before and after
    // their parents, one is despawned twice, one id is stale.
    auto build = [](World& w) {
        std::vector<Entity> es;
        for (int i = 0; i < 200; ++i) es.push_back(w.spawn(Pos{i}));
        for (int i = 0; i < 200; i += 3) w.insert(es[std::size_t(i)], Vel{i});
        for (int i = 0; i < 200; i += 50) w.insert(es[std::size_t(i)], Tag{});  // fewer than the despawned
        for (int i = 1; i < 200; i += 4) w.set_parent(es[std::size_t(i)], es[std::size_t(i - 1)]);
        for (int i = 2; i < 200; i += 8) w.set_parent(es[std::size_t(i)], es[std::size_t(i - 1)]);
        Entity stale = w.spawn();
        w.despawn(stale);
        es.push_back(stale);
        return es;
    };
    World batched, one_by_one;
    const std::vector<Entity> ea = build(batched), eb = build(one_by_one);
    std::vector<std::size_t> victims{1, 0, 1, 200, 9, 13};
    for (std::size_t i = 20; i < 200; i += 5) victims.push_back(i);
    for (std::size_t v : victims) batched.commands().despawn(ea[v]);
    batched.apply_commands();
    for (std::size_t v : victims) one_by_one.despawn(eb[v]);

    EXPECT_EQ(batched.entity_count(), one_by_one.entity_count());
    EXPECT_EQ(batched.query<const Pos>().entities(), one_by_one.query<const Pos>().entities());
    EXPECT_EQ(batched.query<const Vel>().entities(), one_by_one.query<const Vel>().entities());
    EXPECT_EQ(batched.query<const Tag>().entities(), one_by_one.query<const Tag>().entities());
    EXPECT_EQ(batched.query<const Parent>().entities(), one_by_one.query<const Parent>().entities());
    auto lists = [](World& w) {
        std::vector<std::vector<Entity>> out;
        w.query<const Children>().each([&](const Children& c) { out.push_back(c.list); });
        return out;
    };
    EXPECT_EQ(lists(batched), lists(one_by_one));
    EXPECT_LT(batched.entity_count(), 150u);
    // The freed ids come back in the same order.
    for (int k = 0; k < 120; ++k) EXPECT_EQ(batched.spawn(Pos{k}), one_by_one.spawn(Pos{k}));
}

TEST(World, QueuedDespawnsThatEmptyOrSqueezeAStorageLeaveItInSpawnOrder) {
    // A level's worth despawned at once: Tag loses every holder, Vel all but
    // a few, Pos about half. Twin worlds again, then both go on: components
    // given to older entities, new spawns, more despawns.
    auto build = [](World& w) {
        std::vector<Entity> es;
        for (int i = 0; i < 300; ++i) es.push_back(w.spawn(Pos{i}));
        for (int i = 0; i < 300; i += 2) w.insert(es[std::size_t(i)], Vel{i});
        for (int i = 100; i < 300; i += 4) w.insert(es[std::size_t(i)], Tag{});
        for (int i = 101; i < 300; i += 10) w.set_parent(es[std::size_t(i)], es[std::size_t(i - 1)]);
        return es;
    };
    World batched, one_by_one;
    const std::vector<Entity> ea = build(batched), eb = build(one_by_one);
    std::vector<std::size_t> victims;
    for (std::size_t i = 0; i < 300; ++i) {
        if ((i % 2 == 0 && i > 6) || (i >= 100 && i % 10 == 5)) victims.push_back(i);
    }
    for (std::size_t v : victims) batched.commands().despawn(ea[v]);
    batched.apply_commands();
    for (std::size_t v : victims) one_by_one.despawn(eb[v]);
    auto same = [&] {
        EXPECT_EQ(batched.entity_count(), one_by_one.entity_count());
        EXPECT_EQ(batched.query<const Pos>().entities(), one_by_one.query<const Pos>().entities());
        EXPECT_EQ(batched.query<const Vel>().entities(), one_by_one.query<const Vel>().entities());
        EXPECT_EQ(batched.query<const Tag>().entities(), one_by_one.query<const Tag>().entities());
        EXPECT_EQ((batched.query<const Pos, const Vel>().entities()),
                  (one_by_one.query<const Pos, const Vel>().entities()));
        std::vector<int> xs;
        batched.query<const Pos, const Vel>().each(
            [&](const Pos& p, const Vel& v) { xs.push_back(p.x == v.v ? p.x : -1); });
        EXPECT_EQ(xs, (std::vector<int>{0, 2, 4, 6}));
    };
    same();
    EXPECT_EQ(batched.query<const Tag>().count(), 0u);
    for (World* w : {&batched, &one_by_one}) {
        const std::vector<Entity>& es = w == &batched ? ea : eb;
        w->insert(es[4], Tag{});
        w->insert(es[1], Tag{});
        w->insert(es[3], Vel{3});
        for (int k = 0; k < 20; ++k) w->spawn(Pos{1000 + k}, Vel{1000 + k}, Tag{});
        w->insert(es[2], Tag{});
        w->despawn(es[4]);
    }
    EXPECT_EQ(batched.query<const Tag>().entities(), one_by_one.query<const Tag>().entities());
    EXPECT_EQ(batched.query<const Tag>().entities().front(), ea[1]);
    EXPECT_EQ(batched.query<const Vel>().entities(), one_by_one.query<const Vel>().entities());
    for (int k = 0; k < 200; ++k) EXPECT_EQ(batched.spawn(Pos{k}), one_by_one.spawn(Pos{k}));
}

namespace {

// Counts the allocations of the lists that use it.
std::size_t bag_allocations = 0;
template <class T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    template <class U>
    CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(std::size_t n) {
        ++bag_allocations;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    friend bool operator==(CountingAllocator, CountingAllocator) { return true; }
};
struct Bag {
    std::vector<int, CountingAllocator<int>> items;
    std::shared_ptr<int> held;
};

}  // namespace

TEST(World, RemovedComponentsLendTheirRoomToTheNextOnes) {
    World w;
    w.keep_removed<Bag>(2, [](Bag& b) {
        b.items.clear();
        b.held.reset();
    });
    auto filled = [](std::shared_ptr<int> held) {
        Bag b;
        for (int k = 0; k < 16; ++k) b.items.push_back(k);
        b.held = std::move(held);
        return b;
    };
    auto held = std::make_shared<int>(7);
    const Entity a = w.spawn(filled(held), Pos{1});
    const Entity b = w.spawn(filled(held), Pos{2});
    const Entity c = w.spawn(filled(held), Pos{3});
    EXPECT_EQ(held.use_count(), 4);
    w.despawn(a);
    w.commands().despawn(b);
    w.apply_commands();
    EXPECT_TRUE(w.remove<Bag>(c));  // a third: past the two kept, destroyed
    // Kept values hold nothing but their room.
    EXPECT_EQ(held.use_count(), 1);

    // The next two take the room of the removed ones: filled again as far,
    // their lists allocate nothing; the third is new.
    const std::size_t before = bag_allocations;
    for (int round = 0; round < 2; ++round) {
        Bag next = round == 0 ? w.reused<Bag>() : w.commands().reused<Bag>();
        EXPECT_TRUE(next.items.empty());
        EXPECT_FALSE(next.held);
        for (int k = 0; k < 16; ++k) next.items.push_back(-k);
        w.commands().spawn(std::move(next), Pos{10 + round});
    }
    w.apply_commands();
    EXPECT_EQ(bag_allocations, before);
    Bag fresh = w.reused<Bag>();
    EXPECT_EQ(fresh.items.capacity(), 0u);
    // The values spawned are what was put in them, in spawn order.
    std::vector<int> firsts;
    w.query<const Bag, const Pos>().each([&](const Bag& bag, const Pos& p) {
        EXPECT_EQ(bag.items.size(), 16u);
        firsts.push_back(p.x * 100 + bag.items.back());
    });
    EXPECT_EQ(firsts, (std::vector<int>{1000 - 15, 1100 - 15}));
}

TEST(World, AReservedStorageTakesComponentsOfNewEntitiesWithoutGrowing) {
    // A level's set-up gives a storage the room of the most it holds: made
    // at once, its arrays take as many components, of entities at indices
    // past every one handed out so far (as far as the world has room for
    // entities), without moving.
    World w;
    for (int k = 0; k < 10; ++k) w.spawn(Pos{k});
    EXPECT_EQ(w.find_storage<Vel>(), nullptr);
    w.reserve_entities(20);
    w.reserve<Vel>(5);
    const auto* s = w.find_storage<Vel>();
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->data.capacity(), 5u);
    const auto* ents = s->ents.data();
    const Vel* values = &s->data[0];
    const auto* sparse = s->sparse.data();
    std::vector<Entity> made;
    for (int k = 0; k < 20; ++k) made.push_back(k < 15 ? w.spawn(Pos{k}) : w.spawn(Pos{k}, Vel{k}));
    EXPECT_EQ(made.back().index, 29u);
    EXPECT_EQ(s->ents.data(), ents);
    EXPECT_EQ(&s->data[0], values);
    EXPECT_EQ(s->sparse.data(), sparse);
    EXPECT_EQ(w.get<Vel>(made[17])->v, 17);
    EXPECT_EQ(w.query<const Vel>().count(), 5u);
}

TEST(World, AFullListOfChildrenTradesPlacesWithARoomierKeptOne) {
    // Bodies are born taking kept lists in another order than their like
    // gave them back: the parent with many children may get a small list.
    World w;
    const Entity big = w.spawn(Pos{0});
    for (int k = 0; k < 12; ++k) w.set_parent(w.spawn(Pos{k + 1}), big);
    const Entity* room = w.get<Children>(big)->list.data();
    const std::size_t capacity = w.get<Children>(big)->list.capacity();
    const Entity small = w.spawn(Pos{20});
    w.set_parent(w.spawn(Pos{21}), small);
    w.despawn(big);
    w.despawn(small);  // its list is the newest kept

    const Entity parent = w.spawn(Pos{30});
    std::vector<Entity> children;
    for (int k = 0; k < 10; ++k) {
        children.push_back(w.spawn(Pos{31 + k}));
        ASSERT_TRUE(w.set_parent(children.back(), parent));
    }
    // The small list filled and gave way to the big one's room, children in order.
    const Children* list = w.get<Children>(parent);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list, children);
    EXPECT_EQ(list->list.data(), room);
    EXPECT_EQ(list->list.capacity(), capacity);
    for (Entity c : children) EXPECT_EQ(w.parent_of(c), parent);
    // The small one went back: the next parent's first child takes it.
    const Entity next = w.spawn(Pos{50});
    ASSERT_TRUE(w.set_parent(w.spawn(Pos{51}), next));
    EXPECT_LT(w.get<Children>(next)->list.capacity(), capacity);
}

TEST(World, ListsOfChildrenKeptForBigParentsServeThoseThatFill) {
    // A level's set-up keeps roomy lists for the bodies it spawns in play:
    // a first child takes the newest list kept, a parent that fills one of those.
    World w;
    w.keep_children_room(2, 16);
    const Entity gone = w.spawn(Pos{0});
    w.set_parent(w.spawn(Pos{1}), gone);
    w.despawn(gone);
    const Entity parent = w.spawn(Pos{2});
    ASSERT_TRUE(w.set_parent(w.spawn(Pos{3}), parent));
    EXPECT_EQ(w.get<Children>(parent)->list.capacity(), World::kChildrenRoom);
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(w.set_parent(w.spawn(Pos{4 + k}), parent));
    EXPECT_EQ(w.get<Children>(parent)->list.size(), 9u);
    EXPECT_EQ(w.get<Children>(parent)->list.capacity(), 16u);
}

TEST(World, AStorageAtItsRoomSqueezesItsDeadSlotsOutRatherThanGrow) {
    // Bodies die and are born as a fight goes on: a storage no walk squeezes
    // fills its room with dead slots; the room made for the live ones holds them.
    World w;
    w.reserve<Vel>(8);
    const auto* s = w.find_storage<Vel>();
    ASSERT_NE(s, nullptr);
    const std::size_t room = s->ents.capacity();
    const auto* ents = s->ents.data();
    std::vector<Entity> made;
    for (std::size_t k = 0; k < room; ++k) made.push_back(w.spawn(Pos{int(k)}, Vel{int(k)}));
    for (std::size_t k = 0; k < room; k += 2) w.despawn(made[k]);
    for (std::size_t k = 0; k < room / 2; ++k) w.spawn(Pos{100 + int(k)}, Vel{100 + int(k)});
    EXPECT_EQ(s->ents.capacity(), room);
    EXPECT_EQ(s->ents.data(), ents);
    // In spawn order still: the survivors, then the new ones.
    std::vector<int> order;
    w.query<const Vel>().each([&](const Vel& v) { order.push_back(v.v); });
    std::vector<int> expected;
    for (std::size_t k = 1; k < room; k += 2) expected.push_back(int(k));
    for (std::size_t k = 0; k < room / 2; ++k) expected.push_back(100 + int(k));
    EXPECT_EQ(order, expected);
}

TEST(World, ADespawnedParentsListOfChildrenServesTheNextParent) {
    World w;
    const Entity root = w.spawn(Pos{0});
    for (int k = 0; k < 12; ++k) w.set_parent(w.spawn(Pos{k + 1}), root);
    const Entity* room = w.get<Children>(root)->list.data();
    const std::size_t capacity = w.get<Children>(root)->list.capacity();
    w.despawn(root);
    EXPECT_EQ(w.entity_count(), 0u);

    // The next parent's first child goes into that list: no allocation.
    const Entity parent = w.spawn(Pos{20});
    const Entity child = w.spawn(Pos{21});
    ASSERT_TRUE(w.set_parent(child, parent));
    const Children* list = w.get<Children>(parent);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list, std::vector<Entity>{child});
    EXPECT_EQ(list->list.data(), room);
    EXPECT_EQ(list->list.capacity(), capacity);
    // A list given up when its last child leaves is kept as well.
    ASSERT_TRUE(w.remove_parent(child));
    EXPECT_FALSE(w.has<Children>(parent));
    ASSERT_TRUE(w.set_parent(parent, child));
    EXPECT_EQ(w.get<Children>(child)->list.data(), room);
    EXPECT_EQ(w.parent_of(parent), child);
}
