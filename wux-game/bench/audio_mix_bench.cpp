// The audio output's share of the work: 32 sound effects of DSP-ADPCM
// samples (decoded when each sound was built, on the game's side), each
// pulled through the engine's sink stream, which converts its 22050 Hz and
// 32000 Hz segments to a 48000 Hz stereo output, and summed: one second of
// output per iteration, with the allocations made while mixing (none are
// allowed: this is the audio thread's loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/audio/stream.hpp"
#include "formats/audio/bank.hpp"
#include "game/audio/sound.hpp"
#include "testkit/audio/audio_writers.hpp"
#include "testkit/audio/dsp_encoder.hpp"

std::uint64_t bench_allocations();

using namespace wux;

namespace {

constexpr int kVoices = 32;
constexpr std::uint32_t kOutRate = 48000;
// A buffer of the output thread: a twentieth of a second.
constexpr std::size_t kBlockFrames = kOutRate / 20;

// A bank of two tones at different rates, and one call playing the first
// and looping the second, so each voice lasts the whole second.
formats::SoundBank tone_bank(int voice) {
    auto tone = [&](std::uint32_t rate, double hz) {
        std::vector<std::int16_t> pcm(rate / 4);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = std::int16_t(std::lround(9000.0 * std::sin(6.283185307179586 * hz * double(i) / rate)));
        const testkit::DspEncoded enc = testkit::dsp_encode(pcm);
        return testkit::VbkSampleSpec{"T", rate, testkit::dsp_header_for(enc), enc.data};
    };
    testkit::VbkSpec spec;
    spec.call_count = 1;
    spec.words = testkit::call_words({{0}, {1, true, true}}, 100, 20);
    spec.samples = {tone(22050, 300.0 + 20 * voice), tone(32000, 500.0 + 30 * voice)};
    const auto bytes = testkit::write_vbk(spec);
    return formats::SoundBank::parse(Bytes(bytes.data(), bytes.size())).value();
}

void BM_MixVoices(benchmark::State& state) {
    std::vector<audio::SoundEffect> effects;
    for (int v = 0; v < kVoices; ++v) {
        audio::SoundEffect e = audio::sound_from_call(tone_bank(v), 0).value();
        // Half of them panned, as placed sounds are.
        if (v % 2) e.fixed = audio::stereo_gains(v * 16);
        effects.push_back(std::move(e));
    }
    std::vector<float> block(kBlockFrames * 2), mix(kBlockFrames * 2);
    std::uint64_t allocations = 0;
    float peak = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // The game's side: each sink's stream is made when its sound starts.
        std::vector<std::unique_ptr<engine::UniformStream<float>>> streams;
        for (const audio::SoundEffect& e : effects)
            streams.push_back(std::make_unique<engine::UniformStream<float>>(e.decoder(), 2, kOutRate));
        state.ResumeTiming();

        const std::uint64_t before = bench_allocations();
        for (std::size_t done = 0; done < kOutRate; done += kBlockFrames) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            for (auto& s : streams) {
                const std::size_t got = s->read(block);
                for (std::size_t i = 0; i < got; ++i) mix[i] += block[i];
            }
            peak = std::max(peak, std::abs(mix[kBlockFrames]));
        }
        allocations += bench_allocations() - before;

        state.PauseTiming();
        streams.clear();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(peak);
    state.counters["allocations"] = benchmark::Counter(double(allocations));
    state.counters["output_seconds"] = benchmark::Counter(double(state.iterations()));
    if (allocations != 0) state.SkipWithError("the mixing loop allocated");
}

}  // namespace

BENCHMARK(BM_MixVoices)->Unit(benchmark::kMillisecond);
