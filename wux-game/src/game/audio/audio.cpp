#include "game/audio/audio.hpp"

#include <algorithm>
#include <bit>

#include "formats/detmath.hpp"

namespace wux::audio {

float music_level(std::uint8_t level) {
    std::uint32_t b = std::uint32_t(level) * 8191u;
    std::uint32_t c = std::min<std::uint32_t>(b >> 8, 16383);
    if (c == 0) return 0.0f;
    if (c == 16383) return 1.0f;
    int k = std::bit_width(c) - 1;
    std::uint32_t a = std::uint32_t(1) << k;
    std::int32_t n = -30 * (14 - k) + std::int32_t((30 * (c - a) + a / 2) >> k);
    if (n < -903) return 0.0f;
    return Det::dpowf(10.0f, float(n) / 200.0f);
}

}  // namespace wux::audio
