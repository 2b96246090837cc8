/*
 * Serialises model specs to bytes in two layers. encode_packet turns vertex batches into one
 * packet padded to 16 bytes, and write_model places such packets, carried in the submesh specs,
 * behind the tables that point at them. Offsets are worked out before anything is written, so the
 * sizes in that first pass must match the bytes written later. The override fields replace a
 * stored number without changing the layout around it.
 */
#include "testkit/model_writer.hpp"

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

namespace {

// Rounds up to whole units: 30 bytes in words of 4 give 33 / 4 = 8.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

}  // namespace

// The count sits in bits 16 to 23, so four I16 vertices give 0x69048001 and a count of 256 wraps
// to 0.
std::uint32_t position_code(PosElem e, std::uint32_t count) {
    const std::uint32_t top = e == PosElem::I16 ? 0x69 : e == PosElem::I8 ? 0x6A : 0x68;
    return (top << 24) | ((count & 0xFF) << 16) | 0x8001;
}

std::uint32_t uv_code(UvElem e, std::uint32_t count) {
    const std::uint32_t top = e == UvElem::U8x2 ? 0x66 : e == UvElem::U16x4 ? 0x6D : 0x65;
    return (top << 24) | ((count & 0xFF) << 16) | 0x8004;  // low 12 bits never 3 (that marks colour)
}

std::vector<std::uint8_t> encode_packet(const PacketSpec& spec) {
    ByteWriter w;
    w.le32(0x10000000).le32(0);  // DMA tag (count patched below), second word unused
    for (const BatchSpec& b : spec.batches) {
        const std::uint32_t n = std::uint32_t(b.positions.size());
        // An override changes this word alone; the code words and the padding still follow n.
        const std::uint32_t count = b.count.value_or(n);
        w.le32(0x6C018000).le32(count).le32(0x01000101).le32(0x01000101).le32(0x01000101);
        w.le32(position_code(b.pos, n));
        // The position block has room for count + 1 elements, whole words.
        const std::uint32_t es = b.pos == PosElem::I16 ? 6 : b.pos == PosElem::I8 ? 3 : 12;
        const std::size_t pos_start = w.size();
        for (const auto& p : b.positions)
            for (std::int32_t c : p) {
                // Narrowing wraps without a check: 300 written as I8 becomes 44.
                if (b.pos == PosElem::I16)
                    w.le16(std::uint16_t(std::int16_t(c)));
                else if (b.pos == PosElem::I8)
                    w.u8(std::uint8_t(std::int8_t(c)));
                else
                    w.le32(std::uint32_t(c));
            }
        // Four I16 vertices take 24 bytes, but room for five is 30, rounded up to 32, so 8 zero
        // bytes follow.
        w.zeros(pos_start + 4 * ceil_div((n + 1) * es, 4) - w.size());
        // Normals, then colours: a code word and 16 bits per vertex in whole words.
        auto half_block = [&](std::uint32_t code, const std::vector<std::uint16_t>& v) {
            w.le32(code);
            for (std::uint16_t x : v) w.le16(x);
            if (v.size() % 2) w.le16(0);
        };
        // The code states n while half_block writes the whole vector, so normals and colours need
        // one entry per position.
        half_block(0x6F000000 | ((n & 0xFF) << 16) | 0x8002, b.normals);
        if (b.colors) half_block(0x6F000000 | ((n & 0xFF) << 16) | 0x003, *b.colors);
        w.le32(uv_code(b.uv, n));
        for (const auto& uv : b.uvs) {
            if (b.uv == UvElem::U8x2) {
                w.u8(std::uint8_t(uv[0])).u8(std::uint8_t(uv[1]));
            } else {
                w.le16(uv[0]).le16(uv[1]);
                if (b.uv == UvElem::U16x4) w.le16(uv[2]).le16(uv[3]);
            }
        }
        // An odd number of U8x2 pairs ends in mid-word.
        w.align(4);
        w.le32(0x14000000);  // the word between batches
    }
    if (spec.terminator) w.le32(0);
    w.align(16);
    w.zeros(16 * spec.extra_qwords);
    const std::uint16_t qwords = std::uint16_t(w.size() / 16);
    // The tag leaves out the quadword it sits in: a 128-byte packet has 8 and stores 7. Extra
    // padding is counted too.
    const std::uint16_t tag = spec.dma_tag.value_or(std::uint16_t(qwords - 1));
    w.bytes[0] = std::uint8_t(tag & 0xFF);
    w.bytes[1] = std::uint8_t(tag >> 8);
    return std::move(w.bytes);
}

