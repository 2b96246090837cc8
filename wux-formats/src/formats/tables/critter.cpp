/*
 * Turns the bytes of a critter file into typed record lists, and answers queries that tie a type
 * to its moves, nodes and patterns. Parsing splits the data into chunks, copies each of the eight
 * required ones into `raw`, then decodes the lists from those copies with one function per record
 * kind. The decoders read at fixed offsets without bounds checks, relying on records cut to the
 * sizes in the chunk table. Types refer to the other lists by first index and count, which are
 * clamped at lookup and not checked during parsing.
 */
#include "formats/tables/critter.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formats/chunk.hpp"

namespace wux::formats {

namespace {

struct ChunkKind {
    std::string_view tag;
    std::size_t record_size;
};
// The record sizes bound what the decoders below may read: `parse_move` reads up to byte 144,
// exactly the end of a MOVE record, so a smaller size here would send it past the record.
constexpr std::array<ChunkKind, 8> kChunks = {{
    {"SFXX", 80},
    {"DAMG", 80},
    {"MOVE", 144},
    {"PTRN", 80},
    {"NODE", 80},
    {"DESC", 48},
    {"TYPE", 320},
    {"ADDA", 48},
}};
// Indexes into both `kChunks` and `CritterFile::raw`, so the order must match the table: `kType`
// is 6, and entry 6 is TYPE with 320-byte records.
enum : std::size_t { kSfxx, kDamg, kMove, kPtrn, kNode, kDesc, kType, kAdda };

// Reads N consecutive little-endian values, `stride` bytes apart. Nothing is checked against the
// size of `r`: the caller must ensure that `off + stride * (N - 1) + sizeof(T)` stays inside the
// record. Any type without a branch of its own is read as an unsigned 32-bit value.
template <class T, std::size_t N>
std::array<T, N> read_at(Bytes r, std::size_t off, std::size_t stride = sizeof(T)) {
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint8_t* p = r.data() + off + stride * i;
        if constexpr (std::is_same_v<T, float>)
            out[i] = lef32(p);
        else if constexpr (std::is_same_v<T, std::int16_t>)
            out[i] = le16s(p);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            out[i] = le32s(p);
        else
            out[i] = le32(p);
    }
    return out;
}

std::int16_t i16_at(Bytes r, std::size_t off) { return le16s(r.data() + off); }
std::int32_t i32_at(Bytes r, std::size_t off) { return le32s(r.data() + off); }

// Names shorter than two characters are placeholders.
std::string short_name_at(Bytes r, std::size_t off, std::size_t max) {
    std::string s = critter::name_at(r, off, max);
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). A single
    // two-byte letter therefore counts as one and is cleared too.
    const auto chars = std::count_if(s.begin(), s.end(), [](char c) { return (std::uint8_t(c) & 0xC0) != 0x80; });
    if (chars < 2) s.clear();
    return s;
}

// Needs a whole TYPE record. The first/count pairs from 272 to 283 are stored as found, even if
// negative or past the lists; `run` deals with that at lookup.
CritterType parse_type(Bytes r) {
    using critter::name_at;
    CritterType t;
    t.name = name_at(r, 0, 32);
    for (std::size_t i = 0; i < 3; ++i) t.names[i] = short_name_at(r, 32 + 16 * i, 16);
    t.at80 = read_at<std::int16_t, 2>(r, 80);
    t.at92 = i32_at(r, 92);
    t.at96 = read_at<float, 4>(r, 96);
    t.at112 = read_at<float, 2>(r, 112);
    t.at120 = read_at<float, 2>(r, 120);
    t.condition = read_at<float, 8>(r, 128);
    t.at160 = read_at<float, 6>(r, 160);
    t.at188 = read_at<float, 8>(r, 188);
    t.at224 = i32_at(r, 224);
    t.at228 = read_at<float, 3>(r, 228);
    t.at244 = read_at<std::int16_t, 6>(r, 244);
    t.at256 = read_at<float, 3>(r, 256);
    t.move_count = i16_at(r, 272);
    t.first_move = i16_at(r, 274);
    t.pattern_count = i16_at(r, 276);
    t.first_pattern = i16_at(r, 278);
    t.node_count = i16_at(r, 280);
    t.first_node = i16_at(r, 282);
    t.at284 = read_at<std::int16_t, 2>(r, 284);
    return t;
}

