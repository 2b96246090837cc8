#pragma once
// Writes text ROM files (TEXT/*.ROM): string and name pools with their offset
// tables, 20-byte STRS group records, 20-byte FONT records and 8-byte LIST
// records with their LOFF members and LDEF names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wux::testkit {

struct TextGroupSpec {
    std::string name;
    std::vector<std::string> strings;
    std::uint32_t value = 0;
    std::array<std::uint8_t, 8> bytes{};
};

struct TextListSpec {
    std::string name;
    std::vector<std::uint32_t> groups;
};

struct TextRomSpec {
    std::vector<TextGroupSpec> groups;
    std::vector<std::string> fonts;
    std::vector<TextListSpec> lists;
};

// Each chunk's bytes, ready for a test to bend before they are written.
struct TextRomChunks {
    std::vector<std::uint8_t> text, toff, defs, sdef, strs, font, list, loff, ldef;
};

TextRomChunks text_rom_chunks(const TextRomSpec& spec);
// Writes TEXT, TOFF, DEFS, SDEF, STRS, FONT, LIST, LOFF and LDEF in this order,
// leaving out the tags in `omit` (FONT and the list chunks are also left out
// when empty). Record counts follow the bytes.
std::vector<std::uint8_t> text_rom_file(const TextRomChunks& chunks, const std::vector<std::string>& omit = {});

}  // namespace wux::testkit
