/*
 * Builds AVI movies in memory, bytes in and bytes out, keeping no state between calls. Work goes
 * from the inside out, because a RIFF chunk states its size before its data: vq_payload encodes a
 * picture, vq_frame turns that into frame data, and write_avi wraps finished frames and sound in
 * chunks, lists and the outer RIFF. write_avi does not look into the frames, so their picture size
 * has to agree with the one in AviSpec.
 */
#include "testkit/movie_writer.hpp"

#include <algorithm>

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

std::vector<std::uint8_t> riff_chunk(const std::string& id, const std::vector<std::uint8_t>& data) {
    ByteWriter w;
    w.fixed(id, 4).le32(std::uint32_t(data.size())).raw(data);
    // The size field leaves this pad out: 5 bytes of data store size 5 but take 14 bytes in all,
    // so the next chunk starts on an even offset.
    if (data.size() % 2) w.u8(0);
    // A member is not moved implicitly on return; without std::move the bytes would be copied.
    return std::move(w.bytes);
}

std::vector<std::uint8_t> riff_list(const std::string& type, const std::vector<std::vector<std::uint8_t>>& chunks) {
    ByteWriter body;
    body.fixed(type, 4);
    for (const auto& c : chunks) body.raw(c);
    return riff_chunk("LIST", body.bytes);
}

std::vector<std::uint8_t> riff_file(const std::string& form, const std::vector<std::vector<std::uint8_t>>& chunks) {
    ByteWriter body;
    body.fixed(form, 4);
    for (const auto& c : chunks) body.raw(c);
    return riff_chunk("RIFF", body.bytes);
}

std::vector<std::uint8_t> avih_data(std::uint32_t width, std::uint32_t height) {
    ByteWriter w;
    w.le32(66666).le32(0).le32(0).le32(0x10).le32(0).le32(0).le32(1).le32(0);
    w.le32(width).le32(height).zeros(16);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> strh_data(const std::string& type, std::uint32_t scale, std::uint32_t rate) {
    ByteWriter w;
    w.fixed(type, 4).zeros(4).le32(0).le16(0).le16(0).le32(0).le32(scale).le32(rate).zeros(24);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> wave_format(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    ByteWriter w;
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes per sample frame, and at 22050 Hz a byte rate
    // of 88200.
    const std::uint16_t align = std::uint16_t(channels * bits / 8);
    w.le16(1).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> write_avi(const AviSpec& spec) {
    ByteWriter vf;  // bitmap info header of the video stream
    vf.le32(40).le32(spec.width).le32(spec.height).le16(1).le16(24).str("MVDV").zeros(20);
    std::vector<std::vector<std::uint8_t>> hdrl = {
        riff_chunk("avih", avih_data(spec.width, spec.height)),
        riff_list("strl", {riff_chunk("strh", strh_data("vids", spec.scale, spec.rate)), riff_chunk("strf", vf.bytes)}),
    };
    if (spec.sound_format)
        hdrl.push_back(riff_list(
            "strl", {riff_chunk("strh", strh_data("auds", 1, 22050)), riff_chunk("strf", *spec.sound_format)}));
    std::vector<std::vector<std::uint8_t>> movi;
    ByteWriter idx;
    // Runs to the end of the longer list: 3 frames and 1 sound chunk come out as sound, frame,
    // frame, frame. sound_format is not consulted here, so leave sound_chunks empty for a movie
    // without sound.
    const std::size_t n = std::max(spec.frames.size(), spec.sound_chunks.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i < spec.sound_chunks.size()) {
            movi.push_back(riff_chunk("01wb", spec.sound_chunks[i]));
            idx.str("01wb").le32(0x10).le32(0).le32(std::uint32_t(spec.sound_chunks[i].size()));
        }
        if (i < spec.frames.size()) {
            movi.push_back(riff_chunk("00dc", spec.frames[i]));
            idx.str("00dc").le32(0x10).le32(0).le32(std::uint32_t(spec.frames[i].size()));
        }
    }
    return riff_file("AVI ", {riff_list("hdrl", hdrl), riff_list("movi", movi), riff_chunk("idx1", idx.bytes)});
}

std::vector<std::uint8_t> vq_payload(const VqPicture& pic, std::uint32_t width, std::uint32_t height) {
    ByteWriter w;
    const std::size_t n = pic.codebook.size();
    w.le16(std::uint16_t(n)).le16(pic.whole ? 1 : 0);
    std::size_t high_bytes = 0;
    if (pic.whole) {
        // An index stands for a cell of 2x2 pixels and has one high bit: 640x480 has 320 * 240
        // cells, so 9600 bytes.
        high_bytes = std::size_t(width / 2) * (height / 2) / 8;
    } else {
        w.le32(pic.coded).raw(pic.bitmap);
        high_bytes = (std::size_t(pic.coded) + 7) / 8;
    }
    for (const Vector12& v : pic.codebook) w.raw(v.data(), v.size());
    if (n > 256) {
        std::vector<std::uint8_t> high(high_bytes, 0);
        // Bits fill from the least significant end: index 0x105 at position 10 sets 0x04 in byte
        // 1, and its low byte 0x05 is written further down. Indexes past the high-bit area lose
        // their ninth bit.
        for (std::size_t i = 0; i < pic.indexes.size() && i / 8 < high.size(); ++i)
            if (pic.indexes[i] & 0x100) high[i / 8] |= std::uint8_t(1u << (i % 8));
        w.raw(high);
    }
    for (std::uint16_t i : pic.indexes) w.u8(std::uint8_t(i));
    return std::move(w.bytes);
}

std::vector<std::uint8_t> vq_frame(const std::vector<std::uint8_t>& payload, bool pack) {
    ByteWriter w;
    w.str("MVDVFRM0").le32(pack ? 0 : 1).raw(pack ? lzss_pack(payload) : payload);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> lzss_pack(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::size_t flag_at = out.size();
        // Holds the place of the flag word, whose value is known only after its items are written.
        out.push_back(0);
        out.push_back(0);
        std::uint16_t flags = 0;
        for (int bit = 0; bit < 16 && pos < data.size(); ++bit) {
            // Longest match within the window; copies may overlap what they write.
            std::size_t best_len = 0, best_dist = 0;
            const std::size_t max_len = std::min<std::size_t>(18, data.size() - pos);
            for (std::size_t dist = 1; dist <= std::min<std::size_t>(pos, 4095); ++dist) {
                std::size_t len = 0;
                while (len < max_len && data[pos + len] == data[pos + len - dist]) ++len;
                if (len > best_len) best_len = len, best_dist = dist;
                if (best_len == max_len) break;
            }
            // A copy takes two bytes, so it pays from length 3 on. Length minus 3 fills four bits
            // (18 stores 15) and the distance twelve: distance 0x123 with length 5 gives 0x12,
            // 0x23.
            if (best_len >= 3) {
                flags |= std::uint16_t(1u << bit);
                out.push_back(std::uint8_t(((best_dist >> 4) & 0xF0) | (best_len - 3)));
                out.push_back(std::uint8_t(best_dist & 0xFF));
                pos += best_len;
            } else {
                out.push_back(data[pos++]);
            }
        }
        out[flag_at] = std::uint8_t(flags);
        out[flag_at + 1] = std::uint8_t(flags >> 8);
    }
    return out;
}

}  // namespace wux::testkit
