// Structural changes, filtered and uneven queries, commands and a tick shaped
// like the game's. Each *Ratio benchmark times both sides in the same run,
// alternating, and reports their quotient as the `ratio` counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_components.hpp"
#include "engine/engine.hpp"

using namespace wux::engine;
using namespace wux::engine::bench;

namespace {

struct Tag {};
struct Health {
    int hp = 100;
};

struct XorShift {
    std::uint32_t s = 2463534242u;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

template <class Q>
void integrate_query(Q&& q) {
    q.each([](Position& p, const Velocity& v) {
        p.x += v.x;
        p.y += v.y;
        p.z += v.z;
    });
}

void integrate(World& w) { integrate_query(w.query<Position, const Velocity>()); }

inline void step(Position& p, const Velocity& v) {
    p.x += v.x;
    p.y += v.y;
    p.z += v.z;
}

using Clock = std::chrono::steady_clock;

// Times a and b alternately; ratio = time of a / time of b.
template <class A, class B>
void alternate(benchmark::State& state, A&& a, B&& b) {
    Clock::duration ta{0}, tb{0};
    for (auto _ : state) {
        auto t0 = Clock::now();
        a();
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        b();
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ta += t1 - t0;
        tb += t2 - t1;
    }
    state.counters["ratio"] = double(ta.count()) / double(tb.count() ? tb.count() : 1);
    state.counters["a_us"] =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(ta).count()) / 1e3 / double(state.iterations());
    state.counters["b_us"] =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(tb).count()) / 1e3 / double(state.iterations());
}

// A query with a filter against a plain loop that tests a flag per element.
void BM_FilteredQueryVsVectorRatio(benchmark::State& state) {
    World w;
    std::vector<Position> ps(kEntities);
    std::vector<Velocity> vs(kEntities, Velocity{1, 2, 3});
    std::vector<std::uint8_t> tagged(kEntities);
    for (int i = 0; i < kEntities; ++i) {
        Entity e = w.spawn(Position{}, Velocity{1, 2, 3});
        if (i % 4 == 0) {
            w.insert(e, Tag{});
            tagged[std::size_t(i)] = 1;
        }
    }
    alternate(
        state, [&] { integrate_query(w.query<Position, const Velocity>().without<Tag>()); },
        [&] {
            for (std::size_t i = 0; i < ps.size(); ++i) {
                if (!tagged[i]) step(ps[i], vs[i]);
            }
        });
}
BENCHMARK(BM_FilteredQueryVsVectorRatio)->Unit(benchmark::kMicrosecond);

// Position on every entity, Velocity on every other one: the query walks the
// smaller storage and finds the other component by entity. The plain loop
// walks the same pairs stored side by side.
void BM_UnequalQueryVsVectorRatio(benchmark::State& state) {
    World w;
    for (int i = 0; i < kEntities; ++i) {
        Entity e = w.spawn(Position{});
        if (i % 2 == 0) w.insert(e, Velocity{1, 2, 3});
    }
    std::vector<Position> ps(kEntities / 2);
    std::vector<Velocity> vs(kEntities / 2, Velocity{1, 2, 3});
    alternate(
        state, [&] { integrate(w); },
        [&] {
            for (std::size_t i = 0; i < ps.size(); ++i) step(ps[i], vs[i]);
        });
}
BENCHMARK(BM_UnequalQueryVsVectorRatio)->Unit(benchmark::kMicrosecond);

// The same query against the plain loop with the same shape of data: every
// position in one vector, the velocities in another with the index of their
// position beside them.
void BM_UnequalQueryVsIndexedVectorRatio(benchmark::State& state) {
    World w;
    for (int i = 0; i < kEntities; ++i) {
        Entity e = w.spawn(Position{});
        if (i % 2 == 0) w.insert(e, Velocity{1, 2, 3});
    }
    std::vector<Position> ps(kEntities);
    std::vector<Velocity> vs(kEntities / 2, Velocity{1, 2, 3});
    std::vector<std::uint32_t> at(kEntities / 2);
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = std::uint32_t(2 * i);
    alternate(
        state, [&] { integrate(w); },
        [&] {
            for (std::size_t i = 0; i < vs.size(); ++i) step(ps[at[i]], vs[i]);
        });
}
BENCHMARK(BM_UnequalQueryVsIndexedVectorRatio)->Unit(benchmark::kMicrosecond);

