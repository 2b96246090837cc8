/*
 * Shapes the input around a small valid sound bank, parses the result and, if it is accepted,
 * reads every call's sequence and decodes every sample, so that damaged words and sample headers
 * reach the later stages too.
 */
#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/bank.hpp"
#include "testkit/audio/dsp_encoder.hpp"
#include "fuzz_input.hpp"

using namespace wux::formats;
using namespace wux::testkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first call only; later inputs edit copies of it.
    static const std::vector<std::uint8_t> fixture = [] {
        std::vector<std::int16_t> pcm(40);
        // A rising ramp from -6000 to 5700 in steps of 300.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t(i * 300 - 6000);
        const DspEncoded enc = dsp_encode(pcm);
        VbkSpec s;
        s.call_count = 2;
        s.words = call_words({{0}, {1, true, true}}, 100, 20);
        // The second call's words follow the first's in the same list, matching the call count of
        // 2.
        const auto second = call_words({{1}}, 127, 255);
        s.words.insert(s.words.end(), second.begin(), second.end());
        s.samples = {{"ONE", 22050, dsp_header_for(enc), enc.data}, {"TWO", 32000, dsp_header_for(enc), enc.data}};
        return write_vbk(s);
    }();
    const auto bytes = wux::fuzz::shape(data, size, fixture);
    auto bank = SoundBank::parse(bytes);
    if (!bank) {
        (void)bank.error().text();
        return 0;
    }
    for (const SoundCall& c : bank->calls) (void)c.sequence();
    for (const BankSample& s : bank->samples) (void)s.decode();
    return 0;
}
