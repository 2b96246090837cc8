// A bank's calls turned into sound effects and played: whatever the bank
// says, building ends with a sound or an error, and playing one never runs
// past its samples or spins on a loop without any.
#include <span>
#include <vector>

#include "../../wux-formats/fuzz/fuzz_input.hpp"
#include "game/audio/sound.hpp"
#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"

using namespace wux;
using namespace wux::testkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> fixture = [] {
        std::vector<std::int16_t> pcm(60);
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t(i * 400 - 9000);
        const DspEncoded enc = dsp_encode(pcm);
        VbkSpec s;
        s.call_count = 2;
        s.words = call_words({{2}, {0, true, false}, {1, false, true}}, 100, 20);
        const auto second = call_words({{1, true, true}}, 300, 1000);
        s.words.insert(s.words.end(), second.begin(), second.end());
        s.samples = {{"ONE", 22050, dsp_header_for(enc), enc.data},
                     {"TWO", 32000, dsp_header_for(enc), enc.data},
                     {"NONE", 22050, write_dsp_header({}), {}}};
        return write_vbk(s);
    }();
    const auto bytes = fuzz::shape(data, size, fixture);
    auto bank = formats::SoundBank::parse(Bytes(bytes.data(), bytes.size()));
    if (!bank) return 0;
    std::vector<float> out(997);
    for (std::size_t c = 0; c <= bank->calls.size(); ++c) {
        auto effect = audio::sound_from_call(*bank, c);
        if (!effect) continue;
        for (int placed = 0; placed < 2; ++placed) {
            if (placed) effect->fixed = std::pair{0.5f, 1.0f};
            audio::SoundEffectDecoder decoder(*effect);
            // Ten fills reach round every loop of the fixture's few samples.
            for (int i = 0; i < 10; ++i) {
                (void)decoder.span_len();
                (void)decoder.sample_rate();
                if (decoder.fill(out) == 0) break;
            }
        }
    }
    return 0;
}
