/*
 * Pins how a hero's name works as a code: some names stand for a secret character, others grant
 * gold, keys, potions or powers. The first tests call the lookup functions directly, following a
 * name through mask_of to a bit mask, through grants to a list of grants, and through apply into a
 * player's record. The later tests run the same path inside an app, where entering a level applies
 * the grants to the party's members. Row order in the grant table matters throughout, since a
 * mask's bit n picks row n and powers fill a hero's slots in that order.
 */
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "game/cheats/cheats.hpp"
#include "game/party/party.hpp"
#include "game/player_state/record.hpp"
#include "game/population/population.hpp"

using namespace wux;
using cheats::Grant;

TEST(SecretCharacter, CodeNamesTrimmedAndInAnyCase) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"COPPER", "COPPER"},
        {"copper", "COPPER"},
        {" \tCoPpEr\n", "COPPER"},
        {"\xc2\xa0"
         "summit"
         "\xe3\x80\x80",
         "SUMMIT"},                // no-break and ideographic spaces
        {"HIDDEN", std::nullopt},  // excluded from the lookup
        {"COPPE", std::nullopt},
        {"COPPERS", std::nullopt},
        {"CO PPER", std::nullopt},
        {"", std::nullopt},
    };
    // A name that finds no row becomes nullopt here, so hits and misses share one comparison. The
    // match is on the whole name once trimmed: one letter short, one letter over or a space inside
    // all miss.
    for (const auto& [name, code] : cases) {
        const auto row = cheats::secret_character(name);
        EXPECT_EQ(row ? std::optional<std::string_view>(row->code) : std::nullopt, code) << name;
    }
}

TEST(SecretCharacter, TableAndVariants) {
    int excluded = 0;
    for (const auto& row : cheats::SECRET_CHARACTERS) {
        EXPECT_EQ(row.code.size(), 6u);
        EXPECT_EQ(row.folder.size(), 3u);
        EXPECT_LT(row.class_, 8u);
        // Adds 1 for a row that is flagged and 0 otherwise, so the sum counts the rows kept out of
        // the name lookup.
        excluded += row.excluded;
    }
    EXPECT_EQ(excluded, 1);
    EXPECT_EQ(cheats::variant(cheats::SECRET_CHARACTERS[0]), "REDGEI");
    EXPECT_EQ(cheats::variant(cheats::SECRET_CHARACTERS[25]), "YELSUM");
    cheats::SecretCharacter wrapped = cheats::SECRET_CHARACTERS[0];
    // 5 is 101 in binary, and its low two bits give 1, which is BLU. The GEI ending belongs to the
    // row and stays as it was.
    wrapped.colour = 5;  // only the low two bits count
    EXPECT_EQ(cheats::variant(wrapped), "BLUGEI");
}

namespace {

// Takes the value before the amount, while Grant::Power stores the amount first; swapping them in
// a call would put the bit mask into the amount.
Grant power(std::int32_t kind, std::uint32_t value, float amount) { return {Grant::Power{kind, amount, value}}; }

// The powers a hero holds, as (kind, bits), in slot order.
std::vector<std::pair<std::int32_t, std::uint32_t>> held(const player_state::PlayerState& hero) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    // A slot whose time is zero counts as empty. Powers granted with an amount of 0 are still
    // expected in this list, so apply must give them a time other than zero.
    for (const auto& p : hero.powers)
        if (p.time != 0.0f) out.emplace_back(p.subtype, p.value);
    return out;
}
using Held = std::vector<std::pair<std::int32_t, std::uint32_t>>;

}  // namespace

