/*
 * Shapes the input around one valid encoded channel, parses its header and decodes the frames
 * after it.
 */
#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/dsp.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "fuzz_input.hpp"

using namespace wux::formats;
using namespace wux::testkit;

// A channel header followed by its frames.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> fixture = [] {
        std::vector<std::int16_t> pcm(60);
        // A sawtooth from -12000 to 12000 in steps of 3000, starting again every nine samples.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t((i % 9) * 3000 - 12000);
        const DspEncoded enc = dsp_encode(pcm);
        auto out = dsp_header_for(enc);
        out.insert(out.end(), enc.data.begin(), enc.data.end());
        return out;
    }();
    const auto bytes = wux::fuzz::shape(data, size, fixture);
    auto header = DspHeader::parse(bytes);
    if (!header) {
        (void)header.error().text();
        return 0;
    }
    // The frames begin right after the header, while the sample count comes from the header, so an
    // edited count can disagree with the data present.
    const wux::Bytes frames = wux::Bytes(bytes).subspan(kDspHeaderSize);
    (void)dsp::decode(frames, *header, header->sample_count);
    return 0;
}
