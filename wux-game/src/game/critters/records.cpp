// The critter file's records with their meanings, read from the stored
// records. A record shorter than the layout below reads zeros where it ends.
#include <algorithm>
#include <bit>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/critters/critters.hpp"

namespace wux::critters {

namespace {

float f32_at(Bytes r, std::size_t off) { return fits(off, 4, r.size()) ? lef32(r, off) : 0.0f; }
std::uint32_t u32_at(Bytes r, std::size_t off) { return fits(off, 4, r.size()) ? le32(r, off) : 0u; }
std::int32_t i32_at(Bytes r, std::size_t off) { return std::int32_t(u32_at(r, off)); }
std::uint16_t u16_at(Bytes r, std::size_t off) { return fits(off, 2, r.size()) ? le16(r, off) : std::uint16_t(0); }
std::int16_t i16_at(Bytes r, std::size_t off) { return std::int16_t(u16_at(r, off)); }
std::uint64_t u64_at(Bytes r, std::size_t off) { return fits(off, 8, r.size()) ? le64(r.data() + off) : 0u; }
Vec3f vec_at(Bytes r, std::size_t off) { return {f32_at(r, off), f32_at(r, off + 4), f32_at(r, off + 8)}; }
Condition condition_at(Bytes r, std::size_t off) {
    return {f32_at(r, off),      f32_at(r, off + 4),  f32_at(r, off + 8),  f32_at(r, off + 12),
            f32_at(r, off + 16), f32_at(r, off + 20), f32_at(r, off + 24), f32_at(r, off + 28)};
}
// A name of at most `max` bytes; one character counts as none.
std::string short_name(Bytes r, std::size_t off, std::size_t max) {
    std::string s = formats::critter::name_at(r, off, max);
    if (s.size() < 2) s.clear();
    return s;
}

Bytes record_of(const formats::CritterFile& file, std::string_view tag, std::size_t i) {
    const formats::RawChunk* chunk = file.raw_chunk(tag);
    if (!chunk || i >= chunk->count()) return {};
    return chunk->record(i);
}

template <class T>
std::size_t first_index(std::span<const T> run, const std::vector<T>& all) {
    return run.empty() ? 0 : std::size_t(run.data() - all.data());
}

}  // namespace

Condition Condition::of(const formats::Condition& c) { return {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}; }

// MOVE, 144 bytes: i32 kind, flags, rank at 0, 4, 8; names at 16 (logged),
// 32 (clip) and 48 (node); i32 blow_from at 64, 68; i16 blows at 72, 74 and
// blow_to at 80, 82; i16 next at 84; u16 transition at 86; two (sound, frame)
// cues at 88 to 95; the condition at 96; recharge, speed, turn speed and hold
// at 128 to 140.
CritterMove CritterMove::decode(Bytes r) {
    CritterMove m;
    m.kind = i32_at(r, 0);
    m.flags = i32_at(r, 4);
    m.rank = i32_at(r, 8);
    m.name = formats::critter::name_at(r, 16, 16);
    m.clip_name = formats::critter::name_at(r, 32, 16);
    m.node_name = short_name(r, 48, 16);
    m.blow_from = {i32_at(r, 64), i32_at(r, 68)};
    m.blows = {i16_at(r, 72), i16_at(r, 74)};
    m.blow_to = {i16_at(r, 80), i16_at(r, 82)};
    m.next = r.size() >= 86 ? i16_at(r, 84) : std::int16_t(-1);
    m.transition = u16_at(r, 86);
    m.cues = {std::pair{i16_at(r, 88), i16_at(r, 90)}, std::pair{i16_at(r, 92), i16_at(r, 94)}};
    m.condition = condition_at(r, 96);
    m.recharge = f32_at(r, 128);
    m.speed = f32_at(r, 132);
    m.turn_speed = f32_at(r, 136);
    m.hold = f32_at(r, 140);
    return m;
}

// PTRN, 80 bytes: name at 0, u16 flags at 16, f32 recharge at 20, eight i16
// steps at 32, the condition at 48.
CritterPattern CritterPattern::decode(Bytes r) {
    CritterPattern p;
    p.name = formats::critter::name_at(r, 0, 16);
    p.flags = u16_at(r, 16);
    p.recharge = f32_at(r, 20);
    for (std::size_t i = 0; i < p.steps.size(); ++i)
        p.steps[i] = fits(32 + 2 * i, 2, r.size()) ? i16_at(r, 32 + 2 * i) : -1;
    p.condition = condition_at(r, 48);
    return p;
}

// NODE, 80 bytes: the bone name at 0; offset at 24, 28, 32; radius at 36;
// damage factor and share at 64 and 68; the 64-bit hit data at 72.
CritterNode CritterNode::decode(Bytes r) {
    CritterNode n;
    n.name = formats::critter::name_at(r, 0, 16);
    n.offset = vec_at(r, 24);
    n.radius = f32_at(r, 36);
    n.damage_factor = f32_at(r, 64);
    n.damage_share = f32_at(r, 68);
    n.hit_data = u64_at(r, 72);
    return n;
}

CritterDamage CritterDamage::of(const formats::CritterDamage& d) {
    CritterDamage o;
    o.kind = std::uint16_t(d.at0[0]);
    o.flags = std::uint16_t(d.at0[1]);
    o.kinds = std::uint32_t(d.at4);
    o.radius = d.at8[0];
    o.reach = d.at8[1];
    o.reach_min = d.at8[2];
    o.turn = d.at8[3];
    o.cone = d.at8[4];
    o.tilt = d.at8[5];
    o.offset = {d.at8[6], d.at8[7], d.at8[8]};
    o.damage = d.at8[9];
    o.speed = d.at8[10];
    o.speed_angry = d.at8[11];
    o.gravity = d.at8[12];
    o.at60 = d.at8[13];
    o.effect = d.at64[0];
    o.hit_effect = d.at64[1];
    o.sounds = {d.at64[2], d.at64[3]};
    o.spread = d.at72;
    return o;
}

CritterSound CritterSound::of(const formats::CritterSound& s) {
    CritterSound o;
    o.flags = std::uint32_t(s.at0[0]);
    o.next = s.at0[1];
    o.name = s.names[0];
    o.sound = s.names[1];
    o.offset = {std::bit_cast<float>(s.values[0]), std::bit_cast<float>(s.values[1]),
                std::bit_cast<float>(s.values[2])};
    o.life = std::bit_cast<float>(s.values[3]);
    o.at64 = s.values[4];
    o.scale = std::bit_cast<float>(s.values[5]);
    return o;
}

// TYPE, 320 bytes: name at 0 (a part's body node at 16); i16 part link and
// pain sound at 80, 82; the 64-bit hit shape at 84; u32 flags at 92; home at
// 96 and hover at 108; hit points and armour at 112, 116; size and body
// radius at 120, 124; the tracking condition at 128; centre at 160;
// experience, probe height and leash at 172, 176, 180; foot offset, turn arc
// and wake distance at 188, 192, 196; key offset at 208; u32 target flags at
// 224; i16 class and wake at 244, 246; the 2D meter's pictures, slot width
// and margins at 248 to 254; the 3D meter's offset at 256.
CritterType CritterType::decode(const formats::CritterFile& file, std::size_t index) {
    CritterType t;
    if (index >= file.types.size()) return t;
    const Bytes r = record_of(file, "TYPE", index);
    t.name = file.types[index].name;
    t.part_node = r.size() >= 32 ? cstr_lossy(r.subspan(16, 16)) : std::string{};
    const std::int16_t link = i16_at(r, 80);
    if (link >= 0) t.part_link = std::uint64_t(link);
    t.pain_sound = r.size() >= 84 ? i16_at(r, 82) : std::int16_t(-1);
    t.hit_shape = u64_at(r, 84);
    t.flags = u32_at(r, 92);
    t.home = vec_at(r, 96);
    t.hover = f32_at(r, 108);
    t.hit_points = f32_at(r, 112);
    t.armour = f32_at(r, 116);
    t.size = f32_at(r, 120);
    t.body_radius = f32_at(r, 124);
    t.tracking = condition_at(r, 128);
    t.centre = vec_at(r, 160);
    t.experience = f32_at(r, 172);
    t.probe_height = f32_at(r, 176);
    t.leash = f32_at(r, 180);
    t.foot_offset = f32_at(r, 188);
    t.turn_arc = f32_at(r, 192);
    t.wake_distance = f32_at(r, 196);
    t.key_offset = vec_at(r, 208);
    t.target_flags = u32_at(r, 224);
    t.class_ = i16_at(r, 244);
    t.wake = i16_at(r, 246);
    t.meter_pictures = i16_at(r, 248);
    t.meter_slot_width = i16_at(r, 250);
    t.meter_margin_left = i16_at(r, 252);
    t.meter_margin_right = i16_at(r, 254);
    t.meter_offset = vec_at(r, 256);

    const auto moves = file.type_moves(index);
    for (std::size_t i = 0, first = first_index(moves, file.moves); i < moves.size(); ++i)
        t.moves.push_back(CritterMove::decode(record_of(file, "MOVE", first + i)));
    const auto patterns = file.type_patterns(index);
    for (std::size_t i = 0, first = first_index(patterns, file.patterns); i < patterns.size(); ++i)
        t.patterns.push_back(CritterPattern::decode(record_of(file, "PTRN", first + i)));
    const auto nodes = file.type_nodes(index);
    for (std::size_t i = 0, first = first_index(nodes, file.nodes); i < nodes.size(); ++i)
        t.nodes.push_back(CritterNode::decode(record_of(file, "NODE", first + i)));
    return t;
}

CritterKind CritterKind::of(formats::CritterFile file) {
    CritterKind k;
    for (std::size_t i = 0; i < file.types.size(); ++i) k.types.push_back(CritterType::decode(file, i));
    for (const formats::CritterDamage& d : file.damages) k.damages.push_back(CritterDamage::of(d));
    for (const formats::CritterSound& s : file.sounds) k.sounds.push_back(CritterSound::of(s));
    k.file = std::move(file);
    return k;
}

bool has_nodes(const CritterKind& kind, std::uint64_t type, std::uint64_t move) {
    if (type >= kind.bodies.size() || type >= kind.types.size() || !kind.bodies[type]) return false;
    const Body& body = *kind.bodies[type];
    if (move >= body.move_nodes.size() || !body.move_nodes[move]) return false;
    const auto& moves = kind.types[type].moves;
    if (move >= moves.size() || moves[move].next < 0) return true;
    const auto next = std::uint64_t(moves[move].next);
    return next < body.move_nodes.size() && body.move_nodes[next].has_value();
}

std::vector<std::uint64_t> part_chain(const CritterKind& kind) {
    std::vector<std::uint64_t> out;
    if (kind.types.empty()) return out;
    auto link = kind.types[0].part_link;
    for (std::size_t n = 0; n < kMaxParts && link && *link < kind.types.size(); ++n) {
        const std::uint64_t h = *link;
        link = kind.types[h].part_link;
        if (h < kind.bodies.size() && kind.bodies[h]) out.push_back(h);
    }
    return out;
}

std::optional<std::int32_t> Critter::move_kind(std::uint64_t i) const {
    const auto moves = type_moves();
    if (i >= moves.size()) return std::nullopt;
    return moves[i].kind;
}

float Critter::total_hit_points() const {
    float total = hit_points;
    for (const Critter& p : parts) total += p.hit_points;
    return total;
}

std::optional<std::uint64_t> Meters::add(const CritterType& type, float full_hit_points) {
    if (!type.has(kTypeMeter)) return std::nullopt;
    if (list.size() >= kMax) {
        engine::log::warn("critters", "too many health meters: {}", list.size());
        return std::nullopt;
    }
    const bool own = type.has(kTypeOwnSlot);
    if (own) {
        slot_x = next_slot_x;
        next_slot_x += float(type.meter_slot_width);
    }
    Meter m;
    m.label = type.name.empty() ? std::string{} : type.name + "_";
    m.pictures = std::uint64_t(std::max<std::int16_t>(type.meter_pictures, 0));
    m.margin_left = float(type.meter_margin_left);
    m.margin_right = float(type.meter_margin_right);
    m.slot_x = slot_x;
    m.full_hp = m.shown_hp = full_hit_points;
    m.own_background = own;
    list.push_back(std::move(m));
    return list.size() - 1;
}

float CritterLevel::random() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return float(rng >> 8) * 0x1p-24f;
}

std::int32_t realm_of(char letter) {
    if (letter >= 'A' && letter <= 'K') return letter - 'A' + 1;
    switch (letter) {
        case 'L': return 13;
        case 'S': return 12;
        case 'T': return 0;
        default: return 1;
    }
}

}  // namespace wux::critters
