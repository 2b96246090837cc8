/*
 * Turns a world file's bytes into item types, placements, locators and object animations, then
 * answers what a placement or player slot refers to. parse reads the types first, because the
 * picks of random types and the type numbers of placements are checked against their count; the
 * first table or reference that fails ends it with an error and no partial result. Placements keep
 * their parameter bytes raw, and params decodes them on request by class. resolve and
 * resolved_type follow random picks, and the pointers they return point into the type list, which
 * must outlive them.
 */
#include "formats/world/population.hpp"

#include "formats/tables/enemy.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>

#include "formats/detmath.hpp"

namespace wux::formats {

namespace population {

// Indexed by the stored subtype, so an entry's position matters: KEY at 2 is the same number as
// kKeySubtype, and FALLING is 40.
const std::array<std::string_view, 50> kSubtypeNames = {
    "RANDOM",     "GOLD",     "KEY",        "FOOD",       "POTION",
    "WEAPON",     "ARMOR",    "SPEED",      "MAGIC",      "SPECIAL",
    "RUNESTONE",  "",         "",           "",           "",
    "",           "",         "",           "",           "",
    "BRIDGEPAD",  "DOORPAD",  "BRIDGESW",   "DOORSW",     "ACTIVESW",
    "ELEVPAD",    "ELEVSW",   "LIFTPAD",    "LIFTSW",     "LIFTEND",
    "",           "",         "",           "",           "",
    "",           "",         "",           "",           "",
    "FALLING",    "SAFEROCK", "WALL",       "BARREL",     "EXP BARREL",
    "POI BARREL", "CHEST",    "CHEST GOLD", "CHEST SLVR", "FALLING2SECRET",
};

Mat3 rotation_matrix(float a, float b, float c) {
    const float ca = Det::dcos(a), sa = Det::dsin(a);
    const float cb = Det::dcos(-b), sb = Det::dsin(-b);
    const float cc = Det::dcos(c), sc = Det::dsin(c);
    // Rz(c) Ry(-b) Rx(a), written out; rows of each column below.
    Mat3 m;
    m[0] = {cc * cb, sc * cb, -sb};
    m[1] = {cc * sb * sa - sc * ca, sc * sb * sa + cc * ca, cb * sa};
    m[2] = {cc * sb * ca + sc * sa, sc * sb * ca - cc * sa, cb * ca};
    return m;
}

}  // namespace population

namespace {

// Random types may pick each other, such as 3 picking 5 and 5 picking 3; the limit makes resolve
// end anyway.
constexpr std::size_t kMaxHops = 16;
constexpr std::int32_t kKeySubtype = 2;
constexpr std::string_view kKeyRing = "KEYRING";

// debug indexes this with the class kind, so the order must follow ItemClass::Kind: from_raw casts
// codes 1 to 13 straight to it, which puts Sound at 13.
constexpr std::array<std::string_view, 15> kClassNames = {
    "Random",     "Powerup", "Container", "Generator",   "EnemyInfo", "Trigger", "Trap",  "Door",
    "DamageTile", "Exit",    "Obstacle",  "Transporter", "Rotator",   "Sound",   "Other",
};

Vec3 vec3(const std::uint8_t* p) { return {lef32(p), lef32(p + 4), lef32(p + 8)}; }

// A table of `count` records of `size` bytes at `offset`, or the truncation
// error for the whole table.
std::optional<PopulationError> missing_table(Bytes data, std::uint64_t offset, std::uint64_t count,
                                             std::uint64_t size) {
    if (fits(offset, count * size, data.size())) return std::nullopt;
    return PopulationError(PopulationError::TruncatedTable{{offset, offset + count * size}, size});
}

ItemType parse_item_type(const std::uint8_t* r) {
    ItemType t;
    // The whole record is kept because its bytes mean different things by class: keeps_height and
    // the pick list read raw later. In a random type the picks start at byte 8, so from the third
    // on they share bytes with the floats decoded here.
    std::copy(r, r + ItemType::kSize, t.raw.begin());
    const std::int32_t code = le32s(r);
    t.item_class = ItemClass::from_raw(code);
    t.subtype = le32s(r + 4);
    if (code != -1) t.name = cstr_lossy(Bytes(r + 40, 16));
    for (std::size_t k = 0; k < 4; ++k) t.floats[k] = lef32(r + 12 + 4 * k);
    t.vector = vec3(r + 28);
    t.number = le32(r + 60);
    t.word_a = le16(r + 64);
    t.byte_a = r[66];
    t.word_b = le16s(r + 68);
    t.word_c = le16(r + 70);
    t.word_d = le16(r + 74);
    return t;
}

}  // namespace

ItemClass ItemClass::from_raw(std::int32_t code) {
    if (code == -1) return {Random, code};
    if (code >= 1 && code <= 13) return {Kind(code), code};
    return {Other, code};
}

std::string ItemClass::debug() const {
    if (kind == Other) return fmt::format("Other({})", code);
    return std::string(kClassNames[kind]);
}

std::optional<std::string_view> ItemType::subtype_name() const {
    // In a random type the subtype field holds the number of picks, so it has no name.
    if (item_class.kind == ItemClass::Random) return std::nullopt;
    if (subtype < 0 || std::size_t(subtype) >= population::kSubtypeNames.size()) return std::nullopt;
    const std::string_view name = population::kSubtypeNames[std::size_t(subtype)];
    if (name.empty()) return std::nullopt;
    return name;
}

// Bit 0 of byte 10 is a flag except in random types, where that byte belongs to the second pick: a
// pick of type 5 would otherwise read as set.
bool ItemType::keeps_height() const { return item_class.kind != ItemClass::Random && (raw[10] & 1) != 0; }

std::optional<std::uint32_t> ItemType::enemy() const {
    for (const enemy::Family& f : enemy::kFamilies)
        if (ascii_iequal(name, f.name)) return std::uint32_t(f.number);
    return std::nullopt;
}

std::int16_t Placement::i16_at(std::size_t n) const {
    // n is a byte offset. Subtracting from the constant rather than adding to n keeps a huge n
    // from wrapping past the test; with 12 parameter bytes the last offset that reads is 10, and
    // later ones give 0.
    if (n > kParamBytes - 2) return 0;
    return le16s(param_bytes.data() + n);
}

std::int32_t Placement::i32_at(std::size_t n) const {
    if (n > kParamBytes - 4) return 0;
    return le32s(param_bytes.data() + n);
}

float Placement::f32_at(std::size_t n) const { return std::bit_cast<float>(i32_at(n)); }

// The same parameter bytes are read in a layout chosen by class_position, which is matched against
// the ItemClass kinds; a kind without a case here gives None.
PlacementParams Placement::params(std::uint32_t class_position) const {
    using P = PlacementParams;
    auto index16 = [&](std::size_t n) {
        const std::int16_t v = i16_at(n);
        return v < 0 ? std::nullopt : std::optional<std::uint16_t>(std::uint16_t(v));
    };
    switch (class_position) {
        case ItemClass::Powerup: return {P::Powerup{i16_at(0)}};
        case ItemClass::Container: return {P::Container{index16(0), i16_at(4)}};
        case ItemClass::Generator: return {P::Generator{i16_at(0), i16_at(2), i16_at(4), i16_at(6)}};
        case ItemClass::EnemyInfo: return {P::EnemyInfo{i16_at(0), i16_at(2), f32_at(4), i16_at(8)}};
        case ItemClass::Trigger:
            return {P::Trigger{index16(0), {i16_at(2), i16_at(4), i16_at(6), i16_at(8), i16_at(10)}}};
        case ItemClass::DamageTile: return {P::DamageTile{i16_at(0), i16_at(2)}};
        case ItemClass::Exit: {
            P::Exit e;
            // A level name is read just when the first four bytes are zero; otherwise, or when the
            // name is empty, level stays unset.
            if (i32_at(0) == 0) {
                std::string level = cstr_lossy(Bytes(param_bytes.data() + 4, 8));
                if (!level.empty()) e.level = std::move(level);
            }
            return {e};
        }
        case ItemClass::Obstacle: return {P::Obstacle{i16_at(0), i16_at(2)}};
        case ItemClass::Transporter: return {P::Transporter{i32_at(0), i32_at(4)}};
        case ItemClass::Rotator: {
            const std::int32_t v = i32_at(0);
            return {P::Rotator{v < 0 ? std::nullopt : std::optional<std::uint32_t>(std::uint32_t(v)), f32_at(4),
                               f32_at(8)}};
        }
        case ItemClass::Sound: return {P::Sound{f32_at(0)}};
        default: return {P::None{}};
    }
}

bool Placement::active_for(std::uint8_t n) const {
    // Up to 10 the byte is a minimum and above that an exact count: 3 means three or more players,
    // 12 means exactly two, and 0 fits any number.
    if (players <= 10) return n >= players;
    return n == players - 10;
}

const std::string& Placement::model_name(const ItemType& type) const { return name.empty() ? type.name : name; }

// Distinct codes can share a kind, such as 8 and 10, so the exact one has to be read from
// Locator::code.
LocatorKind Locator::kind_of(std::uint8_t code) {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 9: return LocatorKind::Marker;
        case 5: return LocatorKind::Code5;
        case 6: return LocatorKind::Code6;
        case 7: return LocatorKind::PlayerStart;
        case 8:
        case 10: return LocatorKind::Code8;
        default: return LocatorKind::Other;
    }
}