// Ten despawns and ten spawns, then an iteration, against the iteration alone.
void BM_DespawnRespawnIterateRatio(benchmark::State& state) {
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{1, 2, 3}));
    XorShift rng;
    alternate(
        state,
        [&] {
            for (int k = 0; k < 10; ++k) {
                Entity& e = es[rng.next() % es.size()];
                w.despawn(e);
                e = w.spawn(Position{}, Velocity{1, 2, 3});
            }
            integrate(w);
        },
        [&] { integrate(w); });
}
BENCHMARK(BM_DespawnRespawnIterateRatio)->Unit(benchmark::kMicrosecond);

// One component removed from one entity and put back, then an iteration,
// against the iteration alone.
void BM_RemoveInsertIterateRatio(benchmark::State& state) {
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < kEntities; ++i) es.push_back(w.spawn(Position{}, Velocity{1, 2, 3}));
    XorShift rng;
    alternate(
        state,
        [&] {
            Entity e = es[rng.next() % es.size()];
            w.remove<Velocity>(e);
            w.insert(e, Velocity{1, 2, 3});
            integrate(w);
        },
        [&] { integrate(w); });
}
BENCHMARK(BM_RemoveInsertIterateRatio)->Unit(benchmark::kMicrosecond);

// One entity lacks Velocity; each step takes the component from a random
// other entity and gives it to the one lacking it, then iterates. Against
// iterating a twin world where nothing ever moved.
void BM_MoveComponentIterateRatio(benchmark::State& state) {
    World moved, still;
    std::vector<Entity> es;
    for (int i = 0; i < kEntities; ++i) {
        es.push_back(moved.spawn(Position{}, Velocity{1, 2, 3}));
        still.spawn(Position{}, Velocity{1, 2, 3});
    }
    XorShift rng;
    Entity lacking = es[es.size() / 2];
    moved.remove<Velocity>(lacking);
    alternate(
        state,
        [&] {
            Entity from = es[rng.next() % es.size()];
            if (from != lacking) {
                moved.remove<Velocity>(from);
                moved.insert(lacking, Velocity{1, 2, 3});
                lacking = from;
            }
            integrate(moved);
        },
        [&] { integrate(still); });
}
BENCHMARK(BM_MoveComponentIterateRatio)->Unit(benchmark::kMicrosecond);

// ---- spawn shapes: 10k entities into a fresh world, its teardown included

constexpr int kSpawned = 10'000;

void spawn_direct(World& w) {
    for (int i = 0; i < kSpawned; ++i) w.spawn(Position{}, Velocity{1, 2, 3}, Health{});
}

void spawn_commands(World& w) {
    for (int i = 0; i < kSpawned; ++i) w.commands().spawn(Position{}, Velocity{1, 2, 3}, Health{});
    w.apply_commands();
}

// Spawns alternating between two shapes (a tree of roots and children, as a
// level build makes), so every command batch is one entity: the storages
// must still grow geometrically.
void spawn_interleaved_direct(World& w) {
    for (int i = 0; i < kSpawned; ++i) {
        if (i % 2) {
            w.spawn(Position{}, Velocity{1, 2, 3}, Health{});
        } else {
            w.spawn(Position{}, Health{});
        }
    }
}

void spawn_interleaved_commands(World& w) {
    for (int i = 0; i < kSpawned; ++i) {
        if (i % 2) {
            w.commands().spawn(Position{}, Velocity{1, 2, 3}, Health{});
        } else {
            w.commands().spawn(Position{}, Health{});
        }
    }
    w.apply_commands();
}