// The grant codes, row by row: weapon 5, armour 6, special 9, and the
// power's bit as a mask.
TEST(NameCodes, EachCodeGrantsItsRows) {
    const std::vector<std::pair<std::string_view, std::vector<Grant>>> table = {
        {"ANVILS", {power(6, 1u << 16, 0.0f)}},                           // Invulnerable
        {"COMETS", {power(5, 1u << 20, -1.0f)}},                          // Super Shot
        {"KENNEL", {power(9, 1u << 10, 0.0f)}},                           // Vimo
        {"HOVERS", {power(9, 1u << 0, 0.0f), power(6, 1u << 19, 0.0f)}},  // Levitate, then AntiDeath
        {"GIANTS", {power(9, (1u << 8) | (1u << 9), 0.0f)}},              // Growth and EnemyShrink
        {"WRAITH", {power(9, 1u << 2, 0.0f)}},                            // Invisible
        {"GLASSY", {power(9, 1u << 1, 0.0f)}},                            // XRay
        {"RUSHES", {power(9, 1u << 19, 0.0f)}},                           // Turbo
        {"SPRINT", {power(9, 1u << 16, 4.0f)}},                           // Speed
        {"VOLLEY", {power(5, 1u << 29, 0.0f)}},                           // RapidFire
        {"FORKED", {power(5, 1u << 19, 0.0f)}},                           // 3Way Shot
        {"MIRROR", {power(5, 1u << 21, 0.0f)}},                           // Weapon Reflect
        {"PANTRY", {{Grant::Keys{9}}, {Grant::Potions{9}}}},
        {"BOUNTY", {{Grant::Gold{10000}}}},
        {"STILLS", {power(9, 1u << 3, 0.0f)}},  // StopTime
        {"REBORN", {power(9, 1u << 7, 0.0f)}},  // Phoenix
    };
    std::size_t rows = 0;
    for (const auto& [code, want] : table) {
        EXPECT_EQ(cheats::grants(code, 0), want) << code;
        rows += want.size();
    }
    // Fourteen codes with one row and two codes with two rows make 18. A row added to the game's
    // table without an entry here breaks this equality.
    EXPECT_EQ(rows, cheats::GRANTS.size());
    // Trimmed and in any case; a character more inside is another name.
    EXPECT_EQ(cheats::grants("  bounty\t", 0), table[13].second);
    EXPECT_EQ(cheats::grants("Pantry", 0), table[12].second);
    EXPECT_TRUE(cheats::grants("BOUN TY", 0).empty());
    EXPECT_TRUE(cheats::grants("BOUNTYS", 0).empty());
    // No secret character's name grants anything, with or without a mask code.
    for (const auto& row : cheats::SECRET_CHARACTERS) {
        // A secret character's name must stay free of grants even when all 32 random bits are set,
        // so both the code match and the mask are checked.
        EXPECT_TRUE(cheats::grants(row.code, 0).empty()) << row.code;
        EXPECT_EQ(cheats::mask_of(row.code, 0xFFFFFFFFu), 0u) << row.code;
    }
}

TEST(NameCodes, MaskCodesSelectRowsByBit) {
    for (std::string_view every : cheats::kEveryGrant) {
        EXPECT_EQ(cheats::mask_of(every, 0), 0xFFFFFFFFu);
        // The mask has all 32 bits set, yet only 18 grants come back, one for each row; the bits
        // above 17 add nothing.
        EXPECT_EQ(cheats::grants(every, cheats::mask_of(every, 0)).size(), 18u);
    }
    // The lucky code passes the random bits through unchanged, whereas an ordinary code such as
    // BOUNTY yields 0 and so gets its own rows alone.
    EXPECT_EQ(cheats::mask_of(cheats::kLuckyGrant, 0x1234u), 0x1234u);
    EXPECT_EQ(cheats::mask_of("gamble", 0x1234u), 0x1234u);
    EXPECT_EQ(cheats::mask_of("BOUNTY", 0x1234u), 0u);
    // Bits 18 to 31 stand for no row.
    EXPECT_TRUE(cheats::grants("", 0xFFFC0000u).empty());
    // An empty name matches no code, so the mask alone chooses: bit 1 is the COMETS row, bit 15
    // BOUNTY and bit 17 REBORN. They come back in row order.
    const std::vector<Grant> picked = cheats::grants("", (1u << 1) | (1u << 15) | (1u << 17));
    EXPECT_EQ(picked, (std::vector<Grant>{power(5, 1u << 20, -1.0f), {Grant::Gold{10000}}, power(9, 1u << 7, 0.0f)}));
    // FNV-1a over "levelA1", the slot byte 1, gold 250 and experience 1234 as
    // little-endian words (worked apart from the game).
    EXPECT_EQ(cheats::random_bits("levelA1", 1, 250, 1234), 0xb5746026u);
    // The slot is part of the hash, so two heroes with equal gold and experience in the same level
    // still draw different bits.
    EXPECT_NE(cheats::random_bits("levelA1", 2, 250, 1234), 0xb5746026u);
}