CritterMove parse_move(Bytes r) {
    using critter::name_at;
    CritterMove m;
    m.code = i32_at(r, 0);
    m.at4 = i32_at(r, 4);
    m.at8 = i32_at(r, 8);
    for (std::size_t i = 0; i < 3; ++i) m.names[i] = name_at(r, 16 + 16 * i, 16);
    m.at64 = read_at<std::int16_t, 6>(r, 64);
    m.at80 = read_at<std::int16_t, 8>(r, 80);
    m.condition = read_at<float, 8>(r, 96);
    m.at128 = read_at<float, 4>(r, 128);
    return m;
}

CritterPattern parse_pattern(Bytes r) {
    CritterPattern p;
    p.name = critter::name_at(r, 0, 16);
    p.at16 = i16_at(r, 16);
    p.at20 = read_at<std::int16_t, 2>(r, 20);
    p.steps = read_at<std::int16_t, 8>(r, 32);
    p.condition = read_at<float, 8>(r, 48);
    return p;
}

CritterNode parse_node(Bytes r) {
    CritterNode n;
    n.name = critter::name_at(r, 0, 16);
    // The three values are not contiguous: offset 20 is skipped, so a single `read_at` would put
    // the wrong number in the last place.
    n.at16 = {i16_at(r, 16), i16_at(r, 18), i16_at(r, 22)};
    n.at24 = read_at<float, 6>(r, 24);
    n.name2 = critter::name_at(r, 48, 16);
    n.at64 = read_at<float, 2>(r, 64);
    return n;
}

CritterDamage parse_damage(Bytes r) {
    CritterDamage d;
    d.at0 = read_at<std::int16_t, 2>(r, 0);
    d.at4 = i32_at(r, 4);
    d.at8 = read_at<float, 14>(r, 8);
    d.at64 = read_at<std::int16_t, 4>(r, 64);
    d.at72 = lef32(r, 72);
    return d;
}

CritterSound parse_sound(Bytes r) {
    CritterSound s;
    s.at0 = read_at<std::int32_t, 2>(r, 0);
    s.names = {critter::name_at(r, 16, 16), critter::name_at(r, 32, 16)};
    const auto a = read_at<std::uint32_t, 5>(r, 48);
    // Five values run from 48 to 67; the sixth sits apart at 76, the last four bytes of the
    // 80-byte record.
    s.values = {a[0], a[1], a[2], a[3], a[4], le32(r, 76)};
    return s;
}

// Decodes records in stored order, so element i of the result is record i of the chunk. The index
// runs held by the types depend on this; dropping or sorting records would break them.
template <class T, class F>
std::vector<T> convert(const RawChunk& c, F f) {
    std::vector<T> out;
    out.reserve(c.count());
    for (std::size_t i = 0; i < c.count(); ++i) out.push_back(f(c.record(i)));
    return out;
}

// Cuts a stored run down to what the list holds, with negative values taken as 0. With 10 records,
// first 8 and count 5 give `lo` 8 and `hi` 10, so two records; first 12 gives 10 and 10, an empty
// span. The result points into `list` and is valid only while that vector is unchanged.
template <class T>
std::span<const T> run(const std::vector<T>& list, std::int16_t stored_first, std::int16_t stored_count) {
    const std::size_t first = std::size_t(std::max<int>(stored_first, 0));
    const std::size_t count = std::size_t(std::max<int>(stored_count, 0));
    const std::size_t lo = std::min(first, list.size());
    const std::size_t hi = std::min(first + count, list.size());
    return std::span<const T>(list).subspan(lo, hi - lo);
}

}  // namespace

std::string CritterError::text() const {
    struct Visit {
        std::string operator()(const Truncated& e) const { return e.text(); }
        std::string operator()(const MissingChunk& e) const { return fmt::format("chunk {} is missing", e.tag); }
        std::string operator()(const TruncatedChunk& e) const { return fmt::format("chunk {} is truncated", e.tag); }
        std::string operator()(const NoTypes&) const { return "the file has no critter types"; }
        std::string operator()(const NoDescription&) const { return "the file has no DESC record"; }
    };
    // `Visit` needs an overload for every alternative of the variant, so a new error kind fails to
    // compile until it has a text here.
    return std::visit(Visit{}, v);
}

