#pragma once
// Particle-system records (312 bytes, 78 little-endian words) written field by
// field from the record layout, and the sample copy's particle systems: the
// records every scenery room carries and the soft round texture they use.
//
//   auto words = particle_record({.kind = 2, .id = 'c', .flags = 0x2000, .speed = 4.0f});
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wux::testkit {

using ParticleWords = std::array<std::uint32_t, 78>;

// Each field lands at its byte offset whatever `flags` says, so a test can
// store values that the flag word leaves unread.
struct ParticleSpec {
    std::int16_t kind = 0;                       // byte 4
    char id = 'a';                               // byte 6
    std::uint32_t flags = 0;                     // byte 16
    std::optional<bool> alt_blend{};             // bit 7 of byte 8, present when bit 7 of byte 12 is set
    float burst_emit = 0.0f, burst_life = 0.0f;  // bytes 32, 36
    float life = 0.0f, life_spread = 0.0f;       // bytes 40, 44
    float spread = 0.0f;                         // byte 56, degrees
    std::string texture{};                       // bytes 64..95
    std::array<float, 3> direction{};            // byte 96
    std::array<float, 3> extent{};               // byte 108
    float rate = 0.0f;                           // byte 120
    float jitter = 0.0f;                         // byte 136, percent
    float gravity = 0.0f;                        // byte 140, multiples of -32
    float speed = 0.0f;                          // byte 148
    std::array<std::uint32_t, 4> colours{};      // byte 152, 0xAARRGGBB
    std::array<float, 4> sizes{};                // byte 168
};

ParticleWords particle_record(const ParticleSpec& spec);
// The same record as its 312 bytes.
std::vector<std::uint8_t> particle_bytes(const ParticleSpec& spec);

// The texture the sample particle systems name: a soft white disc.
inline constexpr const char* kParticleTexture = "puff";
inline constexpr std::uint32_t kParticleTexels = 16;
// Its texels in the textures.ngc encoding (RGB5A3 tiles).
std::vector<std::uint8_t> particle_texture();

// The particle systems of the sample rooms, one per id: 'a' fire (added
// light), 'b' smoke (blended), 'c' sparks (added, falling), 'd' dust in a
// box (blended), 'e' preset 0 as it stands, naming a texture no level has.
inline constexpr const char* kSampleParticleIds = "abcde";
std::vector<ParticleWords> sample_particle_records();

}  // namespace wux::testkit