std::string PopulationError::text() const {
    struct Visitor {
        std::string operator()(const TruncatedTable& e) const { return e.range.text(); }
        std::string operator()(const BadPlacementType& e) const {
            return fmt::format("placement {} uses item type {}, but there are only {}", e.placement, e.item_type,
                               e.types);
        }
        std::string operator()(const BadPick& e) const {
            return fmt::format("random item type {} picks from item type {}, but there are only {}", e.type, e.pick,
                               e.types);
        }
        std::string operator()(const World& e) const { return e.error.text(); }
    };
    return std::visit(Visitor{}, value);
}

Result<Population, PopulationError> Population::parse(Bytes data) {
    if (data.size() < WorldHeader::kBytes)
        return Err(PopulationError::TruncatedTable{{0, WorldHeader::kBytes}, WorldHeader::kBytes});
    auto word = [&](std::size_t i) -> std::uint64_t { return le32(data, 4 * i); };
    Population pop;

    const std::uint64_t type_count = word(WorldHeader::ItemTypeCount), types = word(WorldHeader::ItemTypeTable);
    if (auto e = missing_table(data, types, type_count, ItemType::kSize)) return Err(std::move(*e));
    pop.item_types.reserve(std::size_t(type_count));
    for (std::size_t i = 0; i < type_count; ++i)
        pop.item_types.push_back(parse_item_type(data.data() + types + i * ItemType::kSize));

    // A type index read as signed 16 bits, in range, or none.
    auto type_index = [&](std::uint16_t v) -> std::optional<std::uint16_t> {
        // Numbers with the top bit set are negative as stored, so types past 32767 can't be named
        // even if the table has them.
        if ((v & 0x8000) != 0 || v >= type_count) return std::nullopt;
        return v;
    };
    // In a random type the subtype counts the picks, capped at kMaxPicks. Zero or less leaves the
    // list empty, and resolve then returns the random type itself. One pick out of range fails the
    // whole parse.
    for (std::size_t i = 0; i < pop.item_types.size(); ++i) {
        ItemType& t = pop.item_types[i];
        if (t.item_class.kind != ItemClass::Random || t.subtype <= 0) continue;
        const std::size_t n = std::min<std::size_t>(std::size_t(t.subtype), ItemType::kMaxPicks);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint16_t v = le16(t.raw.data() + 8 + 2 * k);
            const auto pick = type_index(v);
            // The cast shows the number as a signed value, so 0xFFFF is reported as -1.
            if (!pick) return Err(PopulationError::BadPick{i, std::int16_t(v), std::size_t(type_count)});
            t.picks.push_back(*pick);
        }
    }

    const std::uint64_t placement_count = word(WorldHeader::PlacementCount);
    const std::uint64_t placements = word(WorldHeader::PlacementTable);
    if (auto e = missing_table(data, placements, placement_count, Placement::kSize)) return Err(std::move(*e));
    pop.placements.reserve(std::size_t(placement_count));
    for (std::size_t i = 0; i < placement_count; ++i) {
        const std::uint8_t* r = data.data() + placements + i * Placement::kSize;
        const std::uint16_t v = le16(r);
        const auto type = type_index(v);
        if (!type) return Err(PopulationError::BadPlacementType{i, std::int16_t(v), std::size_t(type_count)});
        Placement p;
        p.item_type = *type;
        p.players = r[2];
        p.flags = r[3];
        p.value = lef32(r + 4);
        p.name = cstr_lossy(Bytes(r + 8, 16));
        p.position = vec3(r + 24);
        p.rotation = vec3(r + 36);
        std::copy(r + 48, r + 60, p.param_bytes.begin());
        pop.placements.push_back(std::move(p));
    }

    const std::uint64_t locator_count = word(WorldHeader::LocatorCount), locators = word(WorldHeader::LocatorTable);
    if (auto e = missing_table(data, locators, locator_count, Locator::kSize)) return Err(std::move(*e));
    pop.locators.reserve(std::size_t(locator_count));
    for (std::size_t i = 0; i < locator_count; ++i) {
        const std::uint8_t* r = data.data() + locators + i * Locator::kSize;
        Locator l;
        l.code = r[0];
        l.kind = Locator::kind_of(l.code);
        l.tag = r[1];
        l.slot = le16(r + 2);
        l.position = vec3(r + 4);
        l.rotation = vec3(r + 16);
        pop.locators.push_back(l);
    }

    auto animations = world::object_animations(data);
    if (!animations) return Err(PopulationError::World{std::move(animations.error())});
    pop.animations = std::move(animations.value());
    return pop;
}

