/*
 * Packs particle-system settings into fixed records of 78 words and supplies the sample systems
 * with the texture they share. particle_record places the fields of a ParticleSpec at their byte
 * offsets in a zeroed array, and particle_bytes turns that array into little-endian bytes. The
 * flag word is stored as given and is not checked against the fields filled in, so whoever writes
 * a spec must keep the two in step. sample_particle_records does so with named masks.
 */
#include "testkit/sample_particles.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "testkit/texture_writer.hpp"

namespace wux::testkit {

namespace {

// Takes a byte offset, which must be a multiple of 4 and below 312; offset 140 is word 35. The
// float's bits are stored unconverted.
void put_f32(ParticleWords& w, std::size_t offset, float v) { w[offset / 4] = std::bit_cast<std::uint32_t>(v); }

}  // namespace

ParticleWords particle_record(const ParticleSpec& s) {
    ParticleWords w{};
    // Kind fills bytes 4 and 5 and the id byte 6, so kind 7 with id 'a' gives 0x00610007. The
    // unsigned casts keep a negative kind from spreading its sign bits over the id.
    w[1] = std::uint32_t(std::uint16_t(s.kind)) | std::uint32_t(std::uint8_t(s.id)) << 16;
    // Three states need two bits: the one in word 3 says that a choice was made, the one in word 2
    // holds it. Left unset, both stay clear, which differs from an explicit false.
    if (s.alt_blend) {
        w[3] |= 0x80;
        if (*s.alt_blend) w[2] |= 0x80;
    }
    w[4] = s.flags;
    put_f32(w, 32, s.burst_emit);
    put_f32(w, 36, s.burst_life);
    put_f32(w, 40, s.life);
    put_f32(w, 44, s.life_spread);
    put_f32(w, 56, s.spread);
    // Characters go in from the low byte up, so "puff" becomes 0x66667570 in word 16. Shorter
    // names are padded by the zeroed array; names past 32 characters are cut, and one of exactly
    // 32 has no terminating zero.
    for (std::size_t i = 0; i < 32 && i < s.texture.size(); ++i)
        w[16 + i / 4] |= std::uint32_t(std::uint8_t(s.texture[i])) << (8 * (i % 4));
    for (std::size_t i = 0; i < 3; ++i) {
        put_f32(w, 96 + 4 * i, s.direction[i]);
        put_f32(w, 108 + 4 * i, s.extent[i]);
    }
    put_f32(w, 120, s.rate);
    put_f32(w, 136, s.jitter);
    put_f32(w, 140, s.gravity);
    put_f32(w, 148, s.speed);
    // Colours take words 38 to 41 and sizes words 42 to 45; the words after that stay zero.
    for (std::size_t i = 0; i < 4; ++i) {
        w[152 / 4 + i] = s.colours[i];
        put_f32(w, 168 + 4 * i, s.sizes[i]);
    }
    return w;
}

std::vector<std::uint8_t> particle_bytes(const ParticleSpec& spec) {
    const ParticleWords words = particle_record(spec);
    std::vector<std::uint8_t> bytes;
    // Shifting the bytes out, rather than copying memory, gives the same little-endian order on
    // any host.
    for (std::uint32_t w : words)
        for (unsigned b = 0; b < 4; ++b) bytes.push_back(std::uint8_t(w >> (8 * b)));
    return bytes;
}

std::vector<std::uint8_t> particle_texture() {
    // White, its alpha falling from the middle to nothing at the rim (RGB5A3
    // with the top bit clear: three bits of alpha, four per colour).
    std::vector<std::uint16_t> texels;
    const float n = float(kParticleTexels);
    for (std::uint32_t y = 0; y < kParticleTexels; ++y) {
        for (std::uint32_t x = 0; x < kParticleTexels; ++x) {
            const float dx = (float(x) + 0.5f) / n - 0.5f, dy = (float(y) + 0.5f) / n - 0.5f;
            // Distances are measured from texel centres and doubled, so the value reaches 0 at
            // half the texture's width; the clamp keeps the corners, which lie farther out, from
            // going negative.
            const float edge = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 2.0f);
            // The four middle texels get 0.91 * 7 = 6.4, rounded to 6, and are stored as 0x6FFF.
            // Alpha cannot exceed 7, so the top bit stays clear.
            const auto alpha = std::uint16_t(std::lround(edge * 7.0f));
            texels.push_back(std::uint16_t(alpha << 12 | 0x0FFF));
        }
    }
    return tiles_rgb5a3(kParticleTexels, kParticleTexels, texels);
}

