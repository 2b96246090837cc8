// Throughput of the readers that feed the mesh builder and the animator:
// decoding every texture of a large textures.ngc, parsing a large objects.ngc,
// and sampling every bone of a 60-bone skeleton over 1000 frames.
#include <benchmark/benchmark.h>

#include <span>

#include "formats/models/anim.hpp"
#include "testkit/anim_writer.hpp"
#include "formats/detmath.hpp"
#include "formats/models/model.hpp"
#include "testkit/model_writer.hpp"
#include "formats/models/texture.hpp"
#include "testkit/texture_writer.hpp"

using namespace wux;
using namespace wux::formats;
using namespace wux::testkit;

namespace {

// Builds textures, a model and animation tracks in memory from fixed random seeds, then times the
// readers on them. Inputs are made before the timed loops, so their cost stays out of the results;
// the mixed texture set, the model spec and the model file also sit in function-local statics that
// later calls share. Both texture runs go through decode_all, packet decoding and model parsing
// start from the same model_spec, and the three skeleton runs sample identical tracks. Results go
// to DoNotOptimize so that the compiler cannot drop the work.
struct TextureSet {
    std::vector<std::uint8_t> file;
    std::vector<MaterialBinding> bindings;
};

// 300 textures of the given formats in turn, each side one of `sizes` at random.
TextureSet make_texture_set(std::span<const std::uint8_t> selectors, std::span<const std::uint16_t> sizes) {
    TextureSet s;
    XorShift32 rng{12345};
    std::vector<std::uint16_t> pal(256);
    for (auto& p : pal) p = std::uint16_t(rng.next());
    for (int i = 0; i < 300; ++i) {
        // With the seven selectors of texture_set, 300 textures come to 43 of each of the first
        // six and 42 of the last, 0x00.
        const std::uint8_t sel = selectors[std::size_t(i) % selectors.size()];
        const std::uint16_t w = sizes[rng.next() % sizes.size()], h = sizes[rng.next() % sizes.size()];
        MaterialBinding b;
        b.selector = sel;
        b.width = w;
        b.height = h;
        // Taken before this texture is appended, so the binding points at its palette, or straight
        // at its pixels when the selector has none.
        b.offset = std::uint32_t(s.file.size());
        std::vector<std::uint8_t> idx(std::size_t(w) * h);
        std::vector<std::uint16_t> rgb(std::size_t(w) * h);
        // Both arrays are filled although one is used, so the number of draws depends on the size
        // and not on the selector: a 64x64 texture takes 8192 here. Sets of one fixed size
        // therefore get the same index bytes whatever the selector.
        for (std::size_t k = 0; k < idx.size(); ++k) {
            idx[k] = std::uint8_t(rng.next());
            rgb[k] = std::uint16_t(rng.next());
        }
        std::vector<std::uint8_t> data;
        // The high nibble decides the palette: the first 16 entries of pal for 1 and 2, all 256
        // for 3 and 4. For 0x80, 0x90 and 0x00 data stays empty until the pixels go in.
        switch (sel >> 4) {
            case 1: data = palette_block({pal.begin(), pal.begin() + 16}, 32); break;
            case 2: data = palette_block({pal.begin(), pal.begin() + 16}, 64); break;
            case 3: data = palette_block(pal, 512); break;
            case 4: data = palette_block(pal, 1024); break;
            default: break;
        }
        std::vector<std::uint8_t> px;
        // This choice is separate from the palette switch: 0x90 has no palette yet shares the
        // 4-bit writer with 0x10 and 0x20, while 0x30, 0x40 and 0x80 fall through to the 8-bit
        // one. A new selector has to be placed in both.
        if (sel == 0x00)
            px = tiles_rgb5a3(w, h, rgb);
        else if (sel == 0x10 || sel == 0x20 || sel == 0x90)
            px = tiles_4bpp(w, h, idx);
        else
            px = tiles_8bpp(w, h, idx);
        data.insert(data.end(), px.begin(), px.end());
        s.file.insert(s.file.end(), data.begin(), data.end());
        s.bindings.push_back(b);
    }
    return s;
}

// 300 textures of every format, 32x32 up to 256x256.
const TextureSet& texture_set() {
    static const std::uint8_t selectors[] = {0x10, 0x20, 0x30, 0x40, 0x80, 0x90, 0x00};
    static const std::uint16_t sizes[] = {32, 64, 128, 256};
    static const TextureSet set = make_texture_set(selectors, sizes);
    return set;
}

void decode_all(benchmark::State& state, const TextureSet& s) {
    std::size_t pixels = 0;
    for (auto _ : state) {
        for (const MaterialBinding& b : s.bindings) {
            auto img = texture::decode(s.file, b);
            benchmark::DoNotOptimize(img);
            pixels += std::size_t(b.width) * b.height;
        }
    }
    // Bytes include the palettes, so pixels/s is the fairer figure for comparing selectors.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.file.size()));
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

void BM_DecodeTextures(benchmark::State& state) { decode_all(state, texture_set()); }
BENCHMARK(BM_DecodeTextures)->Unit(benchmark::kMillisecond);

// A level's worth of one format: 300 textures of 64x64 (the argument is the selector).
void BM_DecodeTexturesOfFormat(benchmark::State& state) {
    const std::uint8_t selector[] = {std::uint8_t(state.range(0))};
    const std::uint16_t size[] = {64};
    // The temporary set lives until decode_all returns. It is not static, so it is rebuilt
    // whenever the library calls this function again, but outside the timed loop.
    decode_all(state, make_texture_set(selector, size));
}
BENCHMARK(BM_DecodeTexturesOfFormat)->Arg(0x00)->Arg(0x10)->Arg(0x30)->Arg(0x80)->Unit(benchmark::kMillisecond);

// 200 objects of 4 submeshes, each packet 4 strips of 60 vertices of mixed codes.
const ModelSpec& model_spec() {
    static const ModelSpec spec = [] {
        XorShift32 rng{777};
        ModelSpec s;
        s.bindings.resize(8);
        for (int o = 0; o < 200; ++o) {
            ObjectSpec obj;
            for (int m = 0; m < 4; ++m) {
                PacketSpec p;
                for (int b = 0; b < 4; ++b) {
                    BatchSpec batch;
                    // Batches 1 and 3 hold 16-bit positions. The coordinates below run from -10000
                    // to 9999 and so fit both element types; a range beyond 32767 would not.
                    batch.pos = b % 2 ? PosElem::I16 : PosElem::I32;
                    batch.uv = b == 3 ? UvElem::U16x4 : UvElem::U16x2;
                    if (b == 1) batch.colors = std::vector<std::uint16_t>(60, 0x7FFF);
                    for (int v = 0; v < 60; ++v) {
                        batch.positions.push_back(
                            {std::int32_t(rng.next() % 20000) - 10000, std::int32_t(rng.next() % 20000) - 10000, 5});
                        // Bit 15 is cleared except at vertices 0, 17, 34 and 51, where it stays
                        // random, so at most 4 of a batch's 60 normals have it set.
                        batch.normals.push_back(std::uint16_t(rng.next() & (v % 17 == 0 ? 0xFFFF : 0x7FFF)));
                        batch.uvs.push_back({std::uint16_t(rng.next()), std::uint16_t(rng.next()), 1, 2});
                    }
                    p.batches.push_back(std::move(batch));
                }
                SubmeshSpec sm;
                // Encoded here once, so BM_DecodePackets can feed the bytes straight to the
                // decoder. The whole spec comes to 800 packets of 240 vertices, 192000 vertices in
                // all.
                sm.packet = encode_packet(p);
                obj.submeshes.push_back(std::move(sm));
            }
            s.objects.push_back(std::move(obj));
        }
        return s;
    }();
    return spec;
}

const std::vector<std::uint8_t>& model_file() {
    static const std::vector<std::uint8_t> file = write_model(model_spec());
    return file;
}

// The same model's packets decoded one after another on this thread: what
// each task of the parse spends a packet.
void BM_DecodePackets(benchmark::State& state) {
    const ModelSpec& spec = model_spec();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const ObjectSpec& object : spec.objects) {
            for (const SubmeshSpec& sub : object.submeshes) {
                // The second argument is the packet length in units of 16 bytes. Its 16 bits hold
                // up to 65535 units, so a packet must stay under 1 MiB.
                auto packet = model::decode_packet(sub.packet, std::uint16_t(sub.packet.size() / 16));
                benchmark::DoNotOptimize(packet);
                bytes += sub.packet.size();
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_DecodePackets)->Unit(benchmark::kMillisecond);

void BM_ParseModel(benchmark::State& state) {
    const auto& file = model_file();
    for (auto _ : state) {
        auto m = ModelFile::parse(file);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}
BENCHMARK(BM_ParseModel)->Unit(benchmark::kMillisecond);

// 60 bones, each a 9-channel track with a key every 4 frames over 1000 frames.
std::vector<Track> skeleton_tracks() {
    XorShift32 rng{99};
    std::vector<Track> tracks(60);
    for (Track& t : tracks) {
        t.flags = 0x777;
        // Gives 250 keys, the last at frame 996, so times after that lie past the end of the
        // track.
        for (std::uint16_t f = 0; f < 1000; f += 4) {
            Key k{f, {}};
            for (float& a : k.pose.rotation) a = float(rng.next() % 6000) / 1000.0f - 3.0f;
            for (float& a : k.pose.translation) a = float(rng.next() % 100);
            t.keys.push_back(k);
        }
    }
    return tracks;
}

void BM_SampleSkeleton(benchmark::State& state) {
    const auto tracks = skeleton_tracks();
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            // Keys sit on multiples of 4, so the half frame never hits one: frame 5 samples at
            // 5.5, between the keys at 4 and 8.
            const float t = float(frame) + 0.5f;
            for (const Track& tr : tracks) {
                Pose p = tr.sample(t);
                benchmark::DoNotOptimize(p);
            }
        }
    }
    // 60 tracks by 1000 frames, written out by hand: change it together with skeleton_tracks or
    // the frame loop.
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * 60.0 * 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleSkeleton)->Unit(benchmark::kMillisecond);

// The same with a cursor a track, as posing keeps one a node.
void BM_SampleSkeletonCursor(benchmark::State& state) {
    const auto tracks = skeleton_tracks();
    // Kept across iterations without a reset, so from the second pass on, the state left at 999.5
    // meets a time of 0.5 again.
    std::vector<std::uint32_t> cursors(tracks.size());
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            const float t = float(frame) + 0.5f;
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                Pose p = tracks[i].sample(t, cursors[i]);
                benchmark::DoNotOptimize(p);
            }
        }
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * 60.0 * 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleSkeletonCursor)->Unit(benchmark::kMillisecond);

void BM_SampleSkeletonMatrices(benchmark::State& state) {
    const auto tracks = skeleton_tracks();
    for (auto _ : state) {
        for (int frame = 0; frame < 1000; ++frame) {
            for (const Track& tr : tracks) {
                // Times sampling and conversion together. Whole frames are used here, so one
                // sample in four up to frame 996 lands on a key, and the gap to BM_SampleSkeleton
                // is not purely the cost of the matrix.
                auto m = anim::rotation_matrix(tr.sample(float(frame)).rotation, tr.flags);
                benchmark::DoNotOptimize(m);
            }
        }
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * 60.0 * 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleSkeletonMatrices)->Unit(benchmark::kMillisecond);

}  // namespace
