#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/audio/stream.hpp"

using namespace wux::engine;

namespace {

// One second of a stereo tone at `rate`.
SampleBuffer<std::int16_t> second_of_tone(std::uint32_t rate) {
    std::vector<std::int16_t> s(2 * rate);
    for (std::size_t i = 0; i < rate; ++i) {
        s[2 * i] = s[2 * i + 1] = std::int16_t(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
    }
    return SampleBuffer<std::int16_t>(2, rate, std::move(s));
}

// What the output thread does for one sink: a second of audio through the
// sink stream, in the 50 ms buffers it queues.
void stream_second(benchmark::State& state, std::uint32_t in_rate, std::uint16_t out_channels, std::uint32_t out_rate) {
    const SampleBuffer<std::int16_t> tone = second_of_tone(in_rate);
    std::vector<std::int16_t> buf(out_channels * out_rate / 20);
    for (auto _ : state) {
        UniformStream<std::int16_t> stream(tone.decoder(), out_channels, out_rate);
        std::size_t n = 0;
        while (std::size_t got = stream.read(buf)) n += got;
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * out_rate);
}

void BM_SinkStreamSameFormat(benchmark::State& state) { stream_second(state, 44100, 2, 44100); }
BENCHMARK(BM_SinkStreamSameFormat)->Unit(benchmark::kMicrosecond);

void BM_SinkStreamResampleToMono(benchmark::State& state) { stream_second(state, 48000, 1, 44100); }
BENCHMARK(BM_SinkStreamResampleToMono)->Unit(benchmark::kMicrosecond);

}  // namespace
