/*
 * Turns a player's name into rewards. A six-letter code, trimmed and compared by ascii_iequal,
 * either names a secret character or hands out powers, gold, keys or potions. When LevelPopulation
 * changes, level_start walks the party: mask_of and grants pick rows of GRANTS from the member's
 * name, and apply writes them into that member's PlayerState. The secret_character, variant and
 * model_folder functions work on strings and table rows alone and touch no world state.
 */
#include "game/cheats/cheats.hpp"

#include <algorithm>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/frontend/frontend.hpp"
#include "game/party/party.hpp"
#include "game/player_state/record.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::cheats {

namespace {
constexpr std::uint32_t YEL = 0, BLU = 1, RED = 2, GRE = 3;
constexpr std::size_t WAR = 0, VAL = 1, WIZ = 2, DWF = 4, KNI = 5, JES = 7;
}  // namespace

const std::array<SecretCharacter, 27> SECRET_CHARACTERS = {{
    {"COPPER", "GEI", RED, DWF, false}, {"FROSTY", "SNM", BLU, DWF, false}, {"STICKS", "STK", BLU, JES, false},
    {"JESTER", "JKR", GRE, JES, false}, {"PINKLE", "PNK", YEL, JES, false}, {"GRAVEL", "GEB", GRE, KNI, false},
    {"SHADOW", "NIN", RED, KNI, false}, {"STAGGR", "STG", GRE, KNI, false}, {"WINTER", "WTR", RED, KNI, false},
    {"TORCHY", "TRC", YEL, KNI, false}, {"BEACON", "BCN", BLU, KNI, false}, {"MARBLE", "MRB", BLU, KNI, false},
    {"EMBERS", "EMB", RED, KNI, false}, {"GLACIR", "GLC", BLU, KNI, false}, {"HIDDEN", "NUD", BLU, VAL, true},
    {"THISTL", "GET", GRE, VAL, false}, {"SCHOLA", "SCH", BLU, VAL, false}, {"CELEST", "CEL", GRE, VAL, false},
    {"CASTLE", "GEC", BLU, WAR, false}, {"GARNET", "GEM", RED, WAR, false}, {"RATTLE", "RAT", RED, WAR, false},
    {"ORACLE", "GA2", YEL, WIZ, false}, {"GAMBIT", "GAM", GRE, WIZ, false}, {"DROVER", "GED", YEL, WIZ, false},
    {"PEBBLE", "GEP", GRE, WIZ, false}, {"SUMMIT", "SUM", YEL, WIZ, false}, {"DECOYS", "DCY", GRE, KNI, false},
}};

namespace {

// The length of the Unicode white-space character at the start of `s`, 0 when
// there is none.
std::size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3) {
        // Packing the three UTF-8 bytes, first byte highest, lets a run of code points be tested
        // as one numeric range: E2 80 83 becomes 0xE28083, inside U+2000..U+200A.
        const std::uint32_t c = (std::uint32_t(b(0)) << 16) | (std::uint32_t(b(1)) << 8) | b(2);
        if (c == 0xE19A80) return 3;                   // U+1680
        if (c >= 0xE28080 && c <= 0xE2808A) return 3;  // U+2000..U+200A
        if (c == 0xE280A8 || c == 0xE280A9) return 3;  // U+2028, U+2029
        if (c == 0xE280AF || c == 0xE2819F) return 3;  // U+202F, U+205F
        if (c == 0xE38080) return 3;                   // U+3000
    }
    return 0;
}

