/*
 * Encodes 16-bit samples as DSP-ADPCM by trying out each choice and decoding it again. For every
 * 14 samples dsp_encode runs try_frame over 8 predictors and 13 scales, keeps the trial with the
 * least error and packs it with dsp_frame. The two history samples of the winning trial feed the
 * next frame, so frames must be encoded in order.
 */
#include "testkit/audio/dsp_encoder.hpp"

#include <algorithm>
#include <limits>

namespace wux::testkit {

namespace {

// The format's reconstruction of one sample: 32-bit wrapping sum, shift, clamp.
std::int32_t reconstruct(std::int32_t c1, std::int32_t c2, std::int32_t h1, std::int32_t h2, int nibble, int scale) {
    // Unsigned arithmetic makes overflow wrap instead of being undefined. 2048 lifts the nibble to
    // the coefficients' 11-bit fixed point and 1024 rounds: c1 2048, h1 100, nibble 1 and scale 3
    // give 222208, which shifts down to 108.
    const std::uint32_t sum = std::uint32_t(c1) * std::uint32_t(h1) + std::uint32_t(c2) * std::uint32_t(h2) +
                              std::uint32_t(nibble * (1 << scale)) * 2048u + 1024u;
    return std::clamp(std::int32_t(sum) >> 11, -32768, 32767);
}

struct Trial {
    std::array<std::int8_t, 14> nibbles{};
    std::int64_t error = 0;
    std::int32_t h1 = 0, h2 = 0;
};

Trial try_frame(const std::int16_t* pcm, std::size_t n, std::int32_t c1, std::int32_t c2, std::int32_t h1,
                std::int32_t h2, int scale) {
    Trial t;
    for (std::size_t i = 0; i < 14; ++i) {
        const std::int32_t want = i < n ? pcm[i] : 0;
        // The nibble that lands nearest, from the prediction and the step size.
        const std::int64_t predicted = (std::int64_t(c1) * h1 + std::int64_t(c2) * h2 + 1024) >> 11;
        const std::int64_t step = std::int64_t(1) << scale;
        // Division drops the fraction, so the neighbours are tried as well. Wanting 100 from a
        // prediction of 60 at step 16 guesses 2; 2 gives 92 and 3 gives 108, and on this tie the
        // lower nibble stays.
        std::int64_t guess = (want - predicted) / step;
        int best = 0;
        std::int64_t best_err = std::numeric_limits<std::int64_t>::max();
        std::int32_t best_s = 0;
        for (std::int64_t cand = guess - 1; cand <= guess + 1; ++cand) {
            const int nib = int(std::clamp<std::int64_t>(cand, -8, 7));
            const std::int32_t s = reconstruct(c1, c2, h1, h2, nib, scale);
            const std::int64_t e = std::int64_t(s - want) * (s - want);
            if (e < best_err) best_err = e, best = nib, best_s = s;
        }
        t.nibbles[i] = std::int8_t(best);
        // Padding samples past the end aim for 0 but do not sway the choice of predictor and
        // scale.
        if (i < n) t.error += best_err;
        h2 = h1;
        // History takes the decoded value, not the input sample, because a decoder has only that
        // to predict from.
        h1 = best_s;
    }
    t.h1 = h1;
    t.h2 = h2;
    return t;
}

}  // namespace

std::array<std::uint8_t, 8> dsp_frame(std::uint8_t header, const std::array<std::int8_t, 14>& nibbles) {
    std::array<std::uint8_t, 8> f{};
    f[0] = header;
    for (std::size_t i = 0; i < 14; ++i) {
        const std::uint8_t v = std::uint8_t(nibbles[i]) & 15;
        f[1 + i / 2] |= (i % 2 == 0) ? std::uint8_t(v << 4) : v;
    }
    return f;
}

DspEncoded dsp_encode(std::span<const std::int16_t> pcm, const std::array<std::int16_t, 16>& coefs) {
    DspEncoded out;
    out.coefs = coefs;
    out.sample_count = std::uint32_t(pcm.size());
    std::int32_t h1 = 0, h2 = 0;
    for (std::size_t at = 0; at < pcm.size(); at += 14) {
        const std::size_t n = std::min<std::size_t>(14, pcm.size() - at);
        Trial best;
        best.error = std::numeric_limits<std::int64_t>::max();
        std::uint8_t header = 0;
        for (int k = 0; k < 8; ++k)
            for (int e = 0; e <= 12; ++e) {
                Trial t = try_frame(pcm.data() + at, n, coefs[2 * k], coefs[2 * k + 1], h1, h2, e);
                // Strict comparison keeps the first of equal trials, so silence from a zero
                // history gets header 0.
                if (t.error < best.error) best = t, header = std::uint8_t((k << 4) | e);
            }
        const auto frame = dsp_frame(header, best.nibbles);
        out.data.insert(out.data.end(), frame.begin(), frame.end());
        h1 = best.h1;
        h2 = best.h2;
    }
    // Whole frames are counted: 20 samples take 2 frames, 16 bytes, 32 nibbles.
    out.nibble_count = std::uint32_t(out.data.size() * 2);
    return out;
}

}  // namespace wux::testkit
