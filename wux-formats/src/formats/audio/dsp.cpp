/*
 * Reads the big-endian DSP-ADPCM channel header and decodes whole blocks of samples with it. The
 * header's decoder starts from its coefficients and two history values, and each frame leaves the
 * history for the next, so frames must be decoded in order from the first.
 */
#include "formats/audio/dsp.hpp"

#include <algorithm>

namespace wux::formats {

Result<DspHeader, AudioError> DspHeader::parse(Bytes data) {
    // All 96 bytes are required, although the last field read ends at byte 74.
    if (data.size() < kDspHeaderSize) return Err(AudioError::truncated(0, kDspHeaderSize));
    const std::uint8_t* p = data.data();
    DspHeader h;
    h.sample_count = be32(p + 0);
    h.nibble_count = be32(p + 4);
    h.sample_rate = be32(p + 8);
    h.loop_flag = be16(p + 12);
    h.format = be16(p + 14);
    h.loop_start = be32(p + 16);
    h.loop_end = be32(p + 20);
    h.current_address = be32(p + 24);
    for (std::size_t i = 0; i < 16; ++i) h.coefs[i] = be16s(p + 28 + 2 * i);
    h.gain = be16(p + 60);
    h.initial_ps = be16(p + 62);
    h.hist1 = be16s(p + 64);
    h.hist2 = be16s(p + 66);
    h.loop_ps = be16(p + 68);
    h.loop_hist1 = be16s(p + 70);
    h.loop_hist2 = be16s(p + 72);
    return h;
}

namespace dsp {

std::vector<std::int16_t> decode(Bytes data, const DspHeader& header, std::size_t count) {
    const std::size_t frames = data.size() / kDspFrameBytes;
    // The smaller of request and data wins, so the loop never reads past the last whole frame.
    const std::size_t n = std::min<std::uint64_t>(count, std::uint64_t(frames) * kDspFrameSamples);
    std::vector<std::int16_t> out(n);
    AdpcmDecoder dec = header.decoder();
    std::int16_t buf[kDspFrameSamples];
    for (std::size_t produced = 0, f = 0; produced < n; ++f) {
        const std::size_t take = std::min(kDspFrameSamples, n - produced);
        if (take == kDspFrameSamples) {
            dec.decode_frame(data.data() + f * kDspFrameBytes, out.data() + produced);
        } else {
            // `decode_frame` always writes 14 samples, so a shorter tail goes through `buf` to
            // avoid overrunning `out`. A count of 30 takes 14, 14 and then 2.
            dec.decode_frame(data.data() + f * kDspFrameBytes, buf);
            std::copy_n(buf, take, out.data() + produced);
        }
        produced += take;
    }
    return out;
}

}  // namespace dsp

}  // namespace wux::formats
