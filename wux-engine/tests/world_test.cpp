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
