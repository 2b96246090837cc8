/*
 * Pins down how a hero record looks from outside: its RON text, sync hash, equality, the
 * party-wide union of realms and runes, and the experience rules. The text tests start from a
 * hand-kept list of field names and values, drop, add, swap or alter entries, and join them for
 * the reader, so the expected form does not come from the writer being tested. fresh() matches
 * that list, and busy() sets some fields away from their defaults. The order of the list matters,
 * because the written text is compared character for character.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "game/party/party.hpp"
#include "game/player_state/player_state.hpp"
#include "formats/ron/ron.hpp"

using namespace wux;
using namespace wux::player_state;

namespace {

// The fields of a fresh "WAR" record as RON text, written out by hand.
std::vector<std::pair<std::string, std::string>> fresh_fields() {
    std::string power = "(subtype:0,value:0,amount:0.0,time:0.0,state:Empty)";
    std::string powers = "(" + power;
    // Starts at 1 because one slot is already in the text, which makes eleven.
    for (int i = 1; i < 11; ++i) powers += "," + power;
    powers += ")";
    // ReadingRules picks entries 0, 6, 19 and 27 by position: health, powers, bits and olbrey. A
    // field put in before one of them shifts those cases.
    return {
        {"health", "500.0"},
        {"level", "1"},
        {"experience", "0"},
        {"gold", "0"},
        {"keys", "0"},
        {"potions", "[]"},
        {"powers", powers},
        {"runestones", "[]"},
        {"quest",
         "(crystals:(0,0,0,0,0,0,0,0,0),gargoyle:(0,0,0),legendary:0,finished:(0,0,0,0,0,0,0,0,0,0,0,0,0,0),"
         "shards_announced:0,runes_announced:0,rank_level:None)"},
        {"popup", "None"},
        {"coins", "0"},
        {"secret_characters", "0"},
        {"realms_beaten", "0"},
        {"alive", "true"},
        {"class", "\"WAR\""},
        {"radius", "1.5"},
        {"half_height", "2.5"},
        {"head_height", "4.4"},
        {"powerup_time", "1.0"},
        {"bits", "(weapon:0,armour:0,special:0,speed:0.0,magic:0.0,turbo:0.0)"},
        {"warning_timer", "0"},
        {"bought", "(strength:0.0,armour:0.0,magic:0.0,speed:0.0)"},
        {"kills", "0"},
        {"generators", "0"},
        {"gold_found", "0"},
        {"play_fields", "0"},
        {"others", "[]"},
        {"olbrey", "None"},
    };
}

std::string join(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out = "(";
    for (const auto& [name, value] : fields) out += (out.size() > 1 ? "," : "") + name + ":" + value;
    return out + ")";
}

std::vector<std::pair<std::string, std::string>> without(std::vector<std::string> names) {
    auto f = fresh_fields();
    std::erase_if(f, [&](const auto& e) { return std::find(names.begin(), names.end(), e.first) != names.end(); });
    return f;
}

PlayerState fresh() {
    PlayerState s;
    s.class_ = "WAR";
    return s;
}

PlayerState busy() {
    PlayerState s = fresh();
    s.health = 1e-5f;
    s.potions = {3};
    s.runestones = {0, 5};
    s.powers[0] = Power{5, 1, 2.5f, -1.0f, SlotState::On};
    s.quest.gargoyle[0] = -1;
    s.quest.rank_level = 37;
    return s;
}

// Copies the bits as they are, so a NaN can be given a chosen sign and payload.
float nan_with(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

TEST(HeroRecord, TextFormOfAFreshRecord) { EXPECT_EQ(*ron::to_text(fresh()), join(fresh_fields())); }

TEST(HeroRecord, RoundTripsThroughText) {
    PlayerState s = busy();
    s.popup = std::pair<std::uint16_t, float>{256, 12.5f};
    s.others = {ClassRecord{"VAL", 7, 900, 812.5f, 10, 2, {1}, {4}, 6, {1, 2, 3, 4}, 5, 6, 7, 8},
                ClassRecord{"WIZ", 2, 0, 500.0f, 0, 0, {}, {}, 0, {}, 0, 0, 0, 0}};
    Character own{fresh(), "BLU"};
    own.state.level = 12;
    // A Character holds a PlayerState itself, so the record cannot contain one in place and keeps
    // it in a Boxed.
    s.olbrey = Boxed<Character>(own);
    for (auto style : {ron::Style::Compact, ron::Style::Pretty}) {
        auto text = ron::to_text(s, style);
        ASSERT_TRUE(text.ok());
        auto back = ron::from_text<PlayerState>(*text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        // This can hold because no float in s is NaN; floats compare by value, and one NaN would
        // make the records differ.
        EXPECT_EQ(*back, s);
        ASSERT_TRUE(back->olbrey.has_value());
        EXPECT_EQ(back->olbrey->variant, "BLU");
        EXPECT_EQ(back->others[1].class_, "WIZ");
    }
}

TEST(HeroRecord, ReadingRules) {
    auto read = [](const std::string& text) { return ron::from_text<PlayerState>(text); };
    {
        // These three may be left out and take their defaults, whereas a field such as coins is
        // required.
        auto r = read(join(without({"others", "popup", "olbrey"})));
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(*r, fresh());
    }
    EXPECT_EQ(read(join(without({"coins"}))).error().code, ron::Code::MissingField);
    // With two fields missing, the error names the one that comes first in the record, not first
    // in the alphabet.
    EXPECT_EQ(read(join(without({"coins", "gold"}))).error().detail, "gold");
    {
        auto f = fresh_fields();
        // Unknown fields are skipped wherever they stand, nested values included, but a known
        // field given twice is an error.
        f.insert(f.begin() + 3, {"colour", "3"});
        f.emplace_back("later", "Some([(a: 1)])");
        EXPECT_TRUE(read(join(f)).ok());
        f.emplace_back("level", "2");
        EXPECT_EQ(read(join(f)).error().detail, "level");
    }
    {
        auto f = fresh_fields();
        // The last ",(" opens the eleventh slot, as a slot has no brackets inside. Cutting there
        // and closing again leaves ten where the length is fixed at eleven.
        std::string ten = f[6].second.substr(0, f[6].second.rfind(",(")) + ")";
        f[6].second = ten;
        EXPECT_EQ(read(join(f)).error().code, ron::Code::WrongLength);
    }
    {
        // Named records, fields in another order, a character put aside.
        auto f = fresh_fields();
        std::swap(f[0], f[27]);
        f[0].second = "Some(Character(variant: \"RED\", state: PlayerState" + join(fresh_fields()) + "))";
        f[19].second = "PowerBits" + f[19].second;
        auto r = read("PlayerState" + join(f));
        ASSERT_TRUE(r.ok()) << r.error().text();
        ASSERT_TRUE(r->olbrey.has_value());
        EXPECT_EQ(r->olbrey->variant, "RED");
        EXPECT_EQ(r->olbrey->state, fresh());
    }
}

TEST(HeroRecord, SyncHash) {
    // Computed independently over the byte stream the hash is defined on.
    EXPECT_EQ(fresh().sync_hash(), 0x16f1fd958a4232b1ull);
    EXPECT_EQ(busy().sync_hash(), 0xcfc78172403d19fcull);

    const std::uint64_t base = busy().sync_hash();
    struct Case {
        const char* what;
        void (*change)(PlayerState&);
        bool same;
    };
    // Rows with true change what the hash leaves out; rows with false change what it must notice.
    // For bought.speed a step from 0.0 to -0.0 is enough, unlike health further down.
    const Case cases[] = {
        {"coins", [](PlayerState& s) { s.coins = 9; }, true},
        {"play time", [](PlayerState& s) { s.play_fields = 1234; }, true},
        {"class and body", [](PlayerState& s) { s.class_ = "VAL", s.radius = 2.0f; }, true},
        {"others", [](PlayerState& s) { s.others.emplace_back(); }, true},
        {"popup",
         [](PlayerState& s) {
             s.popup = std::pair<std::uint16_t, float>{1, 2.0f};
         },
         true},
        {"power time", [](PlayerState& s) { s.powers[3].time = 1.0f; }, false},
        {"bought", [](PlayerState& s) { s.bought.speed = -0.0f; }, false},
        {"alive", [](PlayerState& s) { s.alive = false; }, false},
        {"warning", [](PlayerState& s) { s.warning_timer = -1; }, false},
        {"quest", [](PlayerState& s) { s.quest.rank_level.reset(); }, false},
    };
    for (const Case& c : cases) {
        PlayerState s = busy();
        c.change(s);
        EXPECT_EQ(s.sync_hash() == base, c.same) << c.what;
    }
    // Health is hashed by meaning, not by bits: 0.0 and -0.0 give the same hash, and so do two
    // NaNs with different bits.
    PlayerState a = busy(), b = busy();
    a.health = 0.0f;
    b.health = -0.0f;
    EXPECT_EQ(a.sync_hash(), b.sync_hash());
    a.health = std::numeric_limits<float>::quiet_NaN();
    b.health = nan_with(0xFFF00001u);
    EXPECT_EQ(a.sync_hash(), b.sync_hash());
    // The same 3 in two different lists must not hash alike; where a value stands counts too.
    PlayerState p = fresh(), r = fresh();
    p.potions = {3};
    r.runestones = {3};
    EXPECT_NE(p.sync_hash(), r.sync_hash());
}

TEST(HeroRecord, EqualityComparesFloatsByValue) {
    // Unlike the hash, which treats NaNs alike, equality makes a record with a NaN differ even
    // from itself.
    ClassRecord a{"WAR", 1, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, {}, {}, 0, {}, 0, 0, 0, 0};
    EXPECT_NE(a, a);
    ClassRecord z{"WAR", 1, 0, 0.0f, 0, 0, {}, {}, 0, {}, 0, 0, 0, 0}, nz = z;
    nz.health = -0.0f;
    EXPECT_EQ(z, nz);
}

TEST(HeroRecord, PartyWideUnion) {
    party::Party p;
    EXPECT_EQ(p.realms_and_runes(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    party::Member a, b;
    // Rune numbers become bits of a 32-bit mask, so 40 and -1 are left out and 31 is the highest
    // that fits. The shared 5 sets its bit once, and 0x6 | 0x10 gives 0x16.
    a.record.runestones = {0, 5, 40, -1};
    a.record.realms_beaten = 0x6;
    b.record.runestones = {5, 31};
    b.record.realms_beaten = 0x10;
    p.join(0, a);
    p.join(2, b);
    EXPECT_EQ(p.realms_and_runes(),
              (std::pair<std::uint32_t, std::uint32_t>{0x16, (1u << 0) | (1u << 5) | (1u << 31)}));
}

TEST(HeroRecord, ExperienceAndLevels) {
    // These are running totals, not the cost of one level: level 2 is reached at 1060 and level 3
    // at 2180, which is 1120 more.
    for (const auto& [level, want] : std::vector<std::pair<std::uint32_t, std::uint64_t>>{
             {1, 1060}, {2, 2180}, {59, 165200}, {60, 169800}, {98, 344600}}) {
        EXPECT_EQ(PlayerState::experience_to_leave(level), want) << level;
    }
    struct Case {
        const char* name;
        std::uint32_t level, experience, add;
        bool alive;
        std::uint32_t want_level, want_experience;
        float want_health;  // from 300
        bool gained;
    };
    const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    // Experience stops at the largest value instead of wrapping, so top - 1 plus 10 gives top.
    // From 344590, 15 more passes 344600 and reaches 99, the last level.
    for (const Case& c : std::vector<Case>{
             {"T(1) reached", 1, 0, 1060, true, 2, 1060, 400.0f, true},
             {"just short", 1, 0, 1059, true, 1, 1059, 300.0f, false},
             // 2180 pays for T(1) and T(2) at once: 100 health once.
             {"two levels", 1, 0, 2180, true, 3, 2180, 400.0f, true},
             {"98 to 99", 98, 344590, 15, true, 99, 344605, 400.0f, true},
             {"no level past 99", 99, 400000, 10, true, 99, 400010, 300.0f, false},
             {"a dead hero gains no health", 1, 0, 1060, false, 2, 1060, 300.0f, true},
             {"saturates", 99, top - 1, 10, true, 99, top, 300.0f, false},
         }) {
        PlayerState r;
        r.level = c.level;
        r.experience = c.experience;
        r.alive = c.alive;
        // 300 is 200 below the level 1 cap, so the 100 health for a gain shows in full.
        r.health = 300.0f;
        EXPECT_EQ(r.add_experience(c.add), c.gained) << c.name;
        EXPECT_EQ(r.level, c.want_level) << c.name;
        EXPECT_EQ(r.experience, c.want_experience) << c.name;
        EXPECT_EQ(r.health, c.want_health) << c.name;
    }
}