// Offsets count from the start of the file, filler included. The sixteen header words end at 0x80,
// where the bindings begin.
std::vector<std::uint8_t> write_model(const ModelSpec& s) {
    const bool long_desc = s.version != 0xF00B000C;
    const std::uint32_t desc_size = long_desc ? 8 : 6;
    const std::uint32_t bindings = 0x80;
    const std::uint32_t tex_names = bindings + 64 * std::uint32_t(s.bindings.size());
    const std::uint32_t obj_names = tex_names + 36 * std::uint32_t(s.texture_names.size());
    const std::uint32_t objects = obj_names + 24 * std::uint32_t(s.object_names.size());
    std::uint32_t desc_at = objects + 64 * std::uint32_t(s.objects.size());
    std::vector<std::uint32_t> desc_offsets;
    for (const ObjectSpec& o : s.objects) {
        desc_offsets.push_back(desc_at);
        // The first submesh lives in the object record. Without the test, an empty object would
        // wrap size() - 1 and move desc_at backwards.
        if (o.submeshes.size() > 1) desc_at += desc_size * std::uint32_t(o.submeshes.size() - 1);
    }
    // Must agree with the align(16) before the packets are written: 0xC6 becomes 0xD0 in both.
    std::uint32_t packet_at = (desc_at + 15) & ~15u;
    std::vector<std::uint32_t> packet_offsets;
    for (const ObjectSpec& o : s.objects) {
        packet_offsets.push_back(packet_at);
        for (const SubmeshSpec& m : o.submeshes) packet_at += std::uint32_t(m.packet.size());
    }

    ByteWriter w;
    w.bytes.assign(0x40, 0xEE);
    w.le32(s.version).le32(std::uint32_t(s.objects.size())).le32(std::uint32_t(s.bindings.size()));
    w.le32(std::uint32_t(s.object_names.size())).le32(std::uint32_t(s.texture_names.size()));
    w.le32(objects).le32(bindings).le32(obj_names).le32(tex_names);
    for (std::uint32_t t : s.tail) w.le32(t);
    w.lef32(s.tail_float);

    for (const BindingSpec& b : s.bindings) {
        const std::size_t at = w.size();
        w.u8(b.selector).zeros(7).le16(b.aux).zeros(2).le32(b.offset).zeros(6).le16(b.width).le16(b.height);
        w.zeros(at + 64 - w.size());
    }
    for (const TextureNameSpec& t : s.texture_names) w.fixed(t.name, 30).le16(t.binding).le32(t.value);
    for (const ObjectNameSpec& n : s.object_names) w.fixed(n.name, 16).le32(0).le16(n.index).le16(0);
    // Rounds down, so a packet should be a multiple of 16 bytes, as encode_packet makes it.
    auto qwords = [](const SubmeshSpec& m) { return m.qwords.value_or(std::uint16_t(m.packet.size() / 16)); };
    for (std::size_t k = 0; k < s.objects.size(); ++k) {
        const ObjectSpec& o = s.objects[k];
        w.le32(0xAAAAAAAA).le32(o.param_a).le32(o.param_b);
        w.le32(o.submesh_count.value_or(std::uint32_t(o.submeshes.size())));
        if (o.submeshes.empty()) {
            // Stands in for the first descriptor, keeping the record at 64 bytes.
            w.zeros(8);
        } else {
            const SubmeshSpec& m = o.submeshes[0];
            w.le16(qwords(m)).le16(m.binding).le16(m.second_binding).le16(m.extra);
        }
        w.le32(desc_offsets[k]).le32(packet_offsets[k]).zeros(32);
    }
    for (const ObjectSpec& o : s.objects)
        for (std::size_t i = 1; i < o.submeshes.size(); ++i) {
            const SubmeshSpec& m = o.submeshes[i];
            w.le16(qwords(m)).le16(m.binding).le16(m.second_binding);
            if (long_desc) w.le16(m.extra);
        }
    w.align(16);
    // Same order as the offset pass; an object stores only its first packet's offset, so its
    // others must follow directly.
    for (const ObjectSpec& o : s.objects)
        for (const SubmeshSpec& m : o.submeshes) w.raw(m.packet);
    return std::move(w.bytes);
}

}  // namespace wux::testkit
