#include "fuzz_input.hpp"
#include "formats/movie.hpp"
#include "testkit/movie_writer.hpp"

using namespace wux::formats;
using namespace wux::testkit;

// A movie of two frames (a whole packed frame with high index bits, then a
// bitmap frame) and 8-bit sound; the raw input also goes to a decoder as a frame.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint8_t> fixture = [] {
        VqPicture key;
        for (std::size_t i = 0; i < 260; ++i) key.codebook.push_back(flat_vector(std::uint8_t(i), 128, 128));
        for (std::size_t i = 0; i < 32; ++i) key.indexes.push_back(std::uint16_t(i * 9));
        VqPicture delta;
        delta.whole = false;
        delta.codebook = {flat_vector(235, 128, 128)};
        delta.bitmap = vq_bitmap(16, 8, [](std::uint32_t bx, std::uint32_t) { return bx % 2 == 0; });
        delta.coded = 16;
        delta.indexes.assign(16, 0);
        AviSpec s;
        s.width = 16;
        s.height = 8;
        s.frames = {vq_frame(vq_payload(key, 16, 8), true), vq_frame(vq_payload(delta, 16, 8), false)};
        s.sound_format = wave_format(1, 8000, 8);
        s.sound_chunks = {{1, 2, 3}};
        return write_avi(s);
    }();
    std::vector<std::uint8_t> pixels;
    {
        auto d = MvdvDecoder::make(16, 8).value();
        (void)d.decode(wux::Bytes(data, size));
        d.rgba(pixels);
    }
    auto movie = Movie::parse(wux::fuzz::shape(data, size, fixture));
    if (!movie) {
        (void)movie.error().text();
        return 0;
    }
    (void)movie->audio();
    // Large pictures are legal but slow to fuzz through: their planes are
    // allocated whole.
    if (std::uint64_t(movie->width) * movie->height > (1u << 15)) return 0;
    auto d = MvdvDecoder::make(movie->width, movie->height);
    if (!d) return 0;
    for (std::size_t i = 0; i < movie->frame_count(); ++i) {
        auto r = d->decode(*movie->frame(i));
        if (!r) (void)r.error().text();
    }
    d->rgba(pixels);
    return 0;
}
