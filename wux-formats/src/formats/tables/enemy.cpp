/*
 * Turns family numbers and variants into names, experience values and sound names, using constant
 * tables and plain arithmetic. The name builders find a row through one shared search and return
 * an empty optional when there is none, while experience reads its own shorter tables and falls
 * back to a number instead. Monster sound names are built up front for both distances, so picking
 * one later is only an index choice. The level queries at the end work on the caller's pair list,
 * whose order matters.
 */
#include "formats/tables/enemy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "formats/detmath.hpp"

namespace wux::formats {

namespace enemy {

// Number 28 is skipped, so from 29 on a row's index is one less than its number. Rows must be
// found by number, not by position.
const std::array<Family, 44> kFamilies = {{
    {0, "sco", "SCO"},        {1, "tro", "TRO"},         {2, "dem", "DEM"},         {3, "rat", "RAT"},
    {4, "gru", "GRU"},        {5, "kni", "KNI"},         {6, "sna", "SNA"},         {7, "sor", "SOR"},
    {8, "mum", "MUM"},        {9, "spi", "SPI"},         {10, "liz", "LIZ"},        {11, "tre", "TRE"},
    {12, "mag", "MAG"},       {13, "zom", "ZOM"},        {14, "pla", "PLA"},        {15, "wol", "WOL"},
    {16, "ice", "ICE"},       {17, "wrm", "WRM"},        {18, "dog", "DOG"},        {19, "ske", "SKE"},
    {20, "gho", "GHO"},       {21, "aci", "ACI"},        {22, "han", "HAN"},        {23, "imp", "IMP"},
    {24, "war", "WAR"},       {25, "sky", "SKY"},        {26, "wind", "WIND"},      {27, "grm", "GRM"},
    {29, "golem", "GOLEM"},   {30, "death", "DEATH"},    {31, "it", "IT"},          {32, "gar", "GAR"},
    {33, "general", "GEN"},   {34, "dragon", "DRAGON"},  {35, "chimera", "CHIM"},   {36, "djinn", "DJINN"},
    {37, "drider", "DRIDER"}, {38, "pboss", "PBOSS"},    {39, "yeti", "YETI"},      {40, "wraith", "WRAITH"},
    {41, "lich", "LICH"},     {42, "vakrun1", "VAKRUN"}, {43, "vakrun2", "VAKRUN"}, {44, "garm", "GARM1"},
}};

const std::array<std::uint32_t, 34> kExperienceA = {
    1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3,  // 0-11
    1, 2, 2, 1, 2, 3, 1, 2, 3, 1, 1, 2,  // 12-23
    3, 3, 3, 1, 0, 2, 1, 1, 2, 2,        // 24-33
};
// Differs from the table above only at 27, 29, 31, 32 and 33; family 32, for instance, gives 300
// here and 2 there.
const std::array<std::uint32_t, 34> kExperienceB = {
    1, 2, 3, 1,  2, 3,  1, 2, 3,   1,  2, 3,  // 0-11
    1, 2, 2, 1,  2, 3,  1, 2, 3,   1,  1, 2,  // 12-23
    3, 3, 3, 15, 0, 30, 1, 2, 300, 30,        // 24-33
};

const Family* family(std::int32_t number) {
    for (const Family& f : kFamilies)
        if (f.number == number) return &f;
    return nullptr;
}

std::optional<std::string_view> enemy_name(std::int32_t number) {
    if (const Family* f = family(number)) return f->name;
    return std::nullopt;
}

namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Above a positive threshold the scale is divided by 1 plus 0.1 per extra level: level 20 against
// threshold 10 divides by 2, so base 3 at scale 4 gives 6 instead of 12. A threshold of 0 or less
// switches this off.
std::uint32_t scaled(std::uint32_t base, std::uint32_t level, float threshold, float scale) {
    const float lv = float(level);
    if (threshold > 0.0f && lv > threshold) scale = scale * (1.0f / ((lv - threshold) * 0.1f + 1.0f));
    return saturating_cast<std::uint32_t>(float(base) * scale);
}

std::uint32_t table_entry(std::int32_t family, bool flag) {
    // Families past the tables earn 0, but a negative number is clamped to row 0 and earns what
    // family 0 does.
    if (family > 33) return 0;
    return (flag ? kExperienceB : kExperienceA)[std::size_t(std::max(family, 0))];
}

// Sound names hold at most 15 bytes; a tier letter keeps its place at the end.
std::string fit(std::string name, std::optional<char> tier) {
    if (tier) {
        // Cutting to 14 first leaves room for the letter: S_GOLGKILLCLOSE with tier letter C
        // becomes S_GOLGKILLCLOSC.
        if (name.size() > 14) name.resize(14);
        name.push_back(*tier);
    } else if (name.size() > 15) {
        name.resize(15);
    }
    return name;
}

bool two_stem_family(std::int32_t f) {
    static constexpr std::array<std::int32_t, 18> kTwoStems = {1,  2,  4,  5,  7,  8,  10, 11, 13,
                                                               14, 16, 17, 19, 20, 23, 24, 25, 26};
    return std::find(kTwoStems.begin(), kTwoStems.end(), f) != kTwoStems.end();
}

}  // namespace

std::optional<std::string> folder(std::int32_t number, std::uint32_t variant) {
    const Family* f = family(number);
    if (!f) return std::nullopt;
    const std::string name = upper(f->name);
    // Must come before the next test, which would give variant 4 the bare name. For family 0,
    // variant 11 gives SCO1 and 12 gives SCO2.
    if (variant == 4) return name + "AUX";
    if (variant <= 10) return name;
    return fmt::format("{}{}", name, variant - 10);
}

std::optional<std::string> atree_name(std::int32_t number, std::uint32_t variant) {
    const Family* f = family(number);
    if (!f) return std::nullopt;
    const std::string name = upper(f->name);
    switch (variant) {
        // Variant 0 shares its name with variant 1, which reaches the default case and also gets a
        // 1.
        case 0: return name + "1";
        case 4: return name + "A";
        case 5: return name + "B";
        case 6: return name + "S";
        case 7: return name + "F";
        default: return fmt::format("{}{}", name, variant);
    }
}

std::uint32_t experience(std::int32_t family, bool flag, std::uint32_t level, float threshold, float scale) {
    return scaled(table_entry(family, flag), level, threshold, scale);
}

std::uint32_t generator_experience(std::int32_t family, bool flag, std::uint32_t level, float threshold, float scale) {
    return scaled(table_entry(family, flag) * 5, level, threshold, scale);
}

std::pair<std::uint16_t, std::uint16_t> generator_defaults(std::uint16_t level) {
    const std::uint16_t l = level >= 0x8001 ? 0 : level;  // stored signed: these are negative
    if (l <= 1) return {10, 5};
    if (l == 2) return {5, 10};
    return {2, 15};
}

std::pair<std::uint8_t, float> generator_ramp_step(std::uint8_t steps) {
    // A count of 0 would divide by zero below. The steps together add up to one half: 4 steps give
    // 0.125 each.
    if (steps == 0) steps = 1;
    return {steps, 1.0f / float(2 * int(steps))};
}

std::optional<GeneratorSounds> generator_sounds(char letter, std::int32_t family) {
    if (letter < 'A' || letter > 'K') return std::nullopt;
    if (letter == 'J' && family == 24) return GeneratorSounds{"S_GENDAMWAR", "S_GENKILLWAR"};
    return GeneratorSounds{fmt::format("S_GENDAM{}", letter), fmt::format("S_GENKILL{}", letter)};
}

// A hero 5 levels up turns 10 into 15, one 5 levels down turns it into 9.5. The floor of 1 in the
// level step also catches deficits beyond 100 levels, where the factor goes negative. Armour comes
// off afterwards and is not scaled: 15 less armour 3 is 12.
std::int32_t item_damage(float amount, float hero_level, float experience_level, std::int8_t armour) {
    if (experience_level > 0.0f) {
        const float d = hero_level - experience_level;
        if (d > 0.0f)
            amount = amount * (1.0f + 0.1f * d);
        else if (d < 0.0f)
            amount = amount * (1.0f + 0.01f * d);
        if (amount < 1.0f) amount = 1.0f;
    }
    if (armour >= 0) {
        amount -= float(armour);
        if (amount <= 0.0f) amount = 1.0f;
    }
    return saturating_cast<std::int32_t>(std::round(amount));
}

std::optional<MonsterSounds> monster_sounds(std::int32_t family, std::int32_t kind, std::string_view folder,
                                            std::int32_t tier, char letter) {
    if (kind == 5 || kind == 9 || folder.empty()) return std::nullopt;
    std::string a, b;
    int mode = 0;
    std::string_view death = "DIE";
    // Family 1 with folder TRO, kind 0 and tier -1 uses both TRO2 and TRO1, giving close hits
    // S_TRO2HIT1CLOSE, S_TRO2HIT2CLOSE and S_TRO1HITCLOSE. A tier of 0 or more, or a kind of 10 or
    // more, uses TRO2 throughout.
    if (two_stem_family(family)) {
        if (kind < 10 && tier < 0) {
            a = fmt::format("{}2", folder);
            b = fmt::format("{}1", folder);
            mode = 1;
        } else {
            a = b = fmt::format("{}2", folder);
            mode = 2;
        }
    } else if (family == 27) {
        a = b = fmt::format("{}1", folder);
    } else if (family == 29) {
        a = b = fmt::format("GOL{}", letter == 'T' ? 'G' : letter);
        death = "KILL";
    } else {
        a = b = std::string(folder);
    }
    std::optional<char> tier_letter;
    if (tier == 36)
        tier_letter = 'C';
    else if (tier == 37)
        tier_letter = 'D';
    else if (tier == 41)
        tier_letter = 'B';

    auto row = [&](std::string_view distance) {
        MonsterSoundRow r;
        if (mode != 0) {
            r.hit[0] = fit(fmt::format("S_{}HIT1{}", a, distance), tier_letter);
            r.hit[1] = fit(fmt::format("S_{}HIT2{}", a, distance), tier_letter);
        } else {
            r.hit[0] = r.hit[1] = fit(fmt::format("S_{}HIT{}", a, distance), tier_letter);
        }
        // In mode 2 the third hit repeats the first, so no unnumbered hit name is formed. In mode
        // 0 all three hits end up the same.
        r.hit[2] = mode == 2 ? r.hit[0] : fit(fmt::format("S_{}HIT{}", b, distance), tier_letter);
        r.die[0] = fit(fmt::format("S_{}{}{}", b, death, distance), tier_letter);
        r.die[1] = fit(fmt::format("S_{}{}{}", a, death, distance), tier_letter);
        return r;
    };
    return MonsterSounds{row("CLOSE"), row("FAR")};
}

}  // namespace enemy

