// Which exits a hero's progress opens, for one hero and for the party, and
// the shut exits of a level as its items are built. The expected values are
// worked by hand from the exits' rule.
#include <gtest/gtest.h>

#include <cstring>

#include "../items/fixtures.hpp"
#include "game/items/items.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"

using namespace wux;
using quest::Quest;

namespace {

Quest finished(std::size_t realm, std::uint8_t bits) {
    Quest q;
    q.finished[realm] = bits;
    return q;
}

// A hero record with these runestones, beaten realms and finished levels.
player_state::PlayerState hero(std::vector<std::int32_t> runes, std::uint32_t beaten, Quest q = {}) {
    player_state::PlayerState s;
    s.runestones = std::move(runes);
    s.realms_beaten = beaten;
    s.quest = q;
    return s;
}

std::vector<std::int32_t> runes_upto(std::int32_t last) {
    std::vector<std::int32_t> out;
    for (std::int32_t n = 0; n <= last; ++n) out.push_back(n);
    return out;
}

party::Party party_of(std::vector<std::pair<std::size_t, player_state::PlayerState>> heroes) {
    party::Party p;
    for (auto& [slot, record] : heroes) {
        party::Member m;
        m.record = std::move(record);
        p.join(slot, std::move(m));
    }
    return p;
}

}  // namespace

// One hero's quest, runestones (bit n for runestone n) and beaten realms (bit
// r for realm r) against the exits of every kind of realm.
TEST(ExitOpen, Table) {
    struct Case {
        const char* what;
        std::uint32_t realm, level;
        Quest quest;
        std::uint32_t runes, beaten;
        bool open;
    };
    const Case cases[] = {
        // Realm 5 needs realms 1, 2, 3, 4, 7, 9, 10 and 11: 2+4+8+16+128+512+1024+2048 = 0xE9E.
        {"5: all needed beaten", 5, 4, {}, 0, 0xE9E, true},
        {"5: realm 11 missing", 5, 0, {}, 0, 0x69E, false},
        {"5: realm 7 missing, everything else", 5, 0, {}, 0xFFFFFFFF, 0xFFFFFF7F, false},
        // Realm 6 needs those and realm 5 (0xEBE) and runestones 0 to 11 (0xFFF).
        {"6: realms and runestones", 6, 2, {}, 0xFFF, 0xEBE, true},
        {"6: runestones 0 to 10 only", 6, 0, {}, 0x7FF, 0xEBE, false},
        {"6: realm 5 missing", 6, 0, {}, 0xFFF, 0xE9E, false},
        // Realm 8 needs realms 1 to 7, 9, 10 and 11 (0xEFE) first.
        {"8: level 0", 8, 0, {}, 0, 0xEFE, true},
        {"8: level 0, realm 9 missing", 8, 0, {}, 0, 0xCFE, false},
        {"8: level 3 with runestones 0 to 12", 8, 3, {}, 0x1FFF, 0xEFE, true},
        {"8: level 3 without runestone 12, bit 2 finished", 8, 3, finished(8, 0x04), 0xFFF, 0xEFE, false},
        {"8: level 2 looks at bit 1 of realm 8", 8, 2, finished(8, 0x02), 0, 0xEFE, true},
        {"8: level 2, bit 1 of another realm", 8, 2, finished(7, 0x02), 0, 0xEFE, false},
        {"8: level 2 finished, realms not beaten", 8, 2, finished(8, 0xFF), 0x1FFF, 0x0FE, false},
        // Any other realm: level 0 always; level l when bit (l - 1) mod 8 is finished.
        {"2: level 0", 2, 0, {}, 0, 0, true},
        {"2: level 1 unfinished", 2, 1, finished(2, 0xFE), 0, 0xFFFFFFFF, false},
        {"2: level 1 after bit 0", 2, 1, finished(2, 0x01), 0, 0, true},
        {"2: level 9 looks at bit 0", 2, 9, finished(2, 0x01), 0, 0, true},
        {"2: level 8 looks at bit 7", 2, 8, finished(2, 0x80), 0, 0, true},
        {"0: level 1", 0, 1, finished(0, 0x01), 0, 0, true},
        {"13: level 3 after bit 2", 13, 3, finished(13, 0x04), 0, 0, true},
        {"14: level 0", 14, 0, {}, 0, 0, true},
        {"200: level 0", 200, 0, {}, 0, 0, true},
        {"14: level 1 is closed", 14, 1, finished(13, 0xFF), 0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.quest.exit_open(c.realm, c.level, c.beaten, c.runes), c.open);
    }
    EXPECT_TRUE(Quest::realm_open(5, 0xFFF, 0));
    EXPECT_FALSE(Quest::realm_open(5, 0xE9C, 0));
    EXPECT_TRUE(Quest::realm_open(7, 0, 0));
}

