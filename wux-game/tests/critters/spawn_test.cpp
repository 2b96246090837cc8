// Making critters from a kind: the part chain, hit spheres, the record's
// starting values.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "game/character/character.hpp"
#include "game/critters/critters.hpp"
#include "game/world/world.hpp"
#include "testkit/critter_writer.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

// One type: its part link (negative: none), flag word, hit points, hover
// height and node count (each node of radius 0.5).
struct TypeSpec {
    std::int16_t link = -1;
    std::uint32_t flags = 0;
    float hit_points = 10.0f;
    float hover = 0.0f;
    std::int16_t nodes = 0;
};

// A kind of these types; those listed in `bodiless` have no body.
std::shared_ptr<const CritterKind> kind_of(const std::vector<TypeSpec>& types, std::vector<std::size_t> bodiless = {}) {
    // Builds a critter file in memory, parses it and turns the result into a kind, so the tests
    // run on a kind that went through the parser. `bodiless` holds indexes into `types`.
    testkit::CritterFileSpec f;
    f.types.clear();
    // The nodes of all types lie in one list, and each type record names its first node and its
    // count. Node counts of 3 and 2 give first nodes 0 and 3.
    std::int16_t first_node = 0;
    for (std::size_t i = 0; i < types.size(); ++i) {
        const TypeSpec& t = types[i];
        testkit::CritterTypeRecord r{fmt::format("T{}", i), {}, 1, 0, 0, 0, t.nodes, first_node};
        // Pokes put raw values at byte offsets of the type record: the link at 80, the flag word
        // at 92, the hover height at 108 and the hit points at 112.
        r.pokes.i16 = {{80, t.link}};
        r.pokes.i32 = {{92, std::int32_t(t.flags)}};
        r.pokes.f32 = {{96, 0.0f},  {100, 999.0f}, {104, 0.0f}, {108, t.hover}, {112, t.hit_points},
                       {124, 1.0f}, {160, 0.0f},   {164, 0.0f}, {168, 0.0f}};
        f.types.push_back(r);
        for (std::int16_t n = 0; n < t.nodes; ++n) {
            f.nodes.push_back({fmt::format("N{}", first_node + n), ""});
            testkit::Pokes p;
            p.f32 = {{36, 0.5f}};
            f.node_pokes.push_back(p);
        }
        first_node = std::int16_t(first_node + t.nodes);
    }
    f.moves = {{0, {"IDLE", "IDLE", ""}}};
    auto file = formats::CritterFile::parse(testkit::critter_file(f));
    EXPECT_TRUE(file.ok());
    CritterKind kind = CritterKind::of(std::move(file).value());
    kind.folder = "MONSTERS/T";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (std::find(bodiless.begin(), bodiless.end(), i) != bodiless.end()) {
            // A type without a body still takes a place in the list, so that bodies[i] goes on
            // belonging to type i.
            kind.bodies.push_back(std::nullopt);
            continue;
        }
        Body b;
        // Only the first type's body gets a model; the bodies of the later types, which serve as
        // parts, have none.
        if (i == 0) b.model = std::make_shared<const character::CharacterModel>();
        kind.bodies.push_back(b);
    }
    return std::make_shared<const CritterKind>(std::move(kind));
}

// Holds the level next to the world, not as a resource in it, and hands it to spawn_critter
// directly.
struct Spawner {
    engine::World world;
    CritterLevel level;

    std::optional<engine::Entity> spawn(const std::shared_ptr<const CritterKind>& kind, Vec3f at = {1.0f, 2.0f, 3.0f},
                                        float yaw = 0.0f) {
        // The critter is made through the command queue, so the commands must be applied before
        // anyone looks up the entity returned here.
        auto e = spawn_critter(level, kind, at, std::nullopt, world.commands(), yaw);
        world.apply_commands();
        return e;
    }
    // The entity must be alive and carry a Critter, since the result of the lookup is dereferenced
    // unchecked.
    const Critter& critter(engine::Entity e) { return *world.get<Critter>(e); }
};

}  // namespace

