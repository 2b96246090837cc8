/*
 * Turns audio specs into file bytes, with the catalog in little-endian and the DSP header, banks
 * and streams in big-endian. The writers are independent of each other, but their results nest:
 * call_words makes pieces of a bank's call list, write_dsp_header makes the 96-byte headers that
 * banks and streams carry, and interleave_blocks makes a stream body. Counts and sizes come from
 * the data unless a spec's `declared` field replaces them, which changes the number written and
 * not the data.
 */
#include "testkit/audio/audio_writers.hpp"

#include <algorithm>

#include "testkit/byte_writer.hpp"

namespace wux::testkit {

std::vector<std::uint8_t> write_catalog(const CatalogSpec& spec) {
    constexpr std::uint32_t kHeader = 24, kBank = 44, kSound = 28, kSlot = 292, kMode = 20 + 32 * kSlot;
    const std::uint32_t banks_at = kHeader;
    const std::uint32_t sounds_at = banks_at + kBank * std::uint32_t(spec.banks.size());
    // The modes come last in the file although the header names them first. With 2 banks and 3
    // sounds, the sounds start at 24 + 88 = 112 and the modes at 112 + 84 = 196.
    const std::uint32_t modes_at = sounds_at + kSound * std::uint32_t(spec.sounds.size());
    ByteWriter w;
    w.le32(std::uint32_t(spec.modes.size())).le32(std::uint32_t(spec.banks.size()));
    w.le32(std::uint32_t(spec.sounds.size())).le32(modes_at).le32(banks_at).le32(sounds_at);
    for (const CatalogBankSpec& b : spec.banks) {
        w.fixed(b.name, 16).fixed(b.alias, 16).zeros(4).le16(b.sound_count).le16(b.first_sound).zeros(4);
    }
    for (const CatalogSoundSpec& s : spec.sounds) w.fixed(s.name, 16).le32(s.word).lef32(s.length).zeros(4);
    for (const CatalogModeSpec& m : spec.modes) {
        const std::size_t start = w.size();
        w.fixed(m.name, 16).le32(m.declared.value_or(std::uint32_t(m.groups.size())));
        for (std::size_t g = 0; g < 32; ++g) {
            if (g >= m.groups.size()) {
                w.zeros(kSlot);
                continue;
            }
            const CatalogGroupSpec& gr = m.groups[g];
            w.fixed(gr.name, 16).zeros(8).le32(gr.declared.value_or(std::uint32_t(gr.banks.size())));
            // Each group has room for 64 bank numbers. Unused places hold 0, which is also a valid
            // number to list, so the count before them tells the two apart.
            for (std::size_t b = 0; b < 64; ++b) w.le32(b < gr.banks.size() ? gr.banks[b] : 0);
            w.zeros(8);
        }
        w.zeros(start + kMode - w.size());
    }
    return std::move(w.bytes);
}

std::vector<std::uint8_t> write_dsp_header(const DspHeaderSpec& s) {
    ByteWriter w;
    w.be32(s.sample_count).be32(s.nibble_count).be32(s.sample_rate).be16(0).be16(0);
    // Start, end and current position are nibble addresses; 2 skips the first frame's header byte.
    // A 16-nibble channel ends at 15, and an empty one gets 0 instead of wrapping round.
    w.be32(2).be32(s.nibble_count ? s.nibble_count - 1 : 0).be32(2);
    for (std::int16_t c : s.coefs) w.be16(std::uint16_t(c));
    w.be16(0).be16(s.initial_ps).be16(std::uint16_t(s.hist1)).be16(std::uint16_t(s.hist2));
    w.be16(0).be16(0).be16(0).zeros(22);
    return std::move(w.bytes);
}

std::vector<std::uint16_t> call_words(const std::vector<StepSpec>& steps, std::uint16_t volume, std::uint16_t weight,
                                      std::uint16_t third) {
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The mask keeps the sample number out of the flag bits. Sample 5 with loop_start, then
        // sample 6 with loop_back, give 0x4005 and 0xA006. With no steps, no word carries the end
        // mark.
        std::uint16_t v = steps[i].sample & 0xFFF;
        if (steps[i].loop_back) v |= 0x2000;
        if (steps[i].loop_start) v |= 0x4000;
        if (i + 1 == steps.size()) v |= 0x8000;
        words.push_back(v);
    }
    words.push_back(volume);
    words.push_back(weight);
    words.push_back(third);
    return words;
}

std::vector<std::uint8_t> write_vbk(const VbkSpec& spec) {
    ByteWriter w;
    w.str("KNBV").be32(std::uint32_t(2 * spec.words.size())).be32(spec.version).be32(spec.call_count);
    w.be32(spec.declared_samples.value_or(std::uint32_t(spec.samples.size())));
    for (std::uint16_t word : spec.words) w.be16(word);
    for (const VbkSampleSpec& s : spec.samples) {
        w.str("VAGp").be32(0x28).zeros(4).be32(std::uint32_t(s.data.size())).be32(s.rate).zeros(12);
        w.fixed(s.name, 16);
        std::vector<std::uint8_t> header = s.header;
        // Short headers are padded and long ones cut, so the data starts at the same distance into
        // each sample's record.
        header.resize(96, 0);
        w.raw(header).raw(s.data);
    }
    return std::move(w.bytes);
}

std::vector<std::uint8_t> write_ads(const AdsSpec& spec) {
    ByteWriter w;
    w.str("dhSS").be32(0x18).be32(spec.codec).be32(spec.rate).be32(spec.channels).be32(spec.interleave);
    // The size covers the body alone, not the channel headers written between this word and the
    // body.
    w.zeros(8).str("dbSS").be32(spec.declared_body.value_or(std::uint32_t(spec.body.size())));
    for (const auto& h : spec.headers) {
        std::vector<std::uint8_t> header = h;
        header.resize(96, 0);
        w.raw(header);
    }
    w.raw(spec.body);
    return std::move(w.bytes);
}

std::vector<std::uint8_t> interleave_blocks(const std::vector<std::vector<std::uint8_t>>& channels,
                                            std::uint32_t interleave) {
    std::size_t longest = 0;
    for (const auto& c : channels) longest = std::max(longest, c.size());
    // Rounds up, so `interleave` must not be 0. Channels of 20 and 8 bytes at interleave 16 take 2
    // rounds, 64 bytes in all, and the second channel's last block is all zeros.
    const std::size_t rounds = (longest + interleave - 1) / interleave;
    std::vector<std::uint8_t> body;
    for (std::size_t r = 0; r < rounds; ++r)
        for (const auto& c : channels)
            for (std::size_t i = 0; i < interleave; ++i) {
                const std::size_t at = r * interleave + i;
                body.push_back(at < c.size() ? c[at] : 0);
            }
    return body;
}

}  // namespace wux::testkit