// A hero's own record: its runestones become bits (32 and above add
// nothing), with its beaten realms and quest.
TEST(ExitOpen, HeroRecord) {
    EXPECT_EQ(hero({0, 3, 31, 32, 40}, 0).runestone_bits(), 0x80000009u);
    EXPECT_TRUE(hero(runes_upto(11), 0xEBE).exit_open(6, 0));
    EXPECT_FALSE(hero(runes_upto(10), 0xEBE).exit_open(6, 0));
    std::vector<std::int32_t> with_high = runes_upto(10);
    with_high.push_back(43);  // 43 is not runestone 11
    EXPECT_FALSE(hero(with_high, 0xEBE).exit_open(6, 0));
    EXPECT_TRUE(hero({}, 0, finished(4, 0x10)).exit_open(4, 5));
}

// The party: one hero who opens it is enough; empty slots are skipped; no
// hero opens nothing; two heroes' runestones are not put together.
TEST(ExitOpen, Party) {
    const auto opens = [](const party::Party& p, std::uint32_t realm, std::uint32_t level) {
        return p.any([&](const player_state::PlayerState& h) { return h.exit_open(realm, level); });
    };
    EXPECT_FALSE(opens(party::Party{}, 1, 0));
    std::vector<std::int32_t> low = runes_upto(5), high;
    for (std::int32_t n = 6; n <= 11; ++n) high.push_back(n);
    EXPECT_FALSE(opens(party_of({{0, hero(low, 0xEBE)}, {2, hero(high, 0xEBE)}}), 6, 0));
    EXPECT_TRUE(opens(party_of({{1, hero(low, 0xEBE)}, {3, hero(runes_upto(11), 0xEBE)}}), 6, 0));
    EXPECT_TRUE(opens(party_of({{2, hero({}, 0)}}), 3, 0));

    // Slots in order 0 to 3, the first that opens ends the search.
    const party::Party three = party_of({{3, hero({}, 1)}, {1, hero({}, 2)}, {0, hero({}, 3)}});
    std::vector<std::uint32_t> asked;
    EXPECT_TRUE(three.any([&](const player_state::PlayerState& h) {
        asked.push_back(h.realms_beaten);
        return h.realms_beaten == 2;
    }));
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{3, 2}));
}

// Building a level's items: an exit whose destination no hero has opened is
// shut (bits 0x8040); one without a destination, or opened, is not.
TEST(ExitOpen, BuildShutsExits) {
    population::LevelPopulation level;
    level.name = "levell1";
    level.population.item_types.push_back(items::test::type_of({.kind = formats::ItemClass::Exit, .name = "EXIT"}));
    const auto exit_to = [&](const char* to) {
        formats::Placement p;
        p.item_type = 0;
        if (to) std::copy(to, to + std::strlen(to), p.param_bytes.begin() + 4);
        level.population.placements.push_back(p);
    };
    exit_to("B1");     // 0: the realm's first level
    exit_to("B3");     // 1: needs bit 1 of realm 2's finished levels
    exit_to("E1");     // 2: needs the realms before it beaten
    exit_to(nullptr);  // 3: leads nowhere it names
    struct Case {
        const char* what;
        party::Party party;
        std::array<bool, 4> shut;
    };
    const Case cases[] = {
        {"no heroes", party::Party{}, {true, true, true, false}},
        {"a new hero", party_of({{1, hero({}, 0)}}), {false, true, true, false}},
        {"one has finished B2, another beaten the realms",
         party_of({{0, hero({}, 0, finished(2, 0x02))}, {3, hero({}, 0xE9E)}}),
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const items::LevelItems li = items::build(level, nullptr, c.party);
        ASSERT_EQ(li.items.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((li.items[i].flags & 0x8000) != 0, c.shut[i]) << i;
            EXPECT_EQ(li.items[i].flags & 0x0040, 0x0040) << i;
        }
    }
}
