// The online checksum's fifteen parts and the desync test's switch.
#include <gtest/gtest.h>

#include "../bare_world.hpp"
#include "game/generators/generators.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/session.hpp"
#include "game/player/sync.hpp"

using namespace wux;

// Only eleven of the fifteen parts must be zero in an empty world. The level, party, heroes and
// breakables parts are left out of the second list, so their values are not pinned here.
TEST(Checksum, HasFifteenPartsInOrderAndAnEmptyLevelGivesZeroes) {
    engine::World world;
    const auto parts = online::checksum_parts(world);
    const char* names[] = {"level",       "party",      "heroes",        "monsters",      "critters",
                           "projectiles", "generators", "monster level", "critter level", "items",
                           "mechanics",   "breakables", "hazards",       "blasts",        "camera"};
    // This must stop the test on a mismatch, because the loop below indexes the names by the
    // parts' count and would read past the array if there were more parts.
    ASSERT_EQ(parts.size(), std::size(names));
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].first, names[i]);
    for (const char* empty : {"monsters", "critters", "projectiles", "generators", "monster level", "critter level",
                              "items", "mechanics", "hazards", "blasts", "camera"})
        for (const auto& [name, v] : parts) {
            if (name == empty) {
                EXPECT_EQ(v, 0u) << name;
            }
        }
}

TEST(Checksum, MonstersAndGeneratorsAreSummedWhateverTheOrderAndTheSignOfZero) {
    // Looks a part up by name and gives 0 when there is none, so the checks against 0 below also
    // catch a missing or renamed part.
    auto part = [](engine::World& w, std::string_view name) {
        for (const auto& [n, v] : online::checksum_parts(w))
            if (n == name) return v;
        return std::uint64_t(0);
    };
    monsters::Monster a, b;
    a.number = 1;
    a.position = {1.0f, 2.0f, 3.0f};
    // Negative zero equals 0.0f in a comparison but has another sign bit, so a sum over the raw
    // bits would tell the two worlds apart.
    a.hit_points = -0.0f;
    b.number = 2;
    b.position = {4.0f, 0.0f, -1.0f};
    b.hit_points = 5.0f;
    generators::Generator g;
    g.placement = 9;
    g.hit_points = 30.0f;
    engine::World one, two;
    for (engine::World* w : {&one, &two}) {
        online::add_checksum(*w, online::SyncPart::Monsters, &monsters::monsters_hash);
        online::add_checksum(*w, online::SyncPart::Generators, &monsters::generators_hash);
    }
    one.spawn(a);
    one.spawn(b);
    one.spawn(g);
    // The first world already holds its monster with -0.0f; the second gets the same monster with
    // +0.0f, and after b instead of before it.
    a.hit_points = 0.0f;
    two.spawn(b);
    two.spawn(a);
    two.spawn(g);
    EXPECT_NE(part(one, "monsters"), 0u);
    EXPECT_EQ(part(one, "monsters"), part(two, "monsters"));
    EXPECT_NE(part(one, "generators"), 0u);
    EXPECT_EQ(online::combine(online::checksum_parts(one)), online::combine(online::checksum_parts(two)));
    // A generator's live count tells.
    two.query<generators::Generator>().each([](engine::Entity, generators::Generator& gen) { gen.live = 1; });
    // Only the generators part may move, so that a mismatch points at the state that differs.
    EXPECT_NE(part(one, "generators"), part(two, "generators"));
    EXPECT_EQ(part(one, "monsters"), part(two, "monsters"));
}

TEST(DesyncTest, TheSwitchIsATickAndAPartWordOrItIsOff) {
    using T = online::DesyncTest;
    // A bare tick takes the word "coin". The first colon splits, so "90:door:x" keeps "door:x",
    // and "12:" keeps an empty word. Ticks end at 4294967295, the largest 32-bit value; one more
    // turns the switch off.
    const std::pair<const char*, std::optional<T>> cases[] = {
        {"300", T{300, "coin"}},
        {"+300:kill", T{300, "kill"}},
        {"90:door:x", T{90, "door:x"}},
        {"12:", T{12, ""}},
        {"-5", std::nullopt},
        {"abc:hero", std::nullopt},
        {"", std::nullopt},
        {":hero", std::nullopt},
        {"4294967296", std::nullopt},
        {"\xff:hero", std::nullopt},
        {"4294967295:clock", T{4294967295u, "clock"}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(online::parse_desync(text), want) << text;
    EXPECT_EQ(online::parse_desync(std::nullopt), std::nullopt);
}

TEST(DesyncTest, TheCoinAndClockWordsChangeTheHeroRecordsOnly) {
    engine::App app;
    app.add_plugin(online::OnlinePlugin{});
    online::add_checksum(app, online::SyncPart::Heroes, &player::sync_hash);
    engine::World& world = app.world();
    test::bare_world_messages(world);
    party::Party party;
    party.join(2, party::Member{});
    world.insert_resource(std::move(party));
    world.init_resource<engine::FixedTime>();
    const auto before = online::checksum_parts(world);
    // A word with no meaning of its own adds one gold to the party member's record.
    online::diverge(world, "anything");
    EXPECT_EQ(world.resource<party::Party>().get(2)->record.gold, 1u);
    online::diverge(world, "clock");
    EXPECT_EQ(world.resource<engine::FixedTime>().elapsed(), std::chrono::seconds(1));
    const auto after = online::checksum_parts(world);
    // One comparison covers both changes: party and heroes must differ, and every other part must
    // stay equal, even though the clock has moved by a second.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].second != after[i].second, before[i].first == "party" || before[i].first == "heroes")
            << before[i].first;
    // A machine without a slot of its own has no hero to move.
    online::diverge(world, "hero");
    // Gold is still 1 from the first call, so "hero" without a local slot does not fall back to
    // adding a coin.
    EXPECT_EQ(world.resource<party::Party>().get(2)->record.gold, 1u);
}
