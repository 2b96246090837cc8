/*
 * Serialises a FontSpec into little-endian words, glyphs in the order given.
 */
#include "testkit/font_writer.hpp"

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

std::vector<std::uint8_t> font_file(const FontSpec& f) {
    ByteWriter w;
    // The mask keeps a wide icon_width from spilling into the numeric flag.
    w.le32(0x544E4F46).le32((f.icon_width & 0xFF) | (f.numeric ? 0x100u : 0u) | f.other_bits).le32(0);
    for (const FontGlyph& g : f.glyphs) w.le32(g.code).le32(g.width).le32(g.extra[0]).le32(g.extra[1]);
    if (f.terminator) w.zeros(16);
    w.zeros(f.trailing);
    return std::move(w.bytes);
}

}  // namespace wux::testkit