// The ids run from 'a' to 'e' in the order of kSampleParticleIds, so the two must change together.
std::vector<ParticleWords> sample_particle_records() {
    // Each mask marks the field it is named after as set by the record. A value given without its
    // mask is still written but left unread, so add the mask along with the field. kColours and
    // kAlphas are separate although both concern the same four words: the sparks set the first
    // without the second, and their colours have zero alpha bytes.
    constexpr std::uint32_t kLife = 0x20, kSpread = 0x40, kDirection = 0x80, kExtent = 0x100, kRate = 0x200,
                            kJitter = 0x400, kGravity = 0x800, kSpeed = 0x2000, kColours = 0x10000, kAlphas = 0x20000,
                            kSizes = 0x40000;
    return {
        // Fire: yellow to dark red, rising, added light.
        particle_record(
            {.kind = 7,
             .id = 'a',
             .flags = kLife | kSpread | kExtent | kRate | kJitter | kGravity | kSpeed | kColours | kAlphas | kSizes,
             .alt_blend = true,
             .life = 0.7f,
             .life_spread = 0.3f,
             .spread = 30.0f,
             .texture = kParticleTexture,
             .extent = {0.3f, 0.0f, 0.3f},
             .rate = 50.0f,
             .jitter = 20.0f,
             .gravity = -0.1f,
             .speed = 1.5f,
             .colours = {0xFFFFF080, 0xE0FFA020, 0x80E04010, 0x00601008},
             .sizes = {1.0f, 1.1f, 0.8f, 0.3f}}),
        // Smoke: grey puffs growing as they rise and thin out.
        particle_record({.kind = 3,
                         .id = 'b',
                         .flags = kLife | kSpread | kRate | kGravity | kSpeed | kColours | kAlphas | kSizes,
                         .alt_blend = false,
                         .life = 2.5f,
                         .life_spread = 1.0f,
                         .spread = 25.0f,
                         .texture = kParticleTexture,
                         .rate = 8.0f,
                         .gravity = -0.02f,
                         .speed = 1.0f,
                         .colours = {0x00505050, 0xB0707070, 0x80909090, 0x00A0A0A0},
                         .sizes = {0.8f, 1.6f, 2.4f, 3.2f}}),
        // Sparks: preset 2 thrown sideways, falling and fading out.
        particle_record({.kind = 2,
                         .id = 'c',
                         .flags = kDirection | kGravity | kColours | kSpeed,
                         .alt_blend = true,
                         .texture = kParticleTexture,
                         .direction = {1.0f, 1.0f, 0.0f},
                         .gravity = 0.5f,
                         .speed = 8.0f,
                         .colours = {0x00FFFFFF, 0x00FFFFA0, 0x00FFC040, 0x00FF6000}}),
        // Dust: pale motes drifting in a wide box.
        particle_record({.kind = 1,
                         .id = 'd',
                         .flags = kLife | kSpread | kExtent | kRate | kSpeed | kColours | kAlphas | kSizes,
                         .alt_blend = false,
                         .life = 3.0f,
                         .life_spread = 1.0f,
                         .spread = 360.0f,
                         .texture = kParticleTexture,
                         .extent = {3.0f, 1.0f, 3.0f},
                         .rate = 20.0f,
                         .speed = 0.3f,
                         .colours = {0x00E8D8B0, 0xF0E8D8B0, 0xF0E8D8B0, 0x00E8D8B0},
                         .sizes = {0.4f, 0.5f, 0.5f, 0.4f}}),
        // Preset 0 as it stands, with a texture no level has.
        particle_record({.kind = 0, .id = 'e', .texture = "nosuchtexture"}),
    };
}

}  // namespace wux::testkit