template <void (*Spawn)(World&)>
void in_fresh_world() {
    World w;
    Spawn(w);
    benchmark::DoNotOptimize(w.entity_count());
}

// Through commands against direct spawns.
void BM_CommandSpawnVsDirectRatio(benchmark::State& state) {
    alternate(state, in_fresh_world<spawn_commands>, in_fresh_world<spawn_direct>);
}
BENCHMARK(BM_CommandSpawnVsDirectRatio)->Unit(benchmark::kMicrosecond);

void BM_InterleavedCommandSpawnVsDirectRatio(benchmark::State& state) {
    alternate(state, in_fresh_world<spawn_interleaved_commands>, in_fresh_world<spawn_interleaved_direct>);
}
BENCHMARK(BM_InterleavedCommandSpawnVsDirectRatio)->Unit(benchmark::kMicrosecond);

// The time of each shape alone, per entity (`per_entity`).
template <void (*Spawn)(World&)>
void BM_SpawnShape(benchmark::State& state) {
    for (auto _ : state) in_fresh_world<Spawn>();
    state.counters["per_entity"] =
        benchmark::Counter(kSpawned, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_SpawnShape, spawn_direct)->Name("BM_SpawnShape/direct")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SpawnShape, spawn_commands)->Name("BM_SpawnShape/commands")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SpawnShape, spawn_interleaved_direct)
    ->Name("BM_SpawnShape/interleaved_direct")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SpawnShape, spawn_interleaved_commands)
    ->Name("BM_SpawnShape/interleaved_commands")
    ->Unit(benchmark::kMicrosecond);

// ---- a level's entities despawned among the game's many component types

// One storage per kind, as the game has one per module's component.
template <int N>
struct Kind {
    int v = N;
};
constexpr int kKinds = 160;
constexpr int kLevelRoots = 300;
constexpr int kLevelChildren = 2;
constexpr int kLevelEntities = kLevelRoots * (1 + kLevelChildren);
constexpr int kStaying = 2'000;

struct LevelMark {};

template <int... N>
void spawn_kinds(World& w, std::integer_sequence<int, N...>) {
    (w.spawn(Kind<N>{}), ...);
}

template <int... N>
void give_kind(World& w, Entity e, int k, std::integer_sequence<int, N...>) {
    ((k == N ? void(w.insert(e, Kind<N>{})) : void()), ...);
}

void build_level(World& w) {
    for (int i = 0; i < kLevelRoots; ++i) {
        Entity root = w.spawn(Position{}, LevelMark{}, Health{});
        give_kind(w, root, i % 8, std::make_integer_sequence<int, 8>{});
        for (int c = 0; c < kLevelChildren; ++c) w.set_parent(w.spawn(Position{}, Velocity{1, 2, 3}), root);
    }
}