// Chunks are checked in table order, so the first missing or truncated one decides the error,
// before any record is decoded. ADDA is required as well but is kept only in `raw`.
Result<CritterFile, CritterError> CritterFile::parse(Bytes data) {
    auto file = ChunkFile::parse(data);
    if (!file) return Err(file.error());

    CritterFile c;
    for (std::size_t i = 0; i < kChunks.size(); ++i) {
        const ChunkKind& k = kChunks[i];
        // Two layers of outcome: no value means the chunk is missing, while a value holding an
        // error is reported as truncated.
        auto recs = file->required_records(k.tag, k.record_size);
        if (!recs) return Err(CritterError::MissingChunk{std::string(k.tag)});
        if (!recs->ok()) return Err(CritterError::TruncatedChunk{std::string(k.tag)});
        const Bytes b = recs->value().bytes();
        c.raw[i] = RawChunk{std::string(k.tag), k.record_size, {b.begin(), b.end()}};
    }
    c.types = convert<CritterType>(c.raw[kType], parse_type);
    if (c.types.empty()) return Err(CritterError::NoTypes{});
    if (c.raw[kDesc].count() == 0) return Err(CritterError::NoDescription{});
    // Only the first DESC record is used; the emptiness check above must come first, since
    // `record(0)` needs one.
    const Bytes desc = c.raw[kDesc].record(0);
    c.desc = CritterDesc{critter::name_at(desc, 0, 16), critter::name_at(desc, 16, 16), le16(desc, 32)};
    c.moves = convert<CritterMove>(c.raw[kMove], parse_move);
    c.patterns = convert<CritterPattern>(c.raw[kPtrn], parse_pattern);
    c.nodes = convert<CritterNode>(c.raw[kNode], parse_node);
    c.damages = convert<CritterDamage>(c.raw[kDamg], parse_damage);
    c.sounds = convert<CritterSound>(c.raw[kSfxx], parse_sound);
    return c;
}

std::span<const CritterMove> CritterFile::type_moves(std::size_t type) const {
    if (type >= types.size()) return {};
    return run(moves, types[type].first_move, types[type].move_count);
}

std::span<const CritterNode> CritterFile::type_nodes(std::size_t type) const {
    if (type >= types.size()) return {};
    return run(nodes, types[type].first_node, types[type].node_count);
}

std::span<const CritterPattern> CritterFile::type_patterns(std::size_t type) const {
    if (type >= types.size()) return {};
    return run(patterns, types[type].first_pattern, types[type].pattern_count);
}

std::optional<std::string> CritterFile::atree_name(std::size_t type) const {
    if (type >= types.size()) return std::nullopt;
    std::string s = desc.name2 + types[type].name;
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact.
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return s;
}

// The pointer refers into this object's `raw` and must not outlive it; an unknown tag gives null.
const RawChunk* CritterFile::raw_chunk(std::string_view tag) const {
    for (const RawChunk& r : raw)
        if (r.tag == tag) return &r;
    return nullptr;
}

namespace critter {

std::string name_at(Bytes bytes, std::size_t offset, std::size_t max) {
    // The offset test must come first: it guards the byte access and keeps `bytes.size() - offset`
    // from wrapping. A leading zero byte also counts as a control character.
    if (offset >= bytes.size() || bytes[offset] < 0x20) return {};
    return cstr_lossy(bytes.subspan(offset, std::min(max, bytes.size() - offset)));
}

// The description's kind picks the form: 3 and 8 use `sub` as a subfolder, 7 appends `suffix`
// after an underscore, and other kinds ignore both.
std::string model_folder(const CritterFile& file, std::string_view sub, std::string_view suffix) {
    switch (file.desc.kind) {
        case 3:
        case 8: return fmt::format("{}/{}", file.desc.name, sub);
        case 7: return fmt::format("{}_{}", file.desc.name, suffix);
        default: return file.desc.name;
    }
}

// `variant` matters only for family 29 and `text` only for family 32: family 29 with variant 6
// gives "golemF.wad", and family 32 with "x" gives "gar_x.wad".
std::optional<std::string> file_for_enemy(std::int32_t family, std::int32_t variant, std::string_view text) {
    std::string stem;
    switch (family) {
        case 29: stem = variant == 6 ? "golemF" : variant == 9 ? "golemI" : "golem"; break;
        case 32: stem = fmt::format("gar_{}", text); break;
        case 33: stem = "general"; break;
        case 34: stem = "dragon"; break;
        case 35: stem = "chimera"; break;
        case 36: stem = "djinn"; break;
        case 37: stem = "drider"; break;
        case 38: stem = "pboss"; break;
        case 39: stem = "yeti"; break;
        case 40: stem = "wraith"; break;
        case 41: stem = "lich"; break;
        case 42: stem = "vakrun1"; break;
        case 43: stem = "vakrun2"; break;
        case 44: stem = "garm"; break;
        default: return std::nullopt;
    }
    return stem + ".wad";
}

}  // namespace critter

}  // namespace wux::formats
