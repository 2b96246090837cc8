// The target search, the melee blow and the damage formula, by hand-worked cases.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"

using namespace wux;
using namespace wux::combat;

namespace {

// A bare handle of generation 0 with no world behind it; the search just hands it back, so the
// tests can compare it.
engine::Entity ent(std::uint32_t i) { return engine::Entity{i, 0}; }

}  // namespace

// The searcher stands at the origin facing +z with a reach of 30. A distance is measured to the
// target's surface, so a monster 5 away with radius 1 is at 4, and one standing on the searcher at
// -1. At 31 the distance is exactly 30, which is already out. The generator at (0, 7.5, 10) is
// 12.5 away in space, less radius 2, so 10.5; its height of 4 allows 7.5 up but not 8.5.
TEST(Combat, SearchFindsNearestInFrontWithTheSearchRules) {
    const Targetable monster{.radius = 1.0f, .height = 3.0f, .top = 1.5f, .kind = TargetKind::Monster};
    const Targetable breakable{.radius = 1.0f, .height = 1.0f, .top = 1.0f, .kind = TargetKind::Breakable};
    const Targetable generator{.radius = 2.0f, .height = 4.0f, .top = 4.0f, .kind = TargetKind::Generator};
    struct Case {
        const char* what;
        std::vector<Candidate> targets;
        std::optional<std::uint32_t> found;
        float distance = 0.0f;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"monster ahead", {{ent(1), {0, 0, 5}, &monster}}, 1, 4.0f},
        {"monster behind", {{ent(1), {0, 0, -5}, &monster}}, std::nullopt},
        {"monster 11 above", {{ent(1), {0, 11, 5}, &monster}}, std::nullopt},
        {"nearer of two", {{ent(1), {0, 0, 8}, &monster}, {ent(2), {0, 0, 5}, &monster}}, 2, 4.0f},
        {"tie keeps the first", {{ent(1), {0, 0, 5}, &monster}, {ent(2), {0, 0, 5}, &monster}}, 1, 4.0f},
        // 10 away counts as 12 minus its radius.
        {"breakable", {{ent(3), {0, 0, 10}, &breakable}}, 3, 11.0f},
        {"generator within twice its height", {{ent(4), {0, 7.5f, 10}, &generator}}, 4, 10.5f},
        {"generator too high", {{ent(4), {0, 8.5f, 10}, &generator}}, std::nullopt},
        {"at the reach edge", {{ent(1), {0, 0, 31}, &monster}}, std::nullopt},
        {"touching the searcher", {{ent(1), {0, 0, 0}, &monster}}, 1, -1.0f},
    };
    for (const Case& c : cases) {
        const auto f = search_within({0, 0, 0}, 0.0f, 30.0f, c.targets);
        // Fatal on a mismatch, so the block below never reads an expected index that is empty.
        ASSERT_EQ(f.has_value(), c.found.has_value()) << c.what;
        if (f) {
            EXPECT_EQ(f->entity.index, *c.found) << c.what;
            EXPECT_FLOAT_EQ(f->distance, c.distance) << c.what;
        }
    }
}

// A critter can be aimed at through its body, whose sphere index is empty, or through its spheres.
// A usable sphere wins even when it is farther: 6 away against the body's 3.
TEST(Combat, CritterSpheresBeatTheirBody) {
    const engine::Entity critter = ent(9);
    const Targetable body{
        .aim = CritterAim{std::nullopt, 0.0f, 1.0f, critter}, .radius = 1.0f, .kind = TargetKind::Object};
    const Targetable far_sphere{.aim = CritterAim{3, 0.0f, 1.0f, critter}, .radius = 1.0f, .kind = TargetKind::Object};
    const Targetable out_of_reach{
        .aim = CritterAim{1, 2.0f, 1.0f, critter}, .radius = 1.0f, .kind = TargetKind::Object};
    const std::vector<Candidate> spheres{{critter, {0, 0, 3}, &body}, {ent(10), {0, 0, 6}, &far_sphere}};
    EXPECT_EQ(search_within({0, 0, 0}, 0.0f, 30.0f, spheres)->entity, ent(10));
    // This sphere is also 6 away, well inside the 30, but its aim values rule it out, so the
    // search falls back to the body.
    const std::vector<Candidate> only_body{{critter, {0, 0, 3}, &body}, {ent(11), {0, 0, 6}, &out_of_reach}};
    EXPECT_EQ(search_within({0, 0, 0}, 0.0f, 30.0f, only_body)->entity, critter);
}