// The level's roots despawned through commands, as a level change does; its
// build is not timed. Per despawned entity (`per_entity`).
void BM_DespawnLevel(benchmark::State& state) {
    World w;
    spawn_kinds(w, std::make_integer_sequence<int, kKinds>{});
    for (int i = 0; i < kStaying; ++i) w.spawn(Position{}, Velocity{1, 2, 3});
    for (auto _ : state) {
        build_level(w);
        const auto t0 = Clock::now();
        w.query<const LevelMark>().each([&](Entity e, const LevelMark&) { w.commands().despawn(e); });
        w.apply_commands();
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (w.entity_count() != std::size_t(kKinds + kStaying))
            state.SkipWithError("the level was not despawned whole");
    }
    state.counters["per_entity"] =
        benchmark::Counter(kLevelEntities, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DespawnLevel)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- a tick shaped like the game's

struct Actor {
    int team = 0;
    float speed = 1.0f;
};
struct Bone {
    float phase = 0.0f;
};
struct Cooldown {
    int ticks = 0;
};
struct Projectile {
    int life = 30;
};
struct Target {
    Entity who = Entity::PLACEHOLDER;
};
struct Hurt {
    Entity who;
    int amount;
};
struct Died {
    Entity who;
};
struct Score {
    int kills = 0;
    int hits = 0;
};
struct Counter {
    std::uint64_t n = 0;
};

constexpr int kActors = 500;
constexpr int kSkeletons = 50;
constexpr int kBonesPerSkeleton = 20;

void populate(World& w) {
    XorShift rng;
    for (int i = 0; i < kActors; ++i) {
        const float x = float(rng.next() % 1000) * 0.1f, z = float(rng.next() % 1000) * 0.1f;
        Entity a = spawn_spatial(w, Transform::from_translation({x, 0, z}), Actor{i % 4, 1.0f + float(i % 3)},
                                 Velocity{0.1f, 0, 0.05f}, Health{}, Cooldown{i % 17}, Target{});
        if (i % 5 == 0) w.insert(a, Tag{});
        if (i < kSkeletons) {
            // A chain of bones two deep below the root, ten on each side.
            for (int side = 0; side < 2; ++side) {
                Entity parent = a;
                for (int b = 0; b < kBonesPerSkeleton / 2; ++b) {
                    Entity bone = spawn_spatial(w, Transform::from_translation({0, 0.2f, 0}), Bone{float(b) * 0.1f});
                    w.set_parent(bone, parent);
                    parent = b % 2 ? bone : parent;
                }
                (void)side;
            }
        }
    }
}

void move_actors(World& w) {
    w.query<Transform, const Velocity, const Actor>().each(
        [](Transform& t, const Velocity& v, const Actor& a) { t.translation += glm::vec3(v.x, v.y, v.z) * a.speed; });
}

void animate_bones(World& w) {
    w.query<Transform, Bone>().each([](Transform& t, Bone& b) {
        b.phase += 0.05f;
        const float s = b.phase - float(int(b.phase));
        t.rotation = glm::quat(1.0f - s * 0.1f, s * 0.1f, 0.0f, 0.0f);
    });
}

void pick_targets(World& w) {
    // Only actors whose target is gone pick a new one: most are not written.
    std::vector<Entity> actors = w.query<const Actor>().entities();
    std::size_t k = 0;
    w.query<Mut<Target>, const Actor>().each([&](Entity, Mut<Target> t, const Actor&) {
        ++k;
        if (!w.is_alive(t->who)) t.write().who = actors[(k * 7) % actors.size()];
    });
}

void steer(World& w) {
    w.query<Mut<Velocity>, const Transform, const Target>().with<Actor>().each(
        [&](Mut<Velocity> v, const Transform& t, const Target& target) {
            const GlobalTransform* g = w.get<GlobalTransform>(target.who);
            if (!g) return;
            const glm::vec3 d = g->translation() - t.translation;
            const bool close = d.x * d.x + d.z * d.z < 4.0f;
            const bool still = v->x == 0.0f && v->z == 0.0f;
            if (close && !still) v.write() = Velocity{};
            if (!close && still) v.write() = Velocity{0.1f, 0, 0.05f};
        });
}

struct Attack {
    void operator()(World& w) {
        MessageWriter<Hurt> hurts(w);
        w.query<Cooldown, const Target>().each([&](Cooldown& c, const Target& t) {
            if (++c.ticks >= 17) {
                c.ticks = 0;
                hurts.write({t.who, 3});
            }
        });
    }
};

struct ApplyHurts {
    MessageReader<Hurt> reader;
    void operator()(World& w) {
        MessageWriter<Died> died(w);
        for (const Hurt& h : reader.read(w)) {
            if (Health* hp = w.get_mut<Health>(h.who)) {
                hp->hp -= h.amount;
                ++w.resource_mut<Score>().hits;
                if (hp->hp <= 0) died.write({h.who});
            }
        }
    }
};

struct Deaths {
    MessageReader<Died> reader;
    void operator()(World& w) {
        for (const Died& d : reader.read(w)) {
            if (!w.is_alive(d.who)) continue;
            if (w.has<Children>(d.who)) {
                // Skinned ones stand up again, so the tick keeps its thousand bones.
                w.get_mut<Health>(d.who)->hp = 100;
                continue;
            }
            // The others come back as new ones (monsters come and go).
            const Transform t = *w.get<Transform>(d.who);
            w.commands().despawn(d.who);
            spawn_spatial(w.commands(), t, Actor{}, Velocity{0.1f, 0, 0.05f}, Health{}, Cooldown{}, Target{});
            ++w.resource_mut<Score>().kills;
        }
    }
};

void fire(World& w) {
    int n = 0;
    w.query<const Transform, const Cooldown>().with<Tag>().each([&](const Transform& t, const Cooldown& c) {
        if (c.ticks == 5 && n < 8) {
            ++n;
            spawn_spatial(w.commands(), t, Projectile{}, Velocity{0, 0, 1});
        }
    });
}

void fly(World& w) {
    w.query<Transform, const Velocity, Projectile>().each(
        [&](Entity e, Transform& t, const Velocity& v, Projectile& p) {
            t.translation.z += v.z;
            if (--p.life <= 0) w.commands().despawn(e);
        });
}

template <int N>
void reader_system(World& w) {
    // Read-only passes over what changed, as HUD, audio and sync code do.
    std::uint64_t sum = 0;
    if constexpr (N % 3 == 0) {
        w.query<const GlobalTransform>().changed<Transform>().each(
            [&](const GlobalTransform& g) { sum += std::uint64_t(g.matrix[3][0]); });
    } else if constexpr (N % 3 == 1) {
        w.query<const Health, const Actor>().without<Tag>().each(
            [&](const Health& h, const Actor& a) { sum += std::uint64_t(h.hp + a.team); });
    } else {
        w.query<const Transform, const Bone>().each([&](const Transform& t, const Bone&) { sum += t.rotation.x > 0; });
    }
    w.resource_mut<Counter>().n += sum;
}

void regen(World& w) {
    w.query<Mut<Health>>().each([](Mut<Health> h) {
        if (h->hp < 100 && h->hp % 7 == 0) ++h.write().hp;
    });
}

struct TickBench {
    App app;
    ManualClock* clock;
    TickBench() {
        clock = &app.use_manual_clock();
        app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0f / 30.0f);
        app.add_message<Hurt>().add_message<Died>().init_resource<Score>().init_resource<Counter>();
        // 30 systems in the fixed tick, transforms propagated twice.
        app.add_systems(FixedPreUpdate, chain(system<move_actors>(), transform_propagation()));
        app.add_systems(FixedUpdate,
                        chain(system<animate_bones>(), system<pick_targets>(), system<steer>(), system(Attack{}),
                              system(ApplyHurts{}), system(Deaths{}), system<fire>(), system<fly>(), system<regen>()));
        app.add_systems(FixedUpdate,
                        group(system<reader_system<0>>(), system<reader_system<1>>(), system<reader_system<2>>(),
                              system<reader_system<3>>(), system<reader_system<4>>(), system<reader_system<5>>(),
                              system<reader_system<6>>(), system<reader_system<7>>(), system<reader_system<8>>(),
                              system<reader_system<9>>(), system<reader_system<10>>(), system<reader_system<11>>(),
                              system<reader_system<12>>(), system<reader_system<13>>(), system<reader_system<14>>())
                            .after(label_of<regen>()));
        app.add_systems(FixedPostUpdate, transform_propagation());
        populate(app.world());
        app.update();
        for (int i = 0; i < 60; ++i) tick();  // settle: projectiles in flight, deaths under way
    }
    void tick() {
        clock->advance(app.world().resource<FixedTime>().timestep());
        app.update();
    }
};

void BM_RealisticTick(benchmark::State& state) {
    TickBench bench;
    for (auto _ : state) bench.tick();
    state.counters["entities"] = double(bench.app.world().entity_count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RealisticTick)->Unit(benchmark::kMicrosecond);

}  // namespace
