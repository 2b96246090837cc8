#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"

using namespace wux::engine;

namespace {

struct Mesh {
    std::string name;
};
using Ev = AssetEvent<Mesh>;

struct Collect {
    MessageReader<Ev> reader;
    void operator()(World& w) {
        for (const Ev& e : reader.read(w)) w.resource_mut<std::vector<Ev>>().push_back(e);
    }
};

}  // namespace

TEST(Assets, FreedWithTheLastHandleWithEvents) {
    App app;
    app.use_manual_clock();
    app.init_asset<Mesh>();
    app.init_resource<std::vector<Ev>>();
    app.add_systems(Last, system(Collect{}).after(label_of<&asset_maintenance_system<Mesh>>()));
    auto& assets = app.world().resource_mut<Assets<Mesh>>();
    Handle<Mesh> a = assets.add(Mesh{"a"});
    Handle<Mesh> b = assets.add(Mesh{"b"});
    Handle<Mesh> a2 = a;
    AssetId<Mesh> ida = a.id(), idb = b.id();
    EXPECT_EQ(assets.get(a)->name, "a");
    EXPECT_EQ(assets.len(), 2u);
    app.update();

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
    EXPECT_EQ(c.id().index, idb.index);  // slot reused with a new generation
    EXPECT_NE(c.id(), idb);
    EXPECT_EQ(assets.get(idb), nullptr);
    app.update();

    using K = Ev::Kind;
    EXPECT_EQ(app.world().resource<std::vector<Ev>>(), (std::vector<Ev>{{K::Added, ida},
                                                                        {K::Added, idb},
                                                                        {K::Modified, idb},
                                                                        {K::Removed, ida},
                                                                        {K::Removed, idb},
                                                                        {K::Added, c.id()}}));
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
