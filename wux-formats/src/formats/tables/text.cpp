/*
 * Parses a text ROM into named groups of strings, font names and named lists of groups, and looks
 * them up by name. Parsing goes from fixed-size records to offset tables, and from there to
 * zero-terminated strings in a pool, which are turned into UTF-8 on the way out. Groups are built
 * before lists, because list members are checked against the finished group table. Offsets are
 * bounds-checked, and one budget shared by the whole parse limits what a small file can make it
 * allocate.
 */
#include "formats/tables/text.hpp"

#include <fmt/format.h>

#include <cstring>

#include "formats/chunk.hpp"

namespace wux::formats {

std::string utf8_or_latin1(Bytes b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        // The lead byte only proposes a length. A stray continuation byte such as 0x80 gets 2 here
        // and is then turned down by valid_utf8, so it ends up on the Latin-1 path.
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const auto* p = reinterpret_cast<const char*>(b.data() + i);
        // The length test has to come first: it keeps the view inside the buffer when a sequence
        // is cut off at the end.
        if (i + n <= b.size() && valid_utf8(std::string_view(p, n))) {
            out.append(p, n);
            i += n;
            continue;
        }
        // Only bytes from 0x80 up get here, and each becomes a two-byte sequence. For example 0xE9
        // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Only one input byte is consumed, so
        // decoding resumes at the very next one.
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
        ++i;
    }
    return out;
}

namespace {

// The zero-terminated string at `offset` of a pool; none when the offset or
// its terminator lies outside the pool.
std::optional<std::string> pool_string(Bytes pool, std::uint64_t offset) {
    if (offset >= pool.size()) return std::nullopt;
    const auto* start = pool.data() + offset;
    const void* nul = std::memchr(start, 0, pool.size() - std::size_t(offset));
    if (!nul) return std::nullopt;
    // The game's texts are drawn byte by byte in Latin-1: a byte that is not
    // part of well-formed UTF-8 is that Latin-1 character, not a replacement.
    return utf8_or_latin1(Bytes(start, static_cast<const std::uint8_t*>(nul)));
}

// Entry i of a table of u32, or none past its end.
std::optional<std::uint32_t> entry(Bytes table, std::uint64_t i) {
    // The index is 64 bits wide, so 4 * i cannot wrap for the sums of two 32-bit values that parse
    // passes in.
    if (!fits(4 * i, 4, table.size())) return std::nullopt;
    return le32(table, std::size_t(4 * i));
}

std::optional<std::string> pool_name(Bytes defs, Bytes offsets, std::uint64_t i) {
    auto off = entry(offsets, i);
    if (!off) return std::nullopt;
    return pool_string(defs, *off);
}

// Groups and lists may share their strings and members, so a small file could
// ask for an enormous amount of memory; what is built is charged against a
// budget that grows with the file.
struct Budget {
    std::uint64_t left;
    bool take(std::uint64_t n) {
        // Comparing before subtracting keeps `left` from wrapping below zero; a refused charge
        // leaves it unchanged.
        if (n > left) return false;
        left -= n;
        return true;
    }
};

}  // namespace

std::string TextError::text() const {
    struct Visit {
        std::string operator()(const Truncated& e) const { return e.text(); }
        std::string operator()(const MissingChunk& e) const { return fmt::format("missing {} chunk", e.tag); }
        std::string operator()(const BadReference& e) const { return fmt::format("{} points outside its pool", e.tag); }
        std::string operator()(const TooLarge& e) const {
            return fmt::format("the texts of this {}-byte file would need more than {} bytes", e.file_size, e.limit);
        }
    };
    return std::visit(Visit{}, v);
}

