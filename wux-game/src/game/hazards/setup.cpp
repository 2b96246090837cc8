// The level's hazards from its population, and the tables the tiles and
// walls read.
#include <algorithm>
#include <array>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/hazards/hazards.hpp"
#include "game/population/population.hpp"

namespace wux::hazards {

namespace {

using formats::ItemClass;
using formats::PlacementParams;

constexpr std::size_t kSoundColumns = 7;
constexpr std::uint64_t kSoundRealms = 12;
using SoundRow = std::array<std::string_view, kSoundColumns>;
// By realm (rows) and subtype (columns); an empty name plays nothing.
constexpr std::array<SoundRow, kSoundRealms> kTileSounds{{
    {},
    {"S_SPIKEA", "", "S_FFIELDZAPA", "S_BUZZSAW", "S_TENTACLES", "S_TENTACLES", ""},
    {"", "S_FIREHOLE", "", "", "", "", ""},
    {"S_SPIKEC", "S_FIREHOLEC", "S_FFIELDZAPC", "", "", "", "S_SPIKEGATE"},
    {"S_LOGSPIKE", "S_FIREHOLED", "", "S_SWINGBLADE", "S_TENTACLESD", "S_TENTACLESD", ""},
    {},
    {"", "S_FIREHOLEF", "", "", "", "", ""},
    {"", "S_FIREHOLEG", "", "", "", "", ""},
    {"", "S_FIREHOLEH", "", "", "", "", ""},
    {"", "S_FIREHOLEI", "", "", "", "", ""},
    {"", "S_FIREHOLEJ", "", "", "", "", ""},
    {"", "S_FIREHOLEK", "", "", "", "", ""},
}};
constexpr std::string_view kFireHole = "S_FIREHOLE";
constexpr std::string_view kFireHoleBoss = "S_FIREHOLE2";

// A placement's off parameter becomes the tile's off: three times longer and
// negative (a random pause), held within i16.
std::int16_t placed_off(std::int16_t po) {
    // Widened to 32 bits so the product can't overflow before the clamp: 20 gives -60, while 20000
    // gives -60000 and is held at -32768. A negative parameter comes out positive, which means a
    // fixed pause.
    const std::int32_t v = std::int32_t(po) * -3;
    return std::int16_t(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

// The state must not be 0, since the shifts and xors would then give 0 for good. Each call moves
// the state on, even with n = 0, so machines in lockstep must make the same calls in the same
// order.
std::uint32_t Hazards::random(std::uint32_t n) {
    std::uint32_t x = rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng = x;
    return n ? x % n : 0;
}

float off_fields(Hazards& hazards, std::int16_t off, float tile_time) {
    std::uint32_t count = 0;
    if (off >= 0) {
        count = 2u * std::uint32_t(off);
    } else {
        // Negated in 32 bits because -32768 has no positive i16. For off = -60, m is 60 and the
        // draw of 0 to 119 gives 60 to 179 fields. Only this branch draws, so a fixed pause leaves
        // the generator's state alone.
        const std::uint32_t m = std::uint32_t(-std::int32_t(off));
        count = hazards.random(2 * m) + m;
    }
    return float(count) * tile_time;
}

std::optional<std::string_view> tile_sound(std::uint64_t realm, std::uint32_t subtype, bool fire_boss) {
    if (realm >= kSoundRealms) return std::nullopt;
    // A subtype past the last column reads the last one, so 9 reads column 6; one too large for a
    // signed 32-bit value turns negative and reads column 0.
    const std::int32_t column = std::clamp<std::int32_t>(std::int32_t(subtype), 0, kSoundColumns - 1);
    const std::string_view name = kTileSounds[realm][std::size_t(column)];
    if (name.empty()) return std::nullopt;
    // Only the plain fire-hole name is swapped; realms with a lettered fire-hole sound keep theirs
    // even with the boss.
    if (name == kFireHole && fire_boss) return kFireHoleBoss;
    return name;
}

std::uint8_t tile_volume(std::string_view sound) {
    return sound == "S_TENTACLES" || sound == "S_TENTACLESD" ? kTentacleVolume : kSoundVolume;
}

player_state::Cry tile_cry(std::uint32_t subtype) {
    return subtype == 0 || subtype == 3 || subtype == 4 ? player_state::Cry::Scream : player_state::Cry::Pain;
}

WallBlow wall_blow(std::uint32_t level) {
    // The level is the flag bits already shifted down: 0x30000 >> 16 is 3, a blow of 15 that
    // pushes.
    switch (level) {
        case 2: return {10.0f, 0x10, true};  // KnockBack
        case 3:
        case 4:
        case 5: return {15.0f, 0x20, true};  // KnockDown
        default: return {5.0f, 0, false};
    }
}

bool wall_hurts(std::uint32_t flags) {
    if (!(flags & kWallDamageBits)) return false;
    // Outside a group the level bits alone are enough. In a group, 0x02030000 does no harm and
    // 0x0A030000 does.
    return !((flags & kNodeGroup) && !(flags & kNodeGroupMoving));
}

Hazards build(const population::LevelPopulation& level) {
    Hazards out;
    const formats::Population& pop = level.population;
    for (std::size_t n = 0; n < pop.placements.size(); ++n) {
        const formats::Placement& placement = pop.placements[n];
        if (!placement.active_for(level.heroes)) continue;
        const formats::ItemType* type = pop.resolved_type(placement);
        if (!type || type->item_class.kind != ItemClass::DamageTile) continue;
        std::int16_t pd = 0;
        std::int16_t po = 0;
        const PlacementParams params = placement.params(type->item_class.position());
        if (const auto* p = std::get_if<PlacementParams::DamageTile>(&params.value)) {
            pd = p->p0;
            po = p->p2;
        }
        const std::uint8_t* raw = type->raw.data();
        Tile t;
        // The index counts the skipped placements too, so it points into the population's full
        // list and not into `tiles`.
        t.placement = n;
        t.subtype = std::uint32_t(type->subtype);
        // A placement's 0 means "not set" and falls back to the type's record, so a placement
        // can't ask for zero damage itself.
        t.damage = float(pd != 0 ? pd : le16s(raw + kRecordDamage));
        t.kind = le32(raw + kRecordKind);
        // The record's pause is used as it stands; only the placement's is tripled and negated.
        t.off = po != 0 ? placed_off(po) : le16s(raw + kRecordOff);
        t.flags = le16(raw + kRecordFlags);
        engine::log::debug("hazards", "damage tile {} {} at [{}, {}, {}]: damage {}, off {}", n, type->name,
                           placement.position.x, placement.position.y, placement.position.z, t.damage, t.off);
        out.tiles.push_back(t);
    }
    return out;
}

void setup(engine::World& world) {
    const auto* level = world.get_resource<population::LevelPopulation>();
    if (!level) return;
    Hazards h = build(*level);
    engine::log::info("hazards", "{} damage tiles", h.tiles.size());
    // Replaces the whole resource, so the guards are cleared and the generator starts again from
    // its seed.
    world.commands().insert_resource(std::move(h));
}

}  // namespace wux::hazards
