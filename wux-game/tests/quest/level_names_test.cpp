// Level names, tower pieces and the level's node tree.
#include <gtest/gtest.h>

#include "game/mechanics/mechanics.hpp"
#include "game/quest/quest.hpp"

using namespace wux;

TEST(LevelNames, RealmAndIndex) {
    using R = std::optional<std::pair<std::uint8_t, std::uint32_t>>;
    struct Case {
        const char* name;
        R result;
    };
    // The letter after "level" picks the realm in either case: A is 1, K is 11, S is 12, L is 13
    // and T is 0, while M has none. The number counts from one and the index from zero, so
    // "levelK+12" gives {11, 11}. The last name's number is too large for 32 bits.
    for (const Case& c : {Case{"levelA1", R{{1, 0}}}, Case{"levela1", R{{1, 0}}}, Case{"levelL1", R{{13, 0}}},
                          Case{"levelT1", R{{0, 0}}}, Case{"levelS3", R{{12, 2}}}, Case{"levelK+12", R{{11, 11}}},
                          Case{"LevelA1", {}}, Case{"levelA0", {}}, Case{"levelA", {}}, Case{"levelM1", {}},
                          Case{"levelA-1", {}}, Case{"levelA99999999999", {}}, Case{"level", {}}}) {
        EXPECT_EQ(quest::level_of(c.name), c.result) << c.name;
    }
}

TEST(TowerPieces, NamedNodes) {
    using quest::TowerPiece;
    EXPECT_EQ(TowerPiece::named("L1XPLIGHTRAY01"), TowerPiece{TowerPiece::Ray{}});
    EXPECT_EQ(TowerPiece::named("L1NSNCE2_ACTIVE"), (TowerPiece{TowerPiece::Exit{5, 1}}));
    EXPECT_EQ(TowerPiece::named("L1NSNCS+1_ACTIVE"), (TowerPiece{TowerPiece::Exit{12, 0}}));
    // Unlike a level name, a piece needs a capital realm letter. The whole name must also match,
    // so one extra digit or a lost "_ACTIVE" refuses it.
    for (const char* none : {"L1NSNCe2_ACTIVE", "L1NSNCE0_ACTIVE", "L1NSNC_ACTIVE", "L1XPLIGHTRAY011", "L1NSNCE2"}) {
        EXPECT_FALSE(TowerPiece::named(none)) << none;
    }
}

TEST(LevelNodes, ParentsPointsAndGroups) {
    // 0 -> {1, 2}, 2 -> {3}; node 4 lists 1 as its child too (the first parent wins).
    std::vector<formats::WorldNode> nodes(5);
    nodes[0].first_child = 1;
    nodes[1].next_sibling = 2;
    nodes[2].first_child = 3;
    nodes[4].first_child = 1;
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].position = {float(i), 0.0f, 0.0f};
    const auto t = mechanics::LevelNodes::make(nodes);
    EXPECT_EQ(t.parent, (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 0, 2, std::nullopt}));
    // Positions are relative to the parent, so node 3 lies at 3 + 2 + 0 = 5, summed through nodes
    // 2 and 0.
    EXPECT_EQ(t.points[3].x, 5.0f);
    EXPECT_EQ(t.group_of(3, {2}), 2u);
    // The node itself counts as a candidate, ahead of its ancestor 0.
    EXPECT_EQ(t.group_of(3, {3, 0}), 3u);
    EXPECT_FALSE(t.group_of(1, {2}));
    EXPECT_FALSE(t.group_of(3, {}));
    EXPECT_EQ(t.depth(3), 2u);
    // A ring of siblings ends at the node that already has its parent.
    std::vector<formats::WorldNode> ring(3);
    ring[0].first_child = 1;
    ring[1].next_sibling = 2;
    ring[2].next_sibling = 1;
    const auto r = mechanics::LevelNodes::make(ring);
    EXPECT_EQ(r.parent[2], 0u);
    // The walk up from node 2 runs out at root 0 without meeting 5.
    EXPECT_FALSE(r.group_of(2, {5}));
}
