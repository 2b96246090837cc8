// Music decoding runs on the audio output's thread: one minute of stereo
// stream must decode far faster than it plays.
#include <benchmark/benchmark.h>

#include "testkit/audio/audio_writers.hpp"
#include "formats/audio/stream.hpp"
#include "formats/detmath.hpp"

using namespace wux::formats;
using namespace wux::testkit;

namespace {

constexpr std::uint32_t kRate = 32000;
constexpr std::uint32_t kSeconds = 60;

// A minute of two-channel stream with arbitrary frame bytes: every frame costs
// the decoder the same whatever its nibbles.
const AdsStream& minute_stream() {
    static const AdsStream stream = [] {
        const std::size_t frames = (kRate * kSeconds + 13) / 14;
        wux::XorShift32 rng{12345};
        std::vector<std::vector<std::uint8_t>> channels(2);
        for (auto& c : channels) {
            c.resize(frames * 8);
            for (std::size_t i = 0; i < c.size(); ++i) c[i] = std::uint8_t(rng.next());
        }
        DspHeaderSpec h;
        h.sample_count = kRate * kSeconds;
        h.coefs = {0, 0, 2048, 0, 3840, -1792, 3072, -1024, 1024, 0, 3584, -1536, 3968, -1920, 1536, 512};
        AdsSpec s;
        s.rate = kRate;
        s.channels = 2;
        s.interleave = 0x8000;
        s.headers = {write_dsp_header(h), write_dsp_header(h)};
        s.body = interleave_blocks(channels, s.interleave);
        return AdsStream::parse(write_ads(s)).value();
    }();
    return stream;
}

void BM_AdsMinuteStereo(benchmark::State& state) {
    const AdsStream& stream = minute_stream();
    std::int64_t samples = 0;
    for (auto _ : state) {
        AdsSamples it(stream);
        std::uint32_t sum = 0;
        while (auto s = it.next()) sum += std::uint16_t(*s);
        benchmark::DoNotOptimize(sum);
        samples += std::int64_t(stream.samples * 2);
    }
    state.SetItemsProcessed(samples);
    // Seconds of music decoded per second of work.
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdsMinuteStereo)->Unit(benchmark::kMillisecond);

}  // namespace