const std::string& MonsterSounds::hit(bool missile, std::int16_t grade, std::int16_t hits) const {
    const MonsterSoundRow& row = missile ? far : close;
    return row.hit[grade < 2 ? 0 : hits < 2 ? 1 : 2];
}

const std::string& MonsterSounds::die(bool missile, std::int16_t grade) const {
    // A grade below 2 takes the death built from stem b, which differs from the other one only in
    // mode 1 of monster_sounds.
    return (missile ? far : close).die[grade >= 2 ? 1 : 0];
}

std::uint32_t LevelEnemies::substitute(std::uint32_t family, std::uint32_t n) const {
    // Searches from the back, so of several pairs with the same variant the last one listed wins.
    auto last_with = [&](std::uint32_t variant) -> std::optional<std::uint32_t> {
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
            if (it->variant == variant) return it->family;
        return std::nullopt;
    };
    // Family 3 becomes kNone when no pair has variant 1, while 4 and 5 fall back to themselves.
    // With (family, variant) pairs (1,2), (6,1), (7,2), family 3 gives 6 and family 4 gives 7.
    if (family == 3) return last_with(1).value_or(kNone);
    if (family == 4 || family == 5) {
        if (n >= 4)
            if (auto f = last_with(4)) return *f;
        if (auto f = last_with(2)) return *f;
        if (auto f = last_with(3)) return *f;
    }
    return family;
}

bool LevelEnemies::has(std::uint32_t family) const {
    return std::any_of(pairs.begin(), pairs.end(), [&](const EnemyPair& p) { return p.family == family; });
}

// Adds one entry per matching pair in list order. Repeats stay, as variants 0 and 1 both give the
// bare name.
std::vector<std::string> LevelEnemies::folders(std::uint32_t family) const {
    std::vector<std::string> out;
    // Turns away kNone and other values that do not fit the signed number used for the lookup.
    if (family > 0x7FFFFFFFu) return out;
    for (const EnemyPair& p : pairs)
        if (p.family == family)
            if (auto f = enemy::folder(std::int32_t(family), p.variant)) out.push_back(std::move(*f));
    return out;
}

}  // namespace wux::formats
