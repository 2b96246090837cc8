/*
 * Puts the asset store through adds, handle copies, drops and reuse, and checks which values live
 * and which events come out. Dropping the last handle to a value leads to its removal in a
 * maintenance pass, either called as maintain() or run by the App's schedule, and that pass
 * appends the events to a vector. Most tests compare that vector with an exact list, so the order
 * of drops and passes in a test is part of what it checks. Handles are also dropped in batches, on
 * other threads and after their store is gone, and one history is run for two value types that
 * differ only in where they may be destroyed.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;

namespace {

struct Mesh {
    std::string name;
};
using Ev = AssetEvent<Mesh>;

struct Mesh3dLike {
    Handle<Mesh> mesh;
};

// A system that copies new events into a std::vector<Ev> resource, which has to be initialised
// before the first update. The reader is a member, so its reading position lasts from one update
// to the next and an event is collected once.
struct Collect {
    MessageReader<Ev> reader;
    void operator()(World& w) {
        for (const Ev& e : reader.read(w)) w.resource_mut<std::vector<Ev>>().push_back(e);
    }
};

// Tells how often, and on which thread, each live value was destroyed.
struct Destructions {
    // Destructors can run on the disposal thread while the test thread reads the map, so both
    // sides take this lock.
    std::mutex mutex;
    // Keyed by the value's number. The list has one entry per destruction, so a value destroyed
    // twice shows up as a second entry.
    std::map<int, std::vector<std::thread::id>> threads;
};

// The flag changes nothing inside the type. It makes two distinct types, so that
// destroyed_off_thread can differ between them.
template <bool kOffThread>
struct Counted {
    Destructions* log = nullptr;  // null once moved from
    int number = 0;
    Counted(Destructions* l, int n) : log(l), number(n) {}
    // Taking the log pointer out of the source makes the moved-from object silent. However often
    // the store moves a value, only its last holder records a destruction.
    Counted(Counted&& o) noexcept : log(std::exchange(o.log, nullptr)), number(o.number) {}
    Counted& operator=(Counted&&) = delete;
    ~Counted() {
        if (!log) return;
        std::lock_guard lock(log->mutex);
        log->threads[number].push_back(std::this_thread::get_id());
    }
};

}  // namespace

// Stands at global scope because a variable template can be specialised only from a namespace that
// encloses its own, and ahead of history(), which uses the store with these types.
template <bool kOffThread>
inline constexpr bool wux::engine::destroyed_off_thread<Counted<kOffThread>> = kOffThread;

namespace {

// One history of adds and drops; the events it published and each value's
// destructions, once every hand-off is done.
template <bool kOffThread>
std::pair<std::vector<AssetEvent<Counted<kOffThread>>>, std::map<int, std::vector<std::thread::id>>> history() {
    using C = Counted<kOffThread>;
    // Declared before the store so that it outlives it: values still held at the end write here
    // from the store's destructor.
    Destructions log;
    std::vector<AssetEvent<C>> events;
    {
        Assets<C> assets;
        std::vector<Handle<C>> h;
        for (int n = 0; n < 4; ++n) h.push_back(assets.add(C(&log, n)));
        assets.maintain(events);
        h[0] = {};
        // Values 0 and 2 lose their only handle, so after the next pass 1 and 3 remain.
        h[2] = {};
        assets.maintain(events);
        EXPECT_EQ(assets.len(), 2u);
        EXPECT_EQ(assets.get(h[1])->number, 1);
        // The freed slots come back with new generations.
        h.push_back(assets.add(C(&log, 4)));
        h.push_back(assets.add(C(&log, 5)));
        h[3] = {};
        // h[4] is value 4, just added. With 3 gone as well, only 1 and 5 are left, and 0, 2, 3 and
        // 4 have been destroyed.
        h[4] = {};
        assets.maintain(events);
        EXPECT_EQ(assets.len(), 2u);
        EXPECT_EQ(assets.get(h[5])->number, 5);
        // Without this wait the disposal thread could still be recording when the map is read.
        wait_for_disposal();
        // Declared last in the block, so it is released before the handles and the store go.
        // Values 1 and 5 then take the same mutex in their destructors, which would deadlock if it
        // were still held.
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.threads.count(1), 0u);  // still held
        EXPECT_EQ(log.threads.count(5), 0u);
    }
    wait_for_disposal();
    std::lock_guard lock(log.mutex);
    return {events, log.threads};
}

}  // namespace

TEST(Assets, PlainDataFreedOffTheMainThreadWithTheSameEvents) {
    const auto [here_events, here] = history<false>();
    const auto [off_events, off] = history<true>();
    // The loop below indexes both lists by the size of the first, so a mismatch has to stop the
    // test here.
    ASSERT_EQ(here_events.size(), off_events.size());
    for (std::size_t k = 0; k < here_events.size(); ++k) {
        // The two event types are unrelated instantiations, so they are compared field by field,
        // with the kinds as integers.
        EXPECT_EQ(int(here_events[k].kind), int(off_events[k].kind)) << k;
        EXPECT_EQ(here_events[k].id.index, off_events[k].id.index) << k;
        EXPECT_EQ(here_events[k].id.generation, off_events[k].id.generation) << k;
    }
    ASSERT_EQ(here.size(), 6u);
    ASSERT_EQ(off.size(), 6u);
    const std::thread::id main = std::this_thread::get_id();
    for (const auto& [number, threads] : here) {
        // Equality with a one-element list checks two things at once: destroyed exactly once, and
        // on this thread.
        EXPECT_EQ(threads, std::vector<std::thread::id>{main}) << number;
    }
    // Freed ones on the disposal thread; those the store held to its end with it.
    for (const auto& [number, threads] : off) {
        ASSERT_EQ(threads.size(), 1u) << number;
        // Compares two truth values: 1 and 5 must have gone on the main thread, and 0, 2, 3 and 4
        // on another.
        EXPECT_EQ(threads[0] == main, number == 1 || number == 5) << number;
    }
}

TEST(Assets, FreedWithTheLastHandleWithEvents) {
    App app;
    app.use_manual_clock();
    app.init_asset<Mesh>();
    app.init_resource<std::vector<Ev>>();
    // Ordered after the maintenance system so that it reads the events that system has just
    // published.
    app.add_systems(Last, system(Collect{}).after(label_of<&asset_maintenance_system<Mesh>>()));
    auto& assets = app.world().resource_mut<Assets<Mesh>>();
    Handle<Mesh> a = assets.add(Mesh{"a"});
    Handle<Mesh> b = assets.add(Mesh{"b"});
    Handle<Mesh> a2 = a;
    // Ids are taken while the handles still exist. Unlike a handle, an id does not keep its value
    // alive.
    AssetId<Mesh> ida = a.id(), idb = b.id();
    EXPECT_EQ(assets.get(a)->name, "a");
    EXPECT_EQ(assets.len(), 2u);
    app.update();

    // Asking for mutable access is what yields the Modified event; the plain get() calls yield
    // none.
    assets.get_mut(b)->name = "b2";
    a = {};
    app.update();
    EXPECT_TRUE(assets.contains(ida));  // a2 still holds it
    a2 = {};
    b = {};
    app.update();
    EXPECT_FALSE(assets.contains(ida));
    EXPECT_FALSE(assets.contains(idb));
    EXPECT_EQ(assets.len(), 0u);

    Handle<Mesh> c = assets.add(Mesh{"c"});
    // Of the two free slots, the one freed last is taken: a's was freed first, then b's.
    EXPECT_EQ(c.id().index, idb.index);  // slot reused with a new generation
    EXPECT_NE(c.id(), idb);
    EXPECT_EQ(assets.get(idb), nullptr);
    app.update();

    using K = Ev::Kind;
    // By update: the two adds, the change to b, the two removals in the order the handles were
    // dropped, then the add of c.
    EXPECT_EQ(app.world().resource<std::vector<Ev>>(), (std::vector<Ev>{{K::Added, ida},
                                                                        {K::Added, idb},
                                                                        {K::Modified, idb},
                                                                        {K::Removed, ida},
                                                                        {K::Removed, idb},
                                                                        {K::Added, c.id()}}));
}

// A reserved handle keeps the place an add would have had, holds nothing until
// filled, and is reported once, as added when filled; one dropped unfilled
// gives its place back unreported.
TEST(Assets, ReservedHandlesTakeTheirPlaceNowAndAreReportedWhenFilled) {
    Assets<Mesh> assets;
    std::vector<Ev> events;
    Handle<Mesh> first = assets.add(Mesh{"first"});
    Handle<Mesh> later = assets.reserve();
    Handle<Mesh> unfilled = assets.reserve();
    Handle<Mesh> after = assets.add(Mesh{"after"});
    EXPECT_EQ(later.id().index, 1u);
    EXPECT_EQ(unfilled.id().index, 2u);
    EXPECT_EQ(after.id().index, 3u);
    EXPECT_EQ(assets.get(later), nullptr);
    EXPECT_FALSE(assets.contains(later.id()));
    // Only "first" and "after" count; the two reserved places hold no value.
    EXPECT_EQ(assets.len(), 2u);
    assets.maintain(events);

    assets.fill(later, Mesh{"later"});
    EXPECT_EQ(assets.get(later)->name, "later");
    EXPECT_EQ(assets.len(), 3u);
    // No pass runs between the two fills, yet the next one reports both an Added and a Modified
    // for this id.
    assets.fill(later, Mesh{"again"});  // a filled one is replaced like a change
    EXPECT_EQ(assets.get(later)->name, "again");
    EXPECT_EQ(assets.len(), 3u);
    const AssetId<Mesh> unfilled_id = unfilled.id();
    unfilled = {};
    assets.maintain(events);
    EXPECT_EQ(assets.len(), 3u);

    // The unfilled place comes back with a new generation; its old handle's id finds nothing.
    Handle<Mesh> reused = assets.add(Mesh{"reused"});
    EXPECT_EQ(reused.id().index, unfilled_id.index);
    EXPECT_NE(reused.id(), unfilled_id);
    // Filling through an empty handle changes nothing: the length of 4 below is first, later,
    // after and reused.
    assets.fill(Handle<Mesh>{}, Mesh{"nowhere"});
    EXPECT_EQ(assets.len(), 4u);
    assets.maintain(events);

    using K = Ev::Kind;
    EXPECT_EQ(events, (std::vector<Ev>{{K::Added, first.id()},
                                       {K::Added, after.id()},
                                       {K::Added, later.id()},
                                       {K::Modified, later.id()},
                                       {K::Added, reused.id()}}));
}
TEST(Assets, HandlesOutlivingTheStoreAreHarmless) {
    Handle<Mesh> h;
    {
        Assets<Mesh> assets;
        h = assets.add(Mesh{"x"});
    }
    h = {};
    SUCCEED();
}

TEST(Assets, HandlesDroppedInABatchReachTheirStoresInOrderWhenItEnds) {
    Assets<Mesh> meshes;
    Assets<std::string> names;
    // Held by pointer so that it can be destroyed in the middle of the batch, while the drop of
    // its handle is still pending.
    auto gone = std::make_unique<Assets<Mesh>>();
    std::vector<Handle<Mesh>> m;
    for (int k = 0; k < 4; ++k) m.push_back(meshes.add(Mesh{std::to_string(k)}));
    std::vector<Handle<std::string>> n{names.add("a"), names.add("b")};
    Handle<Mesh> g = gone->add(Mesh{"g"});
    std::vector<AssetEvent<Mesh>> mesh_events;
    std::vector<AssetEvent<std::string>> name_events;
    meshes.maintain(mesh_events);
    names.maintain(name_events);
    const AssetId<Mesh> m0 = m[0].id(), m2 = m[2].id(), m3 = m[3].id();
    const AssetId<std::string> n0 = n[0].id(), n1 = n[1].id();
    {
        const detail::DropBatch outer;
        {
            const detail::DropBatch inner;
            m[2] = {};
            n[1] = {};
        }
        EXPECT_FALSE(meshes.needs_maintenance());  // only the outermost batch hands them on
        m[0] = {};
        g = {};
        gone.reset();  // a store gone before the batch ends
        n[0] = {};
        m[3] = {};
    }
    mesh_events.clear();
    name_events.clear();
    meshes.maintain(mesh_events);
    names.maintain(name_events);
    using K = AssetEvent<Mesh>::Kind;
    using NK = AssetEvent<std::string>::Kind;
    // Drops for different stores were mixed in one batch, yet each store sees its own in the order
    // they were made: 2, 0, 3 here and 1, 0 for the names. Only m[1] is left.
    EXPECT_EQ(mesh_events, (std::vector<AssetEvent<Mesh>>{{K::Removed, m2}, {K::Removed, m0}, {K::Removed, m3}}));
    EXPECT_EQ(name_events, (std::vector<AssetEvent<std::string>>{{NK::Removed, n1}, {NK::Removed, n0}}));
    EXPECT_EQ(meshes.len(), 1u);

    // Despawning many at once drops their handles as one batch, in the
    // order the storages hold them.
    World world;
    std::vector<Entity> es;
    std::vector<AssetId<Mesh>> ids;
    for (int k = 0; k < 80; ++k) {
        Handle<Mesh> h = meshes.add(Mesh{"e"});
        ids.push_back(h.id());
        // The local handle ends with this iteration, which leaves the entity's component as the
        // only holder.
        es.push_back(world.spawn(Mesh3dLike{h}));
    }
    mesh_events.clear();
    meshes.maintain(mesh_events);
    // Discards the 80 adds, so that only removals from the despawn are compared below.
    mesh_events.clear();
    world.despawn_all(es.data(), es.size());
    meshes.maintain(mesh_events);
    ASSERT_EQ(mesh_events.size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(mesh_events[k].id, ids[k]) << k;
}

TEST(Assets, HandlesMadeAndDroppedOverAndOverKeepTheirIdsOnAnyThread) {
    // Handles made in bulk, dropped partly on another thread, made again,
    // and some kept past their store.
    std::vector<Handle<Mesh>> kept;
    {
        Assets<Mesh> assets;
        std::vector<AssetEvent<Mesh>> events;
        for (int round = 0; round < 3; ++round) {
            std::vector<Handle<Mesh>> hs;
            for (int k = 0; k < 300; ++k) hs.push_back(assets.add(Mesh{std::to_string(k)}));
            std::vector<Handle<Mesh>> away(hs.begin() + 100, hs.end());
            // Drops the originals of handles 100 to 299, so the copies in "away" are the last ones
            // and the other thread's clear() is what releases those values.
            hs.resize(100);
            std::thread([&] { away.clear(); }).join();
            events.clear();
            assets.maintain(events);
            // This round's 100 plus one kept from each earlier round: 100, 101, then 102.
            EXPECT_EQ(assets.len(), std::size_t(100 + kept.size()));
            for (std::size_t k = 0; k < hs.size(); ++k) {
                ASSERT_NE(assets.get(hs[k]), nullptr);
                EXPECT_EQ(assets.get(hs[k])->name, std::to_string(k));
            }
            kept.push_back(hs[7]);
            hs.clear();
            assets.maintain(events);
            EXPECT_EQ(assets.len(), kept.size());
        }
        // The first round filled an empty store, so its eighth add got index 7. Later rounds reuse
        // freed slots, so only the name is checked for them.
        EXPECT_EQ(kept[0].id().index, 7u);
        EXPECT_EQ(assets.get(kept[2])->name, "7");
    }
    std::thread([&] { kept.clear(); }).join();
}