TEST(CritterSpawn, PartChains) {
    struct Case {
        const char* name;
        std::vector<TypeSpec> types;
        std::vector<std::size_t> bodiless;
        std::vector<std::uint64_t> parts;  // their types, in order
    };
    // Type i links to type i + 1 and the last keeps -1. chain(10) links types 1 to 9 behind the
    // body, one more than the eight that are followed, so type 9 is left out.
    const auto chain = [](std::size_t n) {
        std::vector<TypeSpec> t(n);
        for (std::size_t i = 0; i + 1 < n; ++i) t[i].link = std::int16_t(i + 1);
        return t;
    };
    // With types 3 and 5 bodiless the eight links 1 to 8 are still used up and only six parts come
    // out; type 9 does not move up. The loop back to type 0 has no end of its own, so the limit of
    // eight stops it.
    const std::vector<Case> cases = {
        {"no link", {{}}, {}, {}},
        {"two heads", {{.link = 1}, {.link = 2}, {}}, {}, {1, 2}},
        {"ten types linked: eight parts", chain(10), {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"bodiless links count toward eight", chain(10), {3, 5}, {1, 2, 4, 6, 7, 8}},
        {"a link outside the types ends the chain", {{.link = 1}, {.link = 7}, {}}, {}, {1}},
        {"a link back to the body", {{.link = 1}, {.link = 0}}, {}, {1, 0, 1, 0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        Spawner s;
        const auto e = s.spawn(kind_of(c.types, c.bodiless));
        ASSERT_TRUE(e) << c.name;
        std::vector<std::uint64_t> parts;
        for (const Critter& p : s.critter(*e).parts) parts.push_back(p.type_index);
        EXPECT_EQ(parts, c.parts) << c.name;
    }
}

TEST(CritterSpawn, SpheresAndStartingValues) {
    Spawner s;
    // The scale applies to the body and its part alike: 50 becomes 100 and 20 becomes 40.
    s.level.hp_scale = 2.0f;
    s.level.now = 7.5f;
    const auto kind = kind_of({{.link = 1, .flags = kTypeNodeSpheres, .hit_points = 50.0f, .hover = 1.5f, .nodes = 3},
                               {.hit_points = 20.0f, .nodes = 2}});
    const auto e = s.spawn(kind, {1.0f, 2.0f, 3.0f}, 0.5f);
    ASSERT_TRUE(e);
    const Critter& c = s.critter(*e);
    // Raised by the hover height; its floor stays where it was placed.
    EXPECT_EQ(c.position, (Vec3f{1.0f, 3.5f, 3.0f}));
    EXPECT_EQ(c.floor, 2.0f);
    EXPECT_EQ(c.hit_points, 100.0f);
    EXPECT_EQ(c.hp_before, 100.0f);
    EXPECT_EQ(c.now, 7.5f);
    EXPECT_EQ(c.yaw, 0.5f);
    EXPECT_EQ(c.home_yaw, 0.5f);
    // The previous place starts at the raised position, not at the placement, so it equals the
    // current one.
    EXPECT_EQ(c.previous, (std::pair<Vec3f, float>{{1.0f, 3.5f, 3.0f}, 0.5f}));
    EXPECT_EQ(c.spheres.size(), 3u);
    EXPECT_EQ(c.spent, std::vector<bool>(3, false));
    EXPECT_EQ(c.sphere_damage, std::vector<float>(3, 0.0f));
    // The part's type asks for no node spheres: only its centre sphere.
    ASSERT_EQ(c.parts.size(), 1u);
    EXPECT_TRUE(c.parts[0].spheres.empty());
    EXPECT_TRUE(c.parts[0].spent.empty());
    // The damage list is as long as the type's node count, two here, even though no spheres were
    // made; `spent` above stays empty along with the spheres.
    EXPECT_EQ(c.parts[0].sphere_damage, std::vector<float>(2, 0.0f));
    EXPECT_EQ(c.parts[0].hit_points, 40.0f);
    // An owner of nullopt is the critter's own body, and the number after it is the node. A part's
    // sphere carries its index in `parts` as owner instead, as checked below for part 0.
    EXPECT_EQ(c.sphere_owners, (std::vector<SphereOwner>{{std::nullopt, 0}, {std::nullopt, 1}, {std::nullopt, 2}}));
    for (engine::Entity sphere : c.spheres) {
        EXPECT_TRUE(s.world.get<world::LevelEntity>(sphere));
        EXPECT_EQ(s.world.get<CritterSphere>(sphere)->model, *e);
    }
    EXPECT_EQ(s.world.get<CritterSphere>(c.parts[0].hit_sphere)->owner, std::optional<std::uint64_t>(0));
    // No type asks for a meter.
    EXPECT_TRUE(s.level.meters.list.empty());
    EXPECT_FALSE(c.meter);
}

TEST(CritterSpawn, SamePlaceSameKeyAndKindsWithoutABody) {
    Spawner s;
    const auto kind = kind_of({{}});
    const auto a = s.spawn(kind, {4.0f, 0.0f, -2.0f});
    const auto b = s.spawn(kind, {4.0f, 0.0f, -2.0f});
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(s.critter(*a).made_at, s.critter(*b).made_at);
    // The key is the placement's three floats taken as bits: 4.0f is 0x40800000, 0.0f is 0 and
    // -2.0f is 0xC0000000. It follows from the place alone, so two critters made at one spot share
    // it.
    EXPECT_EQ(s.critter(*a).made_at, (std::array<std::uint32_t, 3>{0x40800000u, 0u, 0xC0000000u}));

    // Counted before the attempt, because spawn() applies the commands even when it returns
    // nothing: an entity left in the queue would show up in the count.
    const std::size_t before = s.world.entity_count();
    EXPECT_FALSE(s.spawn(kind_of({{}}, {0})));
    EXPECT_EQ(s.world.entity_count(), before);
}