TEST(NameCodes, GrantsSetGoldKeysAndPotions) {
    player_state::PlayerState hero;
    hero.gold = 25000;
    hero.keys = 3;
    hero.potions = {3, 2};
    for (const Grant& g : cheats::grants("PANTRY", 0)) cheats::apply(g, hero);
    for (const Grant& g : cheats::grants("BOUNTY", 0)) cheats::apply(g, hero);
    EXPECT_EQ(hero.gold, 10000u);  // set, not added, also down
    EXPECT_EQ(hero.keys, 9u);
    EXPECT_EQ(hero.potions, (std::vector<std::int32_t>{3, 2, 0, 0, 0, 0, 0, 0, 0}));
    // Granting the potions a second time must not lengthen the list: it is filled up to nine
    // entries, not extended by nine, and the counts already there survive.
    for (const Grant& g : cheats::grants("PANTRY", 0)) cheats::apply(g, hero);
    EXPECT_EQ(hero.potions.size(), 9u);
    EXPECT_EQ(hero.potions[0], 3);
    // Amounts above the limits are cut down: 200000 gold becomes 99999, and 12 keys become 9.
    cheats::apply({Grant::Gold{200000}}, hero);
    cheats::apply({Grant::Keys{12}}, hero);
    EXPECT_EQ(hero.gold, 99999u);
    EXPECT_EQ(hero.keys, 9u);

    player_state::PlayerState flier;
    for (const Grant& g : cheats::grants("HOVERS", 0)) cheats::apply(g, flier);
    EXPECT_EQ(held(flier), (Held{{9, 1u << 0}, {6, 1u << 19}}));
}

namespace {

struct Game {
    engine::App app;
    Game() {
        app.add_plugin(cheats::CheatsPlugin{});
        app.world().insert_resource(party::Party{});
    }
    // Returns the member as stored in the party, so a test can set its record before calling
    // enter. The default variant is an ordinary one, not a secret character's.
    party::Member& join(std::size_t slot, std::string name, std::string variant = "BLU") {
        party::Member m;
        m.class_ = "WAR";
        m.name = std::move(name);
        m.variant = std::move(variant);
        auto& p = app.world().resource_mut<party::Party>();
        p.join(slot, std::move(m));
        return *p.get(slot);
    }
    // The slot must be taken, because the result of get is dereferenced unchecked.
    party::Member& member(std::size_t slot) { return *app.world().resource_mut<party::Party>().get(slot); }
    // Puts in a new level population and runs one update, in which the grants are applied. Members
    // must have joined by then, with any gold or experience the test relies on already set.
    void enter(std::string level) {
        population::LevelPopulation pop;
        pop.name = std::move(level);
        app.world().insert_resource(std::move(pop));
        app.update();
    }
};

}  // namespace

TEST(NameCodes, EveryLevelStartGrantsTheCodesAgain) {
    Game g;
    g.join(0, " Bounty ");
    // Slot 1 is left empty, so granting also has to cope with a gap between members.
    g.join(2, "HOARDS", "REDGEI").record.gold = 5;  // a secret character: no grants
    g.join(3, "PLENTY", "RED");
    g.enter("levelA1");
    EXPECT_EQ(g.member(0).record.gold, 10000u);
    EXPECT_EQ(g.member(2).record.gold, 5u);
    EXPECT_EQ(g.member(3).record.keys, 9u);
    EXPECT_EQ(g.member(3).record.potions.size(), 9u);

    // Only a new level grants again.
    g.member(0).record.gold = 30000;
    // An update with the same level still in place: the gold stays at 30000 instead of being set
    // back to 10000.
    g.app.update();
    EXPECT_EQ(g.member(0).record.gold, 30000u);
    g.enter("levelA2");
    EXPECT_EQ(g.member(0).record.gold, 10000u);
}

TEST(NameCodes, TheLuckyCodeDrawsTheSameRowsForTheSameHeroAndLevel) {
    // Builds a separate game on each call and returns a copy of the record, so equal results come
    // from equal inputs and not from shared state. Gold and experience are set before the level is
    // entered because the random bits are hashed from them.
    auto granted = [](std::size_t slot, std::string level) {
        Game g;
        g.join(slot, "gamble").record.experience = 1234;
        g.member(slot).record.gold = 250;
        g.enter(level);
        return g.member(slot).record;
    };
    const auto a = granted(1, "levelA1");
    const auto b = granted(1, "levelA1");
    EXPECT_EQ(a.gold, b.gold);
    EXPECT_EQ(a.keys, b.keys);
    EXPECT_EQ(held(a), held(b));
    // 0xb5746026 (above) has bits 1, 2, 5, 13 and 14 among the rows: Super
    // Shot, Vimo, Growth with EnemyShrink, the keys and the potions.
    EXPECT_EQ(a.keys, 9u);
    EXPECT_EQ(a.potions.size(), 9u);
    // Bit 15, the gold row, is clear in the drawn mask, so the gold keeps its starting value.
    EXPECT_EQ(a.gold, 250u);
    EXPECT_EQ(held(a), (Held{{5, 1u << 20}, {9, 1u << 10}, {9, (1u << 8) | (1u << 9)}}));
}
