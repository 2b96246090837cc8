/*
 * Computes a level's intro in memory: map pictures drawn from formulas and a short movie with a
 * tone. The colour functions feed Pictures::add, which packs and tiles the texels and records
 * where each picture starts; Pictures::write then hands model and texels to the copy. The world
 * data side is separate: give_sample_intro appends an announcer and a route to a world data file
 * and points a level record at them. The two sides meet through the names in the header's
 * constants, so records and files change together when those do.
 */
#include "testkit/sample_level_flow.hpp"

#include <cmath>
#include <functional>

#include "testkit/model_writer.hpp"
#include "testkit/movie_writer.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit {

namespace {

constexpr std::uint32_t kTile = 256;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

// RGB5A3: opaque texels keep five bits a channel, others three of alpha.
std::uint16_t pack(Rgba c) {
    // Clamps before rounding, so a value outside 0 to 1 can't spill into the next channel's bits.
    // With 5 bits, 0.6 becomes lround(18.6) = 19.
    const auto q = [](float v, int bits) {
        const float top = float((1 << bits) - 1);
        return std::uint16_t(std::lround(std::min(top, std::max(0.0f, v * top))));
    };
    // The top bit marks the opaque form, and alpha from 0.95 up is stored as fully opaque: the
    // dots' red (0.6, 0.05, 0.05) packs to 0xCC42. In the other form alpha ends at 7 << 12, which
    // leaves the top bit clear.
    if (c.a >= 0.95f) return std::uint16_t(0x8000 | q(c.r, 5) << 10 | q(c.g, 5) << 5 | q(c.b, 5));
    return std::uint16_t(q(c.a, 3) << 12 | q(c.r, 4) << 8 | q(c.g, 4) << 4 | q(c.b, 4));
}

// A UI folder: named pictures in objects.ngc and their texels in textures.ngc.
struct Pictures {
    // Each binding's offset is a byte position in texels, so the two must grow together.
    ModelSpec model;
    std::vector<std::uint8_t> texels;
    void add(const std::string& name, std::uint32_t w, std::uint32_t h, const std::function<Rgba(float, float)>& at) {
        const auto binding = std::uint16_t(model.bindings.size());
        model.bindings.push_back({.selector = 0x00,
                                  .aux = 0,
                                  .offset = std::uint32_t(texels.size()),
                                  .width = std::uint16_t(w),
                                  .height = std::uint16_t(h)});
        std::vector<std::uint16_t> t(std::size_t(w) * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                t[std::size_t(y) * w + x] = pack(at(float(x) + 0.5f, float(y) + 0.5f));
        // Texels are drawn row by row and reordered into tiles here. The binding took its offset
        // before this append, so it marks the picture's first byte.
        const auto tiles = tiles_rgb5a3(w, h, t);
        texels.insert(texels.end(), tiles.begin(), tiles.end());
        model.texture_names.push_back({name, binding, 0});
    }
    void write(GameCopy& copy, const std::string& folder) {
        copy.add(folder + "/objects.ngc", write_model(model));
        // The texels are given away here, so write comes last, after every add.
        copy.add(folder + "/textures.ngc", std::move(texels));
    }
};

float mixf(float a, float b, float t) { return a + (b - a) * std::min(1.0f, std::max(0.0f, t)); }

// The realm's map over the whole screen: parchment with hills and a river.
Rgba map_at(float x, float y) {
    // Stays between 0.1 and 0.9, so the blends below never reach their end colours.
    const float hills = 0.5f + 0.25f * std::sin(x * 0.031f) * std::cos(y * 0.027f) + 0.15f * std::sin((x + y) * 0.05f);
    // Vertical distance to the river's middle line, which starts at y = 300 on the left edge; less
    // than 7 gives a band about 14 high.
    const float river = std::abs(y - (300.0f - 0.35f * x + 18.0f * std::sin(x * 0.02f)));
    Rgba c{mixf(0.55f, 0.78f, hills), mixf(0.42f, 0.66f, hills), mixf(0.25f, 0.42f, hills), 1.0f};
    if (river < 7.0f) c = {0.22f, 0.36f, 0.55f, 1.0f};
    // The border is measured for a map of 512 x 384, while the four tiles cover 512 x 512. Below y
    // = 384 the distance is negative, so those rows get the border colour too. Tested last, it
    // also covers the river's ends.
    const float edge = std::min(std::min(x, 512.0f - x), std::min(y, 384.0f - y));
    if (edge < 10.0f) c = {0.30f, 0.18f, 0.08f, 1.0f};
    return c;
}

// The loading overlay: the map darkened and tinted purple.
Rgba overlay_at(float x, float y) {
    const Rgba m = map_at(x, y);
    return {m.r * 0.3f + 0.1f, m.g * 0.2f, m.b * 0.3f + 0.2f, 1.0f};
}

void add_map_pictures(GameCopy& copy) {
    const std::string map = kIntroLevel;
    Pictures p;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Column i % 2, row i / 2: tile 3 starts at (256, 256). Adding the offset makes
        // neighbouring tiles continue one drawing without a seam.
        const float ox = float(i % 2 * kTile), oy = float(i / 2 * kTile);
        const std::string n = i < 10 ? "0" + std::to_string(i) : std::to_string(i);
        p.add("MAP_" + map + "_" + n, kTile, kTile, [=](float x, float y) { return map_at(x + ox, y + oy); });
        p.add("LDMAP_" + map + "_" + n, kTile, kTile, [=](float x, float y) { return overlay_at(x + ox, y + oy); });
    }
    // The destination's glow: a gold disc fading out.
    p.add("MAP_" + map + "GLOW", 32, 32, [](float x, float y) {
        // The distance is 1 at the rim, and corners beyond it clamp to alpha 0. The four middle
        // texels get 1 - 0.044 = 0.956, which pack stores as opaque.
        const float d = std::hypot(x - 16.0f, y - 16.0f) / 16.0f;
        return Rgba{1.0f, 0.85f, 0.3f, std::max(0.0f, 1.0f - d)};
    });
    for (std::size_t k = 1; k <= kIntroDots.size(); ++k)
        p.add("DASH_" + map + "_" + std::to_string(k), 8, 8, [](float x, float y) {
            const float d = std::hypot(x - 4.0f, y - 4.0f);
            return d < 3.5f ? Rgba{0.6f, 0.05f, 0.05f, 1.0f} : Rgba{0, 0, 0, 0};
        });
    p.write(copy, "MAPS/level" + map);
}

// Y, Cb, Cr of an RGB colour (limited range).
Vector12 vector_of(float r, float g, float b) {
    const auto byte = [](float v) { return std::uint8_t(std::lround(std::min(255.0f, std::max(0.0f, v)))); };
    // White gives 16 + 219 = 235 and black 16, both with Cb and Cr at 128.
    const float y = 16.0f + 65.481f * r + 128.553f * g + 24.966f * b;
    const float cb = 128.0f - 37.797f * r - 74.203f * g + 112.0f * b;
    const float cr = 128.0f + 112.0f * r - 93.786f * g - 18.214f * b;
    return flat_vector(byte(y), byte(cb), byte(cr));
}

}  // namespace