// Takes the first pick at each step, so the same list and index give the same result. A random
// type without picks, or whatever is reached after kMaxHops steps, is returned as it stands, so
// callers must allow for a Random result. An index out of range gives null.
const ItemType* Population::resolve(std::span<const ItemType> types, std::size_t index) {
    if (index >= types.size()) return nullptr;
    const ItemType* at = &types[index];
    for (std::size_t hop = 0; hop < kMaxHops; ++hop) {
        if (at->item_class.kind != ItemClass::Random || at->picks.empty()) return at;
        // Picks are in range after parsing; a hand-made list may not be.
        if (at->picks.front() >= types.size()) return at;
        at = &types[at->picks.front()];
    }
    return at;
}

const ItemType* Population::resolved_type(const Placement& placement) const {
    const ItemType* t = resolve(item_types, placement.item_type);
    if (!t) return nullptr;
    // A key whose first parameter is 2 or more becomes the first key type named exactly KEYRING;
    // if there is none, the plain key stays. The test runs on the resolved type, so a key reached
    // through a random pick counts too.
    if (t->item_class.kind == ItemClass::Powerup && t->subtype == kKeySubtype && placement.i16_at(0) >= 2) {
        for (const ItemType& ring : item_types)
            if (ring.item_class.kind == ItemClass::Powerup && ring.subtype == kKeySubtype && ring.name == kKeyRing)
                return &ring;
    }
    return t;
}

// An exact slot match wins at once; failing that comes the first start with slot 0, then the first
// start of any slot. A fallback reports its own slot, so asking for 3 can return 0, and callers
// can tell by it that their slot was missing. With no player starts there is no result.
std::optional<PlayerStart> Population::player_start(std::uint16_t slot) const {
    const Locator* slot0 = nullptr;
    const Locator* any = nullptr;
    for (const Locator& l : locators) {
        if (l.kind != LocatorKind::PlayerStart) continue;
        if (l.slot == slot) return PlayerStart{l.position, l.rotation.y, slot};
        if (!slot0 && l.slot == 0) slot0 = &l;
        if (!any) any = &l;
    }
    if (slot0) return PlayerStart{slot0->position, slot0->rotation.y, 0};
    if (any) return PlayerStart{any->position, any->rotation.y, any->slot};
    return std::nullopt;
}

}  // namespace wux::formats
