/*
 * Shapes the input around a valid two-channel stream, parses it and pulls every sample through the
 * iterator, checking that the number delivered agrees with what the stream declares.
 */
#include <memory>

#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "formats/audio/stream.hpp"
#include "fuzz_input.hpp"

using namespace wux::formats;
using namespace wux::testkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> fixture = [] {
        std::vector<std::int16_t> pcm(70);
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t(i * 200);
        const DspEncoded enc = dsp_encode(pcm);
        AdsSpec s;
        s.channels = 2;
        s.interleave = 16;
        s.headers = {dsp_header_for(enc), dsp_header_for(enc)};
        // Both channels carry the same encoded data, alternating in blocks of 16 like the
        // interleave set above.
        s.body = interleave_blocks({enc.data, enc.data}, 16);
        return write_ads(s);
    }();
    const auto bytes = wux::fuzz::shape(data, size, fixture);
    auto stream = AdsStream::parse(bytes);
    if (!stream) {
        (void)stream.error().text();
        return 0;
    }
    auto shared = std::make_shared<const AdsStream>(std::move(stream.value()));
    AdsSamples it = AdsStream::samples_of(shared);
    std::uint64_t n = 0;
    while (it.next()) ++n;
    // Each channel counts separately: 70 samples in 2 channels must yield 140. A mismatch traps,
    // so the fuzzer records it as a crash.
    if (n != shared->samples * shared->channel_count()) __builtin_trap();
    return 0;
}
