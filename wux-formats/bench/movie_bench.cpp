// Intro playback decodes every frame and converts it to RGBA on the main
// thread: frames per second at the intro's picture size.
#include <benchmark/benchmark.h>

#include "formats/movie.hpp"
#include "testkit/movie_writer.hpp"

using namespace wux::formats;
using namespace wux::testkit;

namespace {

// Times the movie decoder on 16 synthetic frames, with and without conversion to RGBA, and the
// conversion alone. The frames are built and packed once, on the first call of frames, and shared
// by all three benchmarks. Frame 0 codes the whole picture and the others half of it, so play
// starts at 0 and feeds them in order to one decoder.
constexpr std::uint32_t kWidth = 512;
constexpr std::uint32_t kHeight = 384;
constexpr std::size_t kFrames = 16;

// A packed whole frame with 512 vectors (high index bits), then packed bitmap
// frames that code every other block.
const std::vector<std::vector<std::uint8_t>>& frames() {
    static const auto all = [] {
        std::vector<std::vector<std::uint8_t>> out;
        const std::uint32_t cw = kWidth / 2, ch = kHeight / 2;
        for (std::size_t f = 0; f < kFrames; ++f) {
            VqPicture p;
            p.whole = f == 0;
            // i passes 255 and the casts keep the low byte, so values wrap: at i = 256, 255 - i
            // becomes 255.
            for (std::size_t i = 0; i < 512; ++i)
                p.codebook.push_back({std::uint8_t(i + f), std::uint8_t(i / 2), std::uint8_t(255 - i),
                                      std::uint8_t(i * 3), 128, 128, std::uint8_t(i), 90, 200, std::uint8_t(i ^ f), 60,
                                      30});
            if (!p.whole)
                p.bitmap =
                    vq_bitmap(kWidth, kHeight, [f](std::uint32_t bx, std::uint32_t by) { return (bx + by + f) % 2; });
            for (std::uint32_t band = 0; band < ch; ++band)
                for (std::uint32_t x = 0; x < cw; ++x) {
                    // Has to follow the same parity as the bitmap above, with x / 2 and band / 2
                    // as the block position, or indexes and set bits disagree. In frame 1, band 0,
                    // x = 0 and 1 are coded and 2 and 3 skipped. A whole frame holds 49152
                    // indexes, the others 24576.
                    const bool coded = p.whole || ((x / 2 + band / 2 + f) % 2);
                    if (coded) p.indexes.push_back(std::uint16_t((x + band * 3 + f * 7) % 512));
                }
            p.coded = std::uint32_t(p.indexes.size());
            out.push_back(vq_frame(vq_payload(p, kWidth, kHeight), true));
        }
        return out;
    }();
    return all;
}

void play(benchmark::State& state, bool convert) {
    const auto& fs = frames();
    auto d = MvdvDecoder::make(kWidth, kHeight).value();
    std::vector<std::uint8_t> rgba;
    std::size_t next = 0;
    for (auto _ : state) {
        auto r = d.decode(fs[next]);
        if (!r) state.SkipWithError(r.error().text().c_str());
        if (convert) d.rgba(rgba);
        benchmark::DoNotOptimize(rgba.data());
        // After frame 15 this returns to 0, the whole frame, so a new round does not build on the
        // last one.
        next = (next + 1) % fs.size();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MovieDecodeFrame(benchmark::State& state) { play(state, false); }
void BM_MoviePlayFrame(benchmark::State& state) { play(state, true); }
BENCHMARK(BM_MovieDecodeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoviePlayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void BM_MovieRgbaOnly(benchmark::State& state) {
    // Decoding the whole frame once, ahead of the loop, gives the conversion a full picture, and
    // the loop then converts that same picture again and again.
    auto d = MvdvDecoder::make(kWidth, kHeight).value();
    (void)d.decode(frames()[0]);
    std::vector<std::uint8_t> rgba;
    for (auto _ : state) {
        d.rgba(rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_MovieRgbaOnly)->Unit(benchmark::kMicrosecond);
}  // namespace
