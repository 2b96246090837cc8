/*
 * Checks which accesses count as a change to a component or resource, and how long that change
 * stays visible. Systems run inside an App with a manual clock, and each app.update() is one
 * frame. What a system observes goes into Seen, or into a captured vector, and is compared after
 * the last frame. The first frame reports everything as new, so the expected values start with
 * that baseline and the later entries carry the real result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;

namespace {

struct Health {
    int hp = 0;
    // Equality gives set_if_neq, used further down, something to compare by.
    friend bool operator==(const Health&, const Health&) = default;
};
struct Score {
    int points = 0;
};
struct Touch {
    enum How { None, Get, GetMut, QueryConst, QueryMut, ResConst, ResMut };
    // None is the default so that the first frame touches nothing and shows only the baseline of
    // freshly added data.
    How how = None;
};

// Each frame the toucher accesses the component / resource as asked; the
// watcher (ordered after it) records what its filters and conditions saw.
struct Seen {
    // One entry per watcher run, so the index is the frame. The integers below are sums over all
    // frames instead.
    std::vector<int> changed, added;
    int res_changed = 0, res_added = 0, cond_runs = 0;
};

// Needs at least one entity with Health, because front() is taken without a check. Only a const
// query is used to find it, so the lookup itself leaves no mark.
void toucher(World& w) {
    auto how = w.resource<Touch>().how;
    Entity e = w.query<const Health>().entities().front();
    switch (how) {
        case Touch::Get: (void)w.get<Health>(e)->hp; break;
        case Touch::GetMut: w.get_mut<Health>(e)->hp += 1; break;
        case Touch::QueryConst: w.query<const Health>().each([](const Health&) {}); break;
        // The lambda writes nothing, yet this case expects a change: handing out Health& is what
        // marks, not an actual difference in value.
        case Touch::QueryMut: w.query<Health>().each([](Health&) {}); break;
        case Touch::ResConst: (void)w.resource<Score>(); break;
        case Touch::ResMut: w.resource_mut<Score>().points += 1; break;
        case Touch::None: break;
    }
}

void watcher(World& w) {
    auto& seen = w.resource_mut<Seen>();
    seen.changed.push_back(int(w.query<const Health>().changed<Health>().count()));
    seen.added.push_back(int(w.query<const Health>().added<Health>().count()));
    seen.res_changed += w.resource_changed<Score>();
    seen.res_added += w.resource_added<Score>();
}

// Counts its own runs, so under a run_if condition the total tells how often that condition held.
void counted(World& w) { ++w.resource_mut<Seen>().cond_runs; }

}  // namespace

TEST(ChangeDetection, MutableAccessMarksChangedConstDoesNot) {
    struct Case {
        Touch::How how;
        bool component_changed;
        bool resource_changed;
    };
    const Case cases[] = {
        {Touch::None, false, false},       {Touch::Get, false, false},     {Touch::GetMut, true, false},
        {Touch::QueryConst, false, false}, {Touch::QueryMut, true, false}, {Touch::ResConst, false, false},
        {Touch::ResMut, false, true},
    };
    for (const Case& c : cases) {
        App app;
        app.use_manual_clock();
        app.world().spawn(Health{5});
        app.insert_resource(Score{}).insert_resource(Touch{}).init_resource<Seen>();
        app.add_systems(Update, chain(system<toucher>(), system<watcher>()));
        // The order matters: placed before the toucher, the condition would notice each write one
        // frame late and miss the one of the last frame.
        app.add_systems(Update, system<counted>().run_if(resource_changed<Score>()).after(label_of<toucher>()));
        app.update();  // first frame: everything is new to the watcher
        // This marks Touch, not Score, so the resource counts stay untouched by the switch.
        app.world().resource_mut<Touch>().how = c.how;
        app.update();
        app.update();
        const Seen& s = app.world().resource<Seen>();
        SCOPED_TRACE(int(c.how));
        EXPECT_EQ(s.added, (std::vector<int>{1, 0, 0}));
        // The toucher acts in the second and third frames alike, so GetMut gives 1, 1, 1 and Get
        // gives 1, 0, 0.
        EXPECT_EQ(s.changed, (std::vector<int>{1, c.component_changed, c.component_changed}));
        EXPECT_EQ(s.res_added, 1);
        // One for the first frame plus one for each of two touched frames: ResMut gives 3, all
        // others 1.
        EXPECT_EQ(s.res_changed, 1 + 2 * c.resource_changed);
        EXPECT_EQ(s.cond_runs, 1 + 2 * c.resource_changed);
    }
}

TEST(ChangeDetection, ChangesOutsideSystemsAreSeenOnce) {
    App app;
    app.use_manual_clock();
    Entity e = app.world().spawn(Health{1});
    app.insert_resource(Score{}).init_resource<Seen>();
    app.add_systems(Update, system<watcher>());
    app.update();
    app.update();
    app.world().get_mut<Health>(e)->hp = 2;  // exclusive code between frames
    app.world().insert(app.world().spawn(), Health{3});
    app.update();
    app.update();
    const Seen& s = app.world().resource<Seen>();
    // The third frame counts the edited entity and the new one, as an added component is also a
    // changed one. Only the new one is in the added list, and the fourth frame is back to zero.
    EXPECT_EQ(s.changed, (std::vector<int>{1, 0, 2, 0}));
    EXPECT_EQ(s.added, (std::vector<int>{1, 0, 1, 0}));
}

TEST(ChangeDetection, MarkingWalkMarksOnlyWhatItWrites) {
    // A walk over every entity that writes half of them marks half; set_changed
    // marks without writing; set_if_neq marks only a real change.
    App app;
    app.use_manual_clock();
    std::vector<Entity> es;
    for (int i = 0; i < 10; ++i) es.push_back(app.world().spawn(Health{i}));
    app.insert_resource(Score{}).init_resource<Seen>();
    app.add_systems(Update, system<watcher>());
    app.update();  // everything is new once
    // Reading through h-> leaves no mark, only write() does. Of hp 0 to 9 the five even values are
    // written.
    app.world().query<Mut<Health>>().each([](Mut<Health> h) {
        if (h->hp % 2 == 0) h.write().hp += 100;
    });
    app.update();
    app.world().set_changed<Health>(es[3]);
    app.update();
    int n = 0;
    // Each component is offered its own current value, so every call should return false and n
    // should stay 0.
    app.world().query<Mut<Health>>().each([&](Entity, Mut<Health> h) { n += h.set_if_neq(Health{h->hp}); });
    EXPECT_EQ(n, 0);  // equal values: nothing written
    app.update();
    // By frame: ten spawned, five written by the walk, one marked by hand, none after the equal
    // assignments.
    EXPECT_EQ(app.world().resource<Seen>().changed, (std::vector<int>{10, 5, 1, 0}));
    EXPECT_EQ(app.world().get<Health>(es[4])->hp, 104);
    EXPECT_EQ(app.world().get<Health>(es[5])->hp, 5);
}

TEST(ChangeDetection, RefTermsTellAddedAndChangedSinceTheSystemRan) {
    App app;
    app.use_manual_clock();
    Entity a = app.world().spawn(Health{1});
    std::vector<std::pair<int, int>> seen;  // (added, changed) counts per frame
    // The system keeps a reference to the local vector, so seen has to outlive the last update.
    app.add_systems(Update, system("refs", [&](World& w) {
                        int added = 0, changed = 0;
                        w.query<Ref<Health>>().each([&](Ref<Health> h) {
                            added += h.is_added();
                            changed += h.is_changed();
                        });
                        seen.push_back({added, changed});
                    }));
    app.update();
    app.world().get_mut<Health>(a)->hp = 2;
    app.world().spawn(Health{3});
    app.update();
    app.update();
    // In the second frame the edited entity is changed but not added, while the new one is both,
    // hence one added and two changed.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {0, 0}}));
}
