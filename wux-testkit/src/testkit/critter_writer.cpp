/*
 * Builds the bytes of a critter file in memory, record by record. A record builder first gets a
 * zeroed buffer whose number fields are stamped with their offsets, then writes names and counts,
 * and for types and moves lays the caller's pokes on last, so a poke wins over both. Damage,
 * pattern, node and sound records take their pokes later, once they are joined into a chunk's
 * payload. The payloads are then handed to the chunk writer in a fixed order, minus the omitted
 * tags. No state is kept between calls.
 */
#include "testkit/critter_writer.hpp"

#include <algorithm>
#include <cstring>

#include "testkit/byte_writer.hpp"
#include "testkit/chunk_writer.hpp"

namespace wux::testkit {

namespace {

enum class Num { I16, I32, F32 };
// A run of equal-sized numbers: {128, F32, 8} covers bytes 128 to 159 and stamps 128.0, 132.0 and
// so on up to 156.0.
struct Field {
    std::uint32_t offset;
    Num kind;
    std::uint32_t repeat = 1;  // consecutive fields of the same kind
};

// Bytes that no field covers stay zero, so gaps in a layout read as 0 rather than as an offset.
// Fields must end within size, since the i16 branch indexes the buffer directly.
std::vector<std::uint8_t> stamped(std::size_t size, std::initializer_list<Field> fields) {
    ByteWriter w;
    w.zeros(size);
    for (const Field& f : fields) {
        const std::uint32_t step = f.kind == Num::I16 ? 2 : 4;
        for (std::uint32_t i = 0; i < f.repeat; ++i) {
            const std::uint32_t at = f.offset + i * step;
            if (f.kind == Num::I16) {
                // Low byte first: the i16 at 284 becomes 1C 01.
                w.bytes[at] = std::uint8_t(at);
                w.bytes[at + 1] = std::uint8_t(at >> 8);
            } else if (f.kind == Num::I32) {
                w.put_le32(at, at);
            } else {
                const float v = float(at);
                std::uint32_t u;
                // Copies the float's bit pattern; a plain conversion to an integer would store the
                // number's value instead of its encoding.
                std::memcpy(&u, &v, 4);
                w.put_le32(at, u);
            }
        }
    }
    // The move is spelled out because a member of a local object is not moved from implicitly on
    // return; without it the buffer would be copied.
    return std::move(w.bytes);
}

// Fills the whole width, so stale bytes after a short name are cleared. A name of width characters
// or more is cut there and gets no terminating zero.
void put_name(std::vector<std::uint8_t>& rec, std::size_t at, const std::string& s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) rec[at + i] = i < s.size() ? std::uint8_t(s[i]) : 0;
}

void put16(std::vector<std::uint8_t>& rec, std::size_t at, std::int16_t v) {
    rec[at] = std::uint8_t(v);
    rec[at + 1] = std::uint8_t(std::uint16_t(v) >> 8);
}

}  // namespace

// Runs in the order i16, i32, f32, text, so where two pokes overlap the later kind wins. Offsets
// count from the start of the record, and the full value (2, 4, 4 or 16 bytes) must fit inside it.
void apply_pokes(std::vector<std::uint8_t>& r, const Pokes& pokes) {
    for (const auto& [at, v] : pokes.i16) put16(r, at, v);
    for (const auto& [at, v] : pokes.i32)
        for (std::size_t k = 0; k < 4; ++k) r[at + k] = std::uint8_t(std::uint32_t(v) >> (8 * k));
    for (const auto& [at, v] : pokes.f32) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        for (std::size_t k = 0; k < 4; ++k) r[at + k] = std::uint8_t(u >> (8 * k));
    }
    for (const auto& [at, v] : pokes.text) put_name(r, at, v, 16);
}

// Bytes 272 to 283 are left out of the stamps because the counts and first indices go there; an
// unset one therefore reads 0, not its offset.
std::vector<std::uint8_t> critter_type_record(const CritterTypeRecord& t) {
    auto r = stamped(320, {{80, Num::I16, 2},
                           {92, Num::I32},
                           {96, Num::F32, 4},
                           {112, Num::F32, 2},
                           {120, Num::F32, 2},
                           {128, Num::F32, 8},
                           {160, Num::F32, 6},
                           {188, Num::F32, 8},
                           {224, Num::I32},
                           {228, Num::F32, 3},
                           {244, Num::I16, 6},
                           {256, Num::F32, 3},
                           {284, Num::I16, 2}});
    put_name(r, 0, t.name, 32);
    for (std::size_t i = 0; i < 3; ++i) put_name(r, 32 + 16 * i, t.names[i], 16);
    put16(r, 272, t.move_count);
    put16(r, 274, t.first_move);
    put16(r, 276, t.pattern_count);
    put16(r, 278, t.first_pattern);
    put16(r, 280, t.node_count);
    put16(r, 282, t.first_node);
    // Must come last, so that a test can override a name or a count as well as a stamp.
    apply_pokes(r, t.pokes);
    return r;
}