// The same test at the end: the character that ends at the last byte.
std::size_t space_before_end(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        // The match must fill the whole suffix. For a trailing C2 A0, n = 1 sees a lone A0 and
        // fails, then n = 2 matches.
        if (space_at(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

}  // namespace

// The result is a view into the caller's buffer and must not outlive it. Text of white space alone
// shrinks to empty, where both helpers return 0 and the loops end.
std::string_view trim(std::string_view s) {
    while (std::size_t n = space_at(s)) s.remove_prefix(n);
    while (std::size_t n = space_before_end(s)) s.remove_suffix(n);
    return s;
}

std::optional<SecretCharacter> secret_character(std::string_view name) {
    const std::string_view trimmed = trim(name);
    for (const SecretCharacter& row : SECRET_CHARACTERS) {
        // An excluded row stays in the table but cannot be reached by its code, so HIDDEN yields
        // nullopt like an unknown name.
        if (!row.excluded && ascii_iequal(row.code, trimmed)) return row;
    }
    return std::nullopt;
}

std::string variant(const SecretCharacter& row) {
    return std::string(COLOURS[row.colour % 4]) + std::string(row.folder);
}

// Undoes the prefix that variant adds. If COLOURS holds RED, redGEI gives GEI; a head that is no
// colour, or a rest with a digit in it, returns the input whole. Only the head is upper-cased, and
// just for the lookup.
std::string model_folder(std::string_view variant) {
    if (variant.size() <= 3) return std::string(variant);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const std::string head{upper(variant[0]), upper(variant[1]), upper(variant[2])};
    const std::string_view rest = variant.substr(3);
    const bool colour = std::find(COLOURS.begin(), COLOURS.end(), head) != COLOURS.end();
    const bool letters =
        std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    return std::string(colour && letters ? rest : variant);
}

}  // namespace wux::cheats

namespace wux::cheats {

namespace {

// Takes value before amount, while Grant::Power stores amount before value, so keep the swap in
// mind when adding rows.
Grant power_grant(std::int32_t kind, std::uint32_t value, float amount) { return {Grant::Power{kind, amount, value}}; }
// The weapon bit no other module tests yet.
constexpr std::uint32_t kRapidFire = 1u << 29;

}  // namespace

namespace power = player_state::power;

// A row's position is also its bit in the mask given to grants, so inserting or reordering rows
// changes what a lucky mask selects. Rows that share a code are granted together: PANTRY gives
// both keys and potions.
const std::array<GrantCode, 18> GRANTS = {{
    {"ANVILS", power_grant(power::kArmour, power::kInvulnerable, 0.0f)},
    {"COMETS", power_grant(power::WEAPON, power::kSuperCrossbow, -1.0f)},
    {"KENNEL", power_grant(power::SPECIAL, power::VIMO, 0.0f)},
    {"HOVERS", power_grant(power::SPECIAL, power::kLevitate, 0.0f)},
    {"HOVERS", power_grant(power::kArmour, power::kAntiDeath, 0.0f)},
    {"GIANTS", power_grant(power::SPECIAL, power::kGrowth | power::kEnemyShrink, 0.0f)},
    {"WRAITH", power_grant(power::SPECIAL, power::kInvisible, 0.0f)},
    {"GLASSY", power_grant(power::SPECIAL, power::kXray, 0.0f)},
    {"RUSHES", power_grant(power::SPECIAL, power::TURBO, 0.0f)},
    {"SPRINT", power_grant(power::SPECIAL, power::kSpeedBit, 4.0f)},
    {"VOLLEY", power_grant(power::WEAPON, kRapidFire, 0.0f)},
    {"FORKED", power_grant(power::WEAPON, projectiles::kSpread3, 0.0f)},
    {"MIRROR", power_grant(power::WEAPON, projectiles::kBounce, 0.0f)},
    {"PANTRY", {Grant::Keys{9}}},
    {"PANTRY", {Grant::Potions{9}}},
    {"BOUNTY", {Grant::Gold{10000}}},
    {"STILLS", power_grant(power::SPECIAL, power::kStopTime, 0.0f)},
    {"REBORN", power_grant(power::SPECIAL, power::PHOENIX, 0.0f)},
}};

const std::array<std::string_view, 2> kEveryGrant = {"HOARDS", "PLENTY"};

std::vector<Grant> grants(std::string_view name, std::uint32_t mask) {
    const std::string_view trimmed = trim(name);
    std::vector<Grant> out;
    for (std::size_t i = 0; i < GRANTS.size(); ++i) {
        // One test joins both routes, so a row matched by name and by mask is still added once.
        // With 18 rows the modulo changes nothing; a 33rd row would share bit 0 with the first.
        if (ascii_iequal(GRANTS[i].code, trimmed) || (mask >> (i % 32)) & 1u) out.push_back(GRANTS[i].grant);
    }
    return out;
}

// Gold and keys are overwritten, not added to: BOUNTY leaves 10000 even if the hero held more.
// Potions are cut or padded with 0 to the count. The last branch takes whatever alternative is
// left, so a new kind of grant needs its own branch before it.
void apply(const Grant& grant, player_state::PlayerState& hero) {
    std::visit(
        [&](const auto& g) {
            using G = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<G, Grant::Power>) {
                hero.grant_power(g.kind, g.value, g.amount, -1.0f);
            } else if constexpr (std::is_same_v<G, Grant::Gold>) {
                hero.gold = std::min<std::uint32_t>(g.count, 99999);
            } else if constexpr (std::is_same_v<G, Grant::Keys>) {
                hero.keys = std::min<std::uint32_t>(g.count, 9);
            } else {
                hero.potions.resize(std::min<std::size_t>(g.count, 9), 0);
            }
        },
        grant.what);
}

// A 32-bit FNV-1a hash, with unsigned wrap-around intended. The numbers are fed low byte first by
// shifting, so the result does not depend on the machine's byte order, and equal inputs always
// give the same bits.
std::uint32_t random_bits(std::string_view level, std::uint8_t slot, std::uint32_t gold, std::uint32_t experience) {
    std::uint32_t h = 0x811c9dc5u;
    auto eat = [&](std::uint8_t b) { h = (h ^ b) * 0x01000193u; };
    for (char c : level) eat(static_cast<std::uint8_t>(c));
    eat(slot);
    for (std::uint32_t v : {gold, experience})
        for (int i = 0; i < 4; ++i) eat(std::uint8_t(v >> (8 * i)));
    return h;
}

// Expects a name already trimmed. The length check comes first, so a new code here must also be
// six bytes long. All ones selects each row of GRANTS; lucky selects those whose bits happen to be
// set.
std::uint32_t mask_of(std::string_view trimmed, std::uint32_t lucky) {
    if (trimmed.size() != 6) return 0;
    for (std::string_view code : kEveryGrant)
        if (ascii_iequal(code, trimmed)) return 0xFFFFFFFFu;
    return ascii_iequal(kLuckyGrant, trimmed) ? lucky : 0;
}

void level_start(engine::World& world) {
    const auto& population = world.resource<population::LevelPopulation>();
    auto* party = world.get_resource_mut<party::Party>();
    if (!party) return;
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        party::Member* m = party->get(s);
        if (!m) continue;
        const std::string name = m->name;
        // A secret character (a folder of letters behind its colour) takes no grants.
        if (model_folder(m->variant) != m->variant) continue;
        player_state::PlayerState& hero = m->record;
        // Must be computed before apply runs, since a grant can change hero.gold, which feeds the
        // hash.
        const std::uint32_t lucky = random_bits(population.name, std::uint8_t(s), hero.gold, hero.experience);
        const std::string_view trimmed = trim(name);
        const std::vector<Grant> list = grants(trimmed, mask_of(trimmed, lucky));
        for (const Grant& g : list) apply(g, hero);
        if (!list.empty()) engine::log::info("cheats", "player {}: {}'s codes: {} granted", s + 1, name, list.size());
    }
}

void CheatsPlugin::build(engine::App& app) {
    // Runs only in updates where LevelPopulation has changed, and ahead of ReadInput, so the
    // grants are in the record before that frame's input is read.
    app.add_systems(engine::Update, engine::system<&level_start>()
                                        .run_if(engine::resource_changed<population::LevelPopulation>())
                                        .before(engine::label_of<frontend::ReadInput>()));
}

}  // namespace wux::cheats