// The attack bit scales the base amount of 10: once for the quick swing and low kick, twice for
// the step swing, three times for the power swing. The low kick's flag also depends on the target:
// a top of 1.5 gets 0x20, a top of 2.5 gets none.
TEST(Combat, Blow) {
    Found low{.kind = TargetKind::Monster};
    low.top = 1.5f;
    Found tall = low;
    tall.top = 2.5f;
    struct Case {
        std::uint32_t attack;
        const Found* target;
        float amount;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {0x2, &low, 10.0f, 0},      // quick swing
        {0x10, &low, 30.0f, 0x20},  // power swing
        {0x4, &low, 20.0f, 0x10},   // step swing
        {0x8, &low, 10.0f, 0x20},   // low kick on a low monster
        {0x8, &tall, 10.0f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blow(c.attack, 10.0f, *c.target), std::make_pair(c.amount, c.flags)) << c.attack;
    }
    // Facing 0 pushes along +z. The lift is not proportional to the amount: 60 gives 2.0 while 10
    // still gives 0.5.
    const auto p = push(0.0f, 60.0f);
    EXPECT_EQ(p, (Vec3{0.0f, 2.0f, 1.0f}));
    EXPECT_FLOAT_EQ(push(0.0f, 10.0f)[1], 0.5f);
}

// Armour comes off before the element's multiplier: fire of 10 against armour 4 leaves 6, and 6 *
// 1.5 = 9, where the other order would give 11. A boss takes 6 * 1.25 = 7.5. The elec shield
// doubles fire (1.5 times for a boss) and the fire shield halves it, even when the 0x100 bit is
// set as well. A negative result heals: 30 becomes -3.
TEST(Damage, Resist) {
    struct Case {
        const char* what;
        std::uint32_t blow, defence;
        bool boss;
        float amount, armour, want;
    };
    const Case cases[] = {
        {"gold invuln small", 0, 0x100000, false, 1.0f, 0, 0.0f},
        {"gold invuln heals", 0, 0x100000 | 0x10000, false, 30.0f, 0, -3.0f},
        {"fire unprotected", 1, 0, false, 10.0f, 4.0f, 9.0f},
        {"fire unprotected boss", 1, 0, true, 10.0f, 4.0f, 7.5f},
        {"fire on elec shield", 1, 0x2, false, 10.0f, 4.0f, 12.0f},
        {"fire on elec shield boss", 1, 0x2, true, 10.0f, 4.0f, 9.0f},
        {"fire on fire shield", 1, 0x1, false, 10.0f, 4.0f, 3.0f},
        {"fire shield before immunity", 1, 0x101, false, 10.0f, 4.0f, 3.0f},
        {"magic ignores armour", 0x200, 0, false, 10.0f, 50.0f, 10.0f},
        {"resist magic", 0x200, 0x10, false, 10.0f, 50.0f, 5.0f},
        {"immune magic", 0x200, 0x1000, false, 10.0f, 0, 0.0f},
        {"armour stops", 0, 0, false, 3.0f, 3.0f, 0.0f},
        {"armour lets through", 0, 0, false, 3.0f, 2.9f, 3.0f - 2.9f},
        {"element 5 has no multiplier", 5, 0, false, 10.0f, 0, 10.0f},
        {"negative passes armour", 0x1000, 0, false, -7.0f, 3.0f, 7.0f},
    };
    for (const Case& c : cases) {
        // resist takes the flags by reference and may change them, so each row works on its own
        // copy.
        std::uint32_t flags = c.blow;
        EXPECT_FLOAT_EQ(damage::resist(flags, c.defence, c.boss, c.amount, c.armour), c.want) << c.what;
    }
    // Here the change to the flags is the point: with defence 0x40000 the bits of 0x10170 are
    // cleared and just the element in the low bit remains.
    std::uint32_t knock = 0x10170 | 0x1;
    EXPECT_EQ(damage::resist(knock, 0x40000, false, 1.0f, 5.0f), 0.0f);
    EXPECT_EQ(knock, 0x1u);
}
