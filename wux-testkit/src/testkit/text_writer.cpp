/*
 * Builds a text ROM in two steps, so that a test can alter the chunk bytes in between. Strings and
 * names go into pools as zero-terminated text, with separate tables for their byte offsets; group
 * and list records then name their strings or members by first index and count. The second step
 * wraps the buffers as tagged chunks and derives the record counts from their sizes.
 */
#include "testkit/text_writer.hpp"

#include <algorithm>

#include "testkit/byte_writer.hpp"
#include "testkit/chunk_writer.hpp"

namespace wux::testkit {

namespace {

// Appends a zero-terminated string to a pool and its offset to a table.
void pool_add(ByteWriter& pool, ByteWriter& offsets, const std::string& s) {
    // The offset is taken before the append, so it points at the string's first byte.
    offsets.le32(std::uint32_t(pool.size()));
    pool.str(s).u8(0);
}

}  // namespace

TextRomChunks text_rom_chunks(const TextRomSpec& spec) {
    ByteWriter text, toff, defs, sdef, strs, font, list, loff, ldef;
    std::uint32_t next = 0;
    for (const TextGroupSpec& g : spec.groups) {
        pool_add(defs, sdef, g.name);
        // After groups of 3 and 1 strings `next` is 4, the third group's first string.
        strs.le32(next).le32(std::uint32_t(g.strings.size())).le32(g.value).raw(g.bytes.data(), 8);
        for (const std::string& s : g.strings) pool_add(text, toff, s);
        next += std::uint32_t(g.strings.size());
    }
    for (const std::string& f : spec.fonts) font.fixed(f, 16).zeros(4);
    std::uint32_t member = 0;
    for (const TextListSpec& l : spec.lists) {
        // List names share the DEFS pool with the group names, so LDEF offsets carry on after
        // those.
        pool_add(defs, ldef, l.name);
        list.le32(member).le32(std::uint32_t(l.groups.size()));
        for (std::uint32_t g : l.groups) loff.le32(g);
        member += std::uint32_t(l.groups.size());
    }
    return {text.bytes, toff.bytes, defs.bytes, sdef.bytes, strs.bytes, font.bytes, list.bytes, loff.bytes, ldef.bytes};
}

std::vector<std::uint8_t> text_rom_file(const TextRomChunks& c, const std::vector<std::string>& omit) {
    struct Part {
        const char* tag;
        const std::vector<std::uint8_t>* bytes;
        std::size_t record;  // record size for the directory count; 0: one per chunk
        bool optional;
    };
    const std::vector<Part> parts = {
        {"TEXT", &c.text, 0, false}, {"TOFF", &c.toff, 4, false},  {"DEFS", &c.defs, 0, false},
        {"SDEF", &c.sdef, 4, false}, {"STRS", &c.strs, 20, false}, {"FONT", &c.font, 20, true},
        {"LIST", &c.list, 8, true},  {"LOFF", &c.loff, 4, true},   {"LDEF", &c.ldef, 4, true},
    };
    ChunkWriter w;
    for (const Part& p : parts) {
        if (std::find(omit.begin(), omit.end(), p.tag) != omit.end()) continue;
        if (p.optional && p.bytes->empty()) continue;
        // A partial record isn't counted: 50 STRS bytes give 2.
        w.add(p.tag, std::uint32_t(p.record ? p.bytes->size() / p.record : 1), *p.bytes);
    }
    return w.finish();
}

}  // namespace wux::testkit