std::array<float, 18> intro_route() {
    std::array<float, 18> f{};
    // Whatever the dots leave unset stays negative and ends the list: five dots fill f[2] to
    // f[11], so f[12] is the end mark. More than eight dots would write past the array.
    f.fill(-1.0f);
    f[0] = kIntroGlow[0];
    f[1] = kIntroGlow[1];
    for (std::size_t i = 0; i < kIntroDots.size(); ++i) {
        f[2 + 2 * i] = kIntroDots[i][0];
        f[3 + 2 * i] = kIntroDots[i][1];
    }
    return f;
}

void give_sample_intro(WorldDataFile& f, LevelRecord& level) {
    level.flagged = 1;
    // The index is the size before the append, so it names the entry pushed next; the map below
    // works the same way.
    level.announcer = std::int16_t(f.sounds.size());
    f.sounds.push_back(kIntroAnnouncer);
    level.map = std::int16_t(f.maps.size());
    f.maps.push_back(intro_route());
    level.movie = kIntroMovie;
}

std::vector<std::uint8_t> sample_intro_movie() {
    AviSpec spec;
    spec.width = kIntroWidth;
    spec.height = kIntroHeight;
    spec.scale = 1;
    spec.rate = kIntroRate;
    // A sunrise over hills: 64 shades of sky and ground, the sun climbing.
    VqPicture pic;
    // The index arithmetic below relies on this order: sky at 0 to 31, ground at 32 to 47, the sun
    // at 48.
    for (int i = 0; i < 32; ++i) {
        const float t = float(i) / 31.0f;
        pic.codebook.push_back(vector_of(mixf(0.1f, 0.95f, t), mixf(0.1f, 0.55f, t), mixf(0.35f, 0.3f, t)));  // sky
    }
    for (int i = 0; i < 16; ++i) pic.codebook.push_back(vector_of(0.1f, 0.25f + 0.02f * float(i), 0.08f));  // ground
    pic.codebook.push_back(vector_of(1.0f, 0.92f, 0.5f));                                                   // the sun
    const std::uint32_t sun = std::uint32_t(pic.codebook.size() - 1);
    const std::uint32_t cw = kIntroWidth / 2, ch = kIntroHeight / 2;
    for (std::uint32_t frame = 0; frame < kIntroFrames; ++frame) {
        // The codebook is shared by all frames; only the indexes are rebuilt, 64 x 48 = 3072 for
        // each.
        pic.indexes.clear();
        const float sun_x = 40.0f, sun_y = 30.0f - float(frame) * 0.6f;  // cells, from the bottom
        for (std::uint32_t band = 0; band < ch; ++band)
            for (std::uint32_t cx = 0; cx < cw; ++cx) {
                const float cy = float(band);
                const float hill = 12.0f + 4.0f * std::sin(float(cx) * 0.15f);
                std::uint32_t index;
                if (std::hypot(float(cx) - sun_x, cy - sun_y) < 5.0f && cy > hill) {
                    index = sun;
                } else if (cy <= hill) {
                    // The cap keeps ground at 47 or below, since 32 + 16 would be the sun's entry.
                    index = 32 + std::min<std::uint32_t>(15, std::uint32_t(cy));
                } else {
                    // Brightens with time and towards low bands: band 24 gives 0.3 in frame 0
                    // (shade 9) and 0.8 in frame 15 (shade 24).
                    const float glow =
                        std::min(1.0f, float(frame) / float(kIntroFrames) + (1.0f - cy / float(ch)) * 0.6f);
                    index = std::min<std::uint32_t>(31, std::uint32_t(glow * 31.0f));
                }
                pic.indexes.push_back(std::uint16_t(index));
            }
        spec.frames.push_back(vq_frame(vq_payload(pic, kIntroWidth, kIntroHeight), frame % 2 == 0));
    }
    // The sound: a tone as long as the pictures, 8-bit unsigned.
    spec.sound_format = wave_format(1, kIntroSoundRate, 8);
    // 22050 / 15 = 1470 exactly. Rates that don't divide evenly would leave the sound shorter than
    // the pictures.
    const std::uint32_t per_frame = kIntroSoundRate / kIntroRate;
    for (std::uint32_t frame = 0; frame < kIntroFrames; ++frame) {
        std::vector<std::uint8_t> chunk(per_frame);
        for (std::uint32_t i = 0; i < per_frame; ++i) {
            // Time counts from the movie's start, not the chunk's, so the wave runs on unbroken
            // across chunks.
            const float t = float(frame * per_frame + i) / float(kIntroSoundRate);
            chunk[i] = std::uint8_t(128.0f + 60.0f * std::sin(6.2831853f * kIntroToneHz * t));
        }
        spec.sound_chunks.push_back(std::move(chunk));
    }
    return write_avi(spec);
}

void add_sample_intro_files(GameCopy& copy) {
    add_map_pictures(copy);
    copy.add(std::string("VQMOVIES/") + kIntroMovie + ".avi", sample_intro_movie());
}

}  // namespace wux::testkit