std::vector<std::uint8_t> critter_move_record(const CritterMoveRecord& m) {
    auto r =
        stamped(144, {{4, Num::I32, 2}, {64, Num::I16, 6}, {80, Num::I16, 8}, {96, Num::F32, 8}, {128, Num::F32, 4}});
    // The code fills bytes 0 to 3, ahead of the stamps that start at 4; it is encoded in a small
    // writer of its own and copied over the front.
    ByteWriter code;
    code.le32(std::uint32_t(m.code));
    std::copy(code.bytes.begin(), code.bytes.end(), r.begin());
    for (std::size_t i = 0; i < 3; ++i) put_name(r, 16 + 16 * i, m.names[i], 16);
    apply_pokes(r, m.pokes);
    return r;
}

std::vector<std::uint8_t> critter_pattern_record(const std::string& name) {
    auto r = stamped(80, {{16, Num::I16}, {20, Num::I16, 2}, {32, Num::I16, 8}, {48, Num::F32, 8}});
    put_name(r, 0, name, 16);
    return r;
}

// The second name sits at 48, between the floats that end at byte 47 and the pair that starts at
// 64.
std::vector<std::uint8_t> critter_node_record(const std::string& name, const std::string& name2) {
    auto r = stamped(80, {{16, Num::I16, 2}, {22, Num::I16}, {24, Num::F32, 6}, {64, Num::F32, 2}});
    put_name(r, 0, name, 16);
    put_name(r, 48, name2, 16);
    return r;
}

std::vector<std::uint8_t> critter_damage_record() {
    return stamped(80, {{0, Num::I16, 2}, {4, Num::I32}, {8, Num::F32, 14}, {64, Num::I16, 4}, {72, Num::F32}});
}

std::vector<std::uint8_t> critter_sound_record(const std::string& name, const std::string& name2) {
    auto r = stamped(80, {{0, Num::I32, 2}, {48, Num::I32, 5}, {76, Num::I32}});
    put_name(r, 16, name, 16);
    put_name(r, 32, name2, 16);
    return r;
}

// Has no stamped fields: 16 + 16 + 2 + 14 bytes make the 48 of a record, with kind at offset 32.
std::vector<std::uint8_t> critter_desc_record(const std::string& name, const std::string& name2, std::uint16_t kind) {
    ByteWriter w;
    w.fixed(name, 16).fixed(name2, 16).le16(kind).zeros(14);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> critter_file(const CritterFileSpec& f, const std::vector<std::string>& omit) {
    std::vector<std::uint8_t> damg, adda;
    for (std::size_t i = 0; i < f.damages; ++i) {
        auto r = critter_damage_record();
        damg.insert(damg.end(), r.begin(), r.end());
    }
    // The index is narrowed to a byte, so record 256 is filled with 0 again.
    for (std::size_t i = 0; i < f.adda; ++i) adda.insert(adda.end(), 48, std::uint8_t(i));

    // Records of one chunk with their pokes laid over them.
    const auto poked = [](std::vector<std::uint8_t> bytes, std::size_t size, const std::vector<Pokes>& pokes) {
        // Stops at the shorter of the two lists: surplus pokes are ignored and surplus records
        // keep their stamps. With size 80, pokes[1] changes bytes 80 to 159, and its offsets still
        // count from 0 because the record is cut out first.
        for (std::size_t i = 0; i < pokes.size() && (i + 1) * size <= bytes.size(); ++i) {
            std::vector<std::uint8_t> r(bytes.begin() + std::ptrdiff_t(i * size),
                                        bytes.begin() + std::ptrdiff_t((i + 1) * size));
            apply_pokes(r, pokes[i]);
            std::copy(r.begin(), r.end(), bytes.begin() + std::ptrdiff_t(i * size));
        }
        return bytes;
    };
    damg = poked(std::move(damg), 80, f.damage_pokes);
    // MOVE and TYPE skip the poke step here, as their records carry their own pokes. The counts
    // must match the number of records joined into the data.
    const std::vector<ChunkSpec> chunks = {
        {"SFXX", std::uint32_t(f.sounds.size()),
         poked(join_records(f.sounds, [](const auto& s) { return critter_sound_record(s.first, s.second); }), 80,
               f.sound_pokes)},
        {"DAMG", std::uint32_t(f.damages), damg},
        {"MOVE", std::uint32_t(f.moves.size()), join_records(f.moves, critter_move_record)},
        {"PTRN", std::uint32_t(f.patterns.size()),
         poked(join_records(f.patterns, critter_pattern_record), 80, f.pattern_pokes)},
        {"NODE", std::uint32_t(f.nodes.size()),
         poked(join_records(f.nodes, [](const auto& n) { return critter_node_record(n.first, n.second); }), 80,
               f.node_pokes)},
        {"DESC", f.desc_record ? 1u : 0u,
         f.desc_record ? critter_desc_record(f.name, f.name2, f.kind) : std::vector<std::uint8_t>{}},
        {"TYPE", std::uint32_t(f.types.size()), join_records(f.types, critter_type_record)},
        {"ADDA", std::uint32_t(f.adda), adda},
    };
    ChunkWriter w;
    for (const ChunkSpec& c : chunks)
        if (std::find(omit.begin(), omit.end(), c.tag) == omit.end()) w.add(c.tag, c.count, c.data);
    return w.finish();
}

}  // namespace wux::testkit