Result<TextRom, TextError> TextRom::parse(Bytes data) {
    auto file = ChunkFile::parse(data);
    if (!file) return Err(file.error());
    const ChunkFile& f = file.value();

    std::array<Bytes, 4> pools;
    constexpr std::array<std::string_view, 4> kPoolTags = {"TEXT", "TOFF", "DEFS", "SDEF"};
    for (std::size_t i = 0; i < pools.size(); ++i) {
        auto b = f.bytes(kPoolTags[i]);
        if (!b) return Err(TextError::MissingChunk{std::string(kPoolTags[i])});
        pools[i] = *b;
    }
    // The names are bound by position, so they must stay in the order of kPoolTags.
    const auto [text, toff, defs, sdef] = pools;
    auto strs = f.records("STRS", 20);
    if (!strs) return Err(TextError::MissingChunk{"STRS"});

    // 32 bytes per file byte plus 1 MiB: a 1000-byte file may use 32000 + 1048576 = 1080576 bytes.
    const std::uint64_t limit = 32 * std::uint64_t(data.size()) + (1u << 20);
    Budget budget{limit};
    const auto too_large = [&] { return Err(TextError::TooLarge{data.size(), limit}); };
    const auto bad = [](std::string tag) { return Err(TextError::BadReference{std::move(tag)}); };

    TextRom rom;
    rom.groups.reserve(strs->size());
    for (std::size_t i = 0; i < strs->size(); ++i) {
        const Bytes r = (*strs)[i];
        TextGroup g;
        auto name = pool_name(defs, sdef, i);
        if (!name) return bad("SDEF");
        if (!budget.take(name->size())) return too_large();
        g.name = std::move(*name);
        // Widened to 64 bits so that first + count cannot wrap. With first 0xFFFFFFFF and count 2,
        // a 32-bit sum would be 1 and the loop would silently do nothing; here the first lookup
        // fails instead.
        const std::uint64_t first = le32(r, 0), count = le32(r, 4);
        for (std::uint64_t j = first; j < first + count; ++j) {
            auto off = entry(toff, j);
            if (!off) return bad("STRS");
            auto s = pool_string(text, *off);
            if (!s) return bad("TOFF");
            // The string object is charged as well as its text, so a huge number of empty strings
            // still uses up the budget.
            if (!budget.take(sizeof(std::string) + s->size())) return too_large();
            g.strings.push_back(std::move(*s));
        }
        g.value = le32(r, 8);
        std::memcpy(g.bytes.data(), r.data() + 12, 8);
        rom.groups.push_back(std::move(g));
    }

    if (auto fonts = f.records("FONT", 20)) {
        rom.fonts.reserve(fonts->size());
        for (Bytes r : *fonts) rom.fonts.push_back(cstr_lossy(r.first(16)));
    }

    auto list = f.records("LIST", 8);
    auto loff = f.bytes("LOFF");
    auto ldef = f.bytes("LDEF");
    // Lists are optional as a set: if one of the three chunks is absent, `lists` stays empty and
    // parsing still succeeds.
    if (list && loff && ldef) {
        rom.lists.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            const Bytes r = (*list)[i];
            TextList l;
            const std::uint64_t first = le32(r, 0), count = le32(r, 4);
            // Checked before the reserve and the loop, so `count` is bounded by the table and the
            // reads below need no check of their own.
            if (!fits(4 * first, 4 * count, loff->size())) return bad("LIST");
            if (!budget.take(4 * count)) return too_large();
            l.groups.reserve(std::size_t(count));
            for (std::uint64_t j = first; j < first + count; ++j) {
                const std::uint32_t g = le32(*loff, std::size_t(4 * j));
                // Groups are complete by now, so every index stored in a list is valid for
                // rom.groups.
                if (g >= rom.groups.size()) return bad("LOFF");
                l.groups.push_back(g);
            }
            // List names come from the same DEFS pool as group names, but through the offsets in
            // LDEF.
            auto name = pool_name(defs, *ldef, i);
            if (!name) return bad("LDEF");
            if (!budget.take(name->size())) return too_large();
            l.name = std::move(*name);
            rom.lists.push_back(std::move(l));
        }
    }
    return rom;
}

std::optional<std::string> TextRom::get(std::string_view name, std::size_t index) const {
    const TextGroup* g = group(name);
    if (!g || index >= g->strings.size()) return std::nullopt;
    return g->strings[index];
}

// A linear search; the pointer refers into `groups` and dangles once that vector is changed or
// destroyed.
const TextGroup* TextRom::group(std::string_view name) const {
    for (const TextGroup& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

const TextList* TextRom::list(std::string_view name) const {
    for (const TextList& l : lists)
        if (l.name == name) return &l;
    return nullptr;
}

}  // namespace wux::formats
